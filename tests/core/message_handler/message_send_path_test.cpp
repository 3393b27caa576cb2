/*
 * Exercises the user-send path of the message engine: the length limit, repeated presses, bang
 * commands, the request body, saved or fresh structure, error texts, what becomes of a message
 * after each kind of failure, messages queued during a send, Stop and cancel, the folder prompt,
 * spellcheck hand-over and destroying the engine mid-send. Tests either call type_and_send for a
 * send that runs to its end, or start process_message as a task and hold the fake server (hold,
 * held, release) or the structure preparation to act while the send waits. Failures are set with
 * server_.fail and answers with server_.answer. Results are read from the view's rows by role, the
 * composer's text and images, and the requests the server recorded.
 */
#include "engine_harness.h"

#include "api/message_endpoints.h"

namespace {

// A Telegram bridge whose stop waits until the test lets it go: the window in
// which a user send is pausing the pollers.
class SlowBridge : public TelegramBridgeControl {
public:
    bool running = true;
    // Shared, so a stop already waiting keeps the same event the test later sets.
    std::shared_ptr<AsyncEvent> gate = std::make_shared<AsyncEvent>();
    int stops = 0;
    bool is_running() const override { return running; }
    void start() override { running = true; }
    QCoro::Task<void> stop_async() override
    {
        ++stops;
        // The frame holds its own shared_ptr to the event for the whole wait.
        const auto waiting = gate;
        co_await waiting->wait();
        running = false;
    }
};

// Collects the body's keys in iteration order; the expected list is not alphabetical, so the
// comparison relies on Json keeping the order in which keys were added.
QStringList body_keys(const SendMessageRequest& request)
{
    QStringList keys;
    const Json body = send_message_body(request);
    for (auto it = body.begin(); it != body.end(); ++it) {
        keys << QString::fromStdString(it.key());
    }
    return keys;
}

} // namespace

TEST_F(EngineTest, ComposerTextOverTheLimitIsRefusedAndKept)
{
    composer_.images = {QStringLiteral("aW1n")};
    // One character over the limit.
    type_and_send(QString(MAX_OUTBOUND_MESSAGE_CHARS + 1, u'x'));
    EXPECT_TRUE(server_.sends.isEmpty());
    ASSERT_EQ(view_.rows.size(), 1);
    EXPECT_EQ(view_.rows[0].role, u"info");
    EXPECT_EQ(view_.rows[0].content, u"Message is too long. Maximum length is 30000 characters.");
    // A refused text stays in the composer whole, and so do its images.
    EXPECT_EQ(composer_.text.size(), MAX_OUTBOUND_MESSAGE_CHARS + 1);
    EXPECT_EQ(composer_.images.size(), 1);

    // Exactly the limit after trimming goes out.
    type_and_send(QStringLiteral("  ") + QString(MAX_OUTBOUND_MESSAGE_CHARS, u'y') + QStringLiteral("\n"));
    ASSERT_EQ(server_.sends.size(), 1);
    EXPECT_EQ(server_.sends[0].message.size(), MAX_OUTBOUND_MESSAGE_CHARS);
    EXPECT_TRUE(composer_.text.isEmpty());
    EXPECT_TRUE(composer_.images.isEmpty());
}

// The second identical press 1000 ms later is dropped. Each case then sends the same text with one
// change from the send before it: 1500 ms more (2500 ms after the first) is past the window, and a
// new mode, project or image count makes the send a different one.
TEST_F(EngineTest, IdenticalSendWithinTheDuplicateWindowIsIgnored)
{
    type_and_send(QStringLiteral("hello"));
    now_ms_ += 1000;
    type_and_send(QStringLiteral("hello"));
    EXPECT_EQ(server_.sends.size(), 1);
    EXPECT_TRUE(composer_.text.isEmpty()) << "the ignored press still clears the composer";

    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"after the window", [this] { now_ms_ += 1500; }},
        {"another mode", [this] { composer_.mode = QStringLiteral("full"); }},
        {"another project", [this] { select(QStringLiteral("p2")); }},
        {"another image count", [this] { composer_.images = {QStringLiteral("aW1n")}; }},
    };
    int expected = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        type_and_send(QStringLiteral("hello"));
        EXPECT_EQ(server_.sends.size(), ++expected);
    }
}

