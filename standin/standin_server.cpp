#include "standin/standin_server.h"

#include "standin/demo_mcp.h"
#include "standin/route_table.h"
#include "standin/scripted_assistant.h"
#include "standin/standin_state.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QMetaEnum>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <exception>

using standin::ApiError;
using standin::Call;
using standin::Route;
using standin::RouteTable;

namespace {

const QString kApiPrefix = QStringLiteral("/api/app/");
const QString kControlPrefix = QStringLiteral("/standin/");
const QString kPaymentsPrefix = QStringLiteral("/payments/");
// Once the cap is passed, each newly recorded request pushes out the oldest one.
constexpr int kMaxRecordedRequests = 5000;
// A truncated reply body: what a server cut off mid-write looks like.
const QByteArray kDroppedReplyStart = QByteArrayLiteral(
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 4096\r\n\r\n{\"mess");
// Sent with status 200 and an exact Content-Length, so the failure shows up in JSON parsing, not
// in the transport.
const QByteArray kMalformedBody = QByteArrayLiteral("{\"detail\": \"truncated reply");

// Only the phrase after the code; unlisted codes still get a well-formed status line with the
// generic phrase.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 202: return "Accepted";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

// Labels bodies supplied for faults: valid JSON as JSON, text starting with < as HTML, anything
// else as plain text. An empty body isn't valid JSON and becomes plain text.
QByteArray contentTypeFor(const QByteArray& body)
{
    if (Json::accept(body.constBegin(), body.constEnd())) {
        return "application/json";
    }
    return body.trimmed().startsWith('<') ? "text/html; charset=utf-8"
                                          : "text/plain; charset=utf-8";
}

// Splits on ; and keeps pairs with a non-empty name: "a=1; b=2=3; c" gives a→1 and b→2=3, and c is
// dropped. A later duplicate name replaces an earlier one.
QMap<QString, QString> parseCookies(const QByteArray& header)
{
    QMap<QString, QString> cookies;
    for (const QByteArray& part : header.split(';')) {
        const int eq = part.indexOf('=');
        if (eq > 0) {
            cookies.insert(QString::fromLatin1(part.left(eq).trimmed()),
                           QString::fromLatin1(part.mid(eq + 1).trimmed()));
        }
    }
    return cookies;
}

// Empty or whitespace-only bodies give null. Anything else is parsed without throwing, and bad
// JSON yields a discarded value that onRequest turns into null.
Json bodyJson(const QByteArray& raw)
{
    if (raw.trimmed().isEmpty()) {
        return nullptr;
    }
    return Json::parse(raw.constBegin(), raw.constEnd(), nullptr, false);
}

// A reply before serialization; write adds the status line, length and Connection header.
struct Reply
{
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QByteArray> setCookies;

    static Reply json(int status, const Json& value)
    {
        Reply reply;
        reply.status = status;
        // The replace handler turns invalid UTF-8 in strings into replacement characters instead
        // of throwing, so any handler result can be sent.
        const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
        reply.body = QByteArray(text.data(), qsizetype(text.size()));
        return reply;
    }
};

} // namespace

// QAbstractHttpServer in this Qt version hands over the socket itself, which
// is what a dropped connection or a hand-written malformed reply needs.
class StandinHttpEngine : public QAbstractHttpServer
{
public:
    explicit StandinHttpEngine(std::function<void(const QHttpServerRequest&, QTcpSocket*)> onRequest)
        : m_onRequest(std::move(onRequest))
    {
    }

protected:
    // Every request goes to the callback and is reported handled; the callback writes the answer,
    // or deliberately no full answer, on the socket.
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        m_onRequest(request, socket);
        return true;
    }

    // Left empty, since handleRequest always reports the request handled.
    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

private:
    std::function<void(const QHttpServerRequest&, QTcpSocket*)> m_onRequest;
};

// Everything the server owns. state and assistant feed each route Call, faults are keyed by route
// (the path after /api/app/), and recorded keeps request copies for inspection.
struct StandinServer::Private
{
    StandinServer* q = nullptr;
    std::unique_ptr<StandinHttpEngine> engine;
    quint16 port = 0;
    bool tls = false;
    standin::StandinState state;
    standin::ScriptedAssistant assistant;
    RouteTable routes;
    QHash<QString, Fault> faults;
    QList<RecordedRequest> recorded;
    QString autosavePath;
    bool recording = true;

