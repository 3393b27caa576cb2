/*
 * Tests the API endpoint wrappers against a local HTTP server that answers with whatever each test
 * sets. EndpointFixture starts a LoopbackHttpServer whose responder uses `handler` when one is set
 * and otherwise the canned `next` reply, and points the API environment at that server. Each test
 * runs a wrapper coroutine and compares the recorded request target and raw body, the parsed
 * result, or the thrown error type and text. Most tests are tables of cases looped under
 * SCOPED_TRACE, so a failure names its case. Covered are body building, fallback error texts,
 * unexpected reply bodies, absent focus, sign-in cookies, record validation and autocomplete
 * cancellation.
 */
#include "api_test_support.h"
#include "support/captured_log.h"
#include "support/loopback_http_server.h"

#include "api/account_endpoints.h"
#include "api/focus_endpoints.h"
#include "api/mcp_endpoints.h"
#include "api/message_endpoints.h"
#include "api/project_endpoints.h"
#include "api/telegram_endpoints.h"

#include <QTest>

namespace {

using Response = LoopbackHttpServer::Response;

// Builds a canned reply with exactly one Content-Type header; JSON is the default, so most callers
// pass only a status and a body.
Response answer(int status, QByteArray body, QByteArray type = "application/json")
{
    Response response;
    response.status = status;
    response.body = std::move(body);
    response.headers = {qMakePair(QByteArray("Content-Type"), std::move(type))};
    return response;
}

// A server that answers every call with what the test sets, and keeps the
// raw bodies it received.
class EndpointFixture : public ::testing::Test
{
protected:
    // The responder captures this and reads `handler` and `next` at request time, so a test can
    // change either between calls without restarting the server. `next` and `handler` are declared
    // before `server`, so they are built before the server can call the responder. `environment`
    // is declared after `server` because it needs `server.baseUrl()`.
    EndpointFixture()
        : server([this](const LoopbackHttpServer::Request& request) { return handler ? handler(request) : next; }),
          environment(server.baseUrl())
    {
    }

    // Both helpers look only at the most recent request and give an empty array when none has
    // arrived, so a check on an empty body is paired with a check on the target.
    QByteArray lastBody() const { return server.requests().isEmpty() ? QByteArray() : server.requests().last().body; }
    QByteArray lastTarget() const { return server.requests().isEmpty() ? QByteArray() : server.requests().last().target; }

    // The default reply is 200 with an empty object; tests overwrite it before calls that need
    // another body or status.
    Response next = answer(200, "{}");
    // When set, it wins over `next`; tests set it to answer by target or to hold a request open.
    LoopbackHttpServer::Handler handler;
    LoopbackHttpServer server;
    ScopedApiEnvironment environment;
};

// Bodies are compared as raw bytes, so member order matters: the fixed members come first in a set
// order, then optional members only when they carry something. A mode label such as "Pro" is
// dropped rather than sent. Empty tool results and an empty snapshot id are left out, but an empty
// attachments array is still sent. In the full case the mode is sent last as "full".
TEST_F(EndpointFixture, MessageSendBodyKeepsKeyOrderAndLeavesOutEmptyMembers)
{
    struct Case
    {
        const char* name;
        SendMessageRequest request;
        QByteArray body;
    };
    // These are the members every send body starts with, in this order; each case appends its
    // optional tail and the closing brace.
    const QByteArray head
        = R"({"message":"hi","project_id":"p1","use_saved_structure":false,"client_runtime":"desktop","is_internal_bridge":false,"end_active_turn":false)";
    SendMessageRequest full;
    full.message = "hi";
    full.project_id = "p1";
    full.project_structure = Json{{"[ROOT]/a.py", "h1"}};
    full.attachments = Json::array({Json{{"name", "x.png"}}});
    full.use_saved_structure = true;
    full.is_internal_bridge = true;
    full.end_active_turn = true;
    // Sent as "full": the surrounding spaces are dropped and the case is folded.
    full.llm_mode = " FULL ";
    full.tool_results = Json::array({Json{{"tool_call", "t"}, {"output", "o"}}});
    full.index_snapshot_id = "snap";
    const QList<Case> cases = {
        {"defaults", {"hi", "p1"}, head + "}"},
        {"a mode label is not a mode", {"hi", "p1", {}, {}, false, false, false, QStringLiteral("Pro")}, head + "}"},
        {"empty tool results and snapshot are left out, empty attachments kept",
         {"hi", "p1", {}, Json::array(), false, false, false, {}, Json::array(), {}},
         head + R"(,"attachments":[]})"},
        {"everything", full,
         R"({"message":"hi","project_id":"p1","use_saved_structure":true,"client_runtime":"desktop","is_internal_bridge":true,"end_active_turn":true,"project_structure":{"[ROOT]/a.py":"h1"},"attachments":[{"name":"x.png"}],"tool_results":[{"tool_call":"t","output":"o"}],"index_snapshot_id":"snap","llm_mode":"full"})"},
    };
    // One reply serves every case, and each send must hand back its parsed body unchanged.
    next = answer(200, R"({"messages":[]})");
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(run(send_message(item.request)), Json::parse(R"({"messages":[]})"));
        EXPECT_EQ(lastBody(), item.body);
    }
}

