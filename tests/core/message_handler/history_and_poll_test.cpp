/*
 * Drives the message engine through its harness to check history loading, the welcome card of an
 * empty chat, polling for remote messages, terminal input and the Telegram link check. Each test
 * sets the fake server's pages, the view's flags or the clock, awaits an engine coroutine, then
 * reads what the view recorded (rows, calls, batch depth) and what the server was asked. Page
 * requests are recorded as tuples of two numbers and a last-seen id, which is empty for history
 * loads and holds the newest seen id in a poll. The page helper builds arrays newest first, so the
 * tests can check that the engine draws them oldest first.
 */
#include "engine_harness.h"

#include <QFile>

namespace {

// `count` messages with ids from `newest` down, newest first, as pages come.
Json page(int newest, int count)
{
    // Counts down from newest, so page(60, 30) holds ids 60 through 31; a count of zero gives an
    // empty array.
    Json out = Json::array();
    for (int id = newest; id > newest - count; --id) {
        out.push_back(assistant("message " + std::to_string(id), {{"id", id}}));
    }
    return out;
}

// The display name is the key plus " (mine)", so the welcome card test can tell which of catalog
// name and display name was used.
Json integration(const std::string& key, bool enabled = true)
{
    return {{"enabled", enabled}, {"connection", {{"integration_key", key}, {"display_name", key + " (mine)"}}}};
}

} // namespace

// With a scroll bar present, the first page of 30 fills the view and no autofill follows; the
// first load_more_history asks for the next 30 and gets an empty page, which ends the history, so
// the second asks nothing.
TEST_F(EngineTest, FirstPageOfThirtyLeavesOlderPagesToScrolling)
{
    view_.has_vertical_scroll = true;
    // page(60, 30) is ids 60 to 31; the empty array answers the one later request.
    server_.pages = {page(60, 30), Json::array()};
    QCoro::waitFor(engine().load_history());
    ASSERT_EQ(view_.rows.size(), 30);
    EXPECT_EQ(view_.rows.first().content, u"message 31") << "oldest first";
    EXPECT_EQ(view_.rows.last().content, u"message 60");
    // The last seen id is the newest of the page, 60, which the poll will later send to the
    // server.
    EXPECT_EQ(engine().last_seen_message_id(QStringLiteral("p1")), u"60");
    // A depth of zero means every batch opened during the load was closed again.
    EXPECT_EQ(view_.batch_depth, 0);
    EXPECT_TRUE(view_.calls.contains(QStringLiteral("finish_history_load")));

    QCoro::waitFor(engine().load_more_history());
    QCoro::waitFor(engine().load_more_history()); // history complete: no request
    EXPECT_EQ(server_.page_requests, (QList<std::tuple<int, int, QString>>{{30, 0, {}}, {30, 30, {}}}));
    EXPECT_EQ(view_.rows.size(), 30);
    // Each of the three calls reports finish_history_load, including the one that sent no request.
    EXPECT_EQ(view_.calls.count(QStringLiteral("finish_history_load")), 3);
}

// A history page stopped on its way (the session ended under it) ends the
// load quietly, and the batch that holds back the transcript's painting
// with it: the window lives on until the sign-out replaces it, and must not
// show an empty transcript meanwhile.
TEST_F(EngineTest, AHistoryLoadCutShortEndsItsBatch)
{
    struct Case {
        const char* name;
        // Index of the page request the server stops, counting from 0.
        int stopped_request;
        int rows;
    };
    // Stopping request 0 leaves nothing drawn; stopping request 1, the autofill page asked for
    // because the view has no scroll bar, keeps the 30 rows of the first page.
    const Case cases[] = {{"the first page", 0, 0}, {"a page of the autofill", 1, 30}};
    for (const Case& cut : cases) {
        SCOPED_TRACE(cut.name);
        // Each case resets engine_ and clears what the previous case left in the view and the
        // server.
        engine_.reset();
        view_.calls.clear();
        // batches_closed adds up over the cases, so each case compares against its own starting
        // count.
        const int closed_before = view_.batches_closed;
        server_.page_requests.clear();
        server_.pages = {page(90, 30), page(60, 30)};
        server_.stop_pages_from = cut.stopped_request;
        // The cut page must not come out of load_history as an exception.
        EXPECT_NO_THROW(blockingWait(engine().load_history()));
        EXPECT_EQ(view_.rows.size(), cut.rows);
        EXPECT_EQ(view_.batch_depth, 0);
        // Exactly one batch closes for the load, whether the cut came on the first page or the
        // second.
        EXPECT_EQ(view_.batches_closed, closed_before + 1);
        EXPECT_TRUE(view_.calls.contains(QStringLiteral("finish_history_load")));
    }
}

