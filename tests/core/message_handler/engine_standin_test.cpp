// The engine against the stand-in server: a scripted reply with a file write
// and a shell call goes through the whole chain, with the user's consent
// given through the consent manager's asker.
#include "engine_harness.h"

#include "api/api_test_support.h"
#include "api/mcp_endpoints.h"
#include "api/project_endpoints.h"
#include "core/message_handler/desktop_tool_runner.h"
#include "core/message_handler/shell_consent_manager.h"
#include "models/integration_records.h"
#include "standin/standin_server.h"
#include "standin/standin_state.h"
#include "core/integrations/mcp_standin.h"
#include "support/loopback_http_server.h"
#include "support/throwaway_database_server.h"
#include "support/unawaited_tasks.h"

#include <QFile>
#include <QScopeGuard>

#include <csignal>
#include <vector>
#include <sys/types.h>

namespace {

// Answers every consent question with the current value of allow and records each question's
// detail text, so tests can count the questions and check the script they showed. The second reply
// field is always false.
class AllowingAsker : public ShellConsentAsker {
public:
    QStringList asked;
    bool allow = true;
    QCoro::Task<ShellConsentReply> ask(const ShellConsentQuestion& question) override
    {
        asked << question.detail;
        co_return ShellConsentReply{allow, false};
    }
};

// Passes each question on to an asker it only refers to. The runner factories need an owned asker,
// and the fixture's asker_ stays the one that records and decides for every engine a test builds.
class ForwardingAsker : public ShellConsentAsker {
public:
    explicit ForwardingAsker(ShellConsentAsker& target) : target_(target) {}
    QCoro::Task<ShellConsentReply> ask(const ShellConsentQuestion& question) override
    {
        return target_.ask(question);
    }

private:
    // A reference, so the target must outlive this forwarder; here it is the fixture's asker_,
    // which lives as long as the test.
    ShellConsentAsker& target_;
};

// Shell scripts after consent, on a worker thread: the part of the desktop
// tool runner this chain needs.
class ConsentingShellRunner : public ToolRunnerInterface {
public:
    // projects_ is declared before consent_, so it is already constructed when the consent manager
    // is given it.
    explicit ConsentingShellRunner(ShellConsentAsker& asker) : consent_(asker, projects_) {}

    // Only run_shell_script is claimed; every other tool call stays with the engine's own
    // handling.
    bool is_frontend_tool(const QString& name) const override { return name == u"run_shell_script"; }
    QCoro::Task<QList<FrontendToolOutcome>> handle_tool_calls(QList<FrontendToolCall> batch) override
    {
        QList<FrontendToolOutcome> out;
        for (const FrontendToolCall& call : batch) {
            // Calls are asked about one at a time. A refused call is skipped and yields no
            // outcome, so the returned list can be shorter than the batch.
            const ShellConsentAnswer answer = co_await consent_.ensure_shell_consent(call.fn, call.project_id);
            if (!answer.allowed) {
                continue;
            }
            const Json fn = call.fn;
            // With no project directory, the script gets an empty directory string.
            const QString dir = call.project_dir.value_or(QString());
            // A local task: g++ 12 mishandles a capturing lambda temporary
            // inside a co_await expression.
            QCoro::Task<ReturnActions> run = runOnPool(nullptr, [fn, dir] { return ProjectRunner::run(fn, dir); });
            // The script runs on the thread pool, so the engine's thread stays free. fn and dir
            // are copies captured by value, so the pool thread never reads the loop's call
            // reference.
            const ReturnActions results = co_await std::move(run);
            out << FrontendToolOutcome{call.project_id, results, call.fn};
        }
        co_return out;
    }
    // Terminal input is never accepted and no run is ever open, so stopping has nothing to end.
    bool submit_terminal_input_for_terminal(const QString&, const QString&) override { return false; }
    QList<OpenToolCall> open_tool_calls() const override { return {}; }
    QCoro::Task<void> stop_all_runs() override { co_return; }

private:
    ProjectManagerShellConsentProjects projects_;
    ShellConsentManager consent_;
};

// One integration call of the assistant's, then a closing reply.
Json integration_call_script(const Json& call)
{
    // Two entries: the user message "go" is answered with one function call whose raw data is
    // call, and a send with tool results is answered with "Done". A whole turn therefore makes two
    // sends: the user's message and the results.
    return Json::array({
        {{"when", {{"message", "go"}}},
         {"reply", Json::array({{{"role", "assistant"}, {"message_type", "function_call"}, {"message", "Calling"},
                                 {"message_raw_data", call}}})}},
        {{"when", {{"tool_results", true}}}, {"reply", Json::array({{{"role", "assistant"}, {"message", "Done"}}})}},
    });
}

class EngineStandinTest : public EngineTest {
protected:
    // The server must listen and the project must exist before EngineTest::SetUp, which lists
    // projects from project_ids_ and selects the first. So the created project's id replaces the
    // default ids first.
    void SetUp() override
    {
        ASSERT_NE(server_side_.listen(), 0);
        // Points the API client at this server for the test's lifetime; it is reset only after
        // EngineTest::TearDown, so the engine ends while its API still answers.
        environment_ = std::make_unique<ScopedApiEnvironment>(server_side_.baseUrl().toString());
        // A fresh session on server_side_ for the client; tests that end the session open a new
        // one the same way.
        ApiClient::instance().set_session_id(server_side_.createSession(QStringLiteral("ada@example.com")));
        ProjectCreateRequest request;
        request.name = "Demo";
        // Extensions the project accepts; the script's write of hello.txt falls within them.
        request.valid_extensions = "txt,md";
        const Json created = QCoro::waitFor(project_create(request));
        project_ids_ = {QString::fromStdString(created.value("id", std::string()))};
        EngineTest::SetUp();
    }
    // Engine and fakes end first, while the environment they may still call is in place.
    void TearDown() override
    {
        EngineTest::TearDown();
        environment_.reset();
    }

    // Starts from the harness services and swaps in the real API calls for sending, history and
    // focus counts, so those go over HTTP to server_side_. Commands, catalog and integration list
    // stay faked, and shell calls go through ConsentingShellRunner, with asker_ deciding.
    EngineServices standin_services()
    {
        EngineServices s = services();
        const EngineServerCalls real = EngineServerCalls::api();
        s.server.send_message = real.send_message;
        s.server.get_messages = real.get_messages;
        s.server.focus_increment_file_changes = real.focus_increment_file_changes;
        s.make_tool_runner = [this](ToolRunnerEngine&, ChatViewInterface&) -> std::unique_ptr<ToolRunnerInterface> {
            return std::make_unique<ConsentingShellRunner>(asker_);
        };
        return s;
    }

    // Bodies of every request server_side_ recorded to message/send/, in order. Tests count them
    // to see how far a chain got; clearRequests starts the count again.
    QList<Json> sent_bodies() const
    {
        QList<Json> out;
        for (const auto& request : server_side_.requestsTo(QStringLiteral("message/send/"))) {
            out << request.body;
        }
        return out;
    }

    // Has the assistant make the one integration `call` for "go" on the
    // application's runner, the user declining every question (kept in
    // `questions`); the call's output. Empty when the turn did not end.
    std::string run_declining(const Json& call, QStringList& questions)
    {
        // Each call builds a new engine from these services, so every case starts with a fresh
        // runner and fresh consent state.
        EngineServices services = standin_services();
        // The second factory argument answers integration approval questions: it records each
        // question and always declines.
        services.make_tool_runner = DesktopToolRunner::factory(
            [this](ChatViewInterface&) { return std::make_unique<ForwardingAsker>(asker_); },
            [&questions](QString question, QString) -> QCoro::Task<bool> {
                questions << question;
                co_return false;
            });
        // Replaces any earlier engine.
        engine_ = std::make_unique<MessageHandler>(view_, composer_, std::move(services));
        // Cleared before the script loads, so index 1 of sent_bodies is this turn's tool results.
        server_side_.clearRequests();
        server_side_.loadScript(integration_call_script(call));
        type_and_send(QStringLiteral("go"));
        const bool ended =
            QTest::qWaitFor([&] { return engine().follow_up_tasks() == 0 && sent_bodies().size() == 2; }, 20000);
        if (!ended || !settle()) {
            ADD_FAILURE() << "the turn did not end";
            return {};
        }
        // Output of the single tool result: either the refusal text or what the service answered.
        return sent_bodies()[1]["tool_results"][0]["output"].get<std::string>();
    }

