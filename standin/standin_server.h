#pragma once
// A local stand-in for the backend: the client's HTTP JSON API under
// /api/app/ on the loopback interface, with state in memory, a scripted
// assistant and switchable faults, so the client can be run and tested on
// one machine. Tests start it in process; zentrova-standin wraps it.
#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

using Json = nlohmann::ordered_json;

namespace standin {
class StandinState;
}

class StandinServer : public QObject
{
    Q_OBJECT

public:
    // What a route does instead of (or before) its normal answer.
    struct Fault
    {
        enum class Kind { None, Delay, Status, Malformed, Drop } kind = Kind::None;
        int delayMs = 0;        // Delay: wait this long, then answer normally
        int status = 200;       // Status: answer with this status ...
        QByteArray body;        // ... and this body (JSON when it parses)
        int times = -1;         // how many requests it hits; -1: until cleared
    };

    // One request as it reached the server, for tests that check what the
    // client sent (header values, body key order).
    struct RecordedRequest
    {
        QString method;
        QString path;           // full path, e.g. "/api/app/auth/send_otp/"
        QString route;          // relative to /api/app/, e.g. "auth/send_otp/"
        QList<QPair<QByteArray, QByteArray>> headers;
        QMap<QString, QString> cookies;
        QByteArray rawBody;
        Json body;              // null when the body is empty or not JSON

        QByteArray header(const QByteArray& name) const; // case-insensitive
    };

    explicit StandinServer(QObject* parent = nullptr);
    ~StandinServer() override;

    // Serves HTTPS with this certificate and key from the next listen() on
    // (a client must trust its issuer); plain HTTP without.
    void setTlsConfiguration(const QSslConfiguration& configuration);
    // Binds 127.0.0.1; returns the bound port, 0 on failure.
    quint16 listen(quint16 port = 0);
    quint16 port() const;
    QUrl baseUrl() const; // "http(s)://127.0.0.1:<port>", no trailing slash

    // Faults per route, relative to /api/app/ ("auth/send_otp/", "focus/list").
    void setFault(const QString& route, const Fault& fault);
    void clearFault(const QString& route);
    void clearFaults();

    // Sign-in helpers for tests.
    QString lastOtp(const QString& email) const;
    QString createSession(const QString& email); // signed-in session id
    void expireSession(const QString& sessionId);
    void setOtpLength(int digits);
    // When on, the code request's reply carries the code as `data.otp`, as
    // development servers do.
    void setOtpInReply(bool on);
    // Every account that signs in without any project gets one named
    // `name` (empty: none), so a person trying the client has a project.
    void setStarterProject(const QString& name);
    // The answer of every release check: `manifest` as given; a null value
    // goes back to "no update".
    void setRelease(const Json& manifest);

    // Fixed reply batches per user message; see ScriptedAssistant for the
    // format. Throws std::invalid_argument for a script of the wrong shape.
    void loadScript(const Json& script);

    // A desktop task as if the user had asked for it in Telegram; links the
    // account when needed. An empty project means the linked project.
    // Returns the task id.
    QString enqueueTelegramTask(const QString& email, const QString& projectId,
                                const Json& functionCall);
    // The user's Telegram record: linked, tasks, progress, results, photos.
    Json telegramRecord(const QString& email) const;

    // Everything the server holds: users, sessions, projects, messages, ...
    standin::StandinState& state();
    bool loadStateFile(const QString& path, QString* error = nullptr);
    bool saveStateFile(const QString& path, QString* error = nullptr) const;
    // When set, the state is written there after every changing request.
    void setAutosavePath(const QString& path);
    void setClock(std::function<QDateTime()> clock);

    // Recording is on by default; a long-running server turns it off so that
    // uploads are not kept twice.
    void setRecordRequests(bool record);
    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requestsTo(const QString& route) const;
    void clearRequests();

signals:
    // A one-time code was made; the executable prints it.
    void otpIssued(const QString& email, const QString& code);
    // A request under /api/app/ has been answered (or faulted).
    void requestHandled(const QString& route, int status);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
