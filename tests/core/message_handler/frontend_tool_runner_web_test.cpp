/*
 * Tests the web tools of FrontendToolRunner (web_browse, web_download and capture_screenshot) by
 * sending tool calls through handle_tool_calls and checking the strings they return. The calls go
 * to loopback HTTP servers whose answers come from a route table that each test fills. The
 * WebTools fixture builds the runner over a recording chat view, fake projects and a consent
 * manager whose asker never prompts. run() sends one call and flattens its return actions to
 * strings, and browse() parses the single result as JSON. Members initialize in declaration order,
 * so routes exists before the server's handler can read it, and consent exists before the runner.
 */
#include "core/message_handler/frontend_tool_runner.h"

#include "core/message_handler/shell_consent_manager.h"
#include "support/loopback_http_server.h"
#include "support/qt_printers.h"
#include "support/recording_chat_view.h"
#include "support/test_certificates.h"
#include "tool_runner_fakes.h"
#include "utils/async/async_errors.h"

#include <QBuffer>
#include <QCoroTask>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSslError>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Response = LoopbackHttpServer::Response;

// Answers every consent question at once with a default-constructed reply.
class NoAsker : public ShellConsentAsker
{
public:
    QCoro::Task<ShellConsentReply> ask(const ShellConsentQuestion&) override { co_return ShellConsentReply{}; }
};

// Builds a canned response with one Content-Type header. The status is 200 unless one is given.
Response page(QByteArray body, QByteArray type, int status = 200)
{
    Response response;
    response.status = status;
    response.headers = {{"Content-Type", std::move(type)}};
    response.body = std::move(body);
    return response;
}

// Encodes a 4x4 red image as PNG in memory. Tests compare saved bytes with a second call, so they
// rely on the same image encoding to the same bytes each time.
QByteArray png_bytes()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class WebTools : public ::testing::Test
{
protected:
    // Every call uses the temporary folder as its project root, so a failed folder stops the test
    // here.
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QString url(const QString& path) const { return server.baseUrl() + path; }

    // Arguments travel as a serialized JSON string inside the function object, with project id
    // "p1". waitFor blocks until the batch ends. ADD_EXTENSION actions get an "ext:" prefix so
    // they stay distinct from text results.
    QStringList run(const std::string& tool, const Json& arguments)
    {
        const Json fn{{"name", tool}, {"arguments", arguments.dump()}};
        const auto outcomes = QCoro::waitFor(runner.handle_tool_calls({FrontendToolCall{fn, folder.path(), "p1"}}));
        EXPECT_EQ(outcomes.size(), 1);
        QStringList out;
        for (const ReturnAction& item : outcomes.value(0).results) {
            out << (item.type == ReturnAction::ADD_EXTENSION ? QStringLiteral("ext:") : QString()) + item.value;
        }
        return out;
    }
    // Parsing without exceptions turns a non-JSON result, such as a failure message, into a
    // discarded value. The field checks then fail instead of the test throwing.
    Json browse(const Json& arguments)
    {
        const QStringList results = run("web_browse", arguments);
        EXPECT_EQ(results.size(), 1);
        return Json::parse(results.value(0).toStdString(), nullptr, false);
    }

    QHash<QByteArray, Response> routes;
    // The query string is cut off before lookup, so a search request for "/html/?q=..." matches
    // the "/html/" route. An unknown path gets a 404 with the body "missing", which
    // DownloadRefusals expects to see in its error text.
    LoopbackHttpServer server{[this](const LoopbackHttpServer::Request& request) {
        const QByteArray path = request.target.split('?').first();
        return routes.value(path, page("missing", "text/plain", 404));
    }};
    QTemporaryDir folder;
    RecordingChatView view;
    NoAsker asker;
    FakeProjects projects;
    ShellConsentManager consent{asker, projects};
    FrontendToolRunner runner{view, consent, projects};
};

}  // namespace