TEST_F(EndpointFixture, WrapperBodiesAreBuiltAsTheServerExpects)
{
    struct Case
    {
        const char* name;
        std::function<QCoro::Task<void>()> call;
        QByteArray target;
        QByteArray body;
    };
    const QList<Case> cases = {
        {"e-mail cleaned", [] () -> QCoro::Task<void> { co_await send_otp(" Jo.Doe@Example.COM\r\n\t"); },
         "/api/app/auth/send_otp/", R"({"email":"jo.doe@example.com"})"},
        {"promo code", [] () -> QCoro::Task<void> { co_await activate_promo("ab c\td 1"); },
         "/api/app/promo/activate/", R"({"code":"ABCD1"})"},
        {"avatar empty is null", [] () -> QCoro::Task<void> { co_await update_avatar(QString()); },
         "/api/app/user/avatar/", R"({"avatar":null})"},
        {"agreement accept", [] () -> QCoro::Task<void> { co_await accept_current_agreement("v3", "de_DE"); },
         "/api/app/agreement/accept/",
         R"({"version":"v3","terms_accepted":true,"privacy_acknowledged":true,"personal_data_consent":true,"locale":"de_DE","client":"desktop"})"},
        {"profile has no body", [] () -> QCoro::Task<void> { co_await profile(); }, "/api/app/user/profile/", ""},
        {"feature flags", [] () -> QCoro::Task<void> { co_await app_features(); }, "/api/app/features/", "{}"},
        {"purchases", [] () -> QCoro::Task<void> { co_await glyph_topup_purchases(); }, "/api/app/glyph/purchases/",
         R"({"include_all":true})"},
        {"photo without task", [] () -> QCoro::Task<void> { co_await telegram_desktop_send_photo("QUJD"); },
         "/api/app/telegram/desktop/send-photo/", R"({"image_base64":"QUJD","caption":""})"},
        {"photo with task", [] () -> QCoro::Task<void> { co_await telegram_desktop_send_photo("QUJD", "c", 7); },
         "/api/app/telegram/desktop/send-photo/", R"({"image_base64":"QUJD","caption":"c","task_id":7})"},
        {"message list", [] () -> QCoro::Task<void> { co_await get_messages("p1"); }, "/api/app/message/list/",
         R"({"project_id":"p1","limit":10,"offset":0,"message_id":null})"},
        {"focus list", [] () -> QCoro::Task<void> { co_await focus_list("p1"); }, "/api/app/focus/list",
         R"({"project_id":"p1","scope":"mine","state":"all","search":"","offset":0,"limit":50})"},
        {"focus create", [] () -> QCoro::Task<void> { FocusCreateRequest create{"p1", "T", "plan", std::nullopt, "", "u9"};
             // The nullopt and empty-text arguments do not appear as such. The body instead
             // carries set_active true and priority 3, and it has no empty text member.
             co_await focus_create(create); },
         "/api/app/focus/create",
         R"({"project_id":"p1","title":"T","plan_text":"plan","set_active":true,"priority":3,"assigned_user_id":"u9"})"},
        {"focus update sends empty text", [] () -> QCoro::Task<void> {
             FocusUpdateRequest update;
             update.focus_id = "f1";
             // An explicitly set but null QString is still sent, as "", so a field that is set to
             // empty differs from one left unset.
             update.description = QString();
             update.is_active = false;
             co_await focus_update(update);
         },
         "/api/app/focus/update", R"({"focus_id":"f1","description":"","is_active":false})"},
        {"file change counts", [] () -> QCoro::Task<void> {
             // The -3 changed-file count is sent as 0, each absent count as 0, and the absent path
             // list as an empty array.
             co_await focus_increment_file_changes("p1", -3, std::nullopt, 2, std::nullopt);
         },
         "/api/app/focus/file-changes/increment",
         R"({"project_id":"p1","changed_files_count":0,"added_rows_count":0,"deleted_rows_count":2,"affected_file_paths":[]})"},
        {"structure send", [] () -> QCoro::Task<void> { Json structure = Json::object();
             // Structure keys are passed through verbatim, and the body gains source_type "local".
             structure["[ROOT]/a"] = "h";
             co_await send_project_structure(structure, "p1"); },
         "/api/app/project/structure/send/",
         R"({"project_id":"p1","project_structure":{"[ROOT]/a":"h"},"source_type":"local"})"},
        {"batch upload", [] () -> QCoro::Task<void> { const QList<ProjectFileUpload> files{{QStringLiteral("[ROOT]/a.py"), QStringLiteral("print(1)")}};
             // The upload body adds the two indexing flags as false and source_type "local" after
             // the file list.
             co_await add_files_to_project(files, "p1"); },
         "/api/app/project/file/add-batch/",
         R"x({"project_id":"p1","files":[{"path":"[ROOT]/a.py","body":"print(1)"}],"record_focus_changes":false,"skip_description_indexing":false,"source_type":"local"})x"},
        {"update with a null repository URL", [] () -> QCoro::Task<void> {
             ProjectUpdateRequest update{"p1"};
             // A repository URL set explicitly to JSON null is sent as null; this lets an update
             // clear the URL.
             update.repository.repository_url = Json(nullptr);
             co_await project_update(update);
         },
         "/api/app/project/update/", R"({"id":"p1","repository_url":null})"},
        {"update with nothing else", [] () -> QCoro::Task<void> { ProjectUpdateRequest update{"p1"};
             co_await project_update(update); },
         "/api/app/project/update/", R"({"id":"p1"})"},
        {"create", [] () -> QCoro::Task<void> {
             // Create keeps every positional member: nullptr members go out as JSON null and the
             // empty ignore_dirs as "". The repository and execution fields are appended after
             // rules.
             ProjectCreateRequest create{"N", nullptr, ".py", "", nullptr, "r"};
             create.repository.repository_auth_secret = "s3cret";
             create.code_execution_enabled = true;
             co_await project_create(create);
         },
         "/api/app/project/create/",
         R"({"name":"N","description":null,"valid_extensions":".py","ignore_dirs":"","description_ignore_patterns":null,"rules":"r","repository_auth_secret":"s3cret","code_execution_enabled":true})"},
        {"index source select by type", [] () -> QCoro::Task<void> { co_await project_index_source_select("p1", "", "local"); },
         "/api/app/project/index-sources/select/", R"({"project_id":"p1","source_type":"local"})"},
        {"project list", [] () -> QCoro::Task<void> { co_await project_list(); }, "/api/app/project/list/",
         R"({"archived":false,"order_by":"updated_at","order":"desc"})"},
        {"stats without dates", [] () -> QCoro::Task<void> { co_await project_stats("p1"); }, "/api/app/project/stats/",
         R"({"project_id":"p1"})"},
        {"connection activity", [] () -> QCoro::Task<void> { co_await mcp_connection_activity("c1", false, "boom"); },
         "/api/app/mcp/connection/activity/", R"({"id":"c1","succeeded":false,"error":"boom"})"},
    };
    // The two list endpoints get "[]" because their parsers reject an object; the later test shows
    // project_list failing on "{}". Every other endpoint gets an object.
    handler = [](const LoopbackHttpServer::Request& request) {
        const bool wantsList = request.target.contains("project/list") || request.target.contains("mcp/catalog");
        return answer(200, wantsList ? "[]" : R"({"ok":true})");
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // The call's result is discarded; only what reached the server is checked.
        run(item.call());
        EXPECT_EQ(lastTarget(), item.target);
        EXPECT_EQ(lastBody(), item.body);
    }
}

