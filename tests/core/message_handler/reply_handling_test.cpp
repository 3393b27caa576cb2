/*
 * Tests how the message handler turns a server reply into chat rows, tool runs and follow-up
 * sends. Each test queues canned replies with server_.answer(), sends through type_and_send or
 * process_message, then waits with settle() before reading what server_, view_, preparations_ and
 * sounds_ recorded. Follow-ups carry tool results as internal sends, and a chain of them stops at
 * a cap, on a cancelled tool, or when a new user send takes over. Some tests hold the fake server
 * so a second send can arrive while an earlier one is still on the wire.
 */
#include "engine_harness.h"
#include "support/scoped_working_directory.h"

#include <QFile>

namespace {

// Returns the file's bytes decoded as UTF-8, or an empty QString when the file cannot be opened,
// so a missing file fails the comparison below instead of throwing.
QString read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST_F(EngineTest, FileWriteShowsItsCardAndSendsTheResultsBack)
{
    // The first reply pairs the introducing words (id 9) with this write (id 10); the second reply
    // closes the chain with "All set." and the two quick replies "Thanks" and "Again".
    const Json write = tool_call("write_file", {{"path", "notes.txt"}, {"body", "one\ntwo\n"}}, "Writing notes.txt",
                                 {{"id", 10}});
    server_.answer(reply_of({assistant("I'll write the notes", {{"id", 9}}), write}));
    server_.answer(reply_of({assistant("All set.", {{"id", 11}})}, Json::array({"Thanks", "Again"})));
    type_and_send(QStringLiteral("write notes"));
    ASSERT_TRUE(settle());

    EXPECT_EQ(read_file(project_path(QStringLiteral("p1")) + QStringLiteral("/notes.txt")), u"one\ntwo\n");
    ASSERT_EQ(server_.sends.size(), 2);
    const SendMessageRequest& follow_up = server_.sends[1];
    EXPECT_EQ(follow_up.message, QString()) << "structured results go without text";
    EXPECT_TRUE(follow_up.is_internal_bridge);
    EXPECT_FALSE(follow_up.end_active_turn);
    ASSERT_TRUE(follow_up.tool_results);
    ASSERT_EQ(follow_up.tool_results->size(), 1);
    // The result carries the call's message_raw_data back; dumping and parsing it compares the two
    // as JSON values, not as text.
    EXPECT_EQ((*follow_up.tool_results)[0]["tool_call"], Json::parse(write["message_raw_data"].dump()));
    EXPECT_NE((*follow_up.tool_results)[0]["output"].get<std::string>().find("file_change"), std::string::npos);
    // The write left the project dirty: the follow-up sends a fresh structure.
    EXPECT_EQ(preparations_, (QStringList{"p1", "p1 force"}));
    // False here goes with the forced "p1 force" preparation recorded above.
    EXPECT_EQ(follow_up.use_saved_structure, Json(false));

    // The words that introduce the write show before its notice; the last
    // answer takes the dock's place, followed by the quick replies. The
    // write's card is shown once: a final card would only repeat it.
    const QStringList texts = view_.texts();
    ASSERT_TRUE(texts.contains(QStringLiteral("I'll write the notes")));
    EXPECT_LT(texts.indexOf(QStringLiteral("I'll write the notes")), texts.indexOf(QStringLiteral("Writing notes.txt")));
    EXPECT_TRUE(view_.texts(QStringLiteral("sys tool")).contains(QStringLiteral("Writing notes.txt")));
    ASSERT_GE(view_.rows.size(), 3);
    // The row before last is read because the quick-replies row is appended after the final
    // answer.
    const RecordedRow& final_row = view_.rows[view_.rows.size() - 2];
    EXPECT_EQ(final_row.method, u"replace_thinking_with_message");
    EXPECT_EQ(final_row.content, u"All set.");
    EXPECT_EQ(view_.rows.last().role, u"sys tmp quick_replies");
    ASSERT_EQ(view_.file_changes.size(), 1);
    EXPECT_EQ(view_.file_changes[0].size(), 1);
    // One sound for the whole chain, not one per reply.
    EXPECT_EQ(sounds_, 1);
    ASSERT_EQ(server_.focus_counts.size(), 1);
    EXPECT_EQ(server_.focus_counts[0].changed_files_count, 1);
    // The focus report counts the single written file and two added rows.
    EXPECT_EQ(server_.focus_counts[0].added_rows_count, 2);
    EXPECT_FALSE(projects()->is_project_busy(QStringLiteral("p1")));
    // The thinking counter for p1 is back to zero once the chain ends.
    EXPECT_EQ(view_.thinking.value(QStringLiteral("p1")), 0);
}

// Each case's first reply leads to a second send, which the closing "Done." answers and ends.
TEST_F(EngineTest, EveryAssistantTextOfAReplyShowsLiveInTheRepliesOrder)
{
    // Each first reply is followed by a closing "Done." that ends the chain;
    // the rows of the first reply must read in its own order.
    struct Case {
        const char* name;
        Json first_reply;
        QStringList expected_order;
    };
    const Json write = tool_call("write_file", {{"path", "a.txt"}, {"body", "a\n"}}, "Writing a.txt");
    const Case cases[] = {
        {"words before the call", reply_of({assistant("Building."), write}), {"Building.", "Writing a.txt", "Done."}},
        {"words after the call", reply_of({write, assistant("Written, checking it next.")}),
         {"Writing a.txt", "Written, checking it next.", "Done."}},
        {"words on both sides", reply_of({assistant("First the file."), write, assistant("Then the check.")}),
         {"First the file.", "Writing a.txt", "Then the check.", "Done."}},
        {"unfinished words that are continued", reply_of({assistant("Let me look at the files")}),
         {"Let me look at the files", "Done."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view_.rows.clear();
        // The clock moves 2000 ms forward before each case's send.
        now_ms_ += 2000;
        server_.answer(c.first_reply);
        server_.answer(reply_of({assistant("Done.")}));
        type_and_send(QStringLiteral("go ") + QString::fromUtf8(c.name));
        ASSERT_TRUE(settle());
        QStringList shown;
        // Only rows whose text is listed in the case are kept, so the user's row and any thinking
        // rows do not affect the order check.
        for (const RecordedRow& row : std::as_const(view_.rows)) {
            if (c.expected_order.contains(row.content)) {
                shown << row.content;
            }
        }
        EXPECT_EQ(shown, c.expected_order);
        // Even when the first reply had words, the closing reply must replace the thinking row
        // rather than add a plain row.
        EXPECT_EQ(view_.rows.last().method, u"replace_thinking_with_message") << "the closing words take the dock";
    }
}

// Three replies make a chain of two writes and one answer, each write in its own step.
TEST_F(EngineTest, WritesOfSeveralStepsAreSummedUpInOneFinalCard)
{
    server_.answer(reply_of({tool_call("write_file", {{"path", "a.txt"}, {"body", "a\n"}}, "Writing a.txt", {{"id", 20}})}));
    server_.answer(reply_of({tool_call("write_file", {{"path", "b.txt"}, {"body", "b\n"}}, "Writing b.txt", {{"id", 21}})}));
    server_.answer(reply_of({assistant("Both written.", {{"id", 22}})}));
    type_and_send(QStringLiteral("write two files"));
    ASSERT_TRUE(settle());

    // One card under each step, then the two together under the answer.
    ASSERT_EQ(view_.file_changes.size(), 3);
    EXPECT_EQ(view_.file_changes[0].size(), 1);
    EXPECT_EQ(view_.file_changes[1].size(), 1);
    EXPECT_EQ(view_.file_changes[2].size(), 2);
}

TEST_F(EngineTest, EchoesOfTheUsersOwnTextAreDropped)
{
    // The reply starts with a user-role echo of "hello" that must not become a second user row.
    server_.answer(reply_of({{{"role", "user"}, {"message", "hello"}, {"id", 1}}, assistant("Hi", {{"id", 2}})}));
    type_and_send(QStringLiteral("hello"));
    EXPECT_EQ(view_.texts(QStringLiteral("user")), QStringList{QStringLiteral("hello")});

    // A follow-up's reply drops a user message only when it matches the
    // pending echo or the last sent text.
    now_ms_ += 2000;
    // An empty reply answers "again", so the send that follows is a follow-up with its own reply.
    server_.answer(reply_of(Json::array()));
    type_and_send(QStringLiteral("again"));
    // " again " differs from the last sent text only by its spaces and is dropped, while "typed
    // elsewhere" matches nothing and is shown.
    server_.answer(reply_of({{{"role", "user"}, {"message", "typed elsewhere"}, {"id", 3}},
                             {{"role", "user"}, {"message", " again "}, {"id", 4}}}));
    // The follow-up carries no text and adds no user row of its own, so any new user row comes
    // from the reply.
    SendOptions internal;
    internal.display_user_message = false;
    internal.is_internal_bridge = true;
    QCoro::waitFor(engine().send_message(QString(), internal));
    EXPECT_EQ(view_.texts(QStringLiteral("user")), (QStringList{"hello", "again", "typed elsewhere"}));
    // A dropped echo still has its id marked seen.
    EXPECT_TRUE(engine()._is_seen_message_id(QStringLiteral("p1"), QStringLiteral("4")));
}

// Each case checks the static classifier directly, with no reply or view involved.
TEST_F(EngineTest, UnfinishedProgressLooks)
{
    struct Case {
        QString text;
        bool unfinished;
    };
    // A leading progress phrase, in English or another language, counts as unfinished; a question
    // mark (ASCII or full-width), a colon, a plain statement or blank text does not. Length is
    // capped: "let me " is 7 characters, so 493 added make 500 and pass, while 494 make 501 and
    // fail.
    const Case cases[] = {
        {QStringLiteral("Let me check the build"), true},
        {QStringLiteral("Now I run the tests"), true},
        {QStringLiteral("Сначала посмотрю файлы"), true},
        {QStringLiteral("Let me know if it works?"), false},
        {QStringLiteral("Let me check？"), false},
        {QStringLiteral("Let me say: done"), false},
        {QStringLiteral("Here is the answer"), false},
        {QStringLiteral("   "), false},
        {QStringLiteral("let me ") + QString(494, u'a'), false}, // 501 characters
        {QStringLiteral("let me ") + QString(493, u'a'), true},  // 500 characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.left(40).toStdString());
        EXPECT_EQ(MessageHandler::_looks_like_unfinished_progress_message(c.text), c.unfinished);
    }
}

TEST_F(EngineTest, UnfinishedReplyIsContinuedAtMostTenTimesInAChain)
{
    // Twelve unfinished replies are queued, more than the chain may consume.
    for (int i = 0; i < 12; ++i) {
        server_.answer(reply_of({assistant("Let me look further", {{"id", 100 + i}})}));
    }
    type_and_send(QStringLiteral("dig"));
    // The wait is for 11 sends, the user's one plus ten continues, and for no follow-up task left
    // running, before settle() is trusted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_.sends.size() == 11 && engine().follow_up_tasks() == 0; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(server_.sends.size(), 1 + MAX_AUTO_CONTINUES_PER_CHAIN);
    for (int i = 1; i < server_.sends.size(); ++i) {
        // Each automatic continue is an internal send whose text is the technical marker, not user
        // words.
        EXPECT_EQ(server_.sends[i].message, TECHNICAL_CONTINUE_MARKER);
        EXPECT_TRUE(server_.sends[i].is_internal_bridge);
    }
    // When the cap is hit the chat gets a system line saying continuing stopped.
    EXPECT_TRUE(view_.texts(QStringLiteral("sys")).last().startsWith(QStringLiteral("Stopped continuing automatically")));
    // The cap ending the chain still plays the one end-of-chain sound.
    EXPECT_EQ(sounds_, 1);

    // A new user send starts a new chain with its own allowance.
    server_.answer(reply_of({assistant("Let me look once more", {{"id", 200}})}));
    now_ms_ += 2000;
    type_and_send(QStringLiteral("dig again"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(server_.sends.last().message, TECHNICAL_CONTINUE_MARKER);
}

TEST_F(EngineTest, QuickRepliesAreEscapedAndFollowTheReplyProject)
{
    // An empty reply with two quick replies that hold HTML-special characters.
    server_.answer(reply_of(Json::array(), Json::array({"a < b", "say \"hi\" & 'bye'"})));
    type_and_send(QStringLiteral("options?"));
    ASSERT_EQ(view_.rows.last().role, u"sys tmp quick_replies");
    EXPECT_EQ(view_.rows.last().project_id, u"p1");
    // Both the onclick argument and the visible text escape <, &, " and ' as entities.
    EXPECT_EQ(view_.rows.last().content,
              QStringLiteral("<p onclick=\"triggerAction('quick_reply', 'a &lt; b')\">a &lt; b</p>\n"
                             "<p onclick=\"triggerAction('quick_reply', 'say &quot;hi&quot; &amp; &#x27;bye&#x27;')\">"
                             "say &quot;hi&quot; &amp; &#x27;bye&#x27;</p>"));

    // A click puts the text into the composer and sends it.
    EXPECT_TRUE(engine().process_action(QStringLiteral("quick_reply"), QStringLiteral("a < b")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_.sends.size() == 2; }));
    EXPECT_EQ(server_.sends[1].message, u"a < b");
}

TEST_F(EngineTest, CancelledToolResultEndsTheChainButStillShowsTheReply)
{
    FakeToolRunner* runner = install_runner();
    // Every tool call run by this runner answers with the cancellation text.
    runner->answer = [](const FrontendToolCall&) {
        return ReturnActions{ReturnAction(QStringLiteral("Command Cancelled By User"))};
    };
    server_.answer(reply_of({assistant("Running the build", {{"id", 1}}), tool_call("run_shell_script", {{"script", "make"}})},
                            Json::array({"Retry"})));
    type_and_send(QStringLiteral("build"));
    ASSERT_TRUE(settle());
    // No follow-up goes out after the cancelled result.
    EXPECT_EQ(server_.sends.size(), 1);
    EXPECT_EQ(runner->ran.size(), 1);
    // The shell call runs with a project directory under p1's folder.
    EXPECT_EQ(runner->ran[0].project_dir.value_or(QString()).startsWith(project_path(QStringLiteral("p1"))), true);
    // The words that introduced the call showed before it ran.
    EXPECT_EQ(view_.texts().indexOf(QStringLiteral("Running the build")), 1) << "right after the user's message";
    EXPECT_EQ(view_.rows.last().role, u"sys tmp quick_replies");
    // A cancelled chain ends without the end-of-chain sound.
    EXPECT_EQ(sounds_, 0) << "the chain ends silently";
}

TEST_F(EngineTest, QueuedMessagePreemptsTheToolLoop)
{
    FakeToolRunner* runner = install_runner();
    // With hold set, each send waits in the server until release(); held counts the waiting sends.
    server_.hold = true;
    server_.answer(reply_of({tool_call("run_shell_script", {{"script", "ls"}})}));
    composer_.text = QStringLiteral("list");
    QCoro::Task<void> first = engine().process_message();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_.held == 1; }));
    // The second message is typed while the first reply is still held, so it queues behind it.
    type_and_send(QStringLiteral("something else"));
    server_.hold = false;
    server_.release();
    QCoro::waitFor(std::move(first));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_.sends.size() == 2 && !engine().is_send_in_flight("p1"); }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(runner->ran.size(), 1) << "the tools ran";
    EXPECT_EQ(server_.sends[1].message, u"something else");
    // The tool still ran, but the queued user message took the follow-up's place.
    EXPECT_EQ(server_.sends.size(), 2) << "no follow-up went out";
}