// Each line starting with ! runs locally and shows one sys row: the command's result as indented
// JSON, the unknown name, or the text of the exception. The clock moves 2000 ms per case to stay
// out of the duplicate window.
TEST_F(EngineTest, BangLinesAreLocalCommands)
{
    struct Case {
        const char* line;
        const char* shown;
    };
    const Case cases[] = {
        {"!pl a | b|c", "[\n  {\n    \"id\": \"p1\",\n    \"name\": \"One\"\n  }\n]"},
        {"!nope now", "Unknown command: nope"},
        {"!boom", "command exploded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        view_.rows.clear();
        now_ms_ += 2000;
        type_and_send(QString::fromUtf8(c.line));
        ASSERT_EQ(view_.rows.size(), 1);
        EXPECT_EQ(view_.rows[0].role, u"sys");
        EXPECT_EQ(view_.rows[0].content, QString::fromUtf8(c.shown));
    }
    // Only the first line reached the server as a command, its full text after the ! kept as
    // typed.
    EXPECT_EQ(server_.commands, QStringList{QStringLiteral("pl a | b|c")});
    EXPECT_TRUE(server_.sends.isEmpty());
    // A local command never shows the thinking dock.
    EXPECT_EQ(view_.thinking.value(QStringLiteral("p1")), 0);
}

TEST_F(EngineTest, UserSendCarriesTheFreshStructureImagesAndBodyKeysInOrder)
{
    index_sources_fail_ = true; // keeps the cached source and its snapshot
    // The snapshot id set here must travel in the request.
    projects()->get_project_info(QStringLiteral("p1")).index_snapshot_id = QStringLiteral("snap-1");
    composer_.images = {QStringLiteral("QUFB"), QStringLiteral("QkJC")};
    // The mode is trimmed and lowercased to full before it is sent.
    composer_.mode = QStringLiteral(" FULL ");
    // An empty text is still sent because images are attached.
    type_and_send(QString());

    ASSERT_EQ(server_.sends.size(), 1);
    const SendMessageRequest& sent = server_.sends[0];
    EXPECT_EQ(sent.message, QString());
    EXPECT_EQ(sent.project_id, u"p1");
    // A user send ships a fresh structure, so saved is false.
    EXPECT_EQ(sent.use_saved_structure, Json(false));
    ASSERT_TRUE(sent.project_structure);
    EXPECT_EQ((*sent.project_structure)["files"][0], "[ROOT]/a.txt");
    EXPECT_FALSE(sent.is_internal_bridge);
    EXPECT_TRUE(sent.end_active_turn);
    EXPECT_EQ(sent.llm_mode, QStringLiteral("full"));
    EXPECT_EQ(sent.index_snapshot_id, u"snap-1");
    ASSERT_TRUE(sent.attachments);
    // Each image gets a name by its index and a PNG data URL head.
    EXPECT_EQ(*sent.attachments, Json::parse(R"([
        {"name": "image_0.png", "type": "image", "content_base64": "data:image/png;base64,QUFB"},
        {"name": "image_1.png", "type": "image", "content_base64": "data:image/png;base64,QkJC"}])"));
    EXPECT_EQ(body_keys(sent), (QStringList{"message", "project_id", "use_saved_structure", "client_runtime",
                                            "is_internal_bridge", "end_active_turn", "project_structure",
                                            "attachments", "index_snapshot_id", "llm_mode"}));

    // The bubble shows the images only; the dock came and went.
    ASSERT_FALSE(view_.rows.isEmpty());
    EXPECT_EQ(view_.rows[0].role, u"user");
    EXPECT_EQ(view_.rows[0].attachments.size(), 2);
    EXPECT_EQ(view_.thinking.value(QStringLiteral("p1")), 0);
    // The structure was prepared once, for p1.
    EXPECT_EQ(preparations_, QStringList{QStringLiteral("p1")});
    EXPECT_EQ(sounds_, 1);
    EXPECT_EQ(engine().project_activity(QStringLiteral("p1")), 0);
    EXPECT_FALSE(projects()->is_project_busy(QStringLiteral("p1")));
}

TEST_F(EngineTest, SavedOrFreshStructure)
{
    struct Case {
        const char* name;
        std::function<void(ProjectConfigModel&)> setup;
        SendOptions options;
        bool fresh;
    };
    SendOptions user;
    user.end_active_turn = true;
    SendOptions internal;
    internal.is_internal_bridge = true;
    internal.display_user_message = false;
    SendOptions saved = internal;
    saved.use_saved_structure = true;

    // A git source or another member's folder always uses the saved structure. The user's own
    // local folder sends a fresh one even when saved was asked. Otherwise a saved request, or an
    // internal send after a sync, uses the saved one, while an internal send never synchronised
    // and every user send prepare a fresh one.
    const Case cases[] = {
        {"git source", [](ProjectConfigModel& info) { info.index_source_type = QStringLiteral("git"); }, user, false},
        {"another member's folder",
         [](ProjectConfigModel& info) {
             info.index_source_type = QStringLiteral("local");
             info.index_source_is_current_user = false;
         },
         user, false},
        {"own folder never synchronised wins over a saved request",
         [](ProjectConfigModel& info) {
             info.index_source_type = QStringLiteral("local");
             info.index_source_is_current_user = true;
         },
         saved, true},
        {"saved asked for", [](ProjectConfigModel& info) { info.last_synced_file_count = 3; }, saved, false},
        {"internal send after a sync", [](ProjectConfigModel& info) { info.last_synced_file_count = 3; }, internal, false},
        {"internal send never synchronised", [](ProjectConfigModel&) {}, internal, true},
        {"user send", [](ProjectConfigModel& info) { info.last_synced_file_count = 3; }, user, true},
    };
    // A failed index source refresh keeps the cached selection in force.
    index_sources_fail_ = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectConfigModel& info = projects()->get_project_info(QStringLiteral("p1"));
        // The three fields are cleared first so each case starts from none of them set.
        info.index_source_type.reset();
        info.index_source_is_current_user.reset();
        info.last_synced_file_count.reset();
        c.setup(info);
        preparations_.clear();
        const int before = static_cast<int>(server_.sends.size());
        SendOptions options = c.options;
        options.project_id = QStringLiteral("p1");
        QCoro::waitFor(engine().send_message(QStringLiteral("go"), options));
        ASSERT_EQ(server_.sends.size(), before + 1);
        // A fresh structure shows as a preparation and as use_saved_structure false.
        EXPECT_EQ(!preparations_.isEmpty(), c.fresh);
        EXPECT_EQ(server_.sends.last().use_saved_structure, Json(!c.fresh));
    }
}