TEST_F(WebTools, BrowsesAnHtmlPage)
{
    routes["/doc"] = page("<html><head><title>Про &amp; docs</title><script>alert('x')</script></head>"
                          "<body><p>Hello <a href='/a'>first</a> <a href='/a#x'>again</a></p>"
                          "<noscript><a href='/ns'>enable</a></noscript><img src='i.png' alt='pic'></body></html>",
                          "text/html; charset=utf-8");
    // The target has spaces around it and the kind is upper case. requested_url later equals the
    // bare URL, so the runner trims the target and accepts the kind in any case.
    const Json result = browse({{"target", " " + url("/doc").toStdString() + " "}, {"target_kind", "URL"}});

    // Collecting the keys in iteration order pins down both which keys appear and the order they
    // are written in.
    std::vector<std::string> keys;
    for (const auto& [key, value] : result.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"url", "requested_url", "query", "status_code", "content_type", "bytes",
                                              "title", "text", "truncated", "links", "images"}));
    EXPECT_EQ(result["requested_url"], url("/doc").toStdString());
    EXPECT_TRUE(result["query"].is_null());
    EXPECT_EQ(result["status_code"], 200);
    EXPECT_EQ(result["content_type"], "text/html");
    EXPECT_EQ(result["title"], "Про & docs");
    // The expected text holds the decoded title, then the body text. The script contents are
    // absent, and so are the noscript contents.
    EXPECT_EQ(result["text"], "Про & docs \nHello first again");
    EXPECT_EQ(result["truncated"], false);
    // '/a#x' is not listed again, so a link that differs only by its fragment counts as a
    // duplicate. Relative hrefs resolve against the page URL. The noscript link is kept but
    // carries no "text" key.
    EXPECT_EQ(result["links"], Json::parse(R"([{"url": ")" + url("/a").toStdString() + R"(", "text": "first"},
                                               {"url": ")" + url("/ns").toStdString() + R"("}])"));
    // The relative src 'i.png' resolves against the page to /i.png, and its alt text is kept.
    EXPECT_EQ(result["images"], Json::parse(R"([{"url": ")" + url("/i.png").toStdString() + R"(", "alt": "pic"}])"));
    // Non-ASCII text is written as it is.
    EXPECT_TRUE(run("web_browse", {{"target", url("/doc").toStdString()}, {"target_kind", "url"}})
                    .value(0)
                    .contains(QStringLiteral("Про")));
}

TEST_F(WebTools, BrowseFailures)
{
    routes["/err"] = page(R"({"detail": "no such page", "code": 404})", "application/json", 404);
    // 3 * 1024 * 1024 = 3145728 bytes, which is over the default limit of 2097152 bytes (2 MiB).
    routes["/big"] = page(QByteArray(3 * 1024 * 1024, 'a'), "text/plain");
    Response stream = page(QByteArray(5000, 'b'), "text/plain");
    // Without Content-Length the size is unknown up front, so the runner can only report that the
    // body ran past the limit.
    stream.omit_length = true;
    routes["/stream"] = stream;

    struct Case {
        Json arguments;
        QString result;
    };
    // In the last case max_bytes 500 is reported as a limit of 1024, so a floor of 1024 applies. A
    // failed HTTP status quotes the response body after the code.
    const Case cases[] = {
        {Json::object(), QStringLiteral("web_browse failed: target is required.")},
        {{{"target", "x"}, {"target_kind", "page"}},
         QStringLiteral("web_browse failed: target_kind must be either url or search.")},
        {{{"target", "example page.html"}, {"target_kind", "url"}},
         QStringLiteral("web_browse failed: only absolute http/https URLs are supported.")},
        {{{"target", "ftp://example.test/x"}, {"target_kind", "url"}},
         QStringLiteral("web_browse failed: only absolute http/https URLs are supported.")},
        {{{"target", url("/err").toStdString()}, {"target_kind", "url"}},
         QStringLiteral("web_browse failed: HTTP 404. {\"detail\": \"no such page\", \"code\": 404}")},
        {{{"target", url("/big").toStdString()}, {"target_kind", "url"}},
         QStringLiteral("web_browse failed: response is 3145728 bytes, over the configured limit of 2097152 bytes.")},
        {{{"target", url("/stream").toStdString()}, {"target_kind", "url"}, {"max_bytes", 500}},
         QStringLiteral("web_browse failed: response is more than 1024 bytes, over the configured limit of 1024 bytes.")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run("web_browse", c.arguments), QStringList{c.result}) << c.arguments.dump();
    }

    // Listening and then closing yields a port that nothing serves, so the connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    const QString refused =
        run("web_browse", {{"target", QStringLiteral("http://127.0.0.1:%1/").arg(port).toStdString()},
                           {"target_kind", "url"}})
            .value(0);
    // Only the prefix is checked, because the text after ConnectError can vary from platform to
    // platform.
    EXPECT_TRUE(refused.startsWith(QStringLiteral("web_browse failed: ConnectError: "))) << refused.toStdString();
}