TEST_F(EngineTest, FollowUpReplyAfterANewUserSendIsOnlySeen)
{
    install_runner();
    server_.hold = true;
    server_.answer(reply_of({tool_call("run_shell_script", {{"script", "ls"}})}));
    for (int i = 0; i < 2; ++i) {
        // Both later replies pick their content by the request kind, so the reply to the stale
        // follow-up can be told apart from the answer to the new question.
        server_.replies.push_back([](const SendMessageRequest& request) {
            return request.is_internal_bridge ? reply_of({assistant("stale result", {{"id", 50}})})
                                              : reply_of({assistant("fresh answer", {{"id", 51}})});
        });
    }
    composer_.text = QStringLiteral("list");
    QCoro::Task<void> first = engine().process_message();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_.held == 1; }));
    server_.release();
    QCoro::waitFor(std::move(first));
    // The follow-up is on the wire when the user sends again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_.held == 1 && server_.sends.size() == 2; }));
    server_.hold = false;
    now_ms_ += 2000;
    // The clock moves 2000 ms forward before the new question is sent.
    type_and_send(QStringLiteral("new question"));
    server_.release();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(view_.texts().contains(QStringLiteral("stale result")));
    EXPECT_TRUE(view_.texts().contains(QStringLiteral("fresh answer")));
    // The stale reply's id is marked seen even though its text was never shown.
    EXPECT_TRUE(engine()._is_seen_message_id(QStringLiteral("p1"), QStringLiteral("50")));
    EXPECT_EQ(sounds_, 1);
}

