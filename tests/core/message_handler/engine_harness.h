#pragma once
// A conversation engine wired to fakes: a recording chat view and composer,
// a project manager with two projects whose folders are temporary, a
// scripted server that records every send, a structure preparation that
// answers at once (or when released), a counted completion sound, a manual
// clock for the duplicate guard and a manual tick for the message poll.
#include "support/project_records.h"
#include "api/api_errors.h"
#include "core/message_handler/message_handler.h"
#include "core/projects/project_manager.h"
#include "support/recording_chat_view.h"
#include "support/scoped_user_folders.h"
#include "utils/async/async.h"
#include "utils/logger.h"

#include <QCoroTask>
#include <QTest>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

inline Json assistant(const std::string& text, const Json& extra = Json::object())
{
    Json message{{"role", "assistant"}, {"message_type", "message"}, {"message", text}};
    message.update(extra);
    return message;
}

inline Json tool_call(const std::string& name, const Json& arguments, const std::string& notice = "",
                      const Json& extra = Json::object())
{
    Json message{{"role", "assistant"},
                 {"message_type", "function_call"},
                 {"message", notice},
                 {"message_raw_data", {{"name", name}, {"arguments", arguments.dump()}}}};
    message.update(extra);
    return message;
}

inline Json reply_of(const Json& messages, const Json& quick_replies = nullptr);
// A braced list of messages, also of one: Json's own braces would take a
// single message for the whole value.
inline Json reply_of(std::initializer_list<Json> messages, const Json& quick_replies = nullptr)
{
    Json list = Json::array();
    for (const Json& message : messages) {
        list.push_back(message);
    }
    return reply_of(list, quick_replies);
}

inline Json reply_of(const Json& messages, const Json& quick_replies)
{
    Json reply{{"messages", messages}};
    if (!quick_replies.is_null()) {
        reply["user_quick_replies"] = quick_replies;
    }
    return reply;
}

// The scripted server side of the engine.
struct FakeEngineServer {
    // Answers, in order; a send beyond them gets an empty reply.
    std::deque<std::function<Json(const SendMessageRequest&)>> replies;
    QList<SendMessageRequest> sends;
    // While set, sends wait for release().
    bool hold = false;
    int held = 0;
    std::shared_ptr<AsyncEvent> gate = std::make_shared<AsyncEvent>();

    QList<Json> pages;                   // history answers, in order
    // From this history request on (counted from 0), the request is stopped
    // as the client stops one at the end of the session; -1: never.
    int stop_pages_from = -1;
    QList<std::tuple<int, int, QString>> page_requests; // limit, offset, message_id
    QList<FocusFileChanges> focus_counts;
    QStringList commands;
    Json catalog = Json::array();
    Json integrations = Json::array();

    void answer(const Json& reply)
    {
        replies.push_back([reply](const SendMessageRequest&) { return reply; });
    }
    void fail(std::function<void()> thrower)
    {
        replies.push_back([thrower](const SendMessageRequest&) -> Json {
            thrower();
            return {};
        });
    }
    void release()
    {
        gate->set();
        gate = std::make_shared<AsyncEvent>();
    }

    // A fake that waits is a member coroutine, not a lambda coroutine: the
    // engine keeps its calls in its own services, and a lambda's captures die
    // with the engine while the wait goes on.
    QCoro::Task<Json> send(SendMessageRequest request)
    {
        sends << request;
        if (hold) {
            ++held;
            const auto waiting = gate;
            co_await waiting->wait();
            --held;
        }
        if (replies.empty()) {
            co_return Json{{"messages", Json::array()}};
        }
        auto next = replies.front();
        replies.pop_front();
        co_return next(request);
    }