// The provider " Stripe/EU " is trimmed, lowercased and percent-encoded in the return URL path, so
// "/" becomes "%2F". The provider member keeps the raw text. An empty package code is left out of
// the body.
TEST_F(EndpointFixture, PaymentReturnUrlEncodesTheProvider)
{
    run(glyph_topup_create(" Stripe/EU ", "", 500));
    const Json body = Json::parse(lastBody().toStdString());
    EXPECT_EQ(body["return_url"], toStd(server.baseUrl() + "/payments/stripe%2Feu/return/"));
    EXPECT_EQ(body["provider"], " Stripe/EU ");
    EXPECT_EQ(body["glyph_amount"], 500);
    EXPECT_FALSE(body.contains("package_code"));
}

// `kind` selects the exception type the call must throw, and `message` is the exact what() text
// expected.
struct FallbackCase
{
    const char* name;
    std::function<QCoro::Task<void>()> call;
    enum Kind { Plain, Connection, Response } kind;
    QString message;
};

// An ASSERT failure returns only from this helper, so a case that throws the wrong type fails and
// the loop moves on to the next case.
template <typename Error>
void expectMessage(const FallbackCase& item)
{
    const auto error = runExpecting<Error>(item.call());
    ASSERT_TRUE(error);
    EXPECT_EQ(QString::fromUtf8(error->what()), item.message);
}