    // The application's desktop tool runner; its consent questions are
    // answered by `asker_`.
    EngineServices desktop_services()
    {
        // Like standin_services, but shell calls go through the application's DesktopToolRunner
        // with its terminal blocks, and asker_ answers its consent questions.
        EngineServices s = standin_services();
        s.make_tool_runner = DesktopToolRunner::factory([this](ChatViewInterface&) {
            return std::make_unique<ForwardingAsker>(asker_);
        });
        return s;
    }

    // Has the stand-in's assistant start a script that waits for a typed
    // line (its own, or the one quoted in `request`), and answers once its
    // terminal block asks for input. The send lasts as long as the script.
    QCoro::Task<void> start_interactive_script(const QString& request = QStringLiteral("run an interactive command"))
    {
        // The send is not awaited: it stays open while the script runs, so the task goes back to
        // the test to finish.
        engine_ = std::make_unique<MessageHandler>(view_, composer_, desktop_services());
        composer_.text = request;
        QCoro::Task<void> sending = engine().process_message();
        const bool waiting = QTest::qWaitFor(
            [&] {
                // The first terminal block turning to waiting shows the script printed its prompt
                // and now reads a line.
                return !view_.terminal_order.isEmpty() && view_.terminals.value(view_.terminal_order.first()).waiting;
            },
            20000);
        EXPECT_TRUE(waiting) << "the prompt puts the block into its input state; calls: "
                             << view_.calls.join(u',').toStdString();
        // Returned even when the wait failed, so the caller still owns the running send.
        return sending;
    }

    // Sends "go" through the desktop tool runner; its integration questions
    // are counted in `asked` and allowed once `answer` is set.
    QCoro::Task<void> send_with_integration_questions(std::shared_ptr<AsyncEvent> answer, std::shared_ptr<int> asked);

    // A saved HTTP connection to `address`, linked to the project so that
    // every call of it is asked about; its id.
    std::string link_asking_connection(const std::string& address)
    {
        // A custom_http connection with a bearer token, linked with always_confirm. The returned
        // id is read from the save's answer.
        const std::string connection = QCoro::waitFor(mcp_connection_save(
            {{"integration_key", "custom_http"},
             {"server_url", address},
             {"connection_config", {{"bearer_token", "saved-secret"}}}}))["id"];
        QCoro::waitFor(mcp_project_integration_save({{"project_id", project_ids_.first().toStdString()},
                                                     {"connection_id", connection},
                                                     {"approval_mode", "always_confirm"}}));
        return connection;
    }

    // The HTTP server the real API calls reach; it runs the scripts and records every request.
    StandinServer server_side_;
    std::unique_ptr<ScopedApiEnvironment> environment_;
    // Decides every shell consent question; tests set allow to false for a refusal and read asked
    // afterwards.
    AllowingAsker asker_;
};

} // namespace

TEST_F(EngineStandinTest, FileWriteAndShellCallRunAndTheChainEndsWithOneSound)
{
    // Three scripted replies. The first has an intro text and two calls. The second answers the
    // tool results with progress text. The third answers the [~continue~] that follows and adds a
    // quick reply.
    server_side_.loadScript(Json::parse(R"([
      {"when": {"message": "build it"},
       "reply": [
         {"role": "assistant", "message": "I'll write the file and run it"},
         {"message_type": "function_call", "message": "Writing hello.txt",
          "message_raw_data": {"name": "write_file", "arguments": {"path": "hello.txt", "body": "hello\n"}}},
         {"message_type": "function_call", "message": "Running cat",
          "message_raw_data": {"name": "run_shell_script",
                               "arguments": {"script": "cat hello.txt", "explanation": "Show the file"}}}]},
      {"when": {"tool_results": true},
       "reply": [{"role": "assistant", "message": "Let me check the output"}]},
      {"when": {"continue": true},
       "reply": {"messages": [{"role": "assistant", "message": "All done: the file says hello."}],
                 "user_quick_replies": ["Thanks"]}}
    ])"));
    // Built before the first use of engine(), so the standin services are the ones it gets.
    engine_ = std::make_unique<MessageHandler>(view_, composer_, standin_services());
    const QString project = project_ids_.first();

    type_and_send(QStringLiteral("build it"));
    // Three sends: the user's message, the tool results and the continue. Waiting also for no
    // follow-up tasks means the chain has finished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine().follow_up_tasks() == 0 && sent_bodies().size() == 3; }, 20000));
    ASSERT_TRUE(settle());

    // Only the shell script asks for consent; the file write goes through without a question.
    EXPECT_EQ(asker_.asked.size(), 1);
    QFile written(project_path(project) + QStringLiteral("/hello.txt"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "hello\n");

    const QList<Json> bodies = sent_bodies();
    ASSERT_EQ(bodies.size(), 3);
    // The second send carries both tool results together.
    const Json& results = bodies[1];
    EXPECT_EQ(results["message"], "") << "structured results go without text";
    // The results go as an internal bridge that does not end the active turn, so the server can go
    // on.
    EXPECT_EQ(results["is_internal_bridge"], true);
    EXPECT_EQ(results["end_active_turn"], false);
    ASSERT_EQ(results["tool_results"].size(), 2);
    EXPECT_EQ(results["tool_results"][0]["tool_call"]["name"], "write_file");
    EXPECT_EQ(results["tool_results"][1]["tool_call"]["name"], "run_shell_script");
    // The shell output holds the file's text, so the write ran before the script.
    EXPECT_NE(results["tool_results"][1]["output"].get<std::string>().find("hello"), std::string::npos);
    EXPECT_EQ(bodies[2]["message"], "[~continue~]");

    // The write shows in the chat as a file change that names hello.txt.
    ASSERT_FALSE(view_.file_changes.isEmpty());
    EXPECT_EQ(view_.file_changes.first()[0]["type"], "file_change");
    EXPECT_NE(view_.file_changes.first()[0]["path"].get<std::string>().find("hello.txt"), std::string::npos);
    EXPECT_TRUE(view_.texts(QStringLiteral("sys tool")).contains(QStringLiteral("Running cat")));
    // Every text of the chain shows, in its order: the words that introduce
    // the calls above their notices, the progress before the closing answer.
    const QStringList texts = view_.texts();
    const qsizetype intro = texts.indexOf(QStringLiteral("I'll write the file and run it"));
    ASSERT_GE(intro, 0);
    EXPECT_LT(intro, texts.indexOf(QStringLiteral("Running cat")));
    EXPECT_LT(texts.indexOf(QStringLiteral("Running cat")), texts.indexOf(QStringLiteral("Let me check the output")));
    EXPECT_LT(texts.indexOf(QStringLiteral("Let me check the output")),
              texts.indexOf(QStringLiteral("All done: the file says hello.")));
    // The last row is the quick-reply list from the third reply.
    EXPECT_EQ(view_.rows.last().role, u"sys tmp quick_replies");
    // One completion sound for the whole chain, not one per reply.
    EXPECT_EQ(sounds_, 1);
    // The project is free again once the chain ends.
    EXPECT_FALSE(projects()->is_project_busy(project));
}

TEST_F(EngineStandinTest, ShellCallRunsInTheDesktopRunnerWithALiveTerminalAndTheChainCloses)
{
    // The stand-in's own assistant, as a person meets it: a shell call, then
    // a summary of the results.
    engine_ = std::make_unique<MessageHandler>(view_, composer_, desktop_services());
    const QString project = project_ids_.first();

    // The backtick-quoted command becomes a run_shell_script call; the consent check below finds
    // it in the question's detail.
    type_and_send(QStringLiteral("run `echo one; echo two >&2; echo three`"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine().follow_up_tasks() == 0 && sent_bodies().size() == 2; }, 20000));
    ASSERT_TRUE(settle());

    ASSERT_EQ(asker_.asked.size(), 1);
    EXPECT_TRUE(asker_.asked.first().contains(QStringLiteral("echo one; echo two >&2; echo three")));

    // Exactly one terminal block for the one script, closed once the script ended.
    ASSERT_EQ(view_.terminal_order.size(), 1);
    const RecordedTerminal& block = view_.terminals.value(view_.terminal_order.first());
    EXPECT_TRUE(block.finalized);
    // Lines written to stdout and stderr both reach the block.
    for (const char* line : {"one", "two", "three"}) {
        EXPECT_TRUE(block.output.contains(QLatin1String(line))) << line << " in " << block.output.toStdString();
    }
    // Output keeps its order: the first echo comes before the last.
    EXPECT_LT(block.output.indexOf(QStringLiteral("one")), block.output.indexOf(QStringLiteral("three")));

    const Json results = sent_bodies()[1];
    ASSERT_EQ(results["tool_results"].size(), 1);
    EXPECT_EQ(results["tool_results"][0]["tool_call"]["name"], "run_shell_script");
    const std::string output = results["tool_results"][0]["output"].get<std::string>();
    EXPECT_NE(output.find("three"), std::string::npos) << output;

    // The closing reply must start with "Done." and quote the last output line, so it was built
    // from the results.
    bool closed = false;
    for (const QString& text : view_.texts()) {
        closed = closed || (text.startsWith(QStringLiteral("Done.")) && text.contains(QStringLiteral("three")));
    }
    EXPECT_TRUE(closed) << "the closing reply quotes the results";
    // The chain closed with a single sound and left the project free.
    EXPECT_EQ(sounds_, 1);
    EXPECT_FALSE(projects()->is_project_busy(project));
}