TEST_F(EngineTest, ShortHistoryIsCompleteAndOlderPagesArePrepended)
{
    // Twelve messages are fewer than a page of 30, so the engine takes the history as complete and
    // asks nothing more.
    server_.pages = {page(12, 12)};
    QCoro::waitFor(engine().load_history());
    EXPECT_EQ(view_.rows.size(), 12);
    EXPECT_EQ(server_.page_requests.size(), 1) << "no autofill for a complete history";

    // A long history without a scroll bar loads exactly one more page.
    select(QStringLiteral("p2"));
    view_.rows.clear();
    server_.page_requests.clear();
    // Three full pages, but the second request alone should be made: page(30, 30) is never asked
    // for.
    server_.pages = {page(90, 30), page(60, 30), page(30, 30)};
    QCoro::waitFor(engine().load_history(QStringLiteral("p2")));
    EXPECT_EQ(server_.page_requests, (QList<std::tuple<int, int, QString>>{{30, 0, {}}, {30, 30, {}}}));
    ASSERT_EQ(view_.rows.size(), 60);
    // Row 30 is the first row of the second page, drawn by prepending rather than appending.
    EXPECT_EQ(view_.rows[30].method, u"prepend_message");
    EXPECT_EQ(view_.rows.last().content, u"message 31") << "prepended in the order received: oldest ends on top";
    EXPECT_TRUE(view_.calls.contains(QStringLiteral("force_scroll_chat_to_latest")));
}

TEST_F(EngineTest, EmptyHistoryShowsTheWelcomeCard)
{
    // Only a .git object and a .DS_Store file exist in the folder, and the card must still report
    // no project content, so neither counts.
    QDir(project_path(QStringLiteral("p1"))).mkpath(QStringLiteral(".git/objects"));
    QFile(project_path(QStringLiteral("p1")) + QStringLiteral("/.git/objects/x")).open(QIODevice::WriteOnly);
    QFile(project_path(QStringLiteral("p1")) + QStringLiteral("/.DS_Store")).open(QIODevice::WriteOnly);
    // Seven enabled services with one example each; the card keeps five services and three
    // examples, in catalog order.
    for (int i = 1; i <= 7; ++i) {
        const std::string key = "svc" + std::to_string(i);
        server_.catalog.push_back({{"integration_key", key}, {"name", "Service " + std::to_string(i)},
                                   {"example_prompts", {"Ask service " + std::to_string(i)}}});
        server_.integrations.push_back(integration(key));
    }
    // A disabled integration, which must not push the count of shown services past five.
    server_.integrations.push_back(integration("off", false));
    QCoro::waitFor(engine().load_history());
    ASSERT_EQ(view_.discoveries.size(), 1);
    const auto& card = view_.discoveries[0];
    EXPECT_EQ(card.services.size(), 5);
    EXPECT_EQ(card.services[0], "Service 1");
    EXPECT_EQ(card.examples, Json::parse(R"(["Ask service 1", "Ask service 2", "Ask service 3"])"));
    EXPECT_TRUE(card.has_available_integrations);
    EXPECT_FALSE(card.has_project_content);

    // Integrations without prompts get the default examples; a real file is content.
    QFile(project_path(QStringLiteral("p1")) + QStringLiteral("/main.py")).open(QIODevice::WriteOnly);
    // With an empty catalog the service name falls back to the integration's display name, and the
    // examples to three defaults.
    server_.catalog = Json::array();
    server_.integrations = Json::array({integration("jira")});
    QCoro::waitFor(engine().load_history());
    ASSERT_EQ(view_.discoveries.size(), 2);
    EXPECT_EQ(view_.discoveries[1].services, Json::array({"jira (mine)"}));
    EXPECT_EQ(view_.discoveries[1].examples.size(), 3);
    EXPECT_EQ(view_.discoveries[1].examples[0], "Show what my connected services can do");
    EXPECT_TRUE(view_.discoveries[1].has_project_content);
}

TEST_F(EngineTest, PollRendersOnlyNewMessagesAndFetchesEveryPage)
{
    // Before any history load there is no last-seen id, so the poll sends no request.
    QCoro::waitFor(engine().poll_remote_messages_once());
    EXPECT_TRUE(server_.page_requests.isEmpty()) << "nothing seen yet: no poll";

    view_.has_vertical_scroll = true;
    // Five messages set the last seen id to 5; rows and requests are then cleared so only the
    // poll's work is counted.
    server_.pages = {page(5, 5)};
    QCoro::waitFor(engine().load_history());
    view_.rows.clear();
    server_.page_requests.clear();

    // 150 new messages: a full answer holds the newest 100; the next one,
    // further back, the rest.
    server_.pages = {page(155, 100), page(55, 50)};
    QCoro::waitFor(engine().poll_remote_messages_once());
    EXPECT_EQ(server_.page_requests,
              (QList<std::tuple<int, int, QString>>{{100, 0, QStringLiteral("5")}, {100, 100, QStringLiteral("5")}}));
    ASSERT_EQ(view_.rows.size(), 150);
    // Drawn oldest first, starting just after the last seen id.
    EXPECT_EQ(view_.rows.first().content, u"message 6");
    EXPECT_EQ(view_.rows.last().content, u"message 155");
    EXPECT_EQ(engine().last_seen_message_id(QStringLiteral("p1")), u"155");

    // Seen messages render nothing; Stop makes the poll skip the project.
    server_.pages = {page(155, 3)};
    QCoro::waitFor(engine().poll_remote_messages_once());
    EXPECT_EQ(view_.rows.size(), 150);
    // After Stop the next poll sends no request for p1.
    engine().stop_current_flow();
    server_.page_requests.clear();
    QCoro::waitFor(engine().poll_remote_messages_once());
    EXPECT_TRUE(server_.page_requests.isEmpty());
}