// Every wrapper meets a 500 HTML reply and must throw its own error type with its own fallback
// text. Several wrappers fall back to "Unknown error".
TEST_F(EndpointFixture, EachWrapperHasItsOwnFallbackText)
{
    const QList<FallbackCase> cases = {
        {"send_otp, not JSON", [] () -> QCoro::Task<void> { co_await send_otp("a@b.c"); }, FallbackCase::Plain, "Failed to send OTP"},
        {"validate_otp", [] () -> QCoro::Task<void> { co_await validate_otp("a@b.c", "12 34"); }, FallbackCase::Plain, "Invalid OTP"},
        {"avatar", [] () -> QCoro::Task<void> { co_await update_avatar("cat"); }, FallbackCase::Plain, "Failed to update avatar"},
        {"agreement", [] () -> QCoro::Task<void> { co_await current_agreement("en_US"); }, FallbackCase::Plain,
         "Failed to load agreement documents"},
        {"promo", [] () -> QCoro::Task<void> { co_await activate_promo("x"); }, FallbackCase::Plain, "Failed to activate promo code"},
        {"features", [] () -> QCoro::Task<void> { co_await app_features(); }, FallbackCase::Plain, "Failed to load feature flags"},
        {"release check", [] () -> QCoro::Task<void> { co_await desktop_update_manifest(Json::object()); }, FallbackCase::Plain,
         "Failed to check for desktop updates"},
        {"telegram", [] () -> QCoro::Task<void> { co_await telegram_status(); }, FallbackCase::Plain, "Unknown error"},
        {"message send", [] () -> QCoro::Task<void> { SendMessageRequest send{"hi", "p"};
             co_await send_message(send); }, FallbackCase::Response,
         "Failed to send message, please try again."},
        {"messages", [] () -> QCoro::Task<void> { co_await get_messages("p"); }, FallbackCase::Connection, "Failed to load messages."},
        {"focus changes", [] () -> QCoro::Task<void> { const std::optional<QStringList> none;
             co_await focus_increment_file_changes("p", 1, 1, 1, none); },
         FallbackCase::Connection, "Failed to update focus file changes."},
        {"active focus", [] () -> QCoro::Task<void> { co_await focus_active_summary("p"); }, FallbackCase::Response, "Unknown error"},
        {"structure", [] () -> QCoro::Task<void> { co_await send_project_structure(Json::object(), "p"); },
         FallbackCase::Connection, "Failed to sync project structure."},
        {"spike", [] () -> QCoro::Task<void> { const std::optional<qint64> previous;
             co_await report_project_file_spike("p", 1, previous, 1, Json::object()); },
         FallbackCase::Connection, "Failed to check project file spike."},
        {"upload", [] () -> QCoro::Task<void> { const QList<ProjectFileUpload> files;
             co_await add_files_to_project(files, "p"); }, FallbackCase::Connection,
         "Failed to upload project files."},
        {"index sources", [] () -> QCoro::Task<void> { co_await project_index_sources("p"); }, FallbackCase::Connection,
         "Failed to load project index sources."},
        {"index select", [] () -> QCoro::Task<void> { co_await project_index_source_select("p", "s", ""); },
         FallbackCase::Connection, "Failed to select project index source."},
        {"project list", [] () -> QCoro::Task<void> { co_await project_list(); }, FallbackCase::Plain, "Failed to load projects list"},
        {"project create", [] () -> QCoro::Task<void> { ProjectCreateRequest create;
             co_await project_create(create); }, FallbackCase::Connection,
         "Failed to create project."},
        {"project update", [] () -> QCoro::Task<void> { ProjectUpdateRequest update{"p"};
             co_await project_update(update); }, FallbackCase::Connection,
         "Failed to update project."},
        {"repository sync", [] () -> QCoro::Task<void> { co_await project_repository_sync("p"); }, FallbackCase::Plain,
         "Failed to sync repository"},
        {"project get", [] () -> QCoro::Task<void> { co_await project_get("p"); }, FallbackCase::Connection, "Failed to load project."},
        {"members", [] () -> QCoro::Task<void> { co_await project_user_list("p"); }, FallbackCase::Plain, "Unknown error"},
        {"payments", [] () -> QCoro::Task<void> { co_await glyph_topup_options(); }, FallbackCase::Plain, "Failed to load payment methods"},
        {"checkout", [] () -> QCoro::Task<void> { co_await glyph_topup_create("p"); }, FallbackCase::Plain,
         "Failed to create checkout session"},
        {"top-up status", [] () -> QCoro::Task<void> { co_await glyph_topup_status(1); }, FallbackCase::Plain,
         "Failed to load top-up status"},
        {"purchases", [] () -> QCoro::Task<void> { co_await glyph_topup_purchases(); }, FallbackCase::Plain,
         "Failed to load purchase history"},
        {"mcp", [] () -> QCoro::Task<void> { co_await mcp_scenario_delete(1); }, FallbackCase::Plain, "Unknown error"},
    };
    // A server trace is never the text: the fallback is.
    next = answer(500, "Traceback (most recent call last):\n  File \"app.py\", line 1", "text/html");
    for (const FallbackCase& item : cases) {
        SCOPED_TRACE(item.name);
        // The switch picks the exception type to expect, since runExpecting is a template over
        // that type.
        switch (item.kind) {
        case FallbackCase::Plain: expectMessage<ApiError>(item); break;
        case FallbackCase::Connection: expectMessage<ApiConnectionError>(item); break;
        case FallbackCase::Response: expectMessage<ApiResponseError>(item); break;
        }
    }

    // The server's own detail wins over the fallback.
    next = answer(403, R"({"detail":"Not a member of this project"})");
    // The wrapper that throws a connection error reports the server's detail through message().
    // The one that throws a response error keeps the detail and the status in separate fields.
    EXPECT_EQ(runExpecting<ApiConnectionError>(project_get("p"))->message(), QStringLiteral("Not a member of this project"));
    const auto refused = runExpecting<ApiResponseError>(send_message({"hi", "p"}));
    EXPECT_EQ(refused->detail, QStringLiteral("Not a member of this project"));
    EXPECT_EQ(refused->status_code, 403);
    // ... and an empty JSON reply gives an empty text where the fallback is empty.
    next = answer(400, "");
    // Unlike the 500 trace above, a 400 reply with no body gives send_otp an empty message rather
    // than its fallback text.
    EXPECT_EQ(runExpecting<ApiError>(send_otp("a@b.c"))->message(), QString());
}