TEST_F(EngineTest, EveryErrorCodeIsShownWithItsText)
{
    struct Case {
        const char* code;
        const char* text;
    };
    // Codes are trimmed before lookup; a code without a text of its own shows the server's
    // message.
    const Case cases[] = {
        {"DAILY_LITE_GLYPH_LIMIT_REACHED",
         "Daily Lite glyph limit reached. Add glyphs or upgrade your plan to continue today."},
        {"GLYPH_BALANCE_LOW", "Your glyph balance is too low to send messages. Please top up to continue."},
        {"GLYPH_BALANCE_UNAVAILABLE", "Unable to check your glyph balance. Please try again."},
        {"IMAGE_INPUT_UNSUPPORTED",
         "Selected Ostrel mode does not support image attachments. Switch to Pro or send the message without an image."},
        {"LLM_GATE_UNAVAILABLE", "Unable to send the message. Please check your internet connection and try again."},
        {"MESSAGE_SEND_FAILED", "Failed to send message, please try again."},
        {"MESSAGE_TOO_LONG", "Message is too long. Maximum length is 30000 characters."},
        {"MODEL_OVERRIDE_DISABLED", "Explicit Ostrel model selection is not enabled for this backend"},
        {"MODEL_OVERRIDE_INVALID", "Selected Ostrel model is invalid."},
        {"PLAN_MODE_UNAVAILABLE", "Selected Ostrel mode is not available on your plan"},
        {"AUTO_LLM_MODE_DISABLED", "Automatic Ostrel mode is not enabled"},
        {" GLYPH_BALANCE_LOW ", "Your glyph balance is too low to send messages. Please top up to continue."},
        {"SOMETHING_NEW", "The server's own detail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Each case throws with status 200 and its code.
        server_.fail([code = QString::fromUtf8(c.code)] {
            throw InfoAPIException(QStringLiteral("The server's own detail"), code, 200);
        });
        view_.rows.clear();
        // The same "hello" each time, so the clock moves past the duplicate window.
        now_ms_ += 2000;
        type_and_send(QStringLiteral("hello"));
        // A refused user send gives the text back, and with it its bubble.
        ASSERT_EQ(view_.rows.size(), 1);
        EXPECT_EQ(view_.rows[0].role, u"info");
        EXPECT_EQ(view_.rows[0].content, QString::fromUtf8(c.text));
        EXPECT_EQ(composer_.text, u"hello");
        composer_.text.clear();
    }
    // No refused send plays the sound or leaves the send or the dock active.
    EXPECT_EQ(sounds_, 0);
    EXPECT_FALSE(engine().is_send_in_flight(QStringLiteral("p1")));
    EXPECT_EQ(view_.thinking.value(QStringLiteral("p1")), 0);
}

TEST_F(EngineTest, FailureLinesOfUserAndInternalSends)
{
    struct Case {
        const char* name;
        std::function<void()> thrower;
        bool internal;
        const char* role;
        const char* text;
        bool text_back;
    };
    // A connection never made gives an Error row and the text back, with a default line when the
    // error has none. An internal follow-up shows an info row and gives nothing back. A 400
    // refusal and a rejected session also give the text back.
    const Case cases[] = {
        {"connection never made, user send",
         [] { throw ApiConnectionError(QStringLiteral("Connection refused"), RequestDelivery::NotSent); }, false,
         "Error", "Connection refused", true},
        {"connection without text, user send", [] { throw ApiConnectionError(QString(), RequestDelivery::NotSent); },
         false, "Error", "Failed to reach the server, please try again.", true},
        {"connection, follow-up", [] { throw ApiConnectionError(QStringLiteral("Server timed out")); }, true, "info",
         "Server timed out", false},
        {"refused request", [] { throw ApiResponseError(QStringLiteral("Bad request"), std::nullopt, 400); }, false,
         "Error", "Bad request", true},
        {"session rejected", [] { throw AuthenticationRequiredError(QStringLiteral("Sign in again")); }, false,
         "Error", "Sign in again", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.fail(c.thrower);
        view_.rows.clear();
        composer_.text.clear();
        SendOptions options;
        // Internal sends hide the user's row and do not end the active turn.
        options.display_user_message = !c.internal;
        options.is_internal_bridge = c.internal;
        options.end_active_turn = !c.internal;
        QCoro::waitFor(engine().send_message(QStringLiteral("retry me"), options));
        ASSERT_FALSE(view_.rows.isEmpty());
        EXPECT_EQ(view_.rows.last().role, QString::fromUtf8(c.role));
        EXPECT_EQ(view_.rows.last().content, QString::fromUtf8(c.text));
        EXPECT_EQ(composer_.text, c.text_back ? QStringLiteral("retry me") : QString());
        // A text given back to the composer has no row of its own left.
        EXPECT_TRUE(view_.texts(QStringLiteral("user")).isEmpty());
    }
}

// A send whose message the server may have stored (it worked on the turn
// past the time-out, failed after storing, or answered with a body that
// does not read) is not taken back: given back and sent again, it would be
// stored twice and start a second paid turn. Its row stays, the user learns
// that the outcome is not known, and the server's copy, once the poll
// brings it, takes the row's place.
TEST_F(EngineTest, AMessageTheServerMayHaveStoredStaysAndIsNotDoubled)
{
    struct Case {
        const char* name;
        std::function<void()> thrower;
        const char* error;
    };
    // None of these errors says the request was not sent: a time-out, a 504, a 500 without text
    // (shown with the default line) and a reply that does not read.
    const Case cases[] = {
        {"read time-out", [] { throw ApiConnectionError(QStringLiteral("Request timed out. Please try again.")); },
         "Request timed out. Please try again."},
        {"5xx after storing", [] { throw ApiResponseError(QStringLiteral("Gateway timeout"), std::nullopt, 504); },
         "Gateway timeout"},
        {"server error without detail", [] { throw ApiResponseError(QString(), std::nullopt, 500); },
         "Failed to send message, please try again."},
        {"200 that does not read", [] { throw ApiError(QStringLiteral("Message send returned invalid JSON")); },
         "Message send returned invalid JSON"},
    };
    int next_id = 1;
    // A loaded history gives the poll a last seen id, without which it asks nothing.
    view_.has_vertical_scroll = true;
    server_.pages = {Json::array({assistant("welcome", {{"id", next_id}})})};
    QCoro::waitFor(engine().load_history());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.fail(c.thrower);
        view_.rows.clear();
        view_.calls.clear();
        now_ms_ += 2000;
        const QString text = QStringLiteral("build it, ") + QString::fromUtf8(c.name);
        type_and_send(text);

        EXPECT_EQ(view_.texts(QStringLiteral("user")), QStringList{text});
        EXPECT_FALSE(view_.calls.contains(QStringLiteral("withdraw_user_message")));
        EXPECT_TRUE(composer_.text.isEmpty()) << "the message is not handed back for a second send";
        // Row 0 is the user's message, row 1 the error, row 2 the note that the outcome is
        // unknown.
        ASSERT_GE(view_.rows.size(), 3);
        EXPECT_EQ(view_.rows[1].role, u"Error");
        EXPECT_EQ(view_.rows[1].content, QString::fromUtf8(c.error));
        EXPECT_EQ(view_.rows[2].role, u"info");
        EXPECT_TRUE(view_.rows[2].content.startsWith(QStringLiteral("The message may have reached the server")));

        // The server had it: the poll brings its copy and the answer.
        Json stored = assistant(text.toStdString(), {{"id", ++next_id}});
        stored["role"] = "user";
        const Json answer = assistant("on it", {{"id", ++next_id}});
        // Newest first, as pages come: the answer, then the stored copy.
        server_.pages = {Json::array({answer, stored})};
        QCoro::waitFor(engine().poll_remote_messages_once());
        EXPECT_EQ(view_.texts(QStringLiteral("user")), QStringList{text}) << "shown once";
        EXPECT_TRUE(view_.texts(QStringLiteral("assistant")).contains(QStringLiteral("on it")));
    }
    EXPECT_FALSE(engine().is_send_in_flight(QStringLiteral("p1")));
    EXPECT_EQ(view_.thinking.value(QStringLiteral("p1")), 0);
}

// The same kind of failure when the server did not keep the message: the
// chat ends showing it once, as the server will, without a reload. Sent
// again, its new row takes the old one's place; left alone, the first poll
// that began after the failure and came back without the server's copy
// gives it back to the message box.
TEST_F(EngineTest, AMessageTheServerDidNotKeepEndsShownOnce)
{
    struct Case {
        const char* name;
        bool send_again;
    };
    const Case cases[] = {{"sent again at once", true}, {"left to the poll", false}};
    view_.has_vertical_scroll = true;
    server_.pages = {Json::array({assistant("welcome", {{"id", 1}})})};
    QCoro::waitFor(engine().load_history());
    int next_id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No delivery flag, so the engine cannot know whether the message arrived.
        server_.fail([] { throw ApiConnectionError(QStringLiteral("The connection closed before the reply.")); });
        view_.rows.clear();
        view_.calls.clear();
        composer_.text.clear();
        now_ms_ += 2000;
        const QString text = QStringLiteral("deploy it, ") + QString::fromUtf8(c.name);
        type_and_send(text);
        ASSERT_EQ(view_.texts(QStringLiteral("user")), QStringList{text});

        if (c.send_again) {
            server_.answer(reply_of({assistant("deploying", {{"id", ++next_id}})}));
            // 2000 ms on, the same text is past the duplicate window, and its new row replaces the
            // failed one.
            now_ms_ += 2000;
            type_and_send(text);
            EXPECT_EQ(view_.texts(QStringLiteral("user")), QStringList{text}) << "shown once";
            EXPECT_TRUE(view_.texts(QStringLiteral("assistant")).contains(QStringLiteral("deploying")));
            // A later poll finds nothing more to settle.
            QCoro::waitFor(engine().poll_remote_messages_once());
            EXPECT_EQ(view_.texts(QStringLiteral("user")), QStringList{text});
            EXPECT_TRUE(composer_.text.isEmpty());
        } else {
            // An empty page: the poll comes back without the server's copy, so the message returns
            // to the composer.
            server_.pages = {Json::array()};
            QCoro::waitFor(engine().poll_remote_messages_once());
            EXPECT_TRUE(view_.texts(QStringLiteral("user")).isEmpty()) << "the server does not hold it";
            EXPECT_EQ(composer_.text, text);
            EXPECT_EQ(view_.texts(QStringLiteral("info")).last(),
                      QStringLiteral("The message did not reach the server. It is back in the message box."));
        }
    }
}

