#pragma once
// The stand-in's routes: one handler per path under /api/app/, and the call
// object a handler works with (the parsed body, the signed-in user, the
// state). Handlers report refusals by throwing ApiError; the server turns it
// into the reply, so a bad request can never take the server down.
#include "standin/standin_state.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

namespace standin {

class ScriptedAssistant;

struct ApiError
{
    int status = 400;
    Json body;
};

// 422 with a plain detail text and a code: what a malformed request gets.
ApiError validationError(const std::string& message);
// {"detail": {"code": ..., "message": ...}}: the server's structured error.
ApiError structuredError(int status, const std::string& code, const std::string& message);
ApiError notFound(const std::string& what); // structured, code "<WHAT>_NOT_FOUND"

class Call
{
public:
    Call(const Json& body, StandinState& state, ScriptedAssistant& assistant)
        : body(body), state(state), assistant(assistant)
    {
    }

    const Json& body;
    StandinState& state;
    ScriptedAssistant& assistant;
    std::string email;      // the signed-in user; empty on public routes
    std::string baseUrl;    // "http://127.0.0.1:<port>", for links back to this server
    std::string sessionId;
    QList<QByteArray> setCookies;
    bool changesState = true;   // a handler clears it when nothing was changed
    std::string issuedOtpEmail;  // a sign-in code was made: the server announces it
    std::string issuedOtpCode;

    bool has(const char* key) const; // present and not null
    const Json& require(const char* key) const;
    std::string requireString(const char* key) const;
    qint64 requireInt(const char* key) const;
    bool requireBool(const char* key) const;
    const Json& requireObject(const char* key) const;
    const Json& requireArray(const char* key) const;
    std::string optString(const char* key, const std::string& fallback = {}) const;
    qint64 optInt(const char* key, qint64 fallback) const;
    bool optBool(const char* key, bool fallback) const;

    // An id sent as text or as a whole number, in its text form.
    std::string requireId(const char* key) const;

    Json& user() { return state.user(email); }
    // The project with that id if the user is a member; else 404. A project
    // is {"record": the client's project record, "members": [...], "blobs":
    // hash -> text, "files": path -> hash, ...}. The reference holds until
    // the next project is added.
    Json& project(const std::string& id);
    Json& requireProject(const char* key) { return project(requireId(key)); }
};

using Handler = std::function<Json(Call&)>;

struct Route
{
    Handler handler;
    bool needsSession = true;
    bool readOnly = false;  // answers without changing the state
};

class RouteTable
{
public:
    void add(const QString& path, Handler handler);           // session required
    void addReadOnly(const QString& path, Handler handler);   // session required
    void addPublic(const QString& path, Handler handler);     // no session
    const Route* find(const QString& path) const;
    QStringList paths() const;

private:
    QHash<QString, Route> m_routes;
};

// Members of records that came from outside, read without trusting their
// type: the fallback unless the member is there with the right type.
std::string textOf(const Json& object, const char* key, const std::string& fallback = {});
bool flagOf(const Json& object, const char* key, bool fallback);

// Sessions and the profile reply, shared by the sign-in routes and the server.
std::string openSession(StandinState& state, const std::string& email);
std::string sessionUser(StandinState& state, const std::string& sessionId); // empty: none
Json profileView(StandinState& state, const std::string& email);

// The structure map becomes the project's saved structure (project routes;
// the message send stores the structure it carries the same way).
void storeStructure(Call& call, Json& project, const Json& structure);

// Completes a partial message (from the assistant, the client or a Telegram
// event) into the stored record of the project's history and appends it;
// the answer is a copy. An empty mode stores no `llm_mode`.
Json appendMessage(Call& call, const std::string& projectId, Json message, const std::string& mode = {});

// The user's Telegram record (created unlinked), and a desktop task queued on
// it as if the user had sent it from Telegram; returns the task id.
Json& telegramRecord(StandinState& state, const std::string& email);
std::string enqueueTelegramTask(StandinState& state, const std::string& email,
                                const std::string& projectId, Json functionCall);

// With a starter project set (`settings.starter_project`), an account that
// signs in and belongs to no project gets one by that name.
void ensureStarterProject(StandinState& state, const std::string& email);

// A focus made active in the project, as the assistant's focus tool makes it.
Json createActiveFocus(Call& call, const std::string& projectId, const std::string& title,
                       const std::string& plan);

// Route groups, one file each.
void addAuthRoutes(RouteTable& table);
void addProjectRoutes(RouteTable& table);
void addMessageRoutes(RouteTable& table);
void addFocusRoutes(RouteTable& table);
void addAccountRoutes(RouteTable& table);   // payments, telegram, promo
void addIntegrationRoutes(RouteTable& table);

} // namespace standin
