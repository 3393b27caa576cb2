#include "integration_test_support.h"
#include "rest_standin.h"

#include <gtest/gtest.h>

namespace {

class DesktopHttpActionTest : public ::testing::Test, public IntegrationActionsHarness
{
protected:
    // An HTTP call on the stand-in with these request templates.
    Json with_templates(const Json& templates, const Json& parameters = Json::object(), const char* key = "custom_http",
                        const char* action = "request")
    {
        return {{"base_url", (rest.base() + QStringLiteral("/")).toStdString()},
                {"integration_key", key},
                {"action_name", action},
                {"display_name", "Svc"},
                {"parameters", parameters},
                {"connection_config", templates}};
    }
    LoopbackHttpServer::Request last() const { return rest.server.requests().last(); }

    RestStandin rest;
};

TEST_F(DesktopHttpActionTest, TemplatesBecomeOneEncodedRequest)
{
    rest.json("/repos/o/a%2Fb?state=open+now&label=%C3%A9", {{"title", "Ошибка в коде"}});
    const IntegrationActionResult result = run_http(with_templates(
        {{"path_template", " /repos/{owner}/{repo} "}, {"query_template", {{"state", "{state}"}, {"label", "é"}}}},
        {{"owner", "o"}, {"repo", "a/b"}, {"state", "open now"}}));
    EXPECT_TRUE(result.succeeded) << result.text.toStdString();
    // Non-ASCII stays as it is in the result's JSON; the Russian words are the action's own.
    EXPECT_EQ(result.text, QStringLiteral("Результат Svc / request: {\"title\": \"Ошибка в коде\"}"));
    EXPECT_EQ(last().method, "GET");
    EXPECT_EQ(last().header("Accept"), "application/json, text/plain, */*");
}

TEST_F(DesktopHttpActionTest, UnsafeOrBrokenTemplatesAreRefusedBeforeSending)
{
    struct Case {
        Json parameters;
        const char* error;
    };
    const Case cases[] = {
        {{{"owner", ".."}, {"repo", "x"}}, "path value '..' is not allowed"},
        {{{"owner", "."}, {"repo", "x"}}, "path value '.' is not allowed"},
        {{{"owner", std::string(1000001, 'a')}, {"repo", "x"}}, "rendered template is longer than 1000000 characters"},
    };
    for (const Case& c : cases) {
        const IntegrationActionResult result =
            run_http(with_templates({{"path_template", "repos/{owner}/{repo}"}}, c.parameters));
        EXPECT_FALSE(result.succeeded);
        EXPECT_TRUE(result.refused) << "nothing was sent: the connection's status stays";
        EXPECT_EQ(result.text,
                  QStringLiteral("Ошибка desktop HTTP для Svc: некорректные шаблонные данные (%1).").arg(c.error));
    }
    // A value holding a placeholder is not filled again (one pass); a
    // placeholder without a parameter stays.
    rest.json("/x/%7Brepo%7D/ok/%7Bmissing%7D", Json::object());
    EXPECT_TRUE(run_http(with_templates({{"path_template", "x/{owner}/{repo}/{missing}"}},
                                        {{"owner", "{repo}"}, {"repo", "ok"}}))
                    .succeeded);
    EXPECT_EQ(rest.server.requests().size(), 1);
}

TEST_F(DesktopHttpActionTest, BodiesKeepTheirJsonTypesAndContentTypeRules)
{
    struct Case {
        Json templates;
        QByteArray body;
        QByteArray content_type;
    };
    const Json parameters = {{"count", 5}, {"flag", true}, {"name", "Ann"}};
    const Case cases[] = {
        {{{"http_method", "post"}, {"body_template", {{"count", "{count}"}, {"flag", "{flag}"}, {"title", "N{count} {name}"}}}},
         R"({"count":5,"flag":true,"title":"N5 Ann"})", "application/json"},
        {{{"http_method", "POST"}, {"body_template", Json::object()}}, "", "application/json"},
        {{{"http_method", "POST"}, {"body_template", {{"a", 1}}}, {"headers", {{"content-type", "application/vnd+json"}}}},
         R"({"a":1})", "application/vnd+json"},
        {{{"http_method", "POST"}, {"body_template", "plain {name}"}}, "plain Ann", ""},
        {{{"http_method", "POST"}, {"body_template", "   "}}, "", ""},
    };
    for (const Case& c : cases) {
        rest.json("/", {{"ok", true}});
        ASSERT_TRUE(run_http(with_templates(c.templates, parameters)).succeeded);
        EXPECT_EQ(last().method, "POST");
        EXPECT_EQ(last().body, c.body) << c.templates.dump();
        EXPECT_EQ(last().header("Content-Type"), c.content_type) << c.templates.dump();
    }
}

TEST_F(DesktopHttpActionTest, QueryTemplatesOfBothForms)
{
    rest.json("/?a=x+y%26z&b=1", Json::array());
    EXPECT_TRUE(run_http(with_templates({{"query_template", "??a={a}&b=1"}}, {{"a", "x y&z"}})).succeeded);
    rest.json("/?k=&n=3&t=True", Json::array());
    EXPECT_TRUE(run_http(with_templates({{"query_template", {{"k", "{none}"}, {"n", "{n}"}, {"t", "{t}"}}}},
                                        {{"none", nullptr}, {"n", 3}, {"t", true}}))
                    .succeeded);
}

TEST_F(DesktopHttpActionTest, CredentialsPerService)
{
    struct Case {
        const char* key;
        QByteArray header;
        QByteArray value;
    };
    const Case cases[] = {
        {"jira", "Authorization", "Bearer tok"},
        {"gitlab", "PRIVATE-TOKEN", "tok"},
        {"figma", "X-Figma-Token", "tok"},
    };
    rest.json("/", Json::object());
    for (const Case& c : cases) {
        run_http(with_templates({{"bearer_token", "tok"}, {"username", "u"}, {"password", "p"},
                                 {"headers", {{"Authorization", "custom"}, {"X-Extra", 7}, {"X-Null", nullptr}}}},
                                Json::object(), c.key));
        EXPECT_EQ(last().header(c.header), c.value) << c.key;
        EXPECT_EQ(last().header("X-Extra"), "7");
        EXPECT_FALSE(last().headers.contains({"X-Null", ""}));
    }
    run_http(with_templates({{"username", "u"}, {"password", "p"}}));
    EXPECT_EQ(last().header("Authorization"), "Basic " + QByteArray("u:p").toBase64());
}

TEST_F(DesktopHttpActionTest, HttpErrorsAndTransportFailures)
{
    LoopbackHttpServer::Response moved;
    moved.status = 302;
    moved.headers.append(QPair<QByteArray, QByteArray>("Location", "http://127.0.0.1:9/"));
    moved.body = R"({"moved": "elsewhere"})";
    rest.routes.insert("/go?token=secret", moved);
    rest.json("/down", {{"detail", "maintenance"}}, 503);
    rest.routes.insert("/gone", [] {
        LoopbackHttpServer::Response r;
        r.status = 404;
        r.headers.append(QPair<QByteArray, QByteArray>("Content-Type", "text/plain"));
        r.body = QByteArray(700, 'x');
        return r;
    }());
    const QString base = rest.base();
    struct Case {
        Json templates;
        QString text;
    };
    const Case cases[] = {
        {{{"path_template", "go"}, {"query_template", "token=secret"}},
         QStringLiteral("Ошибка Svc / request: HTTP 302 Found; method=GET; url=%1/go; response={\"moved\": \"elsewhere\"}")
             .arg(base)},
        {{{"path_template", "down"}}, QStringLiteral("Ошибка Svc / request: сервис временно недоступен.")},
        {{{"path_template", "gone"}, {"http_method", "DELETE"}},
         QStringLiteral("Ошибка Svc / request: HTTP 404 Not Found; method=DELETE; url=%1/gone; response=%2...")
             .arg(base, QString(597, u'x'))},
    };
    for (const Case& c : cases) {
        const IntegrationActionResult result = run_http(with_templates(c.templates));
        EXPECT_FALSE(result.succeeded);
        EXPECT_EQ(result.text, c.text);
    }
    const IntegrationActionResult refused =
        run_http({{"base_url", "http://user:pw@127.0.0.1:9"}, {"display_name", "Svc"}, {"action_name", "list"}});
    EXPECT_FALSE(refused.succeeded);
    EXPECT_TRUE(refused.text.startsWith(QStringLiteral("Ошибка Svc / list: ConnectError: "))) << refused.text.toStdString();
    EXPECT_TRUE(refused.text.endsWith(QStringLiteral("; method=GET; url=http://127.0.0.1:9"))) << refused.text.toStdString();
}

TEST_F(DesktopHttpActionTest, ResultPathPicksThePartOfTheAnswer)
{
    rest.json("/", {{"a", Json::array({{{"b", 1}}, {{"b", "last"}}})}});
    struct Case {
        const char* path;
        const char* text;
        bool succeeded;
    };
    const Case cases[] = {
        {"a.0.b", "Результат Svc / request: 1", true},
        {" a . -1 . b ", "Результат Svc / request: last", true},
        {"a.0.b.c", "Результат Svc / request: null", true},
        {"a.x", "Ошибка Svc / request: ValueError: invalid literal for int() with base 10: 'x'; method=GET; url=", false},
    };
    for (const Case& c : cases) {
        const IntegrationActionResult result = run_http(with_templates({{"result_path", c.path}}));
        EXPECT_TRUE(result.text.startsWith(QString::fromUtf8(c.text))) << result.text.toStdString();
        EXPECT_EQ(result.succeeded, c.succeeded);
    }
}

TEST_F(DesktopHttpActionTest, ArgumentsThatAreNotJsonNameTheMissingAddress)
{
    const IntegrationActionResult result = blockingWait(actions._run_desktop_http_action(
        QStringLiteral("p1"), Json{{"name", "run_desktop_http_action"}, {"arguments", "{oops"}}));
    EXPECT_EQ(result.text, QStringLiteral("Ошибка desktop HTTP: не указан base_url."));
    EXPECT_FALSE(result.succeeded);
    EXPECT_TRUE(result.refused);
}

TEST_F(DesktopHttpActionTest, TheApprovalSeesTheMethodAnOverrideNames)
{
    // Headers and query a request carries can make the service act on
    // another method than the one on the wire; the approval judges that one
    // and shows the query.
    struct Case {
        const char* name;
        Json templates;
        Json parameters;
        const char* method;
        const char* sent;
        const char* address;  // after the stand-in's base
    };
    const Case cases[] = {
        {"plain", {{"path_template", "items/1"}}, Json::object(), "GET", "GET", "/items/1"},
        {"override header", {{"path_template", "items/1"}, {"headers", {{"X-HTTP-Method-Override", "DELETE"}}}},
         Json::object(), "DELETE", "GET", "/items/1"},
        {"lower-case header", {{"path_template", "items/1"}, {"headers", {{"x-http-method", " delete "}}}},
         Json::object(), "DELETE", "GET", "/items/1"},
        {"method override header", {{"http_method", "POST"}, {"headers", {{"X-Method-Override", "PUT"}}}},
         Json::object(), "PUT", "POST", ""},
        {"query template", {{"path_template", "items/1"}, {"query_template", {{"_method", "{verb}"}}}},
         {{"verb", "delete"}}, "DELETE", "GET", "/items/1?_method=delete"},
        {"query in the path", {{"path_template", "items/1?_METHOD=PATCH&x=1"}}, Json::object(), "PATCH", "GET",
         "/items/1?_METHOD=PATCH&x=1"},
        {"text query", {{"path_template", "items"}, {"query_template", "?_method=DELETE&token={t}"}},
         {{"t", "s3cret"}}, "DELETE", "GET", "/items?_method=DELETE&token=***"},
        // An override never makes a request safer than its own method.
        {"read override on a delete", {{"http_method", "DELETE"}, {"headers", {{"X-HTTP-Method-Override", "GET"}}}},
         Json::object(), "DELETE", "DELETE", ""},
        {"unrelated query", {{"path_template", "items"}, {"query_template", {{"method", "DELETE"}}}}, Json::object(),
         "GET", "GET", "/items?method=DELETE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<IntegrationRequestPreview> seen;
        IntegrationApproval approve = [&seen](IntegrationRequestPreview preview) -> QCoro::Task<std::optional<QString>> {
            seen = preview;
            co_return QStringLiteral("declined");
        };
        const int before = rest.server.requests().size();
        const IntegrationActionResult result = blockingWait(actions._run_desktop_http_action(
            QStringLiteral("p1"), call("run_desktop_http_action", with_templates(c.templates, c.parameters)), approve));
        EXPECT_TRUE(result.refused);
        EXPECT_EQ(rest.server.requests().size(), before) << "declined, nothing is sent";
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->method, QString::fromLatin1(c.method));
        EXPECT_EQ(seen->sent_method, QString::fromLatin1(c.sent));
        EXPECT_EQ(seen->address, rest.base() + QString::fromLatin1(c.address));
    }
}

TEST_F(DesktopHttpActionTest, OverridesInTheBodyAndBodiesAreShownToTheApproval)
{
    // Services read `_method` from form, JSON and multipart bodies as well,
    // and split a query at ";" too; what cannot be read may name any method.
    struct Case {
        const char* name;
        Json templates;
        const char* method;
        const char* sent;
        bool unreadable;
        const char* body;
    };
    const char* multipart =
        "--b\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nx\r\n--b\r\n"
        "Content-Disposition: form-data; name=\"_method\"\r\n\r\nDELETE\r\n--b--\r\n";
    const Case cases[] = {
        {"form body", {{"http_method", "POST"}, {"body_template", "title=x&_method=DELETE"}}, "DELETE", "POST", false,
         "title=x&_method=DELETE"},
        {"json body on a get", {{"body_template", {{"_method", "DELETE"}}}}, "DELETE", "GET", false,
         "{\"_method\":\"DELETE\"}"},
        {"nested json", {{"http_method", "POST"}, {"body_template", {{"data", {{"_METHOD", "patch"}}}}}}, "PATCH", "POST",
         false, "{\"data\":{\"_METHOD\":\"patch\"}}"},
        {"multipart", {{"http_method", "POST"}, {"body_template", multipart}}, "DELETE", "POST", false, multipart},
        {"unreadable", {{"http_method", "POST"}, {"body_template", "<r><_method>DELETE</_method></r>"}}, "POST", "POST",
         true, "<r><_method>DELETE</_method></r>"},
        {"semicolon query", {{"path_template", "items"}, {"query_template", "a=1;_method=DELETE"}}, "DELETE", "GET",
         false, ""},
        {"get with a body", {{"body_template", {{"q", 1}}}}, "GET", "GET", false, "{\"q\":1}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<IntegrationRequestPreview> seen;
        IntegrationApproval approve = [&seen](IntegrationRequestPreview preview) -> QCoro::Task<std::optional<QString>> {
            seen = preview;
            co_return QStringLiteral("declined");
        };
        const IntegrationActionResult result = blockingWait(actions._run_desktop_http_action(
            QStringLiteral("p1"), call("run_desktop_http_action", with_templates(c.templates)), approve));
        EXPECT_TRUE(result.refused);
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->method, QString::fromLatin1(c.method));
        EXPECT_EQ(seen->sent_method, QString::fromLatin1(c.sent));
        EXPECT_EQ(seen->unreadable_override, c.unreadable);
        EXPECT_EQ(seen->body, QString::fromLatin1(c.body));
    }
    EXPECT_TRUE(rest.server.requests().isEmpty());
}

TEST_F(DesktopHttpActionTest, LineBreaksInWhatWouldBeSentRefuseTheCall)
{
    // Qt writes a header value as given: a line break in it would add a
    // header of the caller's choosing. Nothing is sent, nobody is asked, and
    // the connection's status stays.
    struct Case {
        const char* name;
        Json templates;
        Json parameters;
        const char* place;
    };
    const Case cases[] = {
        {"header value", {{"headers", {{"X-Trace", "a\r\nX-HTTP-Method-Override: DELETE"}}}}, Json::object(),
         "header X-Trace"},
        {"header name", {{"headers", {{"X-A\nX-B", "1"}}}}, Json::object(), "header X-A X-B"},
        {"NUL in a header", {{"headers", {{"X-A", std::string("a\0b", 3)}}}}, Json::object(), "header X-A"},
        {"token", {{"bearer_token", "t\r\nX-Evil: 1"}}, Json::object(), "header Authorization"},
        {"path value", {{"path_template", "items/{id}"}}, {{"id", "1\r\nX-Evil: 1"}}, "address"},
        {"query value", {{"query_template", {{"q", "{q}"}}}}, {{"q", "a\nb"}}, "address"},
        {"query template", {{"query_template", "q=a%0D%0Ab"}}, Json::object(), "address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool asked = false;
        IntegrationApproval approve = [&asked](IntegrationRequestPreview) -> QCoro::Task<std::optional<QString>> {
            asked = true;
            co_return std::nullopt;
        };
        const IntegrationActionResult result = blockingWait(actions._run_desktop_http_action(
            QStringLiteral("p1"), call("run_desktop_http_action", with_templates(c.templates, c.parameters)), approve));
        EXPECT_TRUE(result.refused);
        EXPECT_FALSE(asked);
        EXPECT_EQ(result.text, QStringLiteral("Ошибка desktop HTTP для Svc: некорректные шаблонные данные (%1 holds a "
                                              "line break or NUL).")
                                   .arg(QString::fromLatin1(c.place)));
    }
    EXPECT_TRUE(rest.server.requests().isEmpty());
}

TEST_F(DesktopHttpActionTest, AHeadRequestGetsItsAnswer)
{
    rest.routes.insert("/items", [] {
        LoopbackHttpServer::Response response;
        response.body = QByteArray(42, 'x');
        response.head_only = true;
        return response;
    }());
    const IntegrationActionResult result =
        run_http(with_templates({{"http_method", "HEAD"}, {"path_template", "items"}, {"timeout_seconds", 5}}));
    EXPECT_TRUE(result.succeeded) << result.text.toStdString();
    EXPECT_EQ(last().method, "HEAD");
}

TEST_F(DesktopHttpActionTest, JiraCreateIssueResolvesTheTypeLive)
{
    rest.json("/rest/api/2/project/PR%2FX",
              {{"issueTypes", Json::array({{{"id", 1}, {"name", "Задача"}}, {{"id", "2"}, {"name", "Ошибка"}}})}});
    rest.json("/rest/api/2/issue", {{"key", "PR-1"}}, 201);
    const IntegrationActionResult result = run_http(with_templates(
        {{"http_method", "POST"},
         {"path_template", "rest/api/2/issue"},
         {"body_template",
          {{"fields", {{"project", {{"key", "{project}"}}}, {"issuetype", {{"name", "{issue_type}"}, {"x", 1}}}}}}}},
        {{"project", "PR/X"}, {"issue_type", "{issue_type}"}, {"issue_type_alias", "bug"}}, "jira", "create_issue"));
    ASSERT_TRUE(result.succeeded) << result.text.toStdString();
    EXPECT_EQ(Json::parse(last().body.toStdString())["fields"]["issuetype"], Json::parse(R"({"id": "2", "name": "Ошибка"})"));
}

TEST_F(DesktopHttpActionTest, TargetChecksRefuseUnknownTargets)
{
    rest.json("/repos/Owner/Repo/issues", Json::array());
    const Json stored = {{"service_metadata", {{"provider", "github"}, {"repos", Json::array({{{"full_name", "owner/repo"}}})}}},
                         {"path_template", "repos/{owner}/{repo}/issues"}};
    Json call = with_templates(stored, {{"owner", "Owner"}, {"repo", "Repo"}}, "github");
    call["action_name"] = "read";
    EXPECT_TRUE(run_http(call).succeeded);

    call["parameters"] = {{"owner", "Owner"}, {"repo", "Other"}};
    const IntegrationActionResult refused = run_http(call);
    EXPECT_EQ(refused.text, QStringLiteral("GitHub metadata is missing for repository Owner/Other. Run Test connection "
                                           "again to sync repository metadata before continuing."));
    EXPECT_FALSE(refused.succeeded);
    EXPECT_EQ(rest.server.requests().size(), 1);
}

TEST_F(DesktopHttpActionTest, SavedCredentialsStayWithTheirService)
{
    rest.json("/", Json::object());
    connections = Json::array({{{"id", "c1"}, {"server_url", (rest.base() + QStringLiteral("/api")).toStdString()},
                                {"connection_config", {{"bearer_token", "secret"}}}}});
    Json call = with_templates(Json::object());
    call["connection_id"] = "c1";
    call.erase("connection_config");
    ASSERT_TRUE(run_http(call).succeeded);
    EXPECT_EQ(last().header("Authorization"), "Bearer secret");

    for (const char* other : {"http://127.0.0.2:1", "https://127.0.0.1:1"}) {
        call["base_url"] = other;
        const IntegrationActionResult refused = run_http(call);
        EXPECT_FALSE(refused.succeeded);
        EXPECT_TRUE(refused.text.contains(QStringLiteral("Saved credentials are only sent to their own service")))
            << refused.text.toStdString();
    }
    EXPECT_EQ(rest.server.requests().size(), 1);
}

TEST_F(DesktopHttpActionTest, FigmaNodesAreSummarisedAndLinksResolved)
{
    set_figma_api_base(rest.base());
    Json children = Json::array();
    for (int i = 0; i < 3; ++i) children.push_back({{"id", "1:" + std::to_string(i)}, {"name", "c"}, {"type", "FRAME"}});
    rest.json("/v1/files/KEY123abc/nodes?ids=12%3A34&depth=2",
              {{"nodes", {{"12:34", {{"document", {{"id", "12:34"}, {"name", "Screen"}, {"type", "FRAME"}, {"children", children}}}}}}}});
    Json call = with_templates({{"path_template", "/v1/files/{file_key}/nodes"},
                                {"query_template", {{"ids", "{node_id}"}, {"depth", "2"}}}},
                               {{"file_ref", "https://www.figma.com/design/KEY123abc/Name?node-id=12-34"}, {"depth", 2}},
                               "figma");
    call["base_url"] = "https://www.figma.com/";
    const IntegrationActionResult result = run_http(call);
    ASSERT_TRUE(result.succeeded) << result.text.toStdString();
    const QString prefix = QStringLiteral("Результат Svc / request: ");
    const Json summary = Json::parse(result.text.mid(prefix.size()).toStdString());
    EXPECT_EQ(summary["root"]["name"], "Screen");
    EXPECT_EQ(summary["children"].size(), 3u);
    EXPECT_EQ(summary["file"]["key"], "KEY123abc");

    // An answer the summary cannot shrink goes no further than the chat can carry.
    LoopbackHttpServer::Response huge;
    huge.headers.append(QPair<QByteArray, QByteArray>("Content-Type", "text/plain"));
    huge.body = QByteArray(300000, 'z');
    rest.routes.insert("/v1/files/KEY123abc/nodes?ids=12%3A34&depth=2", huge);
    const IntegrationActionResult too_large = run_http(call);
    EXPECT_FALSE(too_large.succeeded);
    EXPECT_TRUE(too_large.text.startsWith(QStringLiteral("Figma node payload is too large for chat transport (")));
}

}  // namespace