// A failure while a good answer is handled (a tool that fails) comes after
// the server stored the message: the row stays and nothing goes back.
TEST_F(EngineTest, AFailureAfterAGoodAnswerKeepsTheMessage)
{
    FakeToolRunner* runner = install_runner();
    // The tool fails only after the server answered, so the message was stored.
    runner->answer = [](const FrontendToolCall&) -> ReturnActions { throw std::runtime_error("tool exploded"); };
    server_.answer(reply_of({tool_call("run_shell_script", {{"script", "ls"}}, "Listing")}));
    type_and_send(QStringLiteral("list the files"));

    EXPECT_EQ(view_.texts(QStringLiteral("user")), QStringList{QStringLiteral("list the files")});
    EXPECT_FALSE(view_.calls.contains(QStringLiteral("withdraw_user_message")));
    EXPECT_TRUE(composer_.text.isEmpty());
    EXPECT_EQ(view_.texts(QStringLiteral("Error")), QStringList{QStringLiteral("tool exploded")});
    // No line claims the outcome is unknown.
    for (const QString& line : view_.texts(QStringLiteral("info"))) {
        EXPECT_FALSE(line.startsWith(QStringLiteral("The message may have reached the server")));
    }
}

// The images of a message that surely did not leave come back ahead of the
// ones attached since, which all stay; what does not fit is named.
TEST_F(EngineTest, ImagesGivenBackNeverPushOutImagesAttachedSince)
{
    // NotSent: the message surely did not leave, so its images come back.
    server_.fail([] { throw ApiConnectionError(QStringLiteral("Connection refused"), RequestDelivery::NotSent); });
    server_.hold = true;
    composer_.text = QStringLiteral("look at these");
    composer_.images = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    QCoro::Task<void> sending = engine().process_message();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_.held == 1; }));
    // Sending took the images out of the composer.
    EXPECT_TRUE(composer_.images.isEmpty());
    composer_.images = {QStringLiteral("new1"), QStringLiteral("new2"), QStringLiteral("new3")};

    server_.hold = false;
    server_.release();
    QCoro::waitFor(std::move(sending));
    // The given-back images go first and all three newer ones stay; only a and b fit beside them,
    // so the composer holds five and c is named in the info line.
    EXPECT_EQ(composer_.images, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("new1"),
                                             QStringLiteral("new2"), QStringLiteral("new3")}));
    EXPECT_TRUE(view_.texts(QStringLiteral("info")).contains(
        QStringLiteral("1 image of the message did not fit beside the images attached since; attach it again to "
                       "send it.")))
        << view_.texts(QStringLiteral("info")).join(u'|').toStdString();
}