TEST_F(EngineTest, PollRunsEveryTickAndPausesDuringAUserSend)
{
    EngineServices s = services();
    // Turns on the poll that runs on each tick from construction, so the engine is rebuilt with
    // these services.
    s.start_message_poll = true;
    engine_ = std::make_unique<MessageHandler>(view_, composer_, s);
    view_.has_vertical_scroll = true;
    server_.pages = {page(3, 3)};
    QCoro::waitFor(engine().load_history());
    server_.page_requests.clear();
    EXPECT_TRUE(engine().is_message_poll_running());

    // One message newer than the last seen id 3.
    server_.pages = {Json::array({assistant("from telegram", {{"id", 4}})})};
    tick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view_.texts().contains(QStringLiteral("from telegram")); }));
    // The poll asked for messages after id 3, the newest the history load saw.
    EXPECT_EQ(std::get<2>(server_.page_requests.value(0)), u"3");

    // hold keeps the send request pending, so the poll's state can be read while the send is in
    // flight.
    server_.hold = true;
    composer_.text = QStringLiteral("question");
    QCoro::Task<void> send = engine().process_message();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_.held == 1; }));
    EXPECT_FALSE(engine().is_message_poll_running()) << "no poll while the user's send is in flight";
    server_.hold = false;
    server_.release();
    QCoro::waitFor(std::move(send));
    // The poll runs again once the send is done, and the next tick sends a request.
    EXPECT_TRUE(engine().is_message_poll_running());
    server_.page_requests.clear();
    tick();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !server_.page_requests.isEmpty(); }));
}

TEST_F(EngineTest, TerminalInputReachesTheShellEvenFromBrokenJson)
{
    FakeToolRunner* runner = install_runner();
    struct Case {
        const char* params;
        bool accepted;
        const char* delivered;
    };
    // Each delivered value reads id=text. An unterminated text still yields the id with an empty
    // text, and an id and text are picked out of surrounding garbage; without an id process_action
    // returns false, yet the runner still receives the input with an empty id.
    const Case cases[] = {
        {R"({"terminal_id": "t1", "text": "yes ü"})", true, "t1=yes ü"},
        {R"({"terminal_id": "t1", "text": "unterminated)", true, "t1="},
        {R"(garbage "terminal_id" :  "t1", "text":"y" trailing)", true, "t1=y"},
        {R"({"text": "no id"})", false, "=no id"},
        {"", false, "="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        runner->terminal_inputs.clear();
        EXPECT_EQ(engine().process_action(QStringLiteral("terminal_input"), QString::fromUtf8(c.params)), c.accepted);
        EXPECT_EQ(runner->terminal_inputs, QStringList{QString::fromUtf8(c.delivered)});
    }
    // An action name the engine does not know returns false.
    EXPECT_FALSE(engine().process_action(QStringLiteral("unknown"), {}));
}

TEST_F(EngineTest, AnAccountLinkedToTelegramMeanwhileStartsTheBridgeWithoutASend)
{
    // A bridge that only records whether it was started or stopped.
    class IdleBridge : public TelegramBridgeControl {
    public:
        bool running = false;
        bool is_running() const override { return running; }
        void start() override { running = true; }
        QCoro::Task<void> stop_async() override
        {
            running = false;
            co_return;
        }
    };
    auto bridge = std::make_shared<IdleBridge>();
    bool linked = false;
    int status_calls = 0;
    EngineServices s = services();
    s.start_message_poll = true;
    s.telegram_bridge = bridge;
    // Counts status checks and answers with the current value of linked, read by reference at each
    // call.
    s.server.telegram_status = [&]() -> QCoro::Task<Json> {
        ++status_calls;
        co_return Json{{"linked", linked}};
    };
    engine_ = std::make_unique<MessageHandler>(view_, composer_, s);
    // Building the engine checks the status once; not linked, so the bridge stays stopped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return status_calls == 1; }));
    EXPECT_FALSE(bridge->running);

    linked = true; // the user sent the code to the bot
    // A tick that comes before the loop waits again is lost; more ticks
    // only mean more rounds.
    for (int round = 0; round < 60 && !bridge->running; ++round) {
        tick();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return bridge->running; }));
    EXPECT_EQ(status_calls, 2) << "asked once per six rounds, not every round";
}