    void onRequest(const QHttpServerRequest& request, QTcpSocket* socket);
    void process(const RecordedRequest& incoming, QTcpSocket* socket);
    Reply answer(const RecordedRequest& incoming, const Route& route);
    Reply control(const RecordedRequest& incoming);
    Reply paymentPage(const RecordedRequest& incoming);
    void write(QTcpSocket* socket, const Reply& reply);
    bool takeFault(const QString& route, Fault* fault);
};

// Case-insensitive lookup that returns the first matching header's value, or an empty array when
// none matches.
QByteArray StandinServer::RecordedRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

// The engine's callback captures this; the engine is owned through d, so it is destroyed with the
// server. Every route group registers here.
StandinServer::StandinServer(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->q = this;
    d->engine = std::make_unique<StandinHttpEngine>(
        [this](const QHttpServerRequest& request, QTcpSocket* socket) {
            d->onRequest(request, socket);
        });
    standin::addAuthRoutes(d->routes);
    standin::addProjectRoutes(d->routes);
    standin::addMessageRoutes(d->routes);
    standin::addFocusRoutes(d->routes);
    standin::addAccountRoutes(d->routes);
    standin::addIntegrationRoutes(d->routes);
}

StandinServer::~StandinServer() = default;

void StandinServer::setTlsConfiguration(const QSslConfiguration& configuration)
{
    // tls only changes the scheme that baseUrl reports.
    d->engine->sslSetup(configuration);
    d->tls = true;
}

quint16 StandinServer::listen(quint16 port)
{
    // Binds to the loopback address only; the stored port is the one the engine reports, which
    // matters when 0 asks for a free port.
    d->port = d->engine->listen(QHostAddress::LocalHost, port);
    return d->port;
}

quint16 StandinServer::port() const
{
    return d->port;
}

QUrl StandinServer::baseUrl() const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(d->tls ? QStringLiteral("https") : QStringLiteral("http")).arg(d->port));
}

void StandinServer::setFault(const QString& route, const Fault& fault)
{
    // A fault of kind None deletes the route's fault instead of being stored, so a "none" control
    // call clears it.
    if (fault.kind == Fault::Kind::None) {
        d->faults.remove(route);
    } else {
        d->faults.insert(route, fault);
    }
}

void StandinServer::clearFault(const QString& route)
{
    d->faults.remove(route);
}

void StandinServer::clearFaults()
{
    d->faults.clear();
}

// Emails are keyed trimmed and lower-cased, like the other email-keyed calls here, so " Foo@X "
// and "foo@x" share one record.
QString StandinServer::lastOtp(const QString& email) const
{
    const Json& otps = d->state.doc()["otps"];
    const std::string key = email.trimmed().toLower().toStdString();
    if (!otps.contains(key)) {
        return {};
    }
    return QString::fromStdString(otps[key].value("code", std::string()));
}

QString StandinServer::createSession(const QString& email)
{
    const std::string address = email.trimmed().toLower().toStdString();
    d->state.user(address);
    return QString::fromStdString(standin::openSession(d->state, address));
}

void StandinServer::expireSession(const QString& sessionId)
{
    Json& sessions = d->state.sessions();
    const std::string key = sessionId.toStdString();
    if (sessions.contains(key)) {
        // Backdates expires_at one second before the state clock's now and keeps the session
        // entry; unknown ids are ignored.
        sessions[key]["expires_at"] = standin::StandinState::iso(d->state.now().addSecs(-1));
    }
}

void StandinServer::setOtpLength(int digits)
{
    // Clamped to 4..8: 12 becomes 8 and 2 becomes 4.
    d->state.doc()["settings"]["otp_digits"] = qBound(4, digits, 8);
}

void StandinServer::setOtpInReply(bool on)
{
    d->state.doc()["settings"]["otp_in_reply"] = on;
}

void StandinServer::setStarterProject(const QString& name)
{
    d->state.doc()["settings"]["starter_project"] = name.toStdString();
}

void StandinServer::setRelease(const Json& manifest)
{
    if (manifest.is_null()) {
        // A null manifest removes the release key entirely.
        d->state.doc().erase("release");
    } else {
        d->state.doc()["release"] = manifest;
    }
}

void StandinServer::loadScript(const Json& script)
{
    d->assistant.loadScript(script);
}

standin::StandinState& StandinServer::state()
{
    return d->state;
}

bool StandinServer::loadStateFile(const QString& path, QString* error)
{
    return d->state.load(path, error);
}

bool StandinServer::saveStateFile(const QString& path, QString* error) const
{
    return d->state.save(path, error);
}