TEST_F(WebTools, BinaryJsonAndCutText)
{
    routes["/img"] = page(png_bytes(), "image/png");
    routes["/data"] = page(R"({"name":"Пётр","list":[1,2]})", "application/json");
    routes["/long"] = page(QByteArray(2000, 'x'), "text/plain");

    // A binary body gets empty text and no title or links. It gets a note pointing to web_download
    // instead.
    const Json image = browse({{"target", url("/img").toStdString()}, {"target_kind", "url"}});
    EXPECT_EQ(image["content_type"], "image/png");
    EXPECT_EQ(image["text"], "");
    EXPECT_EQ(image["truncated"], false);
    EXPECT_FALSE(image.contains("title"));
    EXPECT_FALSE(image.contains("links"));
    EXPECT_EQ(image["note"],
              "Binary response fetched. Call web_download with a save_path to store it in the project.");

    const Json data = browse({{"target", url("/data").toStdString()}, {"target_kind", "url"}});
    // JSON is re-printed with one element per line and no indent, and non-ASCII text is kept. A
    // non-HTML body still gets an empty links array.
    EXPECT_EQ(data["text"], "{\n\"name\": \"Пётр\",\n\"list\": [\n1,\n2\n]\n}");
    EXPECT_EQ(data["links"], Json::array());

    // max_text_chars 5 still yields 1000 characters of the 2000, so a floor of 1000 applies, and
    // truncated reports the cut.
    const Json cut = browse({{"target", url("/long").toStdString()}, {"target_kind", "url"}, {"max_text_chars", 5}});
    EXPECT_EQ(cut["text"].get<std::string>().size(), 1000u);
    EXPECT_EQ(cut["truncated"], true);
}

TEST_F(WebTools, SearchUsesTheConfiguredHost)
{
    routes["/html/"] = page("<p>result</p>", "text/html");
    // Points searches at the loopback server. The expected request target shows that "html/" is
    // appended to this base.
    runner.set_web_search_base(server.baseUrl() + QStringLiteral("/"));
    // The query and the kind are trimmed, and the kind is matched in any case. For a search,
    // requested_url is null.
    const Json result = browse({{"target", "  a b/ü~ "}, {"target_kind", " Search "}});
    EXPECT_EQ(result["query"], "a b/ü~");
    EXPECT_TRUE(result["requested_url"].is_null());
    EXPECT_EQ(result["text"], "result");
    ASSERT_EQ(server.requests().size(), 1);
    // A space becomes '+', '/' becomes %2F, 'ü' becomes its UTF-8 bytes %C3%BC, and '~' stays as
    // it is.
    EXPECT_EQ(server.requests()[0].target, QByteArray("/html/?q=a+b%2F%C3%BC~"));
    EXPECT_EQ(server.requests()[0].header("User-Agent"), WebFetcher::USER_AGENT);
}