TEST_F(EngineTest, ShellCallWithoutToolRunnerIsRefusedNotRun)
{
    // No runner is installed, so the shell call must be answered without running the script.
    server_.answer(reply_of({tool_call("run_shell_script", {{"script", "touch pwned"}})}));
    type_and_send(QStringLiteral("run it"));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(QFile::exists(project_path(QStringLiteral("p1")) + QStringLiteral("/pwned")));
    ASSERT_EQ(server_.sends.size(), 2);
    // The follow-up reports the refusal as the call's output.
    EXPECT_EQ((*server_.sends[1].tool_results)[0]["output"], "run_shell_script failed: no desktop tool runner is available.");
}

TEST_F(EngineTest, FileActionsForAProjectWithoutAFolderAreRefused)
{
    // A project indexed from the server's Git copy is never bound to a folder.
    ProjectIndexSource git;
    // A selected git index source, together with the empty info path below, leaves p1 with no
    // local folder.
    git.id = QStringLiteral("snapshot-1");
    git.source_type = QStringLiteral("git");
    git.is_selected = true;
    index_sources_ = {git};
    projects()->set_project_info_path(QStringLiteral("p1"), QString());
    // The scoped working directory lets the test see whether a relative path would land in the
    // process's current folder.
    ScopedWorkingDirectory cwd;

    server_.answer(reply_of({tool_call("write_file", {{"path", "notes.txt"}, {"body", "x"}}),
                             tool_call("create_dir", {{"path", "docs"}})}));
    type_and_send(QStringLiteral("write a file notes.txt"));
    ASSERT_TRUE(settle());

    // The join lists whatever was written, so a failure names it.
    EXPECT_TRUE(cwd.entries().isEmpty()) << cwd.entries().join(u',').toStdString();
    EXPECT_TRUE(view_.file_changes.isEmpty());
    ASSERT_EQ(server_.sends.size(), 2);
    ASSERT_TRUE(server_.sends[1].tool_results);
    const Json& results = *server_.sends[1].tool_results;
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[0]["output"], "write_file failed: the project has no local folder.");
    // Each call gets its own refusal, in call order.
    EXPECT_EQ(results[1]["output"], "create_dir failed: the project has no local folder.");
    // Nothing changed, so the follow-up keeps the saved structure.
    EXPECT_TRUE(preparations_.isEmpty());
}

