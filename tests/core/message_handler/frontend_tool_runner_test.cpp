/*
 * Tests FrontendToolRunner by passing batches of tool calls to handle_tool_calls and checking what
 * comes back, with real bash processes run in a temporary folder. Fakes stand in for the consent
 * asker, the engine and the projects, and a recording chat view keeps every terminal block and
 * view call for the checks. The fixture builds its members in declaration order: the consent
 * manager refers to the asker and projects, and the runner refers to the view, consent, projects
 * and engine, so each is built after what it uses and destroyed before it. Tests that need user
 * input hold the task without awaiting it. They then poll the view with qWaitFor, which turns the
 * event loop, and submit input once a block is waiting. Background tests read the PID from the
 * start message, check process state through kill(pid, 0) and /proc, and kill the whole process
 * group when the test ends.
 */
#include "core/message_handler/frontend_tool_runner.h"

#include "core/message_handler/shell_consent_manager.h"
#include "core/project_runner/detached_processes.h"
#include "support/recording_chat_view.h"
#include "support/qt_printers.h"
#include "tool_runner_fakes.h"
#include "utils/async/async_event.h"
#include "utils/async/async_errors.h"
#include "utils/logger.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

namespace {

// Upper bound for every qWaitFor poll here, the cleanup wait in end_group_on_exit included: 15000
// ms, so a stuck run fails the test after 15 s instead of hanging.
constexpr int kWaitMs = 15000;

// Consent asker with a scripted answer: it records each question asked and replies with whatever
// `next` holds at that moment.
class ScriptedAsker : public ShellConsentAsker
{
public:
    // Returns without suspending, so consent resolves within the runner's first await on it.
    QCoro::Task<ShellConsentReply> ask(const ShellConsentQuestion& question) override
    {
        questions << question;
        co_return next;
    }
    // The default reply lets scripts run; RefusedShellStillLetsTheRestOfTheBatchRun sets {false,
    // true} before its run.
    ShellConsentReply next{true, false};
    QList<ShellConsentQuestion> questions;
};

class FakeEngine : public ToolRunnerEngine
{
public:
    // Each foreground or background shell run is expected to register its cancel event here once
    // and unregister the same event when it ends. Tests fire the stored event to act as the user
    // pressing stop.
    void _register_shell_task(const QString& project_id, const CancelEventPtr& event) override
    {
        registered << std::pair{project_id, event};
    }
    void _unregister_shell_task(const QString& project_id, const CancelEventPtr& event) override
    {
        unregistered << std::pair{project_id, event};
    }
    // Filled when a refused shell call invalidates the project's flow.
    void _invalidate_project_flow(const QString& project_id) override { invalidated << project_id; }
    // Both queries ignore the project id and return the fixed flag;
    // BackgroundResultIsHeldBackWhileUserMessagesWait sets `queued` to true.
    bool _is_waiting_for_user_after_cancel(const QString&) const override { return waiting; }
    bool _has_queued_user_messages(const QString&) const override { return queued; }
    // Only records the pair; the background tests check that exactly one result arrives, with the
    // original call and the combined output.
    QCoro::Task<void> send_background_tool_result(QString project_id, Json tool_result) override
    {
        sent << std::pair{project_id, tool_result};
        co_return;
    }