TEST_F(EngineStandinTest, TypedInputReachesAScriptWaitingForALine)
{
    QCoro::Task<void> sending = start_interactive_script();
    ASSERT_FALSE(view_.terminal_order.isEmpty());
    const QString terminal = view_.terminal_order.first();
    // The terminal_input action takes a JSON payload naming the block and the text to type.
    const Json payload = {{"terminal_id", terminal.toStdString()}, {"text", "Ada"}};
    // process_action returns true when the typed line was taken.
    EXPECT_TRUE(engine().process_action(QStringLiteral("terminal_input"), QString::fromStdString(payload.dump())));

    // The send lasts as long as the script, so it can end only after the typed line lets read
    // return.
    QCoro::waitFor(std::move(sending));
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine().follow_up_tasks() == 0 && sent_bodies().size() == 2; }, 20000));
    // The script's greeting with the typed name shows in the block and in the result sent back.
    EXPECT_TRUE(view_.terminals.value(terminal).output.contains(QStringLiteral("Hello, Ada")));
    const std::string output = sent_bodies()[1]["tool_results"][0]["output"].get<std::string>();
    EXPECT_NE(output.find("Hello, Ada"), std::string::npos) << output;
}

TEST_F(EngineStandinTest, ClosingTheChatStopsAScriptThatWaitsForInput)
{
    // The script notes its own process and a child's, then waits for a line.
    const QString folder = project_path(project_ids_.first());
    // The script writes its shell's pid and a background child's pid to files in the project
    // folder, then blocks on read. The test can then check that both processes end when the chat
    // closes.
    QCoro::Task<void> sending = start_interactive_script(QStringLiteral(
        "run `sleep 300 & echo $! > child.pid; echo $$ > script.pid; printf 'Enter your name: '; read name`"));
    ASSERT_FALSE(view_.terminal_order.isEmpty());
    // A process that was killed but not yet reaped (a zombie, which an
    // init that never reaps may keep) counts as gone.
    const auto alive = [](pid_t pid) {
        // In /proc stat the state letter follows the last ")" and a space. For "123 (sh) Z ...",
        // end points at ")" and end + 2 reads "Z". Using the last ")" copes with command names
        // that contain one.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray line = stat.readAll();
            const qsizetype end = line.lastIndexOf(')');
            if (end >= 0 && line.mid(end + 2, 1) == "Z") {
                return false;
            }
        }
        // Signal 0 delivers nothing; the call only checks that the pid exists and can be
        // signalled.
        return ::kill(pid, 0) == 0;
    };
    QList<pid_t> pids;
    // Whatever this test leaves running is ended with it.
    const auto cleanup = qScopeGuard([&] {
        for (const pid_t pid : std::as_const(pids)) {
            if (alive(pid)) {
                ::kill(pid, SIGKILL);
            }
        }
    });
    const auto read_pids = [&] {
        pids.clear();
        for (const char* name : {"/script.pid", "/child.pid"}) {
            QFile file(folder + QLatin1String(name));
            // A file that is not written yet, or is empty, reads as 0 and is skipped, so the wait
            // repeats until both pids are there.
            const pid_t pid = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
            if (pid > 0) {
                pids << pid;
            }
        }
        return pids.size() == 2;
    };
    ASSERT_TRUE(QTest::qWaitFor(read_pids, 20000)) << "the script wrote its process ids";
    // Both processes run before the chat closes, so the checks below mean something.
    ASSERT_TRUE(alive(pids[0]) && alive(pids[1])) << "the script waits for its line";

    QElapsedTimer closing;
    closing.start();
    // Destroying the engine closes the chat. It must stop the waiting script, not wait for it to
    // end by itself.
    engine_.reset();
    EXPECT_LT(closing.elapsed(), 60000) << "the script is stopped, not waited out to its time limit";
    // Shell and child are checked on their own: stopping the shell alone would leave the
    // backgrounded sleep running.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !alive(pids[0]); }, 10000)) << "the script's shell still runs";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !alive(pids[1]); }, 10000)) << "the script's child still runs";
    // Whatever the stopped run still delivers must find nothing gone.
    QTest::qWait(200);
}

TEST_F(EngineStandinTest, CreateProjectCommandSendsEveryFieldInItsPlace)
{
    EngineServices s = standin_services();
    // The real API commands replace the harness's faked ones, so !pc reaches server_side_ as
    // project/create/.
    s.server.commands = EngineServerCalls::api().commands;
    engine_ = std::make_unique<MessageHandler>(view_, composer_, s);
    // Thirteen fields separated by "|", mapped in order to the body keys checked below. The empty
    // twelfth field becomes the SSH passphrase, and the last is the code execution flag.
    composer_.text = QStringLiteral(
        "!pc Tools|CLI helpers|.py,.sh|venv|*.lock|Be brief|https://git.example/tools.git|main|token|"
        "bot|s3cret||true");
    QCoro::waitFor(engine().process_message());

    const QList<StandinServer::RecordedRequest> creates = server_side_.requestsTo(QStringLiteral("project/create/"));
    ASSERT_EQ(creates.size(), 2); // the fixture's own project, then the command's
    const Json& body = creates.last().body;
    EXPECT_EQ(body["name"], "Tools");
    EXPECT_EQ(body["description"], "CLI helpers");
    EXPECT_EQ(body["valid_extensions"], ".py,.sh");
    EXPECT_EQ(body["ignore_dirs"], "venv");
    EXPECT_EQ(body["description_ignore_patterns"], "*.lock");
    EXPECT_EQ(body["rules"], "Be brief");
    EXPECT_EQ(body["repository_url"], "https://git.example/tools.git");
    EXPECT_EQ(body["repository_branch"], "main");
    EXPECT_EQ(body["repository_auth_type"], "token");
    EXPECT_EQ(body["repository_auth_username"], "bot");
    EXPECT_EQ(body["repository_auth_secret"], "s3cret");
    // An empty field is sent as an empty string, not left out.
    EXPECT_EQ(body["repository_auth_ssh_passphrase"], "");
    // The text "true" arrives as a JSON boolean.
    EXPECT_EQ(body["code_execution_enabled"], true);
}