// Reply shapes that differ from what a wrapper expects are handled per wrapper. An array where an
// object is expected gives an empty object for options and features, but named errors for the MCP
// save and the message send. "{}" where a list is expected gives errors for projects and the
// catalog, an empty list for index sources and false for file changes. Text that is not JSON gives
// get_messages an empty array, while telegram_status lets the parse error through. app_features
// returns only the inner "features" object.
TEST_F(EndpointFixture, UnexpectedBodiesYieldEmptyResultsOrNamedErrors)
{
    next = answer(200, "[1]");
    EXPECT_EQ(run(glyph_topup_options()), Json::object());
    EXPECT_EQ(run(app_features()), Json::object());
    EXPECT_EQ(runExpecting<ApiError>(mcp_connection_save(Json::object()))->message(),
              QStringLiteral("Invalid MCP connection save response"));
    EXPECT_EQ(runExpecting<ApiError>(send_message({"hi", "p"}))->message(),
              QStringLiteral("Message send returned invalid JSON"));
    next = answer(200, "{}");
    EXPECT_EQ(runExpecting<ApiError>(project_list())->message(), QStringLiteral("Invalid projects list response"));
    EXPECT_EQ(runExpecting<ApiError>(mcp_catalog())->message(), QStringLiteral("Invalid MCP catalog response"));
    EXPECT_TRUE(run(project_index_sources("p")).isEmpty());
    EXPECT_FALSE(run(focus_increment_file_changes("p", 1, 1, 1, {})));
    next = answer(200, "not json");
    EXPECT_EQ(run(get_messages("p")), Json::array());
    EXPECT_THROW(run(telegram_status()), Json::parse_error);
    next = answer(200, R"({"features":{"server_code_tools":true},"other":1})");
    EXPECT_EQ(run(app_features()), Json::parse(R"({"server_code_tools":true})"));
}