    QList<std::pair<QString, CancelEventPtr>> registered;
    QList<std::pair<QString, CancelEventPtr>> unregistered;
    QStringList invalidated;
    bool waiting = false;
    bool queued = false;
    QList<std::pair<QString, Json>> sent;
};

// Builds a tool call in the shape the runner receives, with the arguments serialized to a JSON
// string, which is the only form _parse_arguments turns back into an object.
Json call(const std::string& name, const Json& arguments)
{
    return Json{{"name", name}, {"arguments", arguments.dump()}};
}

// run_in_background is added only when true, so a foreground call carries no such key at all.
Json shell(const std::string& script, bool background = false)
{
    Json arguments{{"script", script}, {"explanation", "test"}};
    if (background) arguments["run_in_background"] = true;
    return call("run_shell_script", arguments);
}

// Collects each ReturnAction's text in order, so results can be compared as plain string lists.
QStringList values(const ReturnActions& items)
{
    QStringList out;
    for (const ReturnAction& item : items) out << item.value;
    return out;
}

// Lets a test start a batch and later poll `done` without blocking, which is how it can tell one
// batch is still waiting while another has ended.
QCoro::Task<void> run_and_flag(FrontendToolRunner& runner, QList<FrontendToolCall> batch, bool& done)
{
    co_await runner.handle_tool_calls(std::move(batch));
    done = true;
}

// QCoro::waitFor never returns for a task that fails before its first
// suspension, so failures are caught in a coroutine of the test's own.
QCoro::Task<void> run_and_catch(FrontendToolRunner& runner, QList<FrontendToolCall> batch, QString& error, bool& done)
{
    // Only ShellStartError is caught and its text kept; any other exception leaves the coroutine.
    // `done` is set on both the normal and the caught path.
    try {
        co_await runner.handle_tool_calls(std::move(batch));
    } catch (const ShellStartError& failure) {
        error = QString::fromUtf8(failure.what());
    }
    done = true;
}

// Signal 0 checks only that the PID exists and may be signalled; nothing is delivered. A zombie
// still counts as alive here.
bool process_alive(qint64 pid)
{
    return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

// Gone, or a zombie of a killed process that only its new parent may reap.
bool process_gone(qint64 pid)
{
    // kill failed: only ESRCH, no such process, means gone; an error such as EPERM means the
    // process exists and counts as not gone.
    if (::kill(static_cast<pid_t>(pid), 0) != 0) {
        return errno == ESRCH;
    }
    // A Linux stat line reads "pid (comm) state ...". The state letter sits two characters after
    // the last ')', and the last one is used because comm may itself contain ')' or spaces. For
    // "1234 (sleep) Z 1", ')' is at 11, so the letter at 13 is 'Z'.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // The process can end between the kill check and the open; a missing stat file is taken as
    // gone.
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

// The PID in "Background desktop task started (PID n).", 0 when the run did
// not start.
qint64 background_pid(const QList<FrontendToolOutcome>& outcomes)
{
    if (outcomes.isEmpty()) {
        return 0;
    }
    // Only the first result of the first outcome is read; value(0) yields an empty string, and so
    // 0, when there is none.
    const QString text = values(outcomes[0].results).value(0);
    if (!text.startsWith(QStringLiteral("Background desktop task started (PID "))) {
        return 0;
    }
    // The last space-separated word is "n).", and dropping its last two characters leaves the
    // digits: "(PID 4711)." gives "4711)." and then 4711. toLongLong gives 0 if they do not parse.
    return text.section(u' ', -1).chopped(2).toLongLong();
}

// Ends a background run's whole process group when the test ends, however
// it ends: the runner leaves a run it stopped following going on purpose.
// The handle kept for such a run goes once its process has ended.
auto end_group_on_exit(qint64 group)
{
    // The guard runs at scope exit, and also when an ASSERT returns early, so no sleep outlives a
    // failing test.
    return qScopeGuard([group] {
        // A negative PID signals the whole process group with that id, which reaches the shell and
        // its children as long as the shell leads its own group. A group of 0 or less, when the
        // run never started, sends nothing.
        if (group > 0) ::kill(static_cast<pid_t>(-group), SIGKILL);
        // Even without a kill this waits, for up to kWaitMs, until the runner's store of detached
        // process handles is empty, so the next test starts with a count of zero.
        EXPECT_TRUE(QTest::qWaitFor([] { return detached_process_count() == 0; }, kWaitMs));
    });
}

// Every line of every log file the logger has written so far.
QByteArray all_logs()
{
    // Reads every file in the directory of the current log file, not only that file, so a secret
    // is caught whichever log it landed in.
    QByteArray text;
    const QString first = GlobalLogger::log_file_path();
    EXPECT_FALSE(first.isEmpty()) << "the tests log to a file";
    // With no log path the test has already recorded a failure, and the empty result keeps later
    // checks from reading a random folder.
    if (first.isEmpty()) return text;
    const QDir folder = QFileInfo(first).dir();
    for (const QFileInfo& file : folder.entryInfoList(QDir::Files)) {
        QFile log(file.filePath());
        if (log.open(QIODevice::ReadOnly)) text += log.readAll();
    }
    return text;
}

class FrontendToolRunnerTest : public ::testing::Test
{
protected:
    // Each preference read returns "bash", so bash-only syntax in the scripts (read -s -p, ${#p})
    // behaves the same on every machine. The short background poll interval lets the tests see a
    // background run end soon after its process does.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ProjectRunner::set_shell_preference_source([] { return QStringLiteral("bash"); });
        runner.set_background_poll_interval(50);
    }
    // An empty source restores the default, so no later test inherits the bash override.
    void TearDown() override { ProjectRunner::set_shell_preference_source({}); }

    // Every call runs in the fixture's temporary folder and defaults to project p1, the id the
    // engine and view checks expect.
    FrontendToolCall entry(const Json& fn, const QString& project = QStringLiteral("p1"))
    {
        return FrontendToolCall{fn, folder.path(), project};
    }
    QList<FrontendToolOutcome> run(QList<FrontendToolCall> batch)
    {
        // Blocks in waitFor, so it suits only batches that finish without user input and fail
        // after their first suspension, if at all; see run_and_catch.
        return QCoro::waitFor(runner.handle_tool_calls(std::move(batch)));
    }
    // The only terminal block the view has seen.
    RecordedTerminal only_terminal() const
    {
        // Fails the test unless exactly one block exists; with none, value() returns a default
        // RecordedTerminal.
        EXPECT_EQ(view.terminal_order.size(), 1);
        return view.terminals.value(view.terminal_order.value(0));
    }
    bool wait_until(const std::function<bool()>& condition)
    {
        // Polls the condition while turning the event loop, which is what lets held tasks and the
        // runner's timers make progress.
        return QTest::qWaitFor(condition, kWaitMs);
    }

    // The folder must outlive the runner, since scripts and child.pid files are written inside it.
    QTemporaryDir folder;
    RecordingChatView view;
    ScriptedAsker asker;
    FakeProjects projects;
    // Built after asker and projects, which it refers to.
    ShellConsentManager consent{asker, projects};
    FakeEngine engine;
    // Built last, after every object it takes a reference or pointer to, and so destroyed first.
    FrontendToolRunner runner{view, consent, projects, &engine};
};

}  // namespace

TEST(FrontendToolRunnerHelpers, DesktopToolNames)
{
    // Every desktop tool the runner handles itself, the old run_bash_script name included.
    for (const char* name : {"run_shell_script", "run_bash_script", "web_browse", "web_download",
                             "capture_screenshot", "stop_running_task", "run_desktop_mcp_action",
                             "run_desktop_http_action", "run_desktop_db_action"}) {
        EXPECT_TRUE(FrontendToolRunner::is_desktop_tool_name(QString::fromLatin1(name))) << name;
    }
    // Matching is exact and case-sensitive: a case variant, an empty name and the prefix
    // "run_shell" are all rejected.
    for (const char* name : {"write_file", "Web_Browse", "", "run_shell"}) {
        EXPECT_FALSE(FrontendToolRunner::is_desktop_tool_name(QString::fromLatin1(name))) << name;
    }
}

TEST(FrontendToolRunnerHelpers, SafeIntConvertsAndClamps)
{
    // Each row pairs an input with its expected result for the arguments fallback 2000, minimum
    // 1024 and maximum 1000000.
    struct Case {
        Json value;
        qint64 expected;
    };
    // Numbers are clamped into range (500 becomes 1024, 1e30 becomes 1000000). Trimmed, signed
    // integer strings parse ("+4096"), while a decimal string, text, null or an array falls back
    // to 2000. A boolean is clamped to the minimum, and an overlong digit string clamps to the
    // maximum instead of falling back.
    const Case cases[] = {
        {Json(500), 1024},         {Json(3000), 3000},      {Json(45.9), 2048},
        {Json(-3.7), 1024},        {Json("4096"), 4096},    {Json(" +4096 "), 4096},
        {Json("40.5"), 2000},      {Json("abc"), 2000},     {Json(), 2000},
        {Json(true), 1024},        {Json(1e30), 1000000},   {Json("99999999999999999999"), 1000000},
        {Json::array(), 2000},
    };
    for (const Case& c : cases) {
        // For the 45.9 row the fallback becomes 2048 and the expectation 1024. A float is
        // therefore converted and clamped to the minimum rather than replaced by the fallback.
        const qint64 fallback = c.value.is_number_float() && c.value.get<double>() == 45.9 ? 2048 : 2000;
        EXPECT_EQ(FrontendToolRunner::_safe_int(c.value, fallback, 1024, 1000000),
                  c.value.is_number_float() && c.value.get<double>() == 45.9 ? 1024 : c.expected)
            << c.value.dump();
    }
    // Another range: 100000 clamps to 60000, and text yields the fallback 12000.
    EXPECT_EQ(FrontendToolRunner::_safe_int(Json(100000), 12000, 1000, 60000), 60000);
    EXPECT_EQ(FrontendToolRunner::_safe_int(Json("abc"), 12000, 1000, 60000), 12000);
}

TEST(FrontendToolRunnerHelpers, TruncateAndParse)
{
    // Short text is only trimmed.
    EXPECT_EQ(FrontendToolRunner::_truncate_text(QStringLiteral("  short  ")), QStringLiteral("short"));
    // The input is 609 characters: 596 'a', three spaces and ten 'b'. The result is the 596 'a'
    // plus "...", so no 'b' remains and no space is left before the ellipsis.
    const QString cut = FrontendToolRunner::_truncate_text(QString(596, u'a') + QStringLiteral("   ") +
                                                           QString(10, u'b'));
    EXPECT_EQ(cut, QString(596, u'a') + QStringLiteral("..."));

    // Any arguments that are missing, a non-object, invalid JSON or a non-string become an empty
    // object; only a string holding an object is parsed.
    EXPECT_EQ(FrontendToolRunner::_parse_arguments(Json{{"name", "x"}}), Json::object());
    EXPECT_EQ(FrontendToolRunner::_parse_arguments(Json{{"arguments", "[]"}}), Json::object());
    EXPECT_EQ(FrontendToolRunner::_parse_arguments(Json{{"arguments", "{not json"}}), Json::object());
    EXPECT_EQ(FrontendToolRunner::_parse_arguments(Json{{"arguments", 5}}), Json::object());
    EXPECT_EQ(FrontendToolRunner::_parse_arguments(Json{{"arguments", R"({"a": 1})"}}), (Json{{"a", 1}}));

    // Null and a whitespace-only string count as missing; the number 0 is a value.
    EXPECT_TRUE(FrontendToolRunner::_is_missing_value(Json()));
    EXPECT_TRUE(FrontendToolRunner::_is_missing_value(Json("  ")));
    EXPECT_FALSE(FrontendToolRunner::_is_missing_value(Json(0)));
}

TEST_F(FrontendToolRunnerTest, RefusedShellStillLetsTheRestOfTheBatchRun)
{
    // The refusal reply makes the shell call leave no outcome at all. It also invalidates p1's
    // flow, posts the cancellation line and never registers or opens a terminal, while the
    // web_browse call still runs and fails for lack of a target.
    asker.next = {false, true};
    const auto outcomes = run({entry(shell("echo never")), entry(call("web_browse", Json::object()))});

    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes[0].call["name"], "web_browse");
    EXPECT_EQ(values(outcomes[0].results), QStringList{QStringLiteral("web_browse failed: target is required.")});
    EXPECT_EQ(engine.invalidated, QStringList{QStringLiteral("p1")});
    EXPECT_EQ(view.texts(QStringLiteral("sys")),
              QStringList{QStringLiteral("Execution cancelled for run_shell_script.")});
    // The script is still shown to the user before the refusal.
    EXPECT_EQ(view.scripts, QStringList{QStringLiteral("echo never")});
    EXPECT_TRUE(view.terminals.isEmpty());
    EXPECT_TRUE(engine.registered.isEmpty());
}