TEST_F(EngineStandinTest, ARefusedScriptNeverRunsAndTheChainWaitsForTheUser)
{
    // asker_ now declines, so the one consent question is answered no.
    asker_.allow = false;
    engine_ = std::make_unique<MessageHandler>(view_, composer_, desktop_services());
    const QString project = project_ids_.first();
    const QString marker = project_path(project) + QStringLiteral("/made-by-script");

    type_and_send(QStringLiteral("run `touch made-by-script`"));
    // Waits for the project to be free, not for a send count, since a refused run sends nothing
    // more.
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine().follow_up_tasks() == 0 && !projects()->is_project_busy(project); },
                                20000));
    ASSERT_TRUE(settle());

    EXPECT_EQ(asker_.asked.size(), 1);
    EXPECT_FALSE(QFile::exists(marker)) << "the refused script ran";
    // The refusal shows as a system row naming the tool.
    EXPECT_TRUE(view_.texts(QStringLiteral("sys")).contains(QStringLiteral("Execution cancelled for run_shell_script.")));
    // Nothing of the refused run goes back: the chain ends with the user's
    // own message and waits for the next one.
    EXPECT_FALSE(QTest::qWaitFor([&] { return sent_bodies().size() > 1; }, 300)) << "something went back";
    // Only the user's own message reached message/send/.
    EXPECT_EQ(sent_bodies().size(), 1);
    // The engine records for this project that it waits for the user after the cancel.
    EXPECT_TRUE(engine()._is_waiting_for_user_after_cancel(project));
    EXPECT_EQ(sounds_, 0) << "a chain ended by a refusal plays no completion sound";
    // A refused script never opened a terminal block.
    EXPECT_TRUE(view_.terminal_order.isEmpty());
}

TEST_F(EngineStandinTest, ServerFaultOnTheSendInFlightLosesNoMessage)
{
    // Two messages are typed while the first send is on its way; the server
    // then fails that send. The queued ones still go out, in order. The
    // failed one comes back to the composer, its bubble gone, only when the
    // server refused it; a failure the server may have stored the message
    // before (a 5xx, an answer that does not read, a connection cut after
    // the request) keeps its bubble and says that the outcome is not known.
    using Fault = StandinServer::Fault;
    // error is text the one error row must contain; empty means the row's text is not checked.
    // taken_back says whether the first message goes back to the composer with its bubble removed.
    struct Case {
        const char* name;
        Fault fault;
        QString error;
        bool taken_back;
    };
    // Each fault applies once (times 1), so only the first send fails and the two queued ones go
    // through.
    const Case cases[] = {
        {"refused", {.kind = Fault::Kind::Status, .status = 400, .body = R"({"detail":"Bad request"})", .times = 1},
         QStringLiteral("Bad request"), true},
        {"503", {.kind = Fault::Kind::Status, .status = 503, .body = R"({"detail":"Service unavailable"})", .times = 1},
         QStringLiteral("Service unavailable"), false},
        {"malformed answer", {.kind = Fault::Kind::Malformed, .body = {}, .times = 1}, {}, false},
        {"dropped connection", {.kind = Fault::Kind::Drop, .body = {}, .times = 1}, {}, false},
    };
    const QString project = project_ids_.first();
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // A new engine per case; view rows, composer and recorded requests are cleared so each
        // case counts only its own.
        engine_ = std::make_unique<MessageHandler>(view_, composer_, standin_services());
        view_.rows.clear();
        composer_.text.clear();
        server_side_.clearRequests();
        server_side_.setFault(QStringLiteral("message/send/"), item.fault);
        const QString first = QStringLiteral("first note (%1)").arg(QLatin1String(item.name));
        const QStringList queued{QStringLiteral("second note (%1)").arg(QLatin1String(item.name)),
                                 QStringLiteral("third note (%1)").arg(QLatin1String(item.name))};

        composer_.text = first;
        // Not awaited: the first send stays in flight while the next two are typed.
        QCoro::Task<void> sending = engine().process_message();
        ASSERT_TRUE(engine().is_send_in_flight(project));
        for (const QString& text : queued) {
            // type_and_send waits for process_message, which returns with the message queued, as
            // the queue size checked next shows.
            type_and_send(text);
        }
        ASSERT_EQ(engine().get_queued_user_messages(project).size(), 2) << "typed during the send: queued";

        // The two queued messages go out after the failed send ends, and the project frees.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return sent_bodies().size() == 3 && !engine().is_send_in_flight(project)
                       && engine().get_queued_user_messages(project).isEmpty() && !projects()->is_project_busy(project);
            },
            20000))
            << sent_bodies().size() << " sends";
        // The first send's task has ended by the time the queue is empty.
        EXPECT_TRUE(sending.isReady());
        ASSERT_TRUE(settle());

        const QList<Json> bodies = sent_bodies();
        ASSERT_EQ(bodies.size(), 3);
        // All three sends reached the server in the order typed, the failed one first.
        EXPECT_EQ(bodies[0]["message"], first.toStdString());
        EXPECT_EQ(bodies[1]["message"], queued[0].toStdString());
        EXPECT_EQ(bodies[2]["message"], queued[1].toStdString());

        // The failure is told once.
        const QStringList errors = view_.texts(QStringLiteral("Error"));
        // Exactly one error row, whatever the fault; on failure the whole chat is printed.
        ASSERT_EQ(errors.size(), 1) << view_.texts().join(u'|').toStdString();
        if (!item.error.isEmpty()) {
            EXPECT_TRUE(errors.first().contains(item.error)) << errors.first().toStdString();
        }
        const QStringList notes = view_.texts(QStringLiteral("info"));
        // A refused message leaves only the two queued user rows and its text back in the
        // composer. An unknown outcome keeps all three rows, leaves the composer empty and adds
        // one info note.
        if (item.taken_back) {
            EXPECT_EQ(view_.texts(QStringLiteral("user")), queued);
            EXPECT_EQ(composer_.text.toStdString(), first.toStdString());
            EXPECT_TRUE(notes.isEmpty());
        } else {
            EXPECT_EQ(view_.texts(QStringLiteral("user")), QStringList{first} + queued);
            EXPECT_TRUE(composer_.text.isEmpty()) << "handed back, it would be sent a second time";
            ASSERT_EQ(notes.size(), 1);
            EXPECT_TRUE(notes.first().startsWith(QStringLiteral("The message may have reached the server")));
        }
    }
}