    EngineServerCalls calls()
    {
        EngineServerCalls server;
        server.send_message = [this](SendMessageRequest request) { return send(std::move(request)); };
        server.get_messages = [this](QString, int limit, int offset, Json message_id) -> QCoro::Task<Json> {
            page_requests << std::make_tuple(limit, offset,
                                             message_id.is_string() ? QString::fromStdString(message_id.get<std::string>())
                                                                    : QString());
            if (stop_pages_from >= 0 && page_requests.size() > stop_pages_from) {
                throw CancelledError();
            }
            if (pages.isEmpty()) {
                co_return Json::array();
            }
            co_return pages.takeFirst();
        };
        server.focus_increment_file_changes = [this](QString, FocusFileChanges changes) -> QCoro::Task<bool> {
            focus_counts << changes;
            co_return true;
        };
        server.mcp_catalog = [this]() -> QCoro::Task<Json> { co_return catalog; };
        server.mcp_project_integration_list = [this](QString) -> QCoro::Task<Json> { co_return integrations; };
        server.commands.insert(QStringLiteral("pl"), [this](QStringList params) -> QCoro::Task<Json> {
            commands << QStringLiteral("pl ") + params.join(u'|');
            co_return Json::array({{{"id", "p1"}, {"name", "One"}}});
        });
        server.commands.insert(QStringLiteral("boom"), [](QStringList) -> QCoro::Task<Json> {
            throw std::runtime_error("command exploded");
            co_return Json();
        });
        return server;
    }
};

// A tool runner that claims the names it is given and answers each call
// through `answer` (by default one text naming the tool).
class FakeToolRunner : public ToolRunnerInterface {
public:
    QStringList names{QStringLiteral("run_shell_script")};
    std::function<ReturnActions(const FrontendToolCall&)> answer = [](const FrontendToolCall& call) {
        return ReturnActions{ReturnAction(QStringLiteral("ran ") + QString::fromStdString(call.fn.value("name", "")))};
    };
    QList<FrontendToolCall> ran;
    QStringList terminal_inputs;
    // What open_tool_calls answers until stop_all_runs ends it.
    QList<OpenToolCall> open;
    int stops = 0;

    QList<OpenToolCall> open_tool_calls() const override { return open; }
    QCoro::Task<void> stop_all_runs() override
    {
        ++stops;
        open.clear();
        co_return;
    }