TEST_F(FrontendToolRunnerTest, ShellWithoutAFolderIsRefusedWithoutAskingForConsent)
{
    // No folder at all and a whitespace-only folder are both refused, and before the asker is
    // consulted; the questions are cleared so each round checks its own.
    for (const std::optional<QString>& folder : {std::optional<QString>(), std::optional<QString>(QStringLiteral(" "))}) {
        asker.questions.clear();
        const auto outcomes = run({FrontendToolCall{shell("echo never"), folder, QStringLiteral("p1")}});

        ASSERT_EQ(outcomes.size(), 1);
        EXPECT_EQ(values(outcomes[0].results),
                  QStringList{QStringLiteral("run_shell_script failed: the project has no local folder.")});
        EXPECT_TRUE(asker.questions.isEmpty());
        EXPECT_TRUE(view.scripts.isEmpty());
        EXPECT_TRUE(view.terminals.isEmpty());
    }
}

TEST_F(FrontendToolRunnerTest, UnknownArgumentsGiveTheToolsOwnText)
{
    // Malformed arguments reach each tool as an empty object, so each reports its own missing
    // field. A call with no "arguments" key works the same way.
    const auto outcomes = run({entry(Json{{"name", "web_browse"}, {"arguments", "[]"}}),
                               entry(Json{{"name", "web_download"}, {"arguments", "not json"}}),
                               entry(Json{{"name", "stop_running_task"}})});
    ASSERT_EQ(outcomes.size(), 3);
    EXPECT_EQ(values(outcomes[0].results), QStringList{QStringLiteral("web_browse failed: target is required.")});
    EXPECT_EQ(values(outcomes[1].results),
              QStringList{QStringLiteral("web_download failed: save_path is required.")});
    EXPECT_EQ(values(outcomes[2].results), QStringList{QStringLiteral("No running desktop task to stop.")});
}

TEST_F(FrontendToolRunnerTest, BashScriptRunsInTheForegroundWithALiveBlock)
{
    // The stderr line goes to the terminal block with a "stderr | " prefix and into the results as
    // its own STDERR section.
    const Json fn = call("run_bash_script", Json{{"script", "echo hello\necho oops >&2"}});
    const auto outcomes = run({entry(fn)});

    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes[0].call, fn);  // as received: old name, no show_console
    EXPECT_EQ(outcomes[0].project_id, QStringLiteral("p1"));
    const QStringList results = values(outcomes[0].results);
    // The four results are the header line, the exit code, the stdout and the stderr, in that
    // order.
    ASSERT_EQ(results.size(), 4) << results.join(u'|').toStdString();
    EXPECT_TRUE(results[0].startsWith(QStringLiteral("Executing shell script via: ")));
    EXPECT_EQ(results.mid(1), (QStringList{QStringLiteral("Exit code: 0"), QStringLiteral("STDOUT:\nhello"),
                                           QStringLiteral("STDERR:\noops")}));

    const RecordedTerminal block = only_terminal();
    EXPECT_EQ(block.title, QStringLiteral("Terminal output"));
    EXPECT_EQ(block.status, QStringLiteral("Completed"));
    EXPECT_TRUE(block.finalized);
    // Output lines in arrival order, then a blank line and the exit marker.
    EXPECT_EQ(block.output, QStringLiteral("hello\nstderr | oops\n\n[process exited with code 0]\n"));
    EXPECT_EQ(view.thinking.value(QStringLiteral("p1")), 0);
    EXPECT_TRUE(view.status_lines.isEmpty());
    EXPECT_TRUE(view.calls.contains(QStringLiteral("show_sync_status")));
    // The run registers one cancel event and unregisters that same event when it ends.
    ASSERT_EQ(engine.registered.size(), 1);
    ASSERT_EQ(engine.unregistered.size(), 1);
    EXPECT_EQ(engine.registered[0].second, engine.unregistered[0].second);
    EXPECT_FALSE(runner.has_foreground_session(QStringLiteral("p1")));
}

TEST_F(FrontendToolRunnerTest, TheShellIsReadOnTheGuiThreadAndHandedToTheWorker)
{
    // The guard changes the shell preference and counts how often it is read and how many of those
    // reads were off the GUI thread.
    ShellPreferenceReads preference(QStringLiteral("sh"));
    const auto foreground = run({entry(shell("echo fg"))});
    // The background run must also finish before the counts are checked, since it reads the
    // preference too.
    run({entry(shell("echo bg", true))});
    ASSERT_TRUE(wait_until([&] { return !runner.has_background_run(QStringLiteral("p1")); }));

    EXPECT_GT(preference.reads(), 0);
    EXPECT_EQ(preference.off_gui_thread(), 0);
    ASSERT_EQ(foreground.size(), 1);
    // The header names the shell that detect_shell picks for "sh" and the default timeout of 120
    // s.
    EXPECT_EQ(values(foreground[0].results).value(0),
              QStringLiteral("Executing shell script via: %1 (timeout 120s)")
                  .arg(ShellRunner::detect_shell(QStringLiteral("sh"))));
}