TEST_F(EngineStandinTest, AFailedSendLeavesNoRowAndItsRetryShowsOnce)
{
    // A message the server refused goes back to the composer whole, and its
    // row leaves the chat; sent again at once (a retry, not a double press)
    // it shows once, as the server keeps it once. A message whose fate is
    // not known is not handed back for a second send at all: its row stays.
    using Fault = StandinServer::Fault;
    struct Case {
        const char* name;
        Fault fault;
        bool taken_back;
    };
    const Case cases[] = {
        {"refused", {.kind = Fault::Kind::Status, .status = 400, .body = R"({"detail":"Bad request"})", .times = 1},
         true},
        {"503", {.kind = Fault::Kind::Status, .status = 503, .body = R"({"detail":"Service unavailable"})", .times = 1},
         false},
        {"malformed answer", {.kind = Fault::Kind::Malformed, .body = {}, .times = 1}, false},
        {"dropped connection", {.kind = Fault::Kind::Drop, .body = {}, .times = 1}, false},
    };
    const QString project = project_ids_.first();
    // A base64 image attached with the text, so the test also checks that attachments go back to
    // the composer with it.
    const QString image = QStringLiteral(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");
    // Reads up to 50 stored messages of the project through the real API and keeps the user ones,
    // to count how often the server stored the text.
    const auto stored_user_texts = [&] {
        QStringList texts;
        for (const Json& message : QCoro::waitFor(EngineServerCalls::api().get_messages(project, 50, 0, Json()))) {
            if (message.value("role", std::string()) == "user") {
                texts << QString::fromStdString(message.value("message", std::string()));
            }
        }
        return texts;
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        engine_ = std::make_unique<MessageHandler>(view_, composer_, standin_services());
        view_.rows.clear();
        // The fault applies to the next send only.
        server_side_.setFault(QStringLiteral("message/send/"), item.fault);
        const QString text = QStringLiteral("once, after a failure (%1)").arg(QLatin1String(item.name));

        composer_.text = text;
        composer_.images = {image};
        QCoro::waitFor(engine().process_message());
        EXPECT_EQ(view_.texts(QStringLiteral("Error")).size(), 1);
        // An unknown outcome keeps the row and empties the composer, text and images, so nothing
        // is sent twice; such a case ends here.
        if (!item.taken_back) {
            EXPECT_EQ(view_.texts(QStringLiteral("user")), QStringList{text});
            EXPECT_TRUE(composer_.text.isEmpty());
            EXPECT_TRUE(composer_.images.isEmpty());
            continue;
        }
        // A send the server refused leaves no user row.
        EXPECT_TRUE(view_.texts(QStringLiteral("user")).isEmpty()) << "the row of a send the server never took";
        EXPECT_EQ(composer_.text, text);
        EXPECT_EQ(composer_.images, QStringList{image});

        // The retry sends the text and image left in the composer. The fault was used up by the
        // first send, so this one goes through.
        QCoro::waitFor(engine().process_message());
        ASSERT_TRUE(settle());
        EXPECT_EQ(view_.texts(QStringLiteral("user")), QStringList{text});
        EXPECT_TRUE(composer_.text.isEmpty());
        EXPECT_TRUE(composer_.images.isEmpty());
        // The server stored the text once: the refused send was not stored.
        EXPECT_EQ(stored_user_texts().count(text), 1);
    }
}

TEST_F(EngineStandinTest, IntegrationCallsThatNameNoSavedConnectionAreRefusedInEveryApprovalMode)
{
    // The assistant's calls reach a service on this machine: three that carry
    // their own address and credentials, and a write through the project's
    // saved connection, which the approval mode governs.
    LoopbackHttpServer service([](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response{}; });
    // A loopback service that logs every request; the tests count what reaches it.
    const std::string address = service.baseUrl().toStdString();
    // A database setting that points at the loopback service's port.
    const Json database = {{"host", "127.0.0.1"}, {"port", service.port()}, {"database", "app"}};
    const QString project = project_ids_.first();
    QList<Json> links;
    std::string http_connection;
    // Three connections to the same address, one per integration key, each linked and enabled.
    // Only the first, custom_http, is named by a call below.
    for (const char* key : {"custom_http", "custom_mcp", "postgresql"}) {
        const Json saved = QCoro::waitFor(mcp_connection_save(
            {{"integration_key", key},
             {"display_name", key},
             {"server_url", address},
             {"connection_config", {{"bearer_token", "saved-secret"}, {"database", database}}}}));
        // The first save, custom_http, is the connection the fourth call names by id.
        if (http_connection.empty()) {
            http_connection = saved["id"].get<std::string>();
        }
        links << QCoro::waitFor(mcp_project_integration_save(
            {{"project_id", project.toStdString()}, {"connection_id", saved["id"]}, {"enabled", true}}));
    }
    // Four calls. The first three carry their own address or database and inline credentials but
    // no connection_id. The fourth names the saved custom_http connection and POSTs to issues as
    // create_issue.
    const Json calls = Json::array({
        {{"role", "assistant"}, {"message_type", "function_call"}, {"message", "HTTP"},
         {"message_raw_data",
          {{"name", "run_desktop_http_action"},
           {"arguments",
            {{"base_url", address},
             {"connection_config",
              {{"http_method", "POST"}, {"path_template", "hook"}, {"bearer_token", "inline"}}}}}}}},
        {{"role", "assistant"}, {"message_type", "function_call"}, {"message", "MCP"},
         {"message_raw_data",
          {{"name", "run_desktop_mcp_action"},
           {"arguments",
            {{"server_url", address + "/mcp"},
             {"tool_name", "echo"},
             {"connection_config", {{"bearer_token", "inline"}}}}}}}},
        {{"role", "assistant"}, {"message_type", "function_call"}, {"message", "SQL"},
         {"message_raw_data",
          {{"name", "run_desktop_db_action"},
           {"arguments",
            {{"integration_key", "postgresql"},
             {"connection_config", {{"database", database}, {"username", "u"}, {"password", "p"}}},
             {"parameters", {{"sql", "SELECT 1"}}}}}}}},
        {{"role", "assistant"}, {"message_type", "function_call"}, {"message", "Named"},
         {"message_raw_data",
          {{"name", "run_desktop_http_action"},
           {"arguments",
            {{"connection_id", http_connection},
             {"integration_key", "custom_http"},
             {"base_url", address},
             {"action_name", "create_issue"},
             {"connection_config", {{"http_method", "POST"}, {"path_template", "issues"}}}}}}}},
    });

    struct Case {
        const char* mode;
        bool asked;
    };
    // auto runs the named write unasked. confirm_writes and always_confirm ask, and the approver
    // here always declines.
    const Case cases[] = {{"auto", false}, {"confirm_writes", true}, {"always_confirm", true}};
    for (const Case& item : cases) {
        SCOPED_TRACE(item.mode);
        // Each saved link is saved back with the new mode and without its embedded connection
        // object.
        for (Json link : links) {
            link["approval_mode"] = item.mode;
            link.erase("connection");
            QCoro::waitFor(mcp_project_integration_save(link));
        }
        QStringList questions;
        EngineServices services = standin_services();
        services.make_tool_runner = DesktopToolRunner::factory(
            [this](ChatViewInterface&) { return std::make_unique<ForwardingAsker>(asker_); },
            [&questions](QString question, QString) -> QCoro::Task<bool> {
                questions << question;
                co_return false;
            });
        engine_ = std::make_unique<MessageHandler>(view_, composer_, std::move(services));
        server_side_.clearRequests();
        server_side_.loadScript(Json::array({
            {{"when", {{"message", "go"}}}, {"reply", calls}},
            {{"when", {{"tool_results", true}}},
             {"reply", Json::array({{{"role", "assistant"}, {"message", "Done"}}})}},
        }));
        // Requests before the turn are counted, so only this case's are checked.
        const int requests_before = service.requests().size();

        type_and_send(QStringLiteral("go"));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return engine().follow_up_tasks() == 0 && sent_bodies().size() == 2; }, 20000));
        ASSERT_TRUE(settle());

        const Json results = sent_bodies()[1]["tool_results"];
        ASSERT_EQ(results.size(), 4);
        // Every call without a saved connection is refused with the same text, whatever the mode.
        for (int i = 0; i < 3; ++i) {
            EXPECT_NE(results[i]["output"].get<std::string>().find("names no saved connection"), std::string::npos)
                << results[i]["output"];
        }
        EXPECT_EQ(questions.size(), item.asked ? 1 : 0) << "asked only for the named connection's write";
        const QList<LoopbackHttpServer::Request> reached = service.requests().mid(requests_before);
        // Under auto, the named write reaches /issues with the saved token. Asked and declined, it
        // sends nothing.
        ASSERT_EQ(reached.size(), item.asked ? 0 : 1) << results[3]["output"];
        if (!item.asked) {
            EXPECT_EQ(reached[0].target, "/issues");
            EXPECT_EQ(reached[0].header("Authorization"), "Bearer saved-secret");
        } else {
            // The declined call's output says the user did not allow it.
            EXPECT_NE(results[3]["output"].get<std::string>().find("did not allow"), std::string::npos);
        }
    }
}

namespace {

// The user's yes, once `answer` is set.
QCoro::Task<bool> allow_when_set(std::shared_ptr<AsyncEvent> answer, std::shared_ptr<int> asked)
{
    // The question is counted before the wait, so a test can see it was asked while the answer is
    // still held back.
    ++*asked;
    // Stays suspended until the test sets the event, like a dialog left open.
    co_await answer->wait();
    co_return true;
}

} // namespace

