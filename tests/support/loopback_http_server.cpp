/*
 * Serves HTTP/1.1 on the loopback address, over TLS when the given configuration carries a local
 * certificate. Each accepted socket buffers its bytes until a full header block and the body
 * announced by Content-Length have arrived; the request is then logged and passed to the handler.
 * The handler's response is written at once, trickled byte by byte, cut short, sent as a head
 * only, or held until releaseHeld answers every waiting socket.
 */
#include "support/loopback_http_server.h"

#include <QPointer>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Only the listed codes get their phrase; any other code is sent with the generic phrase "Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

QByteArray LoopbackHttpServer::Request::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        // Names compare case-insensitively and the first matching header wins; a missing header
        // gives an empty array.
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, const QSslConfiguration& ssl)
    : m_handler(std::move(handler))
{
    if (!ssl.localCertificate().isNull()) {
        auto* server = new QSslServer;
        server->setSslConfiguration(ssl);
        // Counted when the handshake starts, so clients that later refuse the certificate are
        // included.
        QObject::connect(server, &QSslServer::startedEncryptionHandshake, server, [this] { ++m_handshakes; });
        m_server.reset(server);
        m_tls = true;
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    // Drains every pending connection per signal, since several may queue before the event loop
    // gets to them.
    QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, m_server.get(), [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            serve(socket);
        }
    });
    // Port 0 lets the system pick a free port, which port() then reports.
    m_server->listen(QHostAddress::LocalHost, 0);
}

LoopbackHttpServer::~LoopbackHttpServer() = default;

quint16 LoopbackHttpServer::port() const
{
    return m_server->serverPort();
}

QString LoopbackHttpServer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_tls ? QStringLiteral("https") : QStringLiteral("http")).arg(port());
}

int LoopbackHttpServer::held() const
{
    return int(m_held.size());
}

void LoopbackHttpServer::releaseHeld(const Response& response)
{
    // The list is swapped out first, so the loop works on a fixed set of sockets and m_held is
    // already empty while they are answered.
    const QList<QTcpSocket*> held = std::exchange(m_held, {});
    for (QTcpSocket* socket : held) {
        answer(socket, response);
    }
}

void LoopbackHttpServer::releaseHeld()
{
    releaseHeld(Response());
}

void LoopbackHttpServer::serve(QTcpSocket* socket)
{
    // Parenting to the server ties the socket's lifetime to the server object.
    socket->setParent(m_server.get());
    // Shared with the lambda so bytes from successive readyRead signals accumulate until a request
    // is complete.
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            return;
        }
        Request request;
        // Lines are split on '\n' alone; trimmed() then drops the trailing '\r' of each.
        const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
        const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
        request.method = start.value(0);
        request.target = start.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // colon > 0 skips lines without a header name, including those that start with a
            // colon.
            if (colon > 0) {
                const QByteArray name = lines[i].left(colon).trimmed();
                const QByteArray value = lines[i].mid(colon + 1).trimmed();
                request.headers.append({name, value});
                if (name.compare("content-length", Qt::CaseInsensitive) == 0) {
                    length = value.toLongLong();
                }
            }
        }
        // Example: a header block ending at offset 100 with Content-Length 10 needs 114 bytes
        // (100, plus 4 for the blank line, plus 10) before the request is handled; fewer waits for
        // the next read.
        if (buffer->size() < headerEnd + 4 + length) {
            return;
        }
        request.body = buffer->mid(headerEnd + 4, length);
        // The whole buffer is cleared, so any bytes past this body are discarded rather than kept
        // for a next request.
        buffer->clear();
        m_requests.append(request);
        const Response response = m_handler(request);
        if (response.hold) {
            // Held sockets get no answer and stay open until releaseHeld writes one.
            m_held.append(socket);
            return;
        }
        answer(socket, response);
    });
}

void LoopbackHttpServer::answer(QTcpSocket* socket, const Response& response)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    bool hasType = false;
    for (const auto& [name, value] : response.headers) {
        head += name + ": " + value + "\r\n";
        // A Content-Type from the handler suppresses the JSON default.
        hasType = hasType || name.compare("content-type", Qt::CaseInsensitive) == 0;
    }
    if (!hasType) {
        head += "Content-Type: application/json\r\n";
    }
    if (!response.omit_length) {
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    }
    // A head-only answer sends no Connection: close and does not disconnect, so the connection
    // stays open.
    if (response.head_only) {
        socket->write(head + "\r\n");
        return;
    }
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    // Content-Length, unless omitted, still announces the full body, so the client sees the body
    // end early.
    if (response.cut_after >= 0) {
        socket->write(response.body.left(response.cut_after));
        socket->disconnectFromHost();
        return;
    }
    if (response.trickle_ms <= 0) {
        socket->write(response.body);
        socket->disconnectFromHost();
        return;
    }
    // The timer is a child of the socket and goes away with it.
    auto* timer = new QTimer(socket);
    auto sent = std::make_shared<qsizetype>(0);
    // Each tick sends one byte; the tick after the last byte stops the timer and hangs up.
    // Example: a three-byte body with trickle_ms 10 sends bytes near 10, 20 and 30 ms and
    // disconnects near 40 ms.
    QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body = response.body] {
        if (*sent >= body.size()) {
            timer->stop();
            socket->disconnectFromHost();
            return;
        }
        socket->write(body.mid((*sent)++, 1));
    });
    timer->start(response.trickle_ms);
}