TEST_F(FrontendToolRunnerTest, FailedExitCodeAndContractRefusal)
{
    // The second script's directory change is refused before it runs, which is why only the first
    // call opened a terminal block.
    const auto outcomes = run({entry(shell("echo a; exit 3")), entry(shell("cd C:\\Windows\necho hi"))});
    ASSERT_EQ(outcomes.size(), 2);
    EXPECT_TRUE(values(outcomes[0].results).contains(QStringLiteral("Exit code: 3")));
    const RecordedTerminal block = only_terminal();
    EXPECT_EQ(block.status, QStringLiteral("Failed"));
    EXPECT_TRUE(block.output.endsWith(QStringLiteral("\n[process exited with code 3]\n")));

    const QStringList refused = values(outcomes[1].results);
    ASSERT_EQ(refused.size(), 1);
    EXPECT_TRUE(refused[0].startsWith(QStringLiteral("run_shell_script refused: the script tries to change directory")))
        << refused[0].toStdString();
}

TEST_F(FrontendToolRunnerTest, TypedLinesReachTheScriptAndSecretsAreMasked)
{
    // The task is held, not awaited, so the script runs while wait_until turns the event loop and
    // the test answers its prompts.
    auto task = runner.handle_tool_calls(
        {entry(shell("printf 'Enter value: '; read v; echo \"got $v\"\n"
                     "printf 'Password: '; read p; echo \"length ${#p}\""))});
    // The word "password" in the script shows the input line at once; the
    // prompt comes with the output.
    ASSERT_TRUE(wait_until([&] { return !view.terminal_order.isEmpty() && only_terminal().waiting; }));
    ASSERT_TRUE(wait_until([&] { return only_terminal().prompt == QStringLiteral("Enter value:"); }));
    EXPECT_FALSE(only_terminal().input_secret);
    const QString terminal_id = view.terminal_order.first();
    // Input sent by terminal id closes the input line at once, before the script reads it.
    EXPECT_TRUE(runner.submit_terminal_input_for_terminal(terminal_id, QStringLiteral("42")));
    EXPECT_FALSE(only_terminal().waiting);

    ASSERT_TRUE(wait_until([&] { return only_terminal().prompt == QStringLiteral("Password:"); }));
    // The "Password:" prompt turns on masking for this line.
    EXPECT_TRUE(only_terminal().input_secret);
    // Input sent by project id goes to the same session.
    EXPECT_TRUE(runner.submit_terminal_input(QStringLiteral("p1"), QStringLiteral("hunter2")));

    const auto outcomes = QCoro::waitFor(std::move(task));
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_TRUE(values(outcomes[0].results).contains(QStringLiteral("STDOUT:\nEnter value: got 42\nPassword: length 7")));
    const QString output = only_terminal().output;
    EXPECT_TRUE(output.contains(QStringLiteral("> 42\n"))) << output.toStdString();
    // The seven characters of the answer show as seven stars, and the answer itself never appears.
    EXPECT_TRUE(output.contains(QStringLiteral("> *******\n"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("hunter2")));
    // Echo after the prompt, the script's answer after the echo.
    EXPECT_LT(output.indexOf(QStringLiteral("> 42")), output.indexOf(QStringLiteral("got 42")));

    // Once the run has ended, no session takes input, whether found by terminal or by project, and
    // an empty project id never does.
    EXPECT_FALSE(runner.submit_terminal_input_for_terminal(terminal_id, QStringLiteral("late")));
    EXPECT_FALSE(runner.submit_terminal_input(QStringLiteral("p1"), QStringLiteral("late")));
    EXPECT_FALSE(runner.submit_terminal_input(QString(), QStringLiteral("x")));
}

TEST_F(FrontendToolRunnerTest, SecretsTypedForAPromptThatNeverShowsStayOffTheScreenAndOutOfTheLog)
{
    // bash writes `read -p`'s prompt only to a terminal, so the block never
    // sees "Password:": the script itself says that it reads a secret.
    const QString secret = QStringLiteral("s3cr3t-Xq7");
    const char* const scripts[] = {
        "read -s -p \"Password: \" p; echo \"done ${#p}\"",
        "IFS= read -rsp 'Passphrase: ' key && echo \"done ${#key}\"",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        // The view is shared across iterations, so the block count before each run picks out that
        // run's new block.
        const qsizetype blocks = view.terminal_order.size();
        const auto block = [&] { return view.terminals.value(view.terminal_order.value(blocks)); };
        auto task = runner.handle_tool_calls({entry(shell(script))});
        // The input line has to be showing before the secret is sent.
        ASSERT_TRUE(wait_until([&] { return view.terminal_order.size() > blocks && block().waiting; }));
        EXPECT_TRUE(block().input_secret) << "the input line shows what is typed";
        EXPECT_TRUE(runner.submit_terminal_input(QStringLiteral("p1"), secret));

        const auto outcomes = QCoro::waitFor(std::move(task));
        ASSERT_EQ(outcomes.size(), 1);
        // The script got the whole answer; the screen only its length.
        EXPECT_TRUE(values(outcomes[0].results).contains(QStringLiteral("STDOUT:\ndone 10")))
            << values(outcomes[0].results).join(u'|').toStdString();
        // The secret's ten characters echo as ten stars.
        EXPECT_TRUE(block().output.contains(QStringLiteral("> **********\n"))) << block().output.toStdString();
        EXPECT_FALSE(block().output.contains(secret)) << block().output.toStdString();
    }
    // Checked after both scripts, across every log file written so far.
    EXPECT_FALSE(all_logs().contains(secret.toUtf8()));
}

// A prompt none of the patterns knows still gets the input line once the
// output has stopped on it; output that only pauses after a whole line, or
// redraws a progress line, does not.
TEST_F(FrontendToolRunnerTest, OutputThatStopsInsideALineOffersTheInputLine)
{
    // One script per row, with the prompt text expected on its input line.
    struct Case {
        const char* script;
        const char* prompt;  // empty: the input line never shows
        bool secret = false;
    };
    const Case cases[] = {
        {"printf 'Username: '; read u; echo \"got $u\"", "Username:"},
        {"printf 'PIN: '; read p; echo \"got $p\"", "PIN:", true},
        {"printf 'Name: '; read n; echo \"got $n\"", "Name:"},
        {"read -rsp \"API token: \" t; echo \"got $t\"", "API token:", true},
        {"printf 'step 1\\n'; sleep 1.5; echo done", ""},
        {"printf '10%%\\r'; sleep 1.5; printf '100%%\\n'", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const qsizetype blocks = view.terminal_order.size();
        const auto block = [&] { return view.terminals.value(view.terminal_order.value(blocks)); };
        // Counted before the run, so the no-prompt cases can check that the input state changed
        // only once.
        const qsizetype states_before = view.calls.count(QStringLiteral("set_terminal_input_state"));
        auto task = runner.handle_tool_calls({entry(shell(c.script))});
        // An empty prompt marks a case where the input line must never show: the run just ends.
        if (*c.prompt == '\0') {
            const auto outcomes = QCoro::waitFor(std::move(task));
            ASSERT_EQ(outcomes.size(), 1);
            // Only the end of the run hides the line it never showed.
            EXPECT_EQ(view.calls.count(QStringLiteral("set_terminal_input_state")), states_before + 1);
            continue;
        }
        ASSERT_TRUE(wait_until([&] { return view.terminal_order.size() > blocks && block().waiting; }));
        EXPECT_EQ(block().prompt, QString::fromUtf8(c.prompt));
        EXPECT_EQ(block().input_secret, c.secret);
        // The same answer, "abc", serves every case that shows a line, and the script's echo
        // proves it arrived.
        EXPECT_TRUE(runner.submit_terminal_input(QStringLiteral("p1"), QStringLiteral("abc")));
        const auto outcomes = QCoro::waitFor(std::move(task));
        ASSERT_EQ(outcomes.size(), 1);
        EXPECT_TRUE(values(outcomes[0].results).join(u'|').contains(QStringLiteral("got abc")))
            << values(outcomes[0].results).join(u'|').toStdString();
    }
}

TEST_F(FrontendToolRunnerTest, StopWhileWaitingForInputCancelsTheRun)
{
    auto task = runner.handle_tool_calls({entry(shell("printf 'Overwrite file? [y/N] '; read answer"))});
    ASSERT_TRUE(wait_until([&] { return !view.terminal_order.isEmpty() && only_terminal().waiting; }));
    EXPECT_EQ(only_terminal().prompt, QStringLiteral("Overwrite file? [y/N]"));
    ASSERT_EQ(engine.registered.size(), 1);
    // Firing the registered cancel event acts as the user pressing stop while the script sits in
    // read.
    engine.registered[0].second->set();

    const auto outcomes = QCoro::waitFor(std::move(task));
    ASSERT_EQ(outcomes.size(), 1);
    // The cancellation text is the last result.
    EXPECT_EQ(values(outcomes[0].results).last(), QStringLiteral("run_shell_script was cancelled by user."));
    EXPECT_EQ(only_terminal().status, QStringLiteral("Cancelled"));
    // The block ends with the cancel marker instead of an exit code, and its input line is closed.
    EXPECT_TRUE(only_terminal().output.endsWith(QStringLiteral("\n[process cancelled]\n")));
    EXPECT_FALSE(only_terminal().waiting);
}

TEST_F(FrontendToolRunnerTest, BatchesOfOneProjectWaitForEachOtherOthersDoNot)
{
    // The first batch holds p1 while its script waits in read.
    auto first = runner.handle_tool_calls({entry(shell("printf 'Enter value: '; read v"))});
    ASSERT_TRUE(wait_until([&] { return runner.has_foreground_session(QStringLiteral("p1")); }));

    bool same_done = false;
    bool other_done = false;
    // This p1 batch has to wait for the first one to release p1, while the p2 batch ends at once.
    auto same = run_and_flag(runner, {entry(call("stop_running_task", Json::object()))}, same_done);
    auto other = run_and_flag(runner, {entry(call("stop_running_task", Json::object()), QStringLiteral("p2"))},
                              other_done);
    ASSERT_TRUE(wait_until([&] { return other_done; }));
    EXPECT_FALSE(same_done);

    // Answering the read lets the first batch end and frees p1 for the waiting batch.
    EXPECT_TRUE(runner.submit_terminal_input(QStringLiteral("p1"), QStringLiteral("x")));
    QCoro::waitFor(std::move(first));
    ASSERT_TRUE(wait_until([&] { return same_done; }));
    QCoro::waitFor(std::move(same));
    QCoro::waitFor(std::move(other));
}

TEST_F(FrontendToolRunnerTest, BackgroundRunReportsItsResultOnce)
{
    // The non-ASCII text checks that UTF-8 output survives into both the result and the block.
    const Json fn = shell("echo 'начало'; echo warn >&2; exit 3", true);
    // The batch returns once the run has started, and its only outcome is the start message.
    const auto outcomes = run({entry(fn)});
    ASSERT_EQ(outcomes.size(), 1);
    const QString started = values(outcomes[0].results).value(0);
    EXPECT_TRUE(started.startsWith(QStringLiteral("Background desktop task started (PID "))) << started.toStdString();

    // Waits both for the result to be sent and for the run to be released, so a second send would
    // be caught by the size check.
    ASSERT_TRUE(wait_until([&] { return !engine.sent.isEmpty() && !runner.has_background_run(QStringLiteral("p1")); }));
    ASSERT_EQ(engine.sent.size(), 1);
    EXPECT_EQ(engine.sent[0].first, QStringLiteral("p1"));
    EXPECT_EQ(engine.sent[0].second["tool_call"], fn);
    // Exit code, stdout and stderr sections joined by blank lines.
    EXPECT_EQ(engine.sent[0].second["output"], "Exit code: 3\n\nSTDOUT:\nначало\n\nSTDERR:\nwarn");

    const RecordedTerminal block = only_terminal();
    EXPECT_EQ(block.status, QStringLiteral("Failed"));
    EXPECT_TRUE(block.output.contains(QStringLiteral("начало\n")));
    EXPECT_TRUE(block.output.contains(QStringLiteral("stderr | warn\n")));
    EXPECT_TRUE(block.output.endsWith(QStringLiteral("\n[process exited with code 3]\n")));
    EXPECT_EQ(view.thinking.value(QStringLiteral("p1")), 0);
    EXPECT_TRUE(view.status_lines.isEmpty());
    // A background run also registers and unregisters its cancel event exactly once.
    EXPECT_EQ(engine.registered.size(), 1);
    EXPECT_EQ(engine.unregistered.size(), 1);
}

TEST_F(FrontendToolRunnerTest, BackgroundResultIsHeldBackWhileUserMessagesWait)
{
    // With user messages queued the finished run sends nothing to the engine, yet its block still
    // ends as Completed.
    engine.queued = true;
    run({entry(shell("echo done", true))});
    ASSERT_TRUE(wait_until([&] { return !runner.has_background_run(QStringLiteral("p1")); }));
    EXPECT_TRUE(engine.sent.isEmpty());
    EXPECT_EQ(only_terminal().status, QStringLiteral("Completed"));
}

TEST_F(FrontendToolRunnerTest, OneBackgroundRunPerProjectAndTheStopToolKillsIt)
{
    // The shell starts a child of its own and waits for it: the stop must
    // reach the child, not only the shell.
    const auto started = run({entry(shell("sleep 30 &\necho $! > child.pid\necho up\nwait", true))});
    // The guard goes on right after the PID is known, so the sleep dies however the test ends.
    const qint64 pid = background_pid(started);
    ASSERT_GT(pid, 0);
    const auto end_run = end_group_on_exit(pid);

    // A second background run in the same project is refused, and the refusal names the first
    // run's PID.
    const auto again = run({entry(shell("echo second", true))});
    EXPECT_EQ(values(again[0].results),
              QStringList{QStringLiteral("Background desktop task is already running (PID %1).").arg(pid)});
    // Once "up" is out, child.pid has been written in the folder, which is the script's working
    // directory.
    ASSERT_TRUE(wait_until([&] { return only_terminal().output.contains(QStringLiteral("up\n")); }));
    QFile child_file(folder.filePath(QStringLiteral("child.pid")));
    ASSERT_TRUE(child_file.open(QIODevice::ReadOnly));
    const qint64 child = child_file.readAll().trimmed().toLongLong();
    ASSERT_GT(child, 0);
    ASSERT_TRUE(process_alive(child));

    // The stop tool reports at once and the run is released.
    const auto stopped = run({entry(call("stop_running_task", Json::object()))});
    EXPECT_EQ(values(stopped[0].results), QStringList{QStringLiteral("Stop signal sent to the running desktop task.")});
    ASSERT_TRUE(wait_until([&] { return !runner.has_background_run(QStringLiteral("p1")); }));
    // The stop does not wait for the group to end.
    EXPECT_TRUE(wait_until([&] { return process_gone(pid); })) << "the shell " << pid << " still runs";
    EXPECT_TRUE(wait_until([&] { return process_gone(child); })) << "the script's child " << child << " still runs";
    EXPECT_EQ(only_terminal().status, QStringLiteral("Cancelled"));
    // A stopped run sends no result to the engine.
    EXPECT_TRUE(engine.sent.isEmpty());
}

TEST_F(FrontendToolRunnerTest, StopLeavesTheGuiThreadFreeWhileTheGroupEnds)
{
    // The shell and its child ignore SIGTERM: only the SIGKILL after the
    // grace period ends them.
    const auto started = run({entry(shell("trap '' TERM\nsleep 30 &\necho $! > child.pid\necho up\nwait", true))});
    const qint64 pid = background_pid(started);
    ASSERT_GT(pid, 0);
    const auto end_run = end_group_on_exit(pid);
    ASSERT_TRUE(wait_until([&] { return only_terminal().output.contains(QStringLiteral("up\n")); }));
    QFile child_file(folder.filePath(QStringLiteral("child.pid")));
    ASSERT_TRUE(child_file.open(QIODevice::ReadOnly));
    const qint64 child = child_file.readAll().trimmed().toLongLong();
    ASSERT_GT(child, 0);
    ASSERT_EQ(engine.registered.size(), 1);
    // The cancel event the run registered, which the stop tool is expected to set.
    const CancelEventPtr stop_sent = engine.registered[0].second;

    // Looks, each time the GUI thread's loop turns, whether the stop has
    // begun and, once it has, whether the group still runs then.
    std::optional<bool> group_ran_on_after_the_stop;
    // Context object for the timers: they are dropped when it goes at the end of the test.
    QObject looking;
    // Reschedules itself for the next loop turn until the stop has set the event, then records
    // once whether the shell and its child are both still alive.
    std::function<void()> look = [&] {
        if (!stop_sent->is_set()) {
            QTimer::singleShot(0, &looking, look);
            return;
        }
        group_ran_on_after_the_stop = !process_gone(pid) && !process_gone(child);
    };
    QTimer::singleShot(0, &looking, look);
    // Run while `look` keeps polling.
    const auto stopped = run({entry(call("stop_running_task", Json::object()))});
    EXPECT_EQ(values(stopped[0].results), QStringList{QStringLiteral("Stop signal sent to the running desktop task.")});
    ASSERT_TRUE(wait_until([&] { return group_ran_on_after_the_stop.has_value(); }));
    // True means the loop turned while the group still ran, so the stop handed control back before
    // the SIGKILL after the grace period.
    EXPECT_TRUE(*group_ran_on_after_the_stop) << "the GUI thread was held until the group had ended";

    // After the grace period both processes end.
    EXPECT_TRUE(wait_until([&] { return process_gone(pid) && process_gone(child); }))
        << "the group of " << pid << " still runs";
    EXPECT_EQ(only_terminal().status, QStringLiteral("Cancelled"));
}

TEST_F(FrontendToolRunnerTest, StopInTheChatOnlyStopsFollowingABackgroundRun)
{
    const auto started = run({entry(shell("sleep 30", true))});
    const qint64 pid = background_pid(started);
    // The run is left going on purpose: end it however the test ends.
    const auto end_run = end_group_on_exit(pid);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(engine.registered.size(), 1);
    // Firing the run's cancel event, as the chat's stop does, only ends following the run.
    engine.registered[0].second->set();

    ASSERT_TRUE(wait_until([&] { return !runner.has_background_run(QStringLiteral("p1")); }));
    EXPECT_EQ(only_terminal().status, QStringLiteral("Cancelled"));
    // The process keeps running, and the runner keeps one detached handle for it.
    EXPECT_TRUE(process_alive(pid));
    EXPECT_EQ(detached_process_count(), 1);
    EXPECT_TRUE(engine.sent.isEmpty());
    // With the run no longer followed, the stop tool finds nothing to stop.
    const auto stop = run({entry(call("stop_running_task", Json::object()))});
    EXPECT_EQ(values(stop[0].results), QStringList{QStringLiteral("No running desktop task to stop.")});
}

TEST_F(FrontendToolRunnerTest, InteractiveBackgroundScriptRunsInTheForeground)
{
    // The script contains the word "password", so it counts as interactive and runs in the
    // foreground although it asked for the background.
    const auto outcomes = run({entry(shell("echo password-free", true))});
    EXPECT_EQ(view.texts(QStringLiteral("sys")),
              QStringList{QStringLiteral(
                  "Interactive shell command detected. Running it in foreground so input can be sent from chat.")});
    EXPECT_TRUE(values(outcomes[0].results).contains(QStringLiteral("Exit code: 0")));
    EXPECT_FALSE(runner.has_background_run(QStringLiteral("p1")));
}

TEST_F(FrontendToolRunnerTest, BackgroundStartFailureLeavesTheBatch)
{
    QString error;
    bool done = false;
    // A whitespace-only script fails to start in the background: the ShellStartError leaves
    // handle_tool_calls, which returns no outcomes.
    auto task = run_and_catch(runner, {entry(shell("   ", true)), entry(call("stop_running_task", Json::object()))},
                              error, done);
    ASSERT_TRUE(wait_until([&] { return done; }));
    EXPECT_EQ(error, QStringLiteral("Shell task failed: script is empty."));
    // The failed start registers nothing, opens no block and leaves no background run.
    EXPECT_TRUE(engine.registered.isEmpty());
    EXPECT_TRUE(view.terminals.isEmpty());
    EXPECT_FALSE(runner.has_background_run(QStringLiteral("p1")));
}

TEST_F(FrontendToolRunnerTest, IntegrationActionsReportTheirActivity)
{
    QList<std::tuple<QString, bool, Json>> reports;
    // Records each report as connection id, success flag and error JSON.
    runner.set_activity_reporter([&](QString id, bool ok, Json error) -> QCoro::Task<void> {
        reports << std::tuple{id, ok, error};
        co_return;
    });
    IntegrationEnvironment environment;
    // No connections are known.
    environment.list_connections = []() -> QCoro::Task<Json> { co_return Json::array(); };
    runner.set_integration_environment(environment);
    // The action's own flag decides, not the words of its text.
    runner.set_integration_action(QStringLiteral("run_desktop_http_action"),
                                  [](QString, Json, IntegrationCallOrigin) -> QCoro::Task<IntegrationActionResult> {
                                      co_return IntegrationActionResult::success(
                                          QStringLiteral("Jira: issue created, {\"error_count\": 0}"));
                                  });
    // A call refused before anything was sent says nothing of the connection.
    runner.set_integration_action(QStringLiteral("run_desktop_db_action"),
                                  [](QString, Json, IntegrationCallOrigin) -> QCoro::Task<IntegrationActionResult> {
                                      co_return IntegrationActionResult::refusal(QStringLiteral("Refused"));
                                  });
    // c1 carries spaces, c2 points at an address that does not answer, c3 is refused by its action
    // and c4 lacks server_url.
    const auto outcomes = run(
        {entry(call("run_desktop_http_action", Json{{"connection_id", " c1 "}})),
         entry(call("run_desktop_mcp_action",
                    Json{{"connection_id", "c2"}, {"server_url", "http://127.0.0.1:9/mcp"}, {"tool_name", "t"}})),
         entry(call("run_desktop_db_action", Json{{"connection_id", "c3"}})),
         entry(call("run_desktop_mcp_action", Json{{"connection_id", "c4"}}))});
    ASSERT_EQ(outcomes.size(), 4);
    EXPECT_EQ(values(outcomes[2].results), QStringList{QStringLiteral("Refused")});
    EXPECT_EQ(values(outcomes[0].results),
              QStringList{QStringLiteral("Jira: issue created, {\"error_count\": 0}")});
    const QString unreachable = values(outcomes[1].results).value(0);
    EXPECT_TRUE(unreachable.startsWith(QLatin1String("Desktop MCP action failed for MCP: "))) << unreachable.toStdString();
    // A call without an address sends nothing: its refusal is not the
    // connection's failure.
    EXPECT_EQ(values(outcomes[3].results),
              QStringList{QStringLiteral("Desktop MCP execution failed: missing server_url.")});
    ASSERT_EQ(reports.size(), 2);
    // The id is reported trimmed, and the success is reported with a null error.
    EXPECT_EQ(reports[0], std::tuple(QStringLiteral("c1"), true, Json()));
    // Only c1 and c2 are reported, in call order; c2's error is the text of its result.
    EXPECT_EQ(reports[1], std::tuple(QStringLiteral("c2"), false, Json(unreachable.toStdString())));
}

// A line offered because the output stopped inside a line is only a guess:
// when the program writes on, it was not waiting, and the line goes, so that
// what the user types next goes to the chat.
TEST_F(FrontendToolRunnerTest, TheLineOfferedForAPauseIsWithdrawnWhenTheOutputGoesOn)
{
    // The trailing sleep keeps the run going after " done", so the block can be checked while it
    // is not yet finalized.
    auto task = runner.handle_tool_calls({entry(shell("printf 'Building...'; sleep 1.5; echo ' done'; sleep 1.5"))});
    const auto block = [&] { return view.terminals.value(view.terminal_order.value(0)); };
    ASSERT_TRUE(wait_until([&] { return !view.terminal_order.isEmpty() && block().waiting; }));
    EXPECT_EQ(block().prompt, QStringLiteral("Building..."));
    ASSERT_TRUE(wait_until([&] { return block().output.contains(QStringLiteral(" done")); }));
    EXPECT_FALSE(block().waiting) << "the line stays open while the program writes on";
    EXPECT_FALSE(block().finalized);
    QCoro::waitFor(std::move(task));
    // Nothing was typed, so no echo line appears.
    EXPECT_FALSE(block().output.contains(QStringLiteral("> "))) << block().output.toStdString();
}

// A program that prints nothing before it reads still gets the input line:
// the run sees it sit in a read of its input, and the line goes again once
// the answer is in.
TEST_F(FrontendToolRunnerTest, AScriptReadingItsInputWithoutAPromptGetsTheInputLine)
{
    // A bash read, a read through head in a command substitution, and a read by a nested shell:
    // none prints a prompt.
    const char* const scripts[] = {
        "read x; echo \"got $x\"; sleep 1",
        "x=$(head -n 1); echo \"got $x\"",
        "sh -c 'read y; echo \"got $y\"'",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        const qsizetype blocks = view.terminal_order.size();
        const auto block = [&] { return view.terminals.value(view.terminal_order.value(blocks)); };
        auto task = runner.handle_tool_calls({entry(shell(script))});
        ASSERT_TRUE(wait_until([&] { return view.terminal_order.size() > blocks && block().waiting; }));
        // With no text before the read, the line shows with an empty prompt.
        EXPECT_TRUE(block().prompt.isEmpty());
        EXPECT_TRUE(runner.submit_terminal_input(QStringLiteral("p1"), QStringLiteral("abc")));
        const auto outcomes = QCoro::waitFor(std::move(task));
        ASSERT_EQ(outcomes.size(), 1);
        EXPECT_TRUE(block().output.contains(QStringLiteral("> abc\n"))) << block().output.toStdString();
        EXPECT_TRUE(values(outcomes[0].results).join(u'|').contains(QStringLiteral("got abc")))
            << values(outcomes[0].results).join(u'|').toStdString();
        // The line is closed again once the run ends.
        EXPECT_FALSE(block().waiting);
    }
}

TEST_F(FrontendToolRunnerTest, ARunThatRanOutOfTimeEndsTimedOut)
{
    // The results of a run that ran out of its time; no process takes part.
    const ReturnActions results{ReturnAction(QStringLiteral("Executing shell script via: /bin/bash (timeout 10s)")),
                                ReturnAction(QStringLiteral("run_shell_script timed out after 10s."))};
    // Opens a block for p1 directly and finalizes it with those results, so the status comes from
    // their text alone.
    const QString terminal_id = runner._begin_shell_terminal(QStringLiteral("p1"));
    runner._finalize_shell_terminal(QStringLiteral("p1"), &results);
    const RecordedTerminal block = view.terminals.value(terminal_id);
    EXPECT_EQ(block.status, QStringLiteral("Timed out"));
    EXPECT_TRUE(block.finalized);
    // A time-out gets its own marker instead of an exit code.
    EXPECT_TRUE(block.output.endsWith(QStringLiteral("\n[process timed out]\n"))) << block.output.toStdString();
}

// An asker that answers when the test says so, as a user who takes a while.
class HeldAsker : public ShellConsentAsker
{
public:
    // Blocks until the test sets `answer`, then always accepts.
    QCoro::Task<ShellConsentReply> ask(const ShellConsentQuestion&) override
    {
        ++asked;
        // The local copy keeps the event alive while the coroutine is suspended, even if the
        // member is replaced.
        const std::shared_ptr<AsyncEvent> waiting = answer;
        co_await waiting->wait();
        co_return ShellConsentReply{true, false};
    }
    int asked = 0;
    std::shared_ptr<AsyncEvent> answer = std::make_shared<AsyncEvent>();
};

// Runs the batch and notes how it ended: "done", or "cancelled" when the
// runner went while the batch waited.
QCoro::Task<void> run_and_note(FrontendToolRunner& runner, QList<FrontendToolCall> batch, QString& ended)
{
    try {
        co_await runner.handle_tool_calls(std::move(batch));
        ended = QStringLiteral("done");
    } catch (const CancelledError&) {
        ended = QStringLiteral("cancelled");
    }
}

// The chat (and with it the runner) can close while a call of the runner
// waits: for the user's consent, or for the project's lock that a running
// script holds. When the wait ends, the call ends without touching the
// runner or the chat, and nothing runs.
TEST_F(FrontendToolRunnerTest, ACallWaitingWhenTheRunnerGoesTouchesNothingAfterwards)
{
    {
        SCOPED_TRACE("waiting for consent");
        HeldAsker held;
        // A consent manager of its own, so it can be destroyed along with the runner.
        auto asking = std::make_unique<ShellConsentManager>(held, projects);
        auto doomed = std::make_unique<FrontendToolRunner>(view, *asking, projects, &engine);
        QString ended;
        auto task = run_and_note(*doomed, {entry(shell("touch ran-after-close"))}, ended);
        ASSERT_TRUE(wait_until([&] { return held.asked == 1; }));
        // The runner goes before the manager it refers to, while the question is still open.
        doomed.reset();
        asking.reset();
        // Every view call made after this point would show up in the comparison below.
        const QStringList calls_before = view.calls;
        // Answering now resumes the orphaned wait, which has to end cancelled without running the
        // script.
        held.answer->set();
        ASSERT_TRUE(wait_until([&] { return !ended.isEmpty(); }));
        EXPECT_EQ(ended, QStringLiteral("cancelled"));
        EXPECT_EQ(view.calls, calls_before);
        EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("ran-after-close"))));
    }
    {
        SCOPED_TRACE("waiting for the project's lock");
        auto doomed = std::make_unique<FrontendToolRunner>(view, consent, projects, &engine);
        QString first_ended;
        QString second_ended;
        // The first batch holds p1 while it waits in read.
        auto first = run_and_note(*doomed, {entry(shell("printf 'Enter value: '; read v"))}, first_ended);
        ASSERT_TRUE(wait_until([&] { return doomed->has_foreground_session(QStringLiteral("p1")); }));
        // The second batch waits for p1's lock.
        auto second = run_and_note(*doomed, {entry(shell("touch second-ran"))}, second_ended);
        doomed.reset();
        const QStringList calls_before = view.calls;
        // Only the second batch's end is checked; the first may end either way once its runner has
        // gone.
        ASSERT_TRUE(wait_until([&] { return !first_ended.isEmpty() && !second_ended.isEmpty(); }));
        EXPECT_EQ(second_ended, QStringLiteral("cancelled"));
        EXPECT_EQ(view.calls, calls_before);
        EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("second-ran"))));
    }
}