void StandinServer::setAutosavePath(const QString& path)
{
    d->autosavePath = path;
}

void StandinServer::setClock(std::function<QDateTime()> clock)
{
    d->state.setClock(std::move(clock));
}

QString StandinServer::enqueueTelegramTask(const QString& email, const QString& projectId,
                                           const Json& functionCall)
{
    return QString::fromStdString(standin::enqueueTelegramTask(
        d->state, email.trimmed().toLower().toStdString(), projectId.toStdString(), functionCall));
}

Json StandinServer::telegramRecord(const QString& email) const
{
    const Json& all = d->state.doc()["telegram"];
    const std::string address = email.trimmed().toLower().toStdString();
    return all.contains(address) ? all[address] : Json();
}

QList<StandinServer::RecordedRequest> StandinServer::requests() const
{
    return d->recorded;
}

// route is the path after /api/app/, compared exactly.
QList<StandinServer::RecordedRequest> StandinServer::requestsTo(const QString& route) const
{
    QList<RecordedRequest> matching;
    for (const RecordedRequest& request : d->recorded) {
        if (request.route == route) {
            matching.append(request);
        }
    }
    return matching;
}

void StandinServer::setRecordRequests(bool record)
{
    d->recording = record;
    // Turning recording off also drops what was already recorded.
    if (!record) {
        d->recorded.clear();
    }
}

void StandinServer::clearRequests()
{
    d->recorded.clear();
}

void StandinServer::Private::onRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    // The request object lives only for this call; a delayed answer needs a copy.
    RecordedRequest incoming;
    // The method name comes from the enum key, upper-cased, so process can compare it with "POST".
    incoming.method = QString::fromLatin1(
        QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(request.method())))
                          .toUpper();
    incoming.path = request.url().path();
    // route stays empty for paths outside /api/app/. Such requests aren't recorded, and process
    // answers them with 404.
    incoming.route = incoming.path.startsWith(kApiPrefix) ? incoming.path.mid(kApiPrefix.size())
                                                          : QString();
    incoming.headers = request.headers();
    incoming.cookies = parseCookies(incoming.header("Cookie"));
    incoming.rawBody = request.body();
    incoming.body = bodyJson(incoming.rawBody);
    if (incoming.body.is_discarded()) {
        incoming.body = nullptr;
    }

    // Control and payment paths skip recording and faults, so they can be reached whatever faults
    // are set.
    if (incoming.path.startsWith(kControlPrefix)) {
        write(socket, control(incoming));
        return;
    }
    if (incoming.path.startsWith(kPaymentsPrefix)) {
        write(socket, paymentPage(incoming));
        return;
    }
    // Recording happens before any fault applies, so dropped, delayed and failed requests are all
    // recorded.
    if (!incoming.route.isEmpty() && recording) {
        recorded.append(incoming);
        if (recorded.size() > kMaxRecordedRequests) {
            recorded.removeFirst();
        }
    }

    Fault fault;
    // takeFault uses up one count of the fault, so a counted fault counts every request it hits,
    // delayed ones included.
    if (!takeFault(incoming.route, &fault)) {
        process(incoming, socket);
        return;
    }
    switch (fault.kind) {
    case Fault::Kind::Delay: {
        // QPointer goes null if the socket is deleted during the wait, and the state check skips a
        // client that gave up. The request copy is captured by value.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(fault.delayMs, q, [this, guard, incoming] {
            if (guard && guard->state() == QAbstractSocket::ConnectedState) {
                process(incoming, guard);
            }
        });
        return;
    }
    case Fault::Kind::Status: {
        Reply reply;
        reply.status = fault.status;
        reply.body = fault.body;
        reply.contentType = contentTypeFor(fault.body);
        write(socket, reply);
        // requestHandled reports the status actually sent; the drop case reports 0 because no full
        // reply was sent.
        emit q->requestHandled(incoming.route, fault.status);
        return;
    }
    case Fault::Kind::Malformed: {
        Reply reply;
        reply.body = kMalformedBody;
        write(socket, reply);
        emit q->requestHandled(incoming.route, 200);
        return;
    }
    case Fault::Kind::Drop:
        // Cut off after the first bytes of a reply: a connection closed before
        // any byte would be resent once by Qt's client, hiding the fault.
        socket->write(kDroppedReplyStart);
        socket->disconnectFromHost();
        emit q->requestHandled(incoming.route, 0);
        return;
    // setFault never stores None; this case keeps the switch complete and leads to normal
    // processing.
    case Fault::Kind::None:
        break;
    }
    process(incoming, socket);
}