TEST_F(EngineTest, AFailureAfterTheHistoryWasRedrawnTakesNoRowAway)
{
    // The reload drew the server's messages only: the newest user row is an
    // older "yes" the server has, not the one that failed.
    server_.fail([] { throw ApiConnectionError(QStringLiteral("Server unreachable"), RequestDelivery::NotSent); });
    server_.hold = true;
    composer_.text = QStringLiteral("yes");
    QCoro::Task<void> sending = engine().process_message();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_.held == 1; }));

    // An older user message with the same text, id 7, held by the server.
    Json older = assistant("yes", {{"id", 7}});
    older["role"] = "user";
    server_.pages = {Json::array({older})};
    // Reloading while the send is held replaces the rows with the server's messages.
    QCoro::waitFor(engine().load_history(QStringLiteral("p1")));
    ASSERT_EQ(view_.texts(QStringLiteral("user")), QStringList{QStringLiteral("yes")});

    server_.hold = false;
    server_.release();
    QCoro::waitFor(std::move(sending));
    // Still one user row, the server's, and no withdrawal; the failed text still comes back to the
    // composer.
    EXPECT_EQ(view_.texts(QStringLiteral("user")), QStringList{QStringLiteral("yes")});
    EXPECT_FALSE(view_.calls.contains(QStringLiteral("withdraw_user_message")));
    EXPECT_EQ(composer_.text, QStringLiteral("yes"));
}