// An asker whose question stays open until it is answered or closed.
class ClosableAsker : public ShellConsentAsker
{
public:
    // Waits on the event and replies with `accepted` as it is when the event fires.
    QCoro::Task<ShellConsentReply> ask(const ShellConsentQuestion&) override
    {
        ++asked;
        const std::shared_ptr<AsyncEvent> waiting = answer;
        co_await waiting->wait();
        co_return ShellConsentReply{accepted, false};
    }
    // Closing sets the refusal first, so every question still waiting resumes unanswered.
    void close_open_questions() override
    {
        accepted = false;
        answer->set();
    }
    int asked = 0;
    bool accepted = true;
    std::shared_ptr<AsyncEvent> answer = std::make_shared<AsyncEvent>();
};

// Ending every run (a sign-out, a restart) leaves no process of the chat
// behind and starts nothing more: the background run's process is gone, the
// foreground script is stopped, the call after it in its batch never runs,
// and a question still open closes unanswered. Until then each call is
// listed as open, so that whoever ends them can say what was cut short.
TEST_F(FrontendToolRunnerTest, StoppingAllRunsLeavesNoProcessAndStartsNothingMore)
{
    ClosableAsker closable;
    ShellConsentManager asking{closable, projects};
    FrontendToolRunner ending{view, asking, projects, &engine};
    ending.set_background_poll_interval(50);
    // The event set here answers the first two questions, the background run's and p2's first
    // script, at once.
    closable.answer->set();  // the first two questions are answered at once

    const QList<FrontendToolOutcome> started =
        QCoro::waitFor(ending.handle_tool_calls({entry(shell("sleep 30; touch bg-ran", true))}));
    const qint64 pid = background_pid(started);
    ASSERT_GT(pid, 0);
    const auto cleanup = end_group_on_exit(pid);

    QString foreground_ended;
    auto foreground = run_and_note(ending,
                                   {entry(shell("sleep 30; touch fg-ran"), QStringLiteral("p2")),
                                    entry(shell("touch never-ran"), QStringLiteral("p2"))},
                                   foreground_ended);
    // The p2 batch holds its script in sleep; its second call waits behind it.
    ASSERT_TRUE(wait_until([&] { return ending.has_foreground_session(QStringLiteral("p2")); }));
    // A fresh, unset event leaves p3's question open. The earlier asks kept their own copy of the
    // old event.
    closable.answer = std::make_shared<AsyncEvent>();
    QString asked_ended;
    auto asked = run_and_note(ending, {entry(shell("touch asked-ran"), QStringLiteral("p3"))}, asked_ended);
    // The third question is p3's; p2's second call has not yet been asked about.
    ASSERT_TRUE(wait_until([&] { return closable.asked == 3; }));

    QStringList open;
    for (const OpenToolCall& call : ending.open_tool_calls()) {
        open << call.project_id + (call.started ? QStringLiteral(" started") : QStringLiteral(" waiting"));
    }
    open.sort();
    // A call is started once it runs and waiting while it waits for consent or its turn: the p1
    // background run, p2's sleep, p2's queued call and p3's open question.
    EXPECT_EQ(open, (QStringList{"p1 started", "p2 started", "p2 waiting", "p3 waiting"}));

    const qsizetype rows_before = view.rows.size();
    // Killing the background run is done by the time stop_all_runs returns, so process_gone is
    // checked without a wait.
    QCoro::waitFor(ending.stop_all_runs());
    EXPECT_TRUE(process_gone(pid));
    EXPECT_FALSE(ending.has_foreground_session(QStringLiteral("p2")));
    // Both batches end normally, "done", not cancelled.
    ASSERT_TRUE(wait_until([&] { return foreground_ended == u"done" && asked_ended == u"done"; }));
    EXPECT_TRUE(ending.open_tool_calls().isEmpty());
    // Stopping adds no rows to the view.
    EXPECT_EQ(view.rows.size(), rows_before) << "the refusal line is left to whoever ended the runs";
    // None of the scripts reached the command after its sleep, and neither queued call ran.
    for (const char* file : {"bg-ran", "fg-ran", "never-ran", "asked-ran"}) {
        EXPECT_FALSE(QFile::exists(folder.filePath(QString::fromLatin1(file)))) << file;
    }
    // Every block opened in this test ends as Cancelled.
    for (const QString& id : std::as_const(view.terminal_order)) {
        EXPECT_EQ(view.terminals.value(id).status, QStringLiteral("Cancelled"));
    }
}