TEST_F(EngineStandinTest, IntegrationApprovalGoesByWhatTheCallSendsAndWhereItGoes)
{
    LoopbackHttpServer service([](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response{}; });
    const std::string address = service.baseUrl().toStdString();
    const std::string project = project_ids_.first().toStdString();
    // The user's own connection, saved and linked through the API.
    const std::string mine = QCoro::waitFor(mcp_connection_save(
        {{"integration_key", "custom_http"},
         {"display_name", "Tracker"},
         {"server_url", address},
         {"connection_config", {{"bearer_token", "saved-secret"}}}}))["id"];
    QCoro::waitFor(mcp_project_integration_save({{"project_id", project}, {"connection_id", mine}, {"enabled", true}}));
    // Another member's connection, added to the project by its owner: the
    // link is listed, the credentials stay with their owner.
    Json& doc = server_side_.state().doc();
    // Written straight into server_side_'s state with another owner, so the project lists the link
    // but the saved connection cannot be loaded for this user.
    doc["connections"].push_back({{"id", "conn-bob"},
                                  {"owner", "bob@example.com"},
                                  {"integration_key", "custom_http"},
                                  {"server_url", address},
                                  {"connection_config", {{"bearer_token", "bob-secret"}}}});
    doc["project_integrations"].push_back({{"id", "link-bob"},
                                           {"project_id", project},
                                           {"connection_id", "conn-bob"},
                                           {"owner", "bob@example.com"},
                                           {"enabled", true}});

    struct Case {
        const char* name;
        const char* mode;
        std::string connection;
        const char* action;
        const char* method;
        bool list_fails;
        bool asked;
    };
    // The first case asks because the read named by the action sends DELETE, and the second runs
    // unasked. The third asks even under auto because the connection is another member's, and the
    // fourth because the connection list fails.
    const Case cases[] = {
        {"a read by name that deletes", "confirm_writes", mine, "get_items", "DELETE", false, true},
        {"a read that reads", "confirm_writes", mine, "get_items", "GET", false, false},
        {"another member's connection", "auto", "conn-bob", "get_items", "GET", false, true},
        {"a connection list that fails", "auto", mine, "get_items", "GET", true, true},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        for (Json& link : doc["project_integrations"]) {
            link["approval_mode"] = item.mode;
        }
        if (item.list_fails) {
            // A 500 from the connection list, so the saved connections cannot be loaded in this
            // case.
            server_side_.setFault(QStringLiteral("mcp/connection/list/"),
                                  {StandinServer::Fault::Kind::Status, 0, 500, "{}"});
        } else {
            // Other cases run with no fault on the list.
            server_side_.clearFaults();
        }
        Json connection_config = {{"http_method", item.method}, {"path_template", "items/1"}};
        if (item.connection == "conn-bob") {
            // The other member's call carries its own token; every such call is asked about and
            // declined, so it never reaches the service.
            connection_config["bearer_token"] = "carried-secret";
        }
        const int requests_before = service.requests().size();
        QStringList questions;
        const std::string output = run_declining({{"name", "run_desktop_http_action"},
                                                  {"arguments",
                                                   {{"connection_id", item.connection},
                                                    {"integration_key", "custom_http"},
                                                    {"display_name", "Tracker"},
                                                    {"base_url", address},
                                                    {"action_name", item.action},
                                                    {"connection_config", connection_config}}}},
                                                 questions);
        const QList<LoopbackHttpServer::Request> reached = service.requests().mid(requests_before);
        const auto activity = server_side_.requestsTo(QStringLiteral("mcp/connection/activity/"));
        if (item.asked) {
            ASSERT_EQ(questions.size(), 1) << output;
            // The question states the method and the full address the request would go to.
            EXPECT_TRUE(questions[0].contains(QStringLiteral("It will send %1 to %2/items/1.")
                                                  .arg(QLatin1String(item.method), QString::fromStdString(address))))
                << questions[0].toStdString();
            // The question says the saved connection could not be loaded exactly when it is
            // another member's or the list failed.
            EXPECT_EQ(questions[0].contains(QStringLiteral("could not load the saved connection")),
                      item.connection == "conn-bob" || item.list_fails)
                << questions[0].toStdString();
            EXPECT_TRUE(reached.isEmpty()) << "declined, nothing is sent";
            EXPECT_NE(output.find("did not allow"), std::string::npos) << output;
            // A declined call posts no activity for the connection.
            EXPECT_TRUE(activity.isEmpty()) << "a declined call says nothing of the connection";
        } else {
            EXPECT_TRUE(questions.isEmpty());
            ASSERT_EQ(reached.size(), 1) << output;
            EXPECT_EQ(reached[0].method, item.method);
            // An unasked call uses the saved token, not one from the call, and one activity record
            // is posted.
            EXPECT_EQ(reached[0].header("Authorization"), "Bearer saved-secret");
            EXPECT_EQ(activity.size(), 1);
        }
    }
    // The last case's fault does not outlive the test on server_side_.
    server_side_.clearFaults();
}

TEST_F(EngineStandinTest, WhatRunsUnaskedFollowsTheModeTheMethodItNamesAndTheScenario)
{
    // The link's approval mode, the actions it selected, the method the
    // request names (on the wire or through an override) and the scenario's
    // own confirmation, against a service that logs every request: a call
    // the settings ask about never reaches it when the user declines.
    LoopbackHttpServer service([](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response{}; });
    const std::string address = service.baseUrl().toStdString();
    const std::string project = project_ids_.first().toStdString();
    const std::string connection = QCoro::waitFor(mcp_connection_save(
        {{"integration_key", "custom_http"},
         {"display_name", "Tracker"},
         {"server_url", address},
         {"connection_config", {{"bearer_token", "saved-secret"}}}}))["id"];
    QCoro::waitFor(
        mcp_project_integration_save({{"project_id", project}, {"connection_id", connection}, {"enabled", true}}));
    Json& doc = server_side_.state().doc();

    struct Case {
        const char* name;
        const char* mode;
        std::vector<std::string> allowed;  // the link's selected actions
        const char* scenario;              // the action's scenario confirmation; null: no scenario
        const char* action;
        Json request;  // the call's own request settings
        bool asked;
        const char* shown;  // what the question says the request is
    };
    // A read whose method is DELETE, an unselected delete and a read a scenario marks
    // always_confirm all ask. So do a method override in a header, a lower-case header or the
    // query, and a change under confirm_writes that its scenario would run unasked. A selected
    // delete, a plain allowed read and a change under a trusting auto link run unasked.
    const Case cases[] = {
        {"an allowed read that sends DELETE", "auto", {"get_items"}, "inherit", "get_items",
         {{"http_method", "DELETE"}, {"path_template", "items/1"}}, true, "It will send DELETE to "},
        {"a delete nobody selected", "auto", {}, nullptr, "delete_items",
         {{"http_method", "DELETE"}, {"path_template", "items"}}, true, "It will send DELETE to "},
        {"a selected delete", "auto", {"delete_items"}, nullptr, "delete_items",
         {{"http_method", "DELETE"}, {"path_template", "items"}}, false, ""},
        {"an allowed read", "auto", {"get_items"}, "auto", "get_items", {{"path_template", "items/1"}}, false, ""},
        {"a read that overrides to DELETE", "confirm_writes", {}, nullptr, "get_items",
         {{"path_template", "items/1"}, {"headers", {{"X-HTTP-Method-Override", "DELETE"}}}}, true,
         "The request goes out as GET and asks the service to treat it as DELETE."},
        {"a read that overrides in lower case", "confirm_writes", {}, nullptr, "get_items",
         {{"path_template", "items/1"}, {"headers", {{"x-method-override", "delete"}}}}, true,
         "It will send DELETE to "},
        {"a read whose query overrides", "confirm_writes", {}, nullptr, "get_items",
         {{"path_template", "items/1"}, {"query_template", {{"_method", "DELETE"}}}}, true,
         "/items/1?_method=DELETE."},
        {"a read a scenario always asks for", "auto", {"get_items"}, "always_confirm", "get_items",
         {{"path_template", "items/1"}}, true, "It will send GET to "},
        {"a scenario that would run a change unasked", "confirm_writes", {}, "auto", "create_issue",
         {{"http_method", "POST"}, {"path_template", "issues"}}, true, "It will send POST to "},
        {"a change a trusting link runs", "auto", {}, "auto", "create_issue",
         {{"http_method", "POST"}, {"path_template", "issues"}}, false, ""},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        for (Json& link : doc["project_integrations"]) {
            link["approval_mode"] = item.mode;
            // The selected actions become a JSON array; an empty list selects none.
            link["allowed_actions"] = Json(item.allowed);
        }
        // Scenarios are cleared in the state before each case, so only this case's scenario, if
        // any, applies.
        doc["scenarios"] = Json::array();
        if (item.scenario) {
            // Saves a scenario for the call's action with the case's confirmation mode.
            QCoro::waitFor(mcp_scenario_save({{"connection_id", connection},
                                              {"scenario_key", "items"},
                                              {"name", "Items"},
                                              {"action_name", item.action},
                                              {"confirmation_mode", item.scenario}}));
        }
        const int requests_before = service.requests().size();
        QStringList questions;
        const std::string output = run_declining({{"name", "run_desktop_http_action"},
                                                  {"arguments",
                                                   {{"connection_id", connection},
                                                    {"integration_key", "custom_http"},
                                                    {"display_name", "Tracker"},
                                                    {"base_url", address},
                                                    {"action_name", item.action},
                                                    {"connection_config", item.request}}}},
                                                 questions);
        const QList<LoopbackHttpServer::Request> reached = service.requests().mid(requests_before);
        if (item.asked) {
            ASSERT_EQ(questions.size(), 1) << output;
            // The question must show the request as the case describes it, for example the
            // override or the query with the method in it.
            EXPECT_TRUE(questions[0].contains(QString::fromLatin1(item.shown))) << questions[0].toStdString();
            EXPECT_TRUE(reached.isEmpty()) << "declined, nothing is sent";
            EXPECT_NE(output.find("did not allow"), std::string::npos) << output;
        } else {
            EXPECT_TRUE(questions.isEmpty()) << questions.join(u'|').toStdString();
            ASSERT_EQ(reached.size(), 1) << output;
            EXPECT_EQ(reached[0].header("Authorization"), "Bearer saved-secret");
        }
    }
}