TEST_F(EndpointFixture, ActiveFocusAbsenceIsNoError)
{
    // An empty body, "{}", "null" and "false" all mean there is no active focus, so each gives
    // nullopt rather than an error.
    for (const QByteArray& body : {QByteArray(""), QByteArray("{}"), QByteArray("null"), QByteArray("false")}) {
        next = answer(200, body);
        EXPECT_EQ(run(focus_active_summary("p")), std::nullopt) << body.toStdString();
    }
    {
        // Asked every minute for every project without a focus: no warning.
        CapturedLog log;
        next = answer(404, R"({"code":"ACTIVE_FOCUS_NOT_FOUND","detail":"none"})");
        EXPECT_EQ(run(focus_active_summary("p")), std::nullopt);
        next = answer(404, R"({"detail":{"code":"ACTIVE_FOCUS_NOT_FOUND","message":"none"}})");
        EXPECT_EQ(run(focus_active_summary("p")), std::nullopt);
        EXPECT_FALSE(log.text().contains(QStringLiteral("WARNING"))) << log.text().toStdString();
    }
    // The same code under 409 also counts as no focus, so the code decides the outcome, not the
    // status.
    next = answer(409, R"({"detail":{"code":"ACTIVE_FOCUS_NOT_FOUND","message":"none"}})");
    EXPECT_EQ(run(focus_active_summary("p")), std::nullopt);
    // Any other code on a 404 is a real error that keeps both its status and its code.
    next = answer(404, R"({"code":"PROJECT_NOT_FOUND","detail":"gone"})");
    const auto error = runExpecting<ApiResponseError>(focus_active_summary("p"));
    EXPECT_EQ(error->status_code, 404);
    EXPECT_EQ(error->code, QStringLiteral("PROJECT_NOT_FOUND"));
    // A structured detail on a 200 reply is still thrown, as InfoAPIException.
    next = answer(200, R"({"detail":{"code":"PLAN_LOCKED","message":"Upgrade"}})");
    EXPECT_THROW(run(focus_active_summary("p")), InfoAPIException);
    next = answer(200, R"({"id":"f1"})");
    EXPECT_EQ(run(focus_active_summary("p")), Json::parse(R"({"id":"f1"})"));
}