TEST_F(WebTools, DownloadSavesInsideTheProject)
{
    routes["/logo"] = page(png_bytes(), "image/png");
    // The "[ROOT]/" prefix names the project root. The missing assets directory is created, and
    // saved_path is reported relative to the root.
    const QStringList saved =
        run("web_download", {{"url", url("/logo").toStdString()}, {"save_path", "[ROOT]/assets/logo.png"}});
    ASSERT_EQ(saved.size(), 2);
    const Json result = Json::parse(saved[0].toStdString());
    EXPECT_EQ(result, (Json{{"url", url("/logo").toStdString()},
                            {"status_code", 200},
                            {"content_type", "image/png"},
                            {"bytes", png_bytes().size()},
                            {"saved_path", "assets/logo.png"}}));
    // The second result asks for the file's extension, with its leading dot.
    EXPECT_EQ(saved[1], QStringLiteral("ext:.png"));
    QFile file(folder.filePath(QStringLiteral("assets/logo.png")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), png_bytes());
    // projects records each changed file as "project:relative path".
    EXPECT_EQ(projects.changed, QStringList{QStringLiteral("p1:assets/logo.png")});
}

TEST_F(WebTools, DownloadRefusals)
{
    routes["/f"] = page("body", "text/plain");
    routes["/big"] = page(QByteArray(4096, 'z'), "application/octet-stream");
    struct Case {
        Json arguments;
        QString result;
    };
    // "../outside.bin" is refused because it leaves the root. max_bytes may be given as a string.
    // 2000 is above the 1024 floor, so it is used as given against the 4096-byte body.
    const Case cases[] = {
        {{{"url", url("/f").toStdString()}}, QStringLiteral("web_download failed: save_path is required.")},
        {{{"url", url("/f").toStdString()}, {"save_path", "../outside.bin"}},
         QStringLiteral("web_download failed: could not save '../outside.bin': path escapes the project directory")},
        {{{"url", ""}, {"save_path", "a.txt"}},
         QStringLiteral("web_download failed: only absolute http/https URLs are supported.")},
        {{{"url", url("/nope").toStdString()}, {"save_path", "a.txt"}},
         QStringLiteral("web_download failed: HTTP 404. missing")},
        {{{"url", url("/big").toStdString()}, {"save_path", "big.bin"}, {"max_bytes", "2000"}},
         QStringLiteral("web_download failed: response is 4096 bytes, over the configured limit of 2000 bytes.")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run("web_download", c.arguments), QStringList{c.result}) << c.arguments.dump();
    }
    // After every refusal the folder is still empty, nothing was written beside it, and no change
    // was recorded.
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    EXPECT_FALSE(QFile::exists(QDir(folder.path()).filePath(QStringLiteral("../outside.bin"))));
    EXPECT_TRUE(projects.changed.isEmpty());
}