TEST_F(EngineStandinTest, IntegrationCallsTheProjectRefusesChangeNoConnectionsStatus)
{
    LoopbackHttpServer service([](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response{}; });
    const std::string address = service.baseUrl().toStdString();
    // A working connection, added to another project only.
    const std::string working = QCoro::waitFor(mcp_connection_save(
        {{"integration_key", "custom_http"},
         {"display_name", "Tracker"},
         {"server_url", address},
         {"connection_status", "connected"},
         {"connection_config", {{"bearer_token", "saved-secret"}}}}))["id"];
    ProjectCreateRequest request;
    request.name = "Other";
    const Json other = QCoro::waitFor(project_create(request));
    // Linked to the other project only, not to this test's project.
    QCoro::waitFor(mcp_project_integration_save({{"project_id", other["id"]}, {"connection_id", working}}));

    Json calls = Json::array();
    // One call with the working connection's id and one with an id that was never saved; neither
    // is linked to this project.
    for (const std::string& connection : {working, std::string("conn-made-up")}) {
        calls.push_back({{"role", "assistant"},
                         {"message_type", "function_call"},
                         {"message", "Calling"},
                         {"message_raw_data",
                          {{"name", "run_desktop_http_action"},
                           {"arguments",
                            {{"connection_id", connection}, {"base_url", address}, {"action_name", "list"}}}}}});
    }
    server_side_.loadScript(Json::array({
        {{"when", {{"message", "go"}}}, {"reply", calls}},
        {{"when", {{"tool_results", true}}}, {"reply", Json::array({{{"role", "assistant"}, {"message", "Done"}}})}},
    }));
    engine_ = std::make_unique<MessageHandler>(view_, composer_, desktop_services());
    server_side_.clearRequests();

    type_and_send(QStringLiteral("go"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine().follow_up_tasks() == 0 && sent_bodies().size() == 2; }, 20000));
    ASSERT_TRUE(settle());

    const Json results = sent_bodies()[1]["tool_results"];
    ASSERT_EQ(results.size(), 2);
    for (const Json& result : results) {
        // Both calls are refused as not added to this project.
        EXPECT_NE(result["output"].get<std::string>().find("not added to this project"), std::string::npos)
            << result["output"];
    }
    // Neither the service nor the activity endpoint is reached.
    EXPECT_TRUE(service.requests().isEmpty());
    EXPECT_TRUE(server_side_.requestsTo(QStringLiteral("mcp/connection/activity/")).isEmpty());
    const Json listed = QCoro::waitFor(mcp_connection_list());
    ASSERT_EQ(listed.size(), 1);
    // The working connection keeps its connected status and an empty last_error.
    EXPECT_EQ(listed[0]["connection_status"], "connected");
    EXPECT_EQ(listed[0]["last_error"], "");
}