// A positive times counts down and removes the fault at zero, so times 2 fails two requests and
// the third is normal. Zero or negative times, such as the control default of -1, never expire.
bool StandinServer::Private::takeFault(const QString& route, Fault* fault)
{
    auto it = faults.find(route);
    if (it == faults.end()) {
        return false;
    }
    *fault = it.value();
    if (it->times > 0 && --it->times == 0) {
        faults.erase(it);
    }
    return true;
}

void StandinServer::Private::process(const RecordedRequest& incoming, QTcpSocket* socket)
{
    Reply reply;
    // Unknown routes are answered before the method check: a GET to an unknown path is 404, and a
    // GET to a known route is 405.
    const Route* route = incoming.route.isEmpty() ? nullptr : routes.find(incoming.route);
    if (!route) {
        reply = Reply::json(404, {{"detail", "Not Found"}});
    } else if (incoming.method != QLatin1String("POST")) {
        reply = Reply::json(405, {{"detail", "Method Not Allowed"}});
    } else {
        reply = answer(incoming, *route);
    }
    write(socket, reply);
    emit q->requestHandled(incoming.route, reply.status);
}

Reply StandinServer::Private::answer(const RecordedRequest& incoming, const Route& route)
{
    // The body was parsed once on arrival; null there means empty or not JSON.
    const QByteArray raw = incoming.rawBody.trimmed();
    const Json& parsed = incoming.body;
    // Separates a body that failed to parse from an empty body or a literal null, both of which
    // reach the handler as null.
    if (parsed.is_null() && !raw.isEmpty() && raw != "null") {
        return Reply::json(422, {{"detail", "Request body is not valid JSON"},
                                 {"code", "INVALID_JSON"}});
    }
    // call carries request data in and cookies and OTP notices out. changesState is preset from
    // the route and read again after the handler runs.
    Call call(parsed, state, assistant);
    call.changesState = !route.readOnly;
    call.baseUrl = q->baseUrl().toString().toStdString();
    try {
        // Session routes read the session_id cookie; an empty user from sessionUser means 401
        // before the handler runs.
        if (route.needsSession) {
            call.sessionId = incoming.cookies.value(QStringLiteral("session_id")).toStdString();
            call.email = standin::sessionUser(state, call.sessionId);
            if (call.email.empty()) {
                throw standin::structuredError(401, "AUTHENTICATION_REQUIRED",
                                               "Authentication required");
            }
        }
        Reply reply = Reply::json(200, route.handler(call));
        reply.setCookies = call.setCookies;
        if (!call.issuedOtpEmail.empty()) {
            emit q->otpIssued(QString::fromStdString(call.issuedOtpEmail),
                              QString::fromStdString(call.issuedOtpCode));
        }
        // Saved after each successful state-changing call; a failed save only warns, and the reply
        // stays 200.
        if (call.changesState && !autosavePath.isEmpty()) {
            QString error;
            if (!state.save(autosavePath, &error)) {
                qWarning("stand-in: could not save state to %s: %s",
                         qPrintable(autosavePath), qPrintable(error));
            }
        }
        return reply;
    } catch (const ApiError& error) {
        // An ApiError supplies its own status and JSON body.
        return Reply::json(error.status, error.body);
    } catch (const std::exception& error) {
        // A handler fault must answer like a failing server, not end the process.
        qWarning("stand-in: %s failed: %s", qPrintable(incoming.route), error.what());
        return Reply::json(500, {{"detail", "Internal server error"}});
    }
}