TEST_F(EngineTest, ADraftTypedWhileTheSendWasOnItsWayStaysWhenItFails)
{
    server_.fail([] { throw ApiConnectionError(QStringLiteral("Server unreachable"), RequestDelivery::NotSent); });
    server_.hold = true;
    composer_.text = QStringLiteral("first");
    QCoro::Task<void> sending = engine().process_message();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_.held == 1; }));
    // Typed while the send was held.
    composer_.text = QStringLiteral("second thought");

    server_.hold = false;
    server_.release();
    QCoro::waitFor(std::move(sending));
    // The given-back text goes before the draft, joined by a blank line.
    EXPECT_EQ(composer_.text, QStringLiteral("first\n\nsecond thought"));
}

TEST_F(EngineTest, MessageTypedWhilePollersPauseIsQueuedNotSentBeside)
{
    auto bridge = std::make_shared<SlowBridge>();
    EngineServices s = services();
    s.telegram_bridge = bridge;
    engine_ = std::make_unique<MessageHandler>(view_, composer_, s);

    composer_.text = QStringLiteral("first");
    QCoro::Task<void> first = engine().process_message();
    // The first send is stopping the bridge and waits on its gate.
    ASSERT_EQ(bridge->stops, 1) << "the first send is pausing the pollers";
    type_and_send(QStringLiteral("second"));
    // The second press is queued, not sent beside the first.
    EXPECT_TRUE(server_.sends.isEmpty());
    ASSERT_EQ(engine().get_queued_user_messages().size(), 1);
    EXPECT_EQ(engine().get_queued_user_messages()[0].message, u"second");

    server_.answer(reply_of({assistant("one", {{"id", 1}})}));
    server_.answer(reply_of({assistant("two", {{"id", 2}})}));
    // Opening the gate lets the first send go on, and the queued one follows it.
    bridge->gate->set();
    QCoro::waitFor(std::move(first));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_.sends.size() == 2 && !engine().is_send_in_flight("p1"); }));
    EXPECT_EQ(server_.sends[0].message, u"first");
    EXPECT_EQ(server_.sends[1].message, u"second");
    EXPECT_EQ(view_.texts(QStringLiteral("assistant")), (QStringList{"one", "two"}));
    EXPECT_EQ(view_.texts(QStringLiteral("user")), (QStringList{"first", "second"}));
    EXPECT_EQ(sounds_, 1) << "the first chain ended with a message queued";
}

TEST_F(EngineTest, QueuedMessagesGoOutInTurnAndCanBeRemoved)
{
    server_.hold = true;
    composer_.text = QStringLiteral("first");
    QCoro::Task<void> first = engine().process_message();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_.held == 1; }));

    type_and_send(QStringLiteral("second"));
    type_and_send(QStringLiteral("!pl")); // queued, later sent as plain text
    // Queued third, then removed by its id 3.
    type_and_send(QStringLiteral("dropped"));
    select(QStringLiteral("p2"));
    // The queue is per project: p2 shows none of p1's.
    EXPECT_TRUE(engine().get_queued_user_messages().isEmpty());
    select(QStringLiteral("p1"));
    const QList<QueuedUserSend> queued = engine().get_queued_user_messages();
    ASSERT_EQ(queued.size(), 3);
    // Queue ids start at 1 and rise by one per queued message.
    EXPECT_EQ(queued[0].queue_id, 1);
    EXPECT_EQ(queued[2].queue_id, 3);
    EXPECT_TRUE(engine().remove_queued_user_message(3));
    // An unknown id removes nothing and returns false.
    EXPECT_FALSE(engine().remove_queued_user_message(99));
    EXPECT_EQ(engine().get_queued_user_messages().size(), 2);
    EXPECT_TRUE(view_.calls.contains(QStringLiteral("sync_queued_messages_indicator")));

    server_.hold = false;
    server_.release();
    QCoro::waitFor(std::move(first));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_.sends.size() == 3 && !engine().is_send_in_flight("p1"); }));
    EXPECT_EQ(server_.sends[1].message, u"second");
    EXPECT_EQ(server_.sends[2].message, u"!pl");
    // A queued bang line goes out as plain text that ends the active turn, and no local command
    // runs.
    EXPECT_TRUE(server_.sends[2].end_active_turn);
    EXPECT_TRUE(server_.commands.isEmpty());
    EXPECT_EQ(view_.texts(QStringLiteral("user")), (QStringList{"first", "second", "!pl"}));
    // Each user send took a new epoch, and the first one's clean-up one more.
    EXPECT_EQ(engine()._current_flow_epoch(QStringLiteral("p1")), 5);
    EXPECT_EQ(sounds_, 1);
}