// Only the digits of the OTP are sent, so "12-34 56" becomes "123456", and the e-mail is
// lowercased. The session id is taken from the Set-Cookie header, returned with the reply and
// stored in the client.
TEST_F(EndpointFixture, SignInReturnsTheSessionAndRemembersTheUser)
{
    Response signedIn = answer(200, R"({"agreement_required":false})");
    signedIn.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("session_id=s-42; Path=/; HttpOnly")));
    next = signedIn;
    const auto [reply, session] = run(validate_otp("A@b.c", "12-34 56"));
    EXPECT_EQ(session, QStringLiteral("s-42"));
    EXPECT_EQ(reply["agreement_required"], false);
    EXPECT_EQ(lastBody(), R"({"email":"a@b.c","otp":"123456"})");
    EXPECT_EQ(ApiClient::instance().session_id(), QStringLiteral("s-42"));

    next = answer(200, "{}");
    // A sign-in reply without the session cookie is an error.
    EXPECT_THROW(run(validate_otp("a@b.c", "1")), ApiError);

    QString rememberedEmail;
    QString rememberedAvatar;
    // profile passes the e-mail and avatar from its reply to this hook on the current environment.
    ApiEnvironment::current().remember_user = [&](const QString& email, const QString& avatar) {
        rememberedEmail = email;
        rememberedAvatar = avatar;
    };
    next = answer(200, R"({"email":"a@b.c","avatar":"🦊","plan":{"name":"Free"}})");
    run(profile());
    EXPECT_EQ(rememberedEmail, QStringLiteral("a@b.c"));
    EXPECT_EQ(rememberedAvatar, QString::fromUtf8("🦊"));
}

// valid_extensions is split on commas without trimming, so ".py, .md," gives ".py", " .md" and "".
// A null ignore_dirs gives an empty list. A whitespace-only repository URL does not count as a git
// repository.
TEST_F(EndpointFixture, ProjectRecordsAreValidated)
{
    const QByteArray good = R"({"id":"p1","user_id":"u","prompt_tokens":1,"tokens":2,"created_at":"t","updated_at":"t",
        "name":"N","valid_extensions":".py, .md,","ignore_dirs":null,"description_ignore_patterns":null,"rules":null,
        "description":null,"archived":false,"structure":null,"glyph_spent":1.5,"repository_url":"  "})";
    next = answer(200, "[" + good + "]");
    const QList<ProjectModel> projects = run(project_list());
    ASSERT_EQ(projects.size(), 1);
    EXPECT_EQ(projects[0].extensions(), QStringList({".py", " .md", ""}));
    EXPECT_TRUE(projects[0].ignoreDirs().isEmpty());
    EXPECT_FALSE(projects[0].is_git_repository());

    QByteArray missingTokens = good;
    missingTokens.replace("\"tokens\":2,", "");
    // One bad record fails the whole list, even when the record before it is valid.
    next = answer(200, "[" + good + "," + missingTokens + "]");
    EXPECT_THROW(run(project_list()), RecordValidationError);

    // A member record carrying only an id fails validation in the same way.
    next = answer(200, R"([{"id":"m","project_id":"p","user_id":"u","email":"a@b.c"},{"id":"m2"}])");
    EXPECT_THROW(run(project_user_list("p")), RecordValidationError);
}

TEST_F(EndpointFixture, AutocompleteKeepsOnlyTheNewestRequest)
{
    // Only the request whose body contains "first" is held open; the other requests are answered
    // at once.
    handler = [](const LoopbackHttpServer::Request& request) {
        Response response = answer(200, R"({"suggestion":"world"})");
        response.hold = request.body.contains("first");
        return response;
    };
    auto first = autocomplete_message("first");
    // The wait ensures the first request is on the wire before the second starts, so the second
    // must cancel a request that is really pending.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.held() == 1; }));
    EXPECT_EQ(run(autocomplete_message("second", QStringLiteral("previous"))), Json("world"));
    // The superseded call ends with ApiRequestCancelled, not with the server's reply.
    EXPECT_THROW(run(std::move(first)), ApiRequestCancelled);
    EXPECT_EQ(lastBody(), R"({"partial_message":"second","last_message":"previous"})");

    next = answer(200, R"({"other":1})");
    // Clearing the handler makes `next` answer again; a reply without "suggestion" is an error.
    handler = nullptr;
    EXPECT_THROW(run(autocomplete_message("x")), ApiError);
}

} // namespace