// Browse and download check certificates as a browser does: a chain from
// an unknown authority and a certificate made for another host are refused
// in the handshake, so no request goes out and nothing is saved. The same
// server with its authority trusted answers, so the refusals are the
// certificates' alone.
TEST_F(WebTools, HttpsRefusesAnUnknownAuthorityAndACertificateForAnotherHost)
{
    TestCertificates certificates;
    ASSERT_TRUE(certificates.ok) << "openssl could not make the test certificates";
    const auto answer = [](const LoopbackHttpServer::Request&) { return page("page over TLS", "text/plain"); };
    // Both servers use certificates from the same test authority. The second certificate is made
    // for another host name.
    LoopbackHttpServer loopback(answer, certificates.serverConfiguration());
    LoopbackHttpServer another(answer, certificates.serverConfiguration(TestCertificates::Host::Another));

    const QString refused = QStringLiteral("SSLError: SSL handshake failed: ");
    // The TLS backend may name any of these errors for an unknown authority, so a case passes if
    // the message ends with one of them.
    const QStringList unknown_authority{QSslError(QSslError::UnableToGetLocalIssuerCertificate).errorString(),
                                        QSslError(QSslError::UnableToGetIssuerCertificate).errorString(),
                                        QSslError(QSslError::UnableToVerifyFirstCertificate).errorString(),
                                        QSslError(QSslError::SelfSignedCertificateInChain).errorString()};
    const QStringList other_host{QSslError(QSslError::HostNameMismatch).errorString()};
    struct Case {
        const char* name;
        LoopbackHttpServer* server;
        bool trust_authority;
        QStringList problems; // one of them is named; empty: the fetch succeeds
    };
    const Case cases[] = {
        {"unknown authority", &loopback, false, unknown_authority},
        {"certificate for another host", &another, true, other_host},
        {"trusted, for this host", &loopback, true, {}},
    };
    for (const Case& c : cases) {
        // The optional keeps the trusted authority for one loop pass only. It is removed when
        // trust goes out of scope at the end of each case.
        std::optional<ScopedTrustedAuthority> trust;
        if (c.trust_authority) {
            trust.emplace(certificates.authority());
        }
        // Each case must start two handshakes, one per tool. This shows the server was reached, so
        // a refusal comes from the certificate and not from the connection.
        const int handshakes = c.server->handshakesStarted();
        const QString address = c.server->baseUrl() + QStringLiteral("/file.txt");
        const QStringList browsed = run("web_browse", {{"target", address.toStdString()}, {"target_kind", "url"}});
        const QStringList downloaded =
            run("web_download", {{"url", address.toStdString()}, {"save_path", "[ROOT]/saved/file.txt"}});
        const QString saved = folder.filePath(QStringLiteral("saved/file.txt"));
        EXPECT_EQ(c.server->handshakesStarted(), handshakes + 2) << c.name << ": the server was not reached";
        if (c.problems.isEmpty()) {
            EXPECT_EQ(Json::parse(browsed.value(0).toStdString(), nullptr, false).value("text", ""), "page over TLS")
                << c.name << ": " << browsed.join(u'\n').toStdString();
            QFile file(saved);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly) && file.readAll() == "page over TLS") << c.name;
            // Clears the saved file so the folder is empty again for any case that follows.
            QDir(folder.path()).removeRecursively();
            QDir().mkpath(folder.path());
            continue;
        }
        // Both tools must fail with the handshake prefix, and each message must end with one of
        // the case's named problems.
        for (const auto& [tool, result] : {std::pair{"web_browse", browsed}, std::pair{"web_download", downloaded}}) {
            EXPECT_EQ(result.size(), 1) << c.name;
            const QString text = result.value(0);
            const QString prefix = QLatin1String(tool) + QStringLiteral(" failed: ") + refused;
            EXPECT_TRUE(text.startsWith(prefix)) << c.name << ": " << text.toStdString();
            EXPECT_TRUE(std::any_of(c.problems.begin(), c.problems.end(),
                                    [&](const QString& problem) { return text.endsWith(problem); }))
                << c.name << ": " << text.toStdString();
        }
        // The handshake fails before any request reaches the server, so nothing is downloaded or
        // saved.
        EXPECT_TRUE(c.server->requests().isEmpty()) << c.name << ": a request went to a refused server";
        EXPECT_TRUE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()) << c.name;
        EXPECT_FALSE(QFile::exists(saved)) << c.name;
    }
    // Of the three cases, only the trusted one saves a file and records it.
    EXPECT_EQ(projects.changed, QStringList{QStringLiteral("p1:saved/file.txt")}) << "only the trusted download";
}

