#pragma once
// Runs desktop tasks that the user asked for from a linked Telegram chat. The
// server queues them; the bridge polls the queue every 2 s while the engine
// lets it, runs one main task at a time (screenshots and stops at once, one
// shell in the background alongside) and reports progress, results and
// photos back through the server. Tasks run outside the chat's tool flow: no
// consent dialog, project lock or terminal block. Every task leaves a line in
// the log; the server keeps the task's start and result in the project's
// history, and the bridge tells the engine when that history has grown, so
// the chat shows what ran remotely at once.
#include "core/message_handler/engine_services.h"
#include "core/project_runner/cancel_event.h"
#include "utils/async/cancel_token.h"
#include "utils/json.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ChatViewInterface;
class ExtensionRegistry;
class ProjectManager;
class QProcess;
class ToolRunnerInterface;

// The server calls of the bridge.
struct TelegramBridgeCalls {
    std::function<QCoro::Task<Json>()> next_task;
    std::function<QCoro::Task<Json>(Json task_id, QString message)> progress;
    std::function<QCoro::Task<Json>(Json task_id, QString result_message)> complete_task;
    std::function<QCoro::Task<Json>(QString image_base64, QString caption, Json task_id)> send_photo;
    std::function<QCoro::Task<Json>(QString project_id)> set_project;

    static TelegramBridgeCalls api();
};

// What the bridge reaches of the program; the defaults are the live ones.
struct TelegramBridgeDeps {
    TelegramBridgeCalls calls = TelegramBridgeCalls::api();
    // The project's local folder, if it has one on this machine.
    std::function<std::optional<QString>(const QString& project_id)> project_path;
    // The engine's tool runner (for the integration actions), or null.
    std::function<ToolRunnerInterface*()> tool_runner;
    ExtensionRegistry* extension_registry = nullptr;
    // The primary screen; none when there is no screen.
    std::function<std::optional<QImage>()> grab_screen;
    // Told the project whose history the server has added a Telegram event
    // to (a task handed out, a task completed).
    std::function<void(const QString& project_id)> history_changed;
    int poll_interval_ms = 2000;
    int background_watch_ms = 500;
};

class TelegramBridgeService : public QObject, public TelegramBridgeControl {
    Q_OBJECT
public:
    static constexpr double LOG_THROTTLE_SECONDS = 60.0;
    static constexpr int STOP_TIMEOUT_MS = 1000;

    // Project changes of `projects` are posted to the server from now on,
    // whether or not the bridge ever runs.
    TelegramBridgeService(ProjectManager& projects, ChatViewInterface& view, TelegramBridgeDeps deps,
                          QObject* parent = nullptr);
    ~TelegramBridgeService() override;

    // The engine's factory for the live program.
    static TelegramBridgeFactory factory(ExtensionRegistry* extension_registry);

    bool is_running() const override { return running_; }
    void start() override;
    // Ends the polling (waiting at most 1 s); running tasks go on.
    QCoro::Task<void> stop_async() override;

    // Whether the task starts a program that keeps running, so it goes to
    // the background instead of holding the queue.
    static bool is_launch_task(const Json& arguments);
    // Tasks waiting behind the running one.
    qsizetype queued_tasks() const { return pending_tasks_.size(); }
    bool has_background_run() const { return background_ != nullptr; }

private:
    struct ActiveTask {
        Json task_id;
        CancelEventPtr cancel_event;
    };
    struct BackgroundRun;

    QCoro::Task<void> run_loop(CancelToken token);
    void drain_local_queue();
    void accept_task(const Json& task);
    void start_task(const Json& task);
    QCoro::Task<void> execute_task(Json task);
    QCoro::Task<void> execute_auxiliary_task(Json task);
    QCoro::Task<QString> run_task(Json task_id, QString project_id, Json call);
    QCoro::Task<QString> summarize(ReturnActions items, QString project_id);
    QString send_screenshot(const Json& task_id, const Json& call, const QString& project_id);
    QString stop_running_task();
    qint64 launch_background_shell(const Json& task_id, const QString& project_id, const Json& call,
                                   const QString& project_dir);
    QCoro::Task<void> watch_background_shell(std::shared_ptr<BackgroundRun> run);
    void note_task(const QString& project_id, const QString& name, const Json& task_id);
    void send_progress(const Json& task_id, const QString& message);
    void complete(const Json& task_id, const QString& result, const QString& project_id);
    void announce_history(const QString& project_id);
    void sync_active_project(const QString& project_id);
    void log_warning_throttled(const QString& key, const QString& message);

    ProjectManager& projects_;
    ChatViewInterface& view_;
    TelegramBridgeDeps deps_;
    bool running_ = false;
    std::optional<CancelToken> poll_token_;
    std::shared_ptr<bool> loop_done_;
    QList<Json> pending_tasks_;
    std::optional<ActiveTask> active_;
    std::shared_ptr<BackgroundRun> background_;
    QHash<QString, qint64> warning_times_;
    QElapsedTimer clock_;
};