TEST_F(EngineTest, StopEndsTheFlowAndTheStaleReplyIsOnlySeen)
{
    server_.hold = true;
    // The answer the held send will get after Stop.
    server_.answer(reply_of({assistant("late answer", {{"id", 77}})}, Json::array({"Yes"})));
    composer_.text = QStringLiteral("question");
    QCoro::Task<void> first = engine().process_message();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_.held == 1; }));

    // Stop clears the dock at once and leaves the project waiting for the user.
    engine().stop_current_flow();
    EXPECT_EQ(view_.thinking.value(QStringLiteral("p1")), 0);
    EXPECT_TRUE(engine()._is_waiting_for_user_after_cancel(QStringLiteral("p1")));
    // Typed while the stopped send's call still runs: queued, and it waits.
    type_and_send(QStringLiteral("after stop"));
    server_.hold = false;
    server_.release();
    QCoro::waitFor(std::move(first));

    EXPECT_TRUE(view_.texts(QStringLiteral("assistant")).isEmpty());
    EXPECT_TRUE(view_.texts(QStringLiteral("sys tmp")).isEmpty());
    // The late answer's id 77 is only marked seen, so a later poll will not draw it.
    EXPECT_TRUE(engine()._is_seen_message_id(QStringLiteral("p1"), QStringLiteral("77")));
    EXPECT_EQ(sounds_, 0);
    EXPECT_EQ(server_.sends.size(), 1);
    EXPECT_EQ(engine().get_queued_user_messages().size(), 1) << "queued messages wait for the user";

    // The user's next own send goes first, then the waiting one.
    type_and_send(QStringLiteral("go on"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_.sends.size() == 3 && !engine().is_send_in_flight("p1"); }));
    EXPECT_EQ(server_.sends[1].message, u"go on");
    EXPECT_EQ(server_.sends[2].message, u"after stop");
}

TEST_F(EngineTest, StopDuringStructurePreparationEndsTheSendBeforeTheServerCall)
{
    // Holds the structure preparation so Stop lands before any server call.
    hold_preparation_ = true;
    composer_.text = QStringLiteral("scan please");
    QCoro::Task<void> first = engine().process_message();
    // The status line for p1's scan is up and the project is busy.
    ASSERT_EQ(view_.status_lines.value(QStringLiteral("sync:p1")), u"Scanning");
    EXPECT_TRUE(projects()->is_project_busy(QStringLiteral("p1")));

    engine().stop_current_flow();
    QCoro::waitFor(std::move(first));
    EXPECT_TRUE(server_.sends.isEmpty());
    EXPECT_EQ(view_.texts(QStringLiteral("sys")), QStringList{QStringLiteral("Project structure sending cancelled.")});
    EXPECT_TRUE(view_.texts(QStringLiteral("user")).isEmpty());
    // The message never left, so its text comes back to the composer.
    EXPECT_EQ(composer_.text, QStringLiteral("scan please"));
    EXPECT_FALSE(view_.status_lines.contains(QStringLiteral("sync:p1")));
    EXPECT_EQ(view_.thinking.value(QStringLiteral("p1")), 0);
    EXPECT_FALSE(projects()->is_project_busy(QStringLiteral("p1")));
    EXPECT_FALSE(engine().is_send_in_flight(QStringLiteral("p1")));
}

TEST_F(EngineTest, CancelWithoutPreparationStopsShellsButKeepsTheFlow)
{
    auto shell = std::make_shared<CancelEvent>();
    // A shell task alone, with no structure preparation running.
    engine()._register_shell_task(QStringLiteral("p1"), shell);
    EXPECT_TRUE(projects()->is_project_busy(QStringLiteral("p1")));
    engine().cancel_active_sync();
    // Cancel sets the shell's event but leaves the flow epoch at 0 and the project not waiting.
    EXPECT_TRUE(shell->is_set());
    EXPECT_FALSE(engine()._is_waiting_for_user_after_cancel(QStringLiteral("p1")));
    EXPECT_EQ(engine()._current_flow_epoch(QStringLiteral("p1")), 0);
    engine()._unregister_shell_task(QStringLiteral("p1"), shell);
    engine()._unregister_shell_task(QStringLiteral("p1"), shell); // unknown now: no effect
    EXPECT_FALSE(projects()->is_project_busy(QStringLiteral("p1")));
}