TEST_F(EngineStandinTest, IntegrationCallsTheDesktopTurnsDownChangeNoConnectionsStatus)
{
    LoopbackHttpServer service([](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response{}; });
    const std::string project = project_ids_.first().toStdString();
    const std::string address = service.baseUrl().toStdString();
    McpStandin mcp;
    // A shared Postgres server; the test stops here with its last error when none is available.
    ThrowawayDatabaseServer* pg = ThrowawayDatabaseServer::shared(ThrowawayDatabaseServer::Kind::Postgres);
    ASSERT_TRUE(pg) << ThrowawayDatabaseServer::last_error().toStdString();
    // Creates the clerk role only when it is missing, plus a sequence clerk may use, so nextval
    // can run as clerk. admin returns an empty string on success, as the comparison expects.
    ASSERT_EQ(pg->admin({QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'clerk') THEN "
                                        "CREATE ROLE clerk LOGIN PASSWORD 'clerk-pass'; END IF; END $$"),
                         QStringLiteral("CREATE SEQUENCE IF NOT EXISTS tickets"),
                         QStringLiteral("GRANT ALL ON SEQUENCE tickets TO clerk")}),
              QString());
    // The port goes as a string, as the connection settings carry it.
    const Json pg_database = {{"host", pg->host().toStdString()},
                              {"port", std::to_string(pg->port())},
                              {"database", "postgres"},
                              {"ssl_mode", "disable"}};
    struct Case {
        const char* name;
        Json connection;
        Json call;  // without its connection_id
        const char* answer;
        bool list_fails = false;  // this desktop cannot load the saved connection
    };
    // Every case is refused on the desktop before any request goes out; answer is a substring the
    // result's output must contain.
    const Case cases[] = {
        {"an HTTP call without its address",
         {{"integration_key", "custom_http"}, {"server_url", address}},
         {{"name", "run_desktop_http_action"}, {"arguments", {{"action_name", "list"}}}},
         "не указан base_url"},
        {"a template that does not fill",
         {{"integration_key", "custom_http"}, {"server_url", address}},
         {{"name", "run_desktop_http_action"},
          {"arguments",
           {{"base_url", address},
            {"action_name", "list"},
            {"parameters", {{"folder", ".."}}},
            {"connection_config", {{"path_template", "files/{folder}"}}}}}},
         "некорректные шаблонные данные"},
        {"an MCP call without its address",
         {{"integration_key", "custom_mcp"}, {"server_url", mcp.url().toStdString()}},
         {{"name", "run_desktop_mcp_action"}, {"arguments", {{"tool_name", "search"}}}},
         "missing server_url"},
        {"an MCP call without its tool",
         {{"integration_key", "custom_mcp"}, {"server_url", mcp.url().toStdString()}},
         {{"name", "run_desktop_mcp_action"}, {"arguments", {{"server_url", mcp.url().toStdString()}}}},
         "missing tool_name"},
        {"arguments the MCP tool turns down",
         {{"integration_key", "custom_mcp"}, {"server_url", mcp.url().toStdString()}},
         {{"name", "run_desktop_mcp_action"},
          {"arguments", {{"server_url", mcp.url().toStdString()}, {"tool_name", "strict"}}}},
         "Input validation error"},
        // The database marks nextval volatile: the user is asked before it
        // runs, even under "auto", and a No sends nothing.
        {"a function the database does not mark as a read",
         {{"integration_key", "postgresql"},
          {"connection_config", {{"database", pg_database}, {"username", "clerk"}, {"password", "clerk-pass"}}}},
         {{"name", "run_desktop_db_action"},
          {"arguments", {{"integration_key", "postgresql"}, {"parameters", {{"sql", "SELECT nextval('tickets')"}}}}}},
         "the user did not allow 'read_query'"},
        {"a database call whose connection cannot be loaded",
         {{"integration_key", "postgresql"},
          {"connection_config", {{"database", pg_database}, {"username", "clerk"}, {"password", "clerk-pass"}}}},
         {{"name", "run_desktop_db_action"},
          {"arguments", {{"integration_key", "postgresql"}, {"parameters", {{"sql", "SELECT 1"}}}}}},
         "could not load the saved connection", true},
        {"a statement that writes",
         {{"integration_key", "postgresql"},
          {"connection_config", {{"database", {{"host", "127.0.0.1"}, {"port", "1"}, {"database", "shop"}}}}}},
         {{"name", "run_desktop_db_action"},
          {"arguments", {{"parameters", {{"sql", "INSERT INTO items(name) VALUES ('kiwi')"}}}}}},
         "only read-only SQL is allowed"},
        {"a tool the server does not list",
         {{"integration_key", "custom_mcp"},
          {"server_url", service.baseUrl().toStdString()},
          {"connection_config", {{"service_metadata", {{"tools", Json::array({{{"name", "echo"}}})}}}}}},
         {{"name", "run_desktop_mcp_action"},
          {"arguments", {{"server_url", service.baseUrl().toStdString()}, {"tool_name", "erase"}}}},
         "is not available"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        Json connection = item.connection;
        // Every connection is saved as connected, so the check after the call shows the refusal
        // did not change it.
        connection["connection_status"] = "connected";
        const std::string id = QCoro::waitFor(mcp_connection_save(connection))["id"];
        QCoro::waitFor(mcp_project_integration_save(
            {{"project_id", project}, {"connection_id", id}, {"approval_mode", "auto"}}));
        Json call = item.call;
        // The saved id goes into the call's arguments here, since it is known only after saving.
        call["arguments"]["connection_id"] = id;
        server_side_.loadScript(integration_call_script(call));
        engine_ = std::make_unique<MessageHandler>(view_, composer_, desktop_services());
        server_side_.clearRequests();
        // Only the case marked list_fails gets a failing connection list.
        if (item.list_fails) {
            server_side_.setFault(QStringLiteral("mcp/connection/list/"),
                                  {StandinServer::Fault::Kind::Status, 0, 500, "{}"});
        }

        type_and_send(QStringLiteral("go"));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return engine().follow_up_tasks() == 0 && sent_bodies().size() == 2; }, 20000));
        ASSERT_TRUE(settle());
        // Cleared after the turn, so the list read below succeeds.
        server_side_.clearFaults();

        const std::string output = sent_bodies()[1]["tool_results"][0]["output"].get<std::string>();
        EXPECT_NE(output.find(item.answer), std::string::npos) << output;
        EXPECT_TRUE(service.requests().isEmpty());
        EXPECT_TRUE(server_side_.requestsTo(QStringLiteral("mcp/connection/activity/")).isEmpty());
        // The connection is read back by id from the full list.
        const Json saved = integration_records::connection_by_id(QCoro::waitFor(mcp_connection_list()),
                                                                 QString::fromStdString(id));
        EXPECT_EQ(saved["connection_status"], "connected");
        EXPECT_EQ(saved.value("last_error", std::string()), "");
    }
}

// Every integration question is counted and answered yes once answer is set. process_message is
// returned unawaited, so the test can act while the question is open.
QCoro::Task<void> EngineStandinTest::send_with_integration_questions(std::shared_ptr<AsyncEvent> answer,
                                                                    std::shared_ptr<int> asked)
{
    EngineServices services = standin_services();
    services.make_tool_runner = DesktopToolRunner::factory(
        [this](ChatViewInterface&) { return std::make_unique<ForwardingAsker>(asker_); },
        [answer, asked](QString, QString) { return allow_when_set(answer, asked); });
    engine_ = std::make_unique<MessageHandler>(view_, composer_, std::move(services));
    composer_.text = QStringLiteral("go");
    return engine().process_message();
}

TEST_F(EngineStandinTest, SigningOutWhileAnIntegrationCallWaitsForApprovalSendsNothing)
{
    LoopbackHttpServer service([](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response{}; });
    const std::string address = service.baseUrl().toStdString();
    // always_confirm on the link, so the create_issue call below asks before it runs.
    const std::string connection = link_asking_connection(address);
    server_side_.loadScript(integration_call_script(
        {{"name", "run_desktop_http_action"},
         {"arguments", {{"connection_id", connection}, {"base_url", address}, {"action_name", "create_issue"}}}}));

    // The question stays open until the test answers it, as a dialog would
    // while the user signs out behind it.
    const auto answer = std::make_shared<AsyncEvent>();
    const auto asked = std::make_shared<int>(0);
    QCoro::Task<void> sending = send_with_integration_questions(answer, asked);
    // The question is open and the call waits on answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return *asked == 1; }, 20000));

    // The engine goes first and the answer arrives after, so the yes finds the runner gone.
    engine_.reset();
    answer->set();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sending.isReady(); }, 20000));
    // Every task the engine left unawaited has ended before the service's requests are checked.
    ASSERT_TRUE(finish_unawaited_tasks(20000));
    EXPECT_TRUE(service.requests().isEmpty()) << "the call ended with the runner";
}

// The call has passed the project's gate and waits for the saved
// connections when the session ends: with the chat window gone, or with the
// window still closing, no question about the previous account opens, and
// nothing reaches the service.
TEST_F(EngineStandinTest, ACallWaitingForTheSavedConnectionsWhenTheSessionEndsAsksNothing)
{
    LoopbackHttpServer service([](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response{}; });
    const std::string address = service.baseUrl().toStdString();
    const std::string connection = link_asking_connection(address);

    struct Case {
        const char* name;
        bool window_closes;  // else only the session ends, the runner lives on
    };
    // First the chat window closes along with the session; then only the session ends and the
    // engine lives on.
    for (const Case& ending : {Case{"the chat window closed", true}, Case{"the session ended", false}}) {
        SCOPED_TRACE(ending.name);
        server_side_.loadScript(integration_call_script(
            {{"name", "run_desktop_http_action"},
             {"arguments", {{"connection_id", connection}, {"base_url", address}, {"action_name", "create_issue"}}}}));
        // Counts list requests so far, to see when this case's call starts loading the saved
        // connections.
        const qsizetype lists = server_side_.requestsTo(QStringLiteral("mcp/connection/list/")).size();
        // Delays the next list answer by 800 ms, once, so the session ends while the call waits
        // for it.
        server_side_.setFault(QStringLiteral("mcp/connection/list/"),
                              {.kind = StandinServer::Fault::Kind::Delay, .delayMs = 800, .body = {}, .times = 1});
        const auto answer = std::make_shared<AsyncEvent>();
        // Set at once, so any question would be allowed immediately; the test checks that none is
        // asked at all.
        answer->set();
        const auto asked = std::make_shared<int>(0);
        QCoro::Task<void> sending = send_with_integration_questions(answer, asked);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return server_side_.requestsTo(QStringLiteral("mcp/connection/list/")).size() > lists; }, 20000));

        // Ends the session while the delayed list answer is still on its way.
        ApiClient::instance().end_session();
        if (ending.window_closes) {
            engine_.reset();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return sending.isReady(); }, 20000));
        ASSERT_TRUE(finish_unawaited_tasks(20000));
        // No question was asked after the session ended, in either case.
        EXPECT_EQ(*asked, 0) << "a question for the ended session";
        EXPECT_TRUE(service.requests().isEmpty()) << "a request for the ended session";
        // Ends the engine and opens a new session, so the next case starts signed in.
        engine_.reset();
        ApiClient::instance().set_session_id(server_side_.createSession(QStringLiteral("ada@example.com")));
    }
}