// The control API under /standin/, chosen by the rest of the path. "faults/clear" removes one
// route's fault when a string route is given, else all faults.
Reply StandinServer::Private::control(const RecordedRequest& incoming)
{
    const QString what = incoming.path.mid(kControlPrefix.size());
    const Json& body = incoming.body;
    if (what == QLatin1String("faults/clear")) {
        if (body.is_object() && body.contains("route") && body["route"].is_string()) {
            faults.remove(QString::fromStdString(body["route"].get<std::string>()));
        } else {
            faults.clear();
        }
        return Reply::json(200, {{"ok", true}});
    }
    if (what == QLatin1String("faults")) {
        if (!body.is_object() || !body.contains("route") || !body["route"].is_string()) {
            return Reply::json(422, {{"detail", "Field 'route' is required"}});
        }
        static const QHash<QString, Fault::Kind> kinds = {
            {QStringLiteral("none"), Fault::Kind::None},
            {QStringLiteral("delay"), Fault::Kind::Delay},
            {QStringLiteral("status"), Fault::Kind::Status},
            {QStringLiteral("malformed"), Fault::Kind::Malformed},
            {QStringLiteral("drop"), Fault::Kind::Drop},
        };
        // Defaults for missing fields: kind none (which clears the route's fault), delay 0, status
        // 200, times -1 for no limit. A non-string body is stored as its JSON text.
        const QString kind = QString::fromStdString(body.value("kind", std::string("none")));
        if (!kinds.contains(kind)) {
            return Reply::json(422, {{"detail", "Unknown fault kind"}});
        }
        Fault fault;
        fault.kind = kinds.value(kind);
        fault.delayMs = body.value("delay_ms", 0);
        fault.status = body.value("status", 200);
        fault.times = body.value("times", -1);
        if (body.contains("body")) {
            const std::string text = body["body"].is_string() ? body["body"].get<std::string>()
                                                              : body["body"].dump();
            fault.body = QByteArray::fromStdString(text);
        }
        q->setFault(QString::fromStdString(body["route"].get<std::string>()), fault);
        return Reply::json(200, {{"ok", true}});
    }
    if (what == QLatin1String("script")) {
        try {
            // A bad script gives 422 with the checker's message, and the previous script stays
            // loaded.
            assistant.loadScript(body);
        } catch (const std::invalid_argument& error) {
            return Reply::json(422, {{"detail", error.what()}});
        }
        return Reply::json(200, {{"ok", true}});
    }
    if (what == QLatin1String("telegram/task")) {
        if (!body.is_object() || !body.contains("email") || !body["email"].is_string()
            || !body.contains("function_call") || !body["function_call"].is_object()) {
            return Reply::json(422, {{"detail", "Fields 'email' and 'function_call' are required"}});
        }
        const QString id = q->enqueueTelegramTask(
            QString::fromStdString(body["email"].get<std::string>()),
            QString::fromStdString(body.value("project_id", std::string())), body["function_call"]);
        return Reply::json(200, {{"task_id", id.toStdString()}});
    }
    if (what == QLatin1String("mcp")) {
        const standin::DemoMcpAnswer answer = standin::answerDemoMcp(body);
        Reply reply = Reply::json(answer.status, answer.body);
        // A null answer body means an empty HTTP body rather than the text null.
        if (answer.body.is_null()) {
            reply.body.clear();
        }
        return reply;
    }
    // Lists full paths, with the /api/app/ prefix, for every registered route.
    if (what == QLatin1String("routes")) {
        Json list = Json::array();
        for (const QString& path : routes.paths()) {
            list.push_back((kApiPrefix + path).toStdString());
        }
        return Reply::json(200, list);
    }
    return Reply::json(404, {{"detail", "Not Found"}});
}

// The return page a payment provider sends the browser back to (the
// checkout page itself is the provider's, see account_routes.cpp).
// The payment itself completes as the client polls its status.
Reply StandinServer::Private::paymentPage(const RecordedRequest& incoming)
{
    Reply reply;
    reply.contentType = "text/html; charset=utf-8";
    // Paths ending in /return/ get the finished heading; any other payments path gets the checkout
    // heading.
    const bool isReturn = incoming.path.endsWith(QLatin1String("/return/"));
    reply.body = QByteArrayLiteral("<!doctype html><html><head><meta charset=\"utf-8\">"
                                   "<title>Zentrova stand-in payment</title></head><body><h1>")
        + (isReturn ? QByteArrayLiteral("Payment finished") : QByteArrayLiteral("Stand-in checkout"))
        + QByteArrayLiteral("</h1><p>No money moves here. Go back to Zentrova: the payment is "
                            "confirmed there as it checks the status.</p></body></html>");
    return reply;
}

void StandinServer::Private::write(QTcpSocket* socket, const Reply& reply)
{
    // Every answer closes its connection: the client keeps none alive anyway,
    // and a fresh connection per request keeps faults per request exact.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
        + reasonPhrase(reply.status) + "\r\n";
    head += "Content-Type: " + reply.contentType + "\r\n";
    // Content-Length is the exact body size, so the client knows where the body ends before the
    // connection closes.
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    for (const QByteArray& cookie : reply.setCookies) {
        head += "Set-Cookie: " + cookie + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    // One write: a head and body sent apart wait on the peer's delayed ACK.
    socket->write(head + reply.body);
    socket->disconnectFromHost();
}