TEST_F(EngineTest, BackgroundShellResultGoesOutAsItsOwnInternalSend)
{
    // Failing index sources and a prior synced count of 4 are the setup in which the background
    // result keeps the saved structure and runs no preparation.
    index_sources_fail_ = true;
    projects()->get_project_info(QStringLiteral("p1")).last_synced_file_count = 4;
    const Json record{{"tool_call", {{"name", "run_shell_script"}}}, {"output", "Exit code: 0"}};
    QCoro::waitFor(engine().send_background_tool_result(QStringLiteral("p1"), record));
    ASSERT_EQ(server_.sends.size(), 1);
    const SendMessageRequest& sent = server_.sends[0];
    EXPECT_EQ(sent.message, QString());
    EXPECT_TRUE(sent.is_internal_bridge);
    EXPECT_FALSE(sent.end_active_turn);
    EXPECT_EQ(sent.use_saved_structure, Json(true));
    EXPECT_TRUE(preparations_.isEmpty());
    ASSERT_TRUE(sent.tool_results);
    // The record goes out unchanged as a one-element result list.
    EXPECT_EQ(*sent.tool_results, Json::array({record}));
    EXPECT_TRUE(view_.texts(QStringLiteral("user")).isEmpty());
    // The background send leaves nothing in flight for p1.
    EXPECT_FALSE(engine().is_send_in_flight(QStringLiteral("p1")));
}