    bool is_frontend_tool(const QString& name) const override { return names.contains(name); }
    QCoro::Task<QList<FrontendToolOutcome>> handle_tool_calls(QList<FrontendToolCall> batch) override
    {
        QList<FrontendToolOutcome> out;
        for (const FrontendToolCall& call : batch) {
            ran << call;
            out << FrontendToolOutcome{call.project_id, answer(call), call.fn};
        }
        co_return out;
    }
    bool submit_terminal_input_for_terminal(const QString& terminal_id, const QString& text) override
    {
        terminal_inputs << terminal_id + u'=' + text;
        return terminal_id == u"t1";
    }
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GlobalLogger::reset_for_tests();
        ProjectsConfigModel::set_path(ProjectsConfigModel::default_path());
        ProjectManager::clear();
        projects()->set_server_calls(project_calls());
        QCoro::waitFor(projects()->update_projects(false));
        select(project_ids_.first());
        for (const QString& id : std::as_const(project_ids_)) {
            QDir(folder_.path()).mkpath(id);
            projects()->set_project_info_path(id, folder_.filePath(id));
        }
    }
    void TearDown() override
    {
        engine_.reset();
        finish_fakes();
        ProjectManager::clear();
        GlobalLogger::reset_for_tests();
    }

    static ProjectManager* projects() { return ProjectManager::instance(); }

    ProjectServerCalls project_calls()
    {
        ProjectServerCalls calls;
        calls.project_list = [this]() -> QCoro::Task<QList<ProjectModel>> {
            QList<ProjectModel> list;
            for (const QString& project : std::as_const(project_ids_)) {
                list << make_project(project);
            }
            co_return list;
        };
        calls.project_get = [](QString id) -> QCoro::Task<Json> { co_return Json{{"id", id.toStdString()}}; };
        calls.project_update = [](ProjectUpdateRequest) -> QCoro::Task<Json> { co_return Json::object(); };
        calls.app_features = []() -> QCoro::Task<Json> { co_return Json::object(); };
        calls.project_index_sources = [this](QString) -> QCoro::Task<QList<ProjectIndexSource>> {
            if (index_sources_fail_) {
                throw std::runtime_error("index sources unavailable");
            }
            co_return QList<ProjectIndexSource>(index_sources_);
        };
        return calls;
    }

    void select(const QString& project_id) { QCoro::waitFor(projects()->_select_project_async(project_id)); }

    EngineServices services()
    {
        EngineServices s;
        s.server = server_.calls();
        s.prepare_project_structure = [this](StructureProgress progress, QString project_id, CancelToken cancel,
                                             bool force) {
            return prepare(std::move(progress), std::move(project_id), std::move(cancel), force);
        };
        s.play_completion_sound = [this] { ++sounds_; };
        s.monotonic_ms = [this] { return now_ms_; };
        s.sleep = [this](std::chrono::milliseconds duration, CancelToken) { return pause(duration); };
        s.start_message_poll = false;
        if (tool_runner_) {
            s.make_tool_runner = [this](ToolRunnerEngine&, ChatViewInterface&) -> std::unique_ptr<ToolRunnerInterface> {
                return std::move(tool_runner_);
            };
        }
        return s;
    }

    // The fakes that wait are member coroutines (see FakeEngineServer::send).
    QCoro::Task<std::optional<PreparedStructure>> prepare(StructureProgress progress, QString project_id,
                                                          CancelToken cancel, bool force)
    {
        preparations_ << project_id + (force ? QStringLiteral(" force") : QString());
        progress(QStringLiteral("Scanning"));
        if (hold_preparation_) {
            const auto waiting = preparation_gate_;
            ++fakes_waiting_;
            co_await waiting->wait();
            --fakes_waiting_;
        }
        if (cancel.isCancelled()) {
            co_return std::nullopt;
        }
        co_return PreparedStructure{Json{{"files", Json::array({"[ROOT]/a.txt"})}}, false};
    }

    QCoro::Task<void> pause(std::chrono::milliseconds duration)
    {
        if (duration.count() >= 1000) {
            const auto waiting = poll_tick_;
            ++fakes_waiting_;
            co_await waiting->wait();
            --fakes_waiting_;
        }
    }

    MessageHandler& engine()
    {
        if (!engine_) {
            engine_ = std::make_unique<MessageHandler>(view_, composer_, services());
        }
        return *engine_;
    }

    void type_and_send(const QString& text)
    {
        composer_.text = text;
        QCoro::waitFor(engine().process_message());
    }

    // Builds the engine with a fake desktop tool runner.
    FakeToolRunner* install_runner()
    {
        auto runner = std::make_unique<FakeToolRunner>();
        FakeToolRunner* view = runner.get();
        tool_runner_ = std::move(runner);
        engine_.reset();
        engine();
        return view;
    }

    // Lets the message poll's 5 s wait end once.
    void tick()
    {
        const auto current = poll_tick_;
        poll_tick_ = std::make_shared<AsyncEvent>();
        current->set();
    }

    // The engine drops what it awaits when it is destroyed, and the fakes it
    // left waiting would stay suspended past the test: open every gate and
    // let them, and the engine's own coroutines, end while the fixture they
    // use is still there.
    void finish_fakes()
    {
        server_.hold = false;
        server_.release();
        preparation_gate_->set();
        tick();
        const auto ended = [&] { return fakes_waiting_ == 0 && server_.held == 0 && detachedTaskCount() == 0; };
        EXPECT_TRUE(QTest::qWaitFor(ended, 5000))
            << "still waiting: " << fakes_waiting_ << " fakes, " << detachedTaskCount() << " unawaited tasks";
    }

    // Waits until every follow-up the engine scheduled has ended.
    bool settle() { return QTest::qWaitFor([this] { return engine().follow_up_tasks() == 0; }, 5000); }

    QString project_path(const QString& id) const { return folder_.filePath(id); }

    QStringList project_ids_{QStringLiteral("p1"), QStringLiteral("p2")};
    ScopedUserFolders folders_;
    QTemporaryDir folder_;
    RecordingChatView view_;
    FakeComposer composer_;
    FakeEngineServer server_;
    QStringList preparations_;
    bool hold_preparation_ = false;
    bool index_sources_fail_ = false;
    QList<ProjectIndexSource> index_sources_;
    std::shared_ptr<AsyncEvent> preparation_gate_ = std::make_shared<AsyncEvent>();
    std::shared_ptr<AsyncEvent> poll_tick_ = std::make_shared<AsyncEvent>();
    // Preparations and poll waits of the fakes that wait for a gate.
    int fakes_waiting_ = 0;
    int sounds_ = 0;
    qint64 now_ms_ = 10000;
    // Handed to the engine when it is built; `runner_` keeps a view of it.
    std::unique_ptr<ToolRunnerInterface> tool_runner_;
    std::unique_ptr<MessageHandler> engine_;
};