TEST_F(EngineTest, ProjectWithoutFolderAsksAndDecliningSaysTheMessageWasNotSent)
{
    // p1 has no folder, so the send asks the user for one.
    projects()->get_project_info(QStringLiteral("p1")).path.reset();
    type_and_send(QStringLiteral("hello"));
    EXPECT_TRUE(view_.calls.contains(QStringLiteral("request_directory_from_user")));
    EXPECT_TRUE(server_.sends.isEmpty());
    EXPECT_TRUE(view_.texts(QStringLiteral("Error")).isEmpty());
    EXPECT_TRUE(view_.texts(QStringLiteral("sys")).isEmpty());
    // Declining shows only this info line: no error, no sys row and no user row.
    EXPECT_EQ(view_.texts(QStringLiteral("info")),
              QStringList{QStringLiteral("The message was not sent: no project folder was chosen.")});
    EXPECT_EQ(composer_.text, QStringLiteral("hello"));
    EXPECT_TRUE(view_.texts(QStringLiteral("user")).isEmpty());
    EXPECT_EQ(view_.thinking.value(QStringLiteral("p1")), 0);

    // At once again, with a folder chosen: a retry, not a double press.
    view_.directory_answer = project_path(QStringLiteral("p1"));
    // The same text at once counts as a retry, since the first press sent nothing.
    type_and_send(QStringLiteral("hello"));
    EXPECT_EQ(server_.sends.size(), 1);
    EXPECT_EQ(view_.texts(QStringLiteral("user")), QStringList{QStringLiteral("hello")});
    EXPECT_TRUE(projects()->get_project_path(QStringLiteral("p1")).value_or(QString()).startsWith(project_path("p1")));
}

TEST_F(EngineTest, SpellcheckHandOverAddsToTheUsersCustomWords)
{
    class Words : public SpellcheckHooks {
    public:
        QStringList custom{QStringLiteral("kubectl")};
        QStringList updates;
        bool check_word(const QString& word, const QString&) override
        {
            // Known words are the custom list, compared in lowercase, and fine.
            return custom.contains(word.toLower()) || word == u"fine";
        }
        QStringList custom_words(const QString&) override { return custom; }
        void update_custom_words(const QString&, const QStringList& words) override
        {
            updates << words.join(u',');
            custom = words;
        }
    };
    auto words = std::make_shared<Words>();
    EngineServices s = services();
    s.spellcheck = words;
    // The send replaces the composer's text while it runs.
    s.server.send_message = [this](SendMessageRequest) -> QCoro::Task<Json> {
        composer_.text = QStringLiteral("fine zentrova kubectl"); // typed while the send ran
        co_return Json{{"messages", Json::array()}};
    };
    engine_ = std::make_unique<MessageHandler>(view_, composer_, s);
    type_and_send(QStringLiteral("hello"));
    // zentrova alone is added: hello, the sent text, is not, fine passes the check, and kubectl is
    // already listed; the whole list is written in one update.
    EXPECT_EQ(words->updates, QStringList{QStringLiteral("kubectl,zentrova")});
}

TEST_F(EngineTest, CancelDuringPreparationInvalidatesTheFlowAndLeavesTheDockToTheSend)
{
    hold_preparation_ = true;
    composer_.text = QStringLiteral("scan please");
    QCoro::Task<void> first = engine().process_message();
    const qint64 epoch = engine()._current_flow_epoch(QStringLiteral("p1"));
    engine().cancel_active_sync();
    // Cancelling during preparation moves the flow epoch on by one and leaves the project waiting
    // for the user.
    EXPECT_EQ(engine()._current_flow_epoch(QStringLiteral("p1")), epoch + 1);
    EXPECT_TRUE(engine()._is_waiting_for_user_after_cancel(QStringLiteral("p1")));
    QCoro::waitFor(std::move(first));
    EXPECT_TRUE(server_.sends.isEmpty());
    // The dock is hidden once, by the send itself, not also by the cancel.
    EXPECT_EQ(view_.calls.count(QStringLiteral("hide_thinking")), 1) << "only the send's own clean-up hid the dock";
}

TEST_F(EngineTest, DestroyingTheEngineDuringStructurePreparationLeavesItsFramesNothingToTouch)
{
    // A sign-out during a folder scan deletes the chat window and its engine
    // while the send waits for the scan. The waiting frames learn of it
    // through the event loop, after the destructor has returned; a frame
    // that reads the engine then reads freed memory (the sanitizer build
    // reports it).
    hold_preparation_ = true;
    composer_.text = QStringLiteral("scan please");
    QCoro::Task<void> sending = engine().process_message();
    ASSERT_EQ(preparations_, QStringList{QStringLiteral("p1")});
    ASSERT_FALSE(sending.isReady());

    // Destroys the engine while the send waits for the scan.
    engine_.reset();
    // QCoro::waitFor never returns for a task that ends by throwing.
    const auto cancelled = [](QCoro::Task<void> task) -> QCoro::Task<bool> {
        try {
            co_await std::move(task);
        } catch (const CancelledError&) {
            co_return true;
        }
        co_return false;
    };
    // Waits up to 5000 ms for the send task to finish.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sending.isReady(); }, 5000));
    EXPECT_TRUE(QCoro::waitFor(cancelled(std::move(sending)))) << "the send ends by the engine's cancellation";

    // The scan itself ends later and finds nothing of the engine either.
    preparation_gate_->set();
    // 50 ms gives the event loop time to run the scan's ending.
    QTest::qWait(50);
    EXPECT_TRUE(server_.sends.isEmpty());
}
