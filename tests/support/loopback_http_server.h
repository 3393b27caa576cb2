#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for tests of the transport itself:
// replies it never sends, bodies it trickles byte by byte, TLS with a test
// CA, and requests it holds open to count how many arrive at once.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslConfiguration>
#include <QTcpServer>

#include <functional>
#include <memory>

class QTcpSocket;

class LoopbackHttpServer
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray target; // path and query as sent
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        QByteArray header(const QByteArray& name) const;
    };

    struct Response
    {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body = "{}";
        bool hold = false;        // keep the connection open without answering
        int trickle_ms = 0;       // send the body one byte every this many ms
        bool omit_length = false; // no Content-Length: the body ends when the connection closes
        int cut_after = -1;       // announce the whole body, send this many bytes of it and hang up
        bool head_only = false;   // as a HEAD answer: announce the body, send none, keep the connection open
    };

    using Handler = std::function<Response(const Request&)>;

    // Plain HTTP, or TLS with `ssl` when it holds a certificate.
    explicit LoopbackHttpServer(Handler handler, const QSslConfiguration& ssl = {});
    ~LoopbackHttpServer();

    quint16 port() const;
    QString baseUrl() const;
    QList<Request> requests() const { return m_requests; }
    // TLS handshakes clients began with this server (TLS only): a client
    // that refused the certificate still got this far.
    int handshakesStarted() const { return m_handshakes; }
    // Requests received and not answered yet (held ones).
    int held() const;
    // Answers every held request with `response`.
    void releaseHeld(const Response& response);
    void releaseHeld();

private:
    void serve(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Response& response);

    Handler m_handler;
    std::unique_ptr<QTcpServer> m_server;
    bool m_tls = false;
    int m_handshakes = 0;
    QList<Request> m_requests;
    QList<QTcpSocket*> m_held;
};