TEST_F(WebTools, ScreenshotIsShownInTheChat)
{
    // With no intent given, the chat row's content falls back to "Desktop screenshot". The image
    // is attached as base64 PNG.
    EXPECT_EQ(run("capture_screenshot", Json::object()),
              QStringList{QStringLiteral("Screenshot captured and shown in chat.")});
    ASSERT_EQ(view.rows.size(), 1);
    EXPECT_EQ(view.rows[0].role, QStringLiteral("assistant"));
    EXPECT_EQ(view.rows[0].content, QStringLiteral("Desktop screenshot"));
    EXPECT_EQ(view.rows[0].project_id, QStringLiteral("p1"));
    ASSERT_EQ(view.rows[0].attachments.size(), 1);
    const QImage shown = QImage::fromData(QByteArray::fromBase64(view.rows[0].attachments[0].toLatin1()), "PNG");
    EXPECT_FALSE(shown.isNull());

    // A given intent becomes the row's content.
    run("capture_screenshot", {{"intent", "the build window"}});
    EXPECT_EQ(view.rows.last().content, QStringLiteral("the build window"));

    // A grabber with no screen gives its own message. The next one returns a null image, which
    // gives the plain failure.
    runner.set_screen_grabber([] { return std::nullopt; });
    EXPECT_EQ(run("capture_screenshot", Json::object()),
              QStringList{QStringLiteral("Screenshot capture failed: no screen available.")});
    runner.set_screen_grabber([] { return std::optional<QImage>(QImage()); });
    EXPECT_EQ(run("capture_screenshot", Json::object()), QStringList{QStringLiteral("Screenshot capture failed.")});
}

// Runs the call and notes how it ended: "done", or "cancelled" when the
// runner went while it waited.
QCoro::Task<void> download_and_note(FrontendToolRunner& runner, FrontendToolCall call, QString& ended)
{
    // Catching CancelledError lets the task end normally when the runner is destroyed mid-call,
    // and records how it ended.
    try {
        QList<FrontendToolCall> batch;
        batch << call;
        co_await runner.handle_tool_calls(std::move(batch));
        ended = QStringLiteral("done");
    } catch (const CancelledError&) {
        ended = QStringLiteral("cancelled");
    }
}

// The chat can close while a download is on its way: the body that arrives
// afterwards is not saved into the project, and nothing of the closed chat
// is touched.
TEST_F(WebTools, ADownloadThatOutlivesItsChatSavesNothing)
{
    // A raw server, unlike LoopbackHttpServer, lets the test decide when the response is written.
    QTcpServer held;
    ASSERT_TRUE(held.listen(QHostAddress::LocalHost));
    QPointer<QTcpSocket> peer;
    // QPointer becomes null if the accepted socket is deleted, so the wait below cannot touch a
    // deleted socket.
    QObject::connect(&held, &QTcpServer::newConnection, [&] { peer = held.nextPendingConnection(); });

    // The runner is on the heap so it can be destroyed while the request is still open. It shares
    // the fixture's view, consent and projects.
    auto doomed = std::make_unique<FrontendToolRunner>(view, consent, projects);
    const Json fn{{"name", "web_download"},
                  {"arguments", Json{{"url", QStringLiteral("http://127.0.0.1:%1/file.txt")
                                                 .arg(held.serverPort())
                                                 .toStdString()},
                                     {"save_path", "late.txt"}}
                                    .dump()}};
    QString ended;
    auto task = download_and_note(*doomed, FrontendToolCall{fn, folder.path(), QStringLiteral("p1")}, ended);
    // Bytes from the client show that the download request is on its way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer && peer->bytesAvailable() > 0; }, 10000));

    // Destroys the runner before any reply, then sends a complete, valid response that it can no
    // longer use.
    doomed.reset();
    peer->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
    peer->flush();
    // The task must still end, as cancelled, without writing the file or recording a change.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ended.isEmpty(); }, 10000));
    EXPECT_EQ(ended, QStringLiteral("cancelled"));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("late.txt"))));
    EXPECT_TRUE(projects.changed.isEmpty());
}