// Ending the chat's work (a sign-out, a restart to switch the language)
// stops the runs and tells both sides what was cut short: a line in the chat
// under each call, and one result per call to the server, project by
// project, so that the assistant's turn does not wait for it.
TEST_F(EngineTest, EndingTheWorkTellsTheChatAndTheServerWhatWasCutShort)
{
    // Each case pairs an end reason with the chat lines and server outputs it must produce for a
    // started call and for a call that never started.
    struct Case {
        WorkEnd why;
        QString stopped_line;
        QString never_line;
        std::string stopped_result;
        std::string never_result;
    };
    const Case cases[] = {
        {WorkEnd::SignOut, QStringLiteral("Stopped before it finished: you signed out."),
         QStringLiteral("Never ran: you signed out."),
         "run_shell_script was stopped before it finished: the user signed out.",
         "web_browse never ran: the user signed out."},
        {WorkEnd::LanguageSwitch, QStringLiteral("Stopped before it finished: Zentrova restarted to switch the language."),
         QStringLiteral("Never ran: Zentrova restarted to switch the language."),
         "run_shell_script was stopped before it finished: the desktop app restarted to switch its language.",
         "web_browse never ran: the desktop app restarted to switch its language."},
    };
    FakeToolRunner* runner = install_runner();
    // The script spans two lines; only its first line should name the running work.
    const Json running = tool_call("run_shell_script", {{"script", "sleep 25\necho orphan > out.txt"}})["message_raw_data"];
    const Json browse = tool_call("web_browse", {{"target", "https://example.com"}})["message_raw_data"];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stopped_line.toStdString());
        view_.rows.clear();
        server_.sends.clear();
        // p1's shell call is marked started; p2's browse call has not started.
        runner->open = {OpenToolCall{QStringLiteral("p1"), running, true},
                        OpenToolCall{QStringLiteral("p2"), browse, false}};
        const QList<RunningWork> work = MessageHandler::running_work_of_all_chats();
        ASSERT_EQ(work.size(), 2);
        // A started script shows its first line followed by an ellipsis.
        EXPECT_EQ(work[0].what, QStringLiteral("sleep 25 \u2026"));
        EXPECT_TRUE(work[0].started);
        EXPECT_EQ(work[1].what, QStringLiteral("web_browse"));
        // The flow epoch is read before the end so the test can check it moved.
        const qint64 epoch = engine()._current_flow_epoch(QStringLiteral("p1"));

        QCoro::waitFor(MessageHandler::end_work_of_all_chats(c.why));
        EXPECT_TRUE(MessageHandler::running_work_of_all_chats().isEmpty());
        // A higher epoch makes replies to the cut-short chain stale.
        EXPECT_GT(engine()._current_flow_epoch(QStringLiteral("p1")), epoch) << "the chain's replies are stale";
        EXPECT_EQ(view_.texts(QStringLiteral("sys")), (QStringList{c.stopped_line, c.never_line}));
        ASSERT_EQ(server_.sends.size(), 2);
        const SendMessageRequest& first = server_.sends[0];
        EXPECT_EQ(first.project_id, u"p1");
        EXPECT_TRUE(first.is_internal_bridge);
        // Unlike tool follow-ups, these sends end the assistant's active turn.
        EXPECT_TRUE(first.end_active_turn);
        EXPECT_EQ(first.message, QString());
        ASSERT_TRUE(first.tool_results);
        ASSERT_EQ(first.tool_results->size(), 1);
        EXPECT_EQ((*first.tool_results)[0]["tool_call"], running);
        EXPECT_EQ((*first.tool_results)[0]["output"], c.stopped_result);
        EXPECT_EQ(server_.sends[1].project_id, u"p2");
        ASSERT_TRUE(server_.sends[1].tool_results);
        EXPECT_EQ((*server_.sends[1].tool_results)[0]["output"], c.never_result);
    }
    // Two stops over the two cases, one per case.
    EXPECT_EQ(runner->stops, 2);
}
