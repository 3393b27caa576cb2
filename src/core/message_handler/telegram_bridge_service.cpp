#include "core/message_handler/telegram_bridge_service.h"

#include "api/telegram_endpoints.h"
#include "core/chat/chat_view_interface.h"
#include "core/message_handler/tool_output_formatter.h"
#include "core/message_handler/tool_runner_interface.h"
#include "core/project_runner/background_shell.h"
#include "core/project_runner/project_runner.h"
#include "core/project_runner/shell_runner.h"
#include "core/projects/project_manager.h"
#include "utils/async/run_on_pool.h"
#include "utils/async/spawn.h"
#include "utils/logger.h"
#include "utils/translation.h"

#include <QBuffer>
#include <QCoroProcess>
#include <QCoroTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>

#include <chrono>

namespace {

const QString kQueuedPrefix = QStringLiteral("Desktop is busy. Queued ");
const QString kStarted = QStringLiteral("Выполняю задачу на desktop...");
const QString kNoProjectOrCall = QStringLiteral("Ошибка desktop-задачи: отсутствует project_id или payload вызова.");
const QString kNoFolder = QStringLiteral("Ошибка desktop-задачи: директория проекта недоступна на этой машине.");
const QString kScreenshotSent = QStringLiteral("Скриншот отправлен в Telegram.");
const QString kCancelledNote = QStringLiteral("\n\nTask was cancelled from Telegram.");
const QString kNoToolRunner = QStringLiteral("Ошибка desktop-задачи: frontend tool runner недоступен.");
const QString kTaskFailed = QStringLiteral("Ошибка desktop-задачи: ");
const QString kScreenshotFailed = QStringLiteral("Desktop task failed: ");
const QString kAlreadyStopping = QStringLiteral("A desktop task is already stopping.");
const QString kNothingToStop = QStringLiteral("No running desktop task to stop.");
const QString kBackgroundFailed = QStringLiteral("Background desktop task failed: ");
constexpr std::chrono::milliseconds kStoppedExitWait{1000};

// Programs that keep running (servers, apps): such a task goes to the
// background so that the queue does not wait for it to end.
const QStringList kLaunchWords = {
    QStringLiteral("main.py"), QStringLiteral("python "),  QStringLiteral("python.exe"),
    QStringLiteral("start "),  QStringLiteral(".exe"),     QStringLiteral("uvicorn"),
    QStringLiteral("npm start"), QStringLiteral("launch"), QStringLiteral("open app"),
    QStringLiteral("run app"), QStringLiteral("runserver"),
};

QString text_of(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

QString id_text(const Json& id)
{
    if (id.is_string()) return text_of(id);
    if (id.is_number()) return QString::fromStdString(id.dump());
    return {};
}

Json arguments_of(const Json& call)
{
    const Json raw = call.is_object() ? call.value("arguments", Json()) : Json();
    if (raw.is_object()) return raw;
    if (!raw.is_string()) return Json::object();
    return Json::parse(raw.get<std::string>(), nullptr, false);
}

bool truthy(const Json& value)
{
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0;
    if (value.is_string()) {
        const QString text = text_of(value).trimmed().toLower();
        return !text.isEmpty() && text != u"false" && text != u"0" && text != u"no";
    }
    return false;
}

QString with_cancel_note(const QString& summary, bool cancelled)
{
    if (!cancelled || summary.contains(QStringLiteral("cancel"), Qt::CaseInsensitive)) {
        return summary;
    }
    return (summary + kCancelledNote).trimmed();
}

std::optional<QImage> grab_primary_screen()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    return screen->grabWindow(0).toImage();
}

} // namespace

// The bridge's one background shell run and what its watcher cleans up.
struct TelegramBridgeService::BackgroundRun : BackgroundShellProcess {
    Json task_id;
    QString project_id;
    CancelEventPtr cancel_event = std::make_shared<CancelEvent>();
    bool watching = false;
};

TelegramBridgeCalls TelegramBridgeCalls::api()
{
    TelegramBridgeCalls calls;
    calls.next_task = [] { return telegram_desktop_next_task(); };
    calls.progress = [](Json task_id, QString message) {
        return telegram_desktop_progress(std::move(task_id), std::move(message));
    };
    calls.complete_task = [](Json task_id, QString result) {
        return telegram_desktop_complete_task(std::move(task_id), std::move(result));
    };
    calls.send_photo = [](QString image, QString caption, Json task_id) {
        return telegram_desktop_send_photo(std::move(image), std::move(caption), std::move(task_id));
    };
    calls.set_project = [](QString project_id) { return telegram_set_project(std::move(project_id)); };
    return calls;
}

TelegramBridgeFactory TelegramBridgeService::factory(ExtensionRegistry* extension_registry)
{
    return [extension_registry](ChatViewInterface& view, std::function<ToolRunnerInterface*()> tool_runner,
                                std::function<void(const QString&)> history_changed) {
        TelegramBridgeDeps deps;
        deps.tool_runner = std::move(tool_runner);
        deps.history_changed = std::move(history_changed);
        deps.extension_registry = extension_registry;
        return std::make_shared<TelegramBridgeService>(*ProjectManager::instance(), view, std::move(deps));
    };
}

TelegramBridgeService::TelegramBridgeService(ProjectManager& projects, ChatViewInterface& view,
                                             TelegramBridgeDeps deps, QObject* parent)
    : QObject(parent), projects_(projects), view_(view), deps_(std::move(deps))
{
    clock_.start();
    if (!deps_.project_path) {
        QPointer<ProjectManager> manager(&projects_);
        deps_.project_path = [manager](const QString& project_id) -> std::optional<QString> {
            return manager ? manager->get_project_path(project_id) : std::nullopt;
        };
    }
    if (!deps_.grab_screen) {
        deps_.grab_screen = grab_primary_screen;
    }
    connect(&projects_, &ProjectManager::selectedProjectChanged, this,
            [this](const std::optional<ProjectModel>& project) {
                if (project && !project->id.isEmpty()) {
                    sync_active_project(project->id);
                }
            });
}

TelegramBridgeService::~TelegramBridgeService()
{
    if (poll_token_) {
        poll_token_->cancel();
    }
}

bool TelegramBridgeService::is_launch_task(const Json& arguments)
{
    if (!arguments.is_object()) return false;
    if (truthy(arguments.value("show_console", Json()))) return true;
    for (const char* key : {"script", "intent"}) {
        const QString text = text_of(arguments.value(key, Json())).toLower();
        for (const QString& word : kLaunchWords) {
            if (text.contains(word)) return true;
        }
    }
    return false;
}

// --- polling ------------------------------------------------------------------

void TelegramBridgeService::start()
{
    if (running_) {
        return;
    }
    running_ = true;
    poll_token_ = CancelToken();
    const CancelToken token = *poll_token_;
    spawn(this, [this, token]() { return run_loop(token); }, QStringLiteral("Telegram bridge polling"));
    if (const auto& selected = projects_.selectedProject(); selected && !selected->id.isEmpty()) {
        sync_active_project(selected->id);
    }
}

QCoro::Task<void> TelegramBridgeService::stop_async()
{
    running_ = false;
    if (!poll_token_) {
        co_return;
    }
    const CancelToken token = *poll_token_;
    poll_token_.reset();
    token.cancel();
    const std::shared_ptr<bool> done = loop_done_;
    if (!done) {
        co_return;
    }
    // The loop notices the cancellation at its next await; waiting for it
    // keeps two loops from ever polling at once.
    QElapsedTimer waited;
    waited.start();
    while (!*done && waited.elapsed() < STOP_TIMEOUT_MS) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    }
    if (!*done) {
        log_warning(QStringLiteral("Timed out stopping Telegram bridge polling; continuing foreground send."));
    }
}

QCoro::Task<void> TelegramBridgeService::run_loop(CancelToken token)
{
    const auto done = std::make_shared<bool>(false);
    loop_done_ = done;
    const QPointer<TelegramBridgeService> self(this);
    while (!token.isCancelled()) {
        try {
            drain_local_queue();
            // Not raced against the stop: a task the server hands out is
            // taken off its queue, so an answer that comes after a stop
            // waits here for the next start instead of being lost.
            QCoro::Task<Json> asking = deps_.calls.next_task();
            const Json task = co_await std::move(asking);
            if (!self) co_return;
            if (task.is_object() && !id_text(task.value("task_id", Json())).isEmpty()) {
                if (token.isCancelled()) {
                    pending_tasks_.append(task);
                    break;
                }
                accept_task(task);
                continue;
            }
        } catch (const CancelledError&) {
            break;
        } catch (const std::exception& error) {
            if (!self) co_return;
            log_warning_throttled(QStringLiteral("telegram_polling_failed"),
                                  QStringLiteral("Telegram desktop polling failed: ") + QString::fromUtf8(error.what()));
        }
        try {
            QCoro::Task<void> pause = QCoro::sleepFor(std::chrono::milliseconds(deps_.poll_interval_ms));
            co_await race(std::move(pause), token);
        } catch (const CancelledError&) {
            break;
        }
        if (!self) co_return;
    }
    *done = true;
}

void TelegramBridgeService::drain_local_queue()
{
    if (active_ || pending_tasks_.isEmpty()) {
        return;
    }
    start_task(pending_tasks_.takeFirst());
}

void TelegramBridgeService::accept_task(const Json& task)
{
    const Json task_id = task.value("task_id", Json());
    const Json call = task.value("function_call", Json());
    const QString name = text_of(call.is_object() ? call.value("name", Json()) : Json());
    const QString project_id = text_of(task.value("project_id", Json()));
    // Handing the task out is itself an event the server keeps in the
    // project's history.
    announce_history(project_id);
    if (name == u"stop_running_task") {
        note_task(project_id, name, task_id);
        complete(task_id, stop_running_task(), project_id);
        return;
    }
    if (name == u"capture_screenshot") {
        spawn(this, [this, task]() { return execute_auxiliary_task(task); },
              QStringLiteral("Telegram screenshot task"));
        return;
    }
    if (active_) {
        pending_tasks_.append(task);
        send_progress(task_id, kQueuedPrefix + (name.isEmpty() ? QStringLiteral("task") : name)
                                   + QStringLiteral(" to run next."));
        return;
    }
    start_task(task);
}

void TelegramBridgeService::start_task(const Json& task)
{
    active_ = ActiveTask{task.value("task_id", Json()), std::make_shared<CancelEvent>()};
    spawn(this, [this, task]() { return execute_task(task); }, QStringLiteral("Telegram desktop task"));
}

// --- tasks --------------------------------------------------------------------

QCoro::Task<void> TelegramBridgeService::execute_task(Json task)
{
    const Json task_id = task.value("task_id", Json());
    if (id_text(task_id).isEmpty()) {
        active_.reset();
        co_return;
    }
    const QString project_id = text_of(task.value("project_id", Json()));
    const Json call = task.value("function_call", Json());
    const QString name = text_of(call.is_object() ? call.value("name", Json()) : Json());
    const QPointer<TelegramBridgeService> self(this);
    QString result;
    if (project_id.isEmpty() || !call.is_object() || call.empty()) {
        result = kNoProjectOrCall;
    } else {
        note_task(project_id, name, task_id);
        if (name != u"run_desktop_mcp_action" && name != u"run_desktop_http_action" &&
            name != u"run_desktop_db_action") {
            send_progress(task_id, kStarted);
        }
        try {
            QCoro::Task<QString> running = run_task(task_id, project_id, call);
            result = co_await std::move(running);
        } catch (const std::exception& error) {
            log_error(error, QStringLiteral("Telegram desktop task execution failed"),
                      {{QStringLiteral("task_id"), id_text(task_id)}, {QStringLiteral("project_id"), project_id}});
            result = kTaskFailed + QString::fromUtf8(error.what());
        }
    }
    if (!self) co_return;
    active_.reset();
    complete(task_id, result, project_id);
}

QCoro::Task<void> TelegramBridgeService::execute_auxiliary_task(Json task)
{
    const Json task_id = task.value("task_id", Json());
    const QString project_id = text_of(task.value("project_id", Json()));
    note_task(project_id, QStringLiteral("capture_screenshot"), task_id);
    QString result;
    try {
        QCoro::Task<QString> running = run_task(task_id, project_id, task.value("function_call", Json()));
        result = co_await std::move(running);
    } catch (const std::exception& error) {
        log_error(error, QStringLiteral("Telegram auxiliary desktop task execution failed"),
                  {{QStringLiteral("task_id"), id_text(task_id)}});
        result = kScreenshotFailed + QString::fromUtf8(error.what());
    }
    complete(task_id, result, project_id);
}

QCoro::Task<QString> TelegramBridgeService::run_task(Json task_id, QString project_id, Json call)
{
    const std::optional<QString> project_dir = project_id.isEmpty() ? std::nullopt : deps_.project_path(project_id);
    if (!project_dir || project_dir->isEmpty()) {
        co_return kNoFolder;
    }
    QString name = text_of(call.value("name", Json()));
    if (name == u"run_bash_script") {
        call["name"] = "run_shell_script";
        name = QStringLiteral("run_shell_script");
    }
    if (name == u"capture_screenshot") {
        co_return send_screenshot(task_id, call, project_id);
    }
    const QPointer<TelegramBridgeService> self(this);
    if (name == u"run_shell_script") {
        const Json arguments = arguments_of(call);
        if (is_launch_task(arguments)) {
            const qint64 pid = launch_background_shell(task_id, project_id, call, *project_dir);
            co_return QStringLiteral("Shell task started on desktop in background (PID %1). Можно запросить "
                                     "скриншот или остановить задачу из Telegram.")
                .arg(pid);
        }
        const CancelEventPtr cancel = active_ ? active_->cancel_event : std::make_shared<CancelEvent>();
        const QString folder = *project_dir;
        // The settings belong to this thread: the worker is handed the shell.
        const QString shell = ProjectRunner::_configured_shell();
        auto work = [call, folder, cancel, shell] { return ProjectRunner::run(call, folder, cancel, {}, {}, shell); };
        const ReturnActions items = co_await runOnPool(nullptr, work);
        if (!self) co_return QString();
        QCoro::Task<QString> summarizing = summarize(items, project_id);
        const QString summary = co_await std::move(summarizing);
        co_return with_cancel_note(summary, cancel->is_set());
    }
    if (name == u"run_desktop_http_action" || name == u"run_desktop_mcp_action" || name == u"run_desktop_db_action") {
        ToolRunnerInterface* runner = deps_.tool_runner ? deps_.tool_runner() : nullptr;
        if (runner == nullptr) {
            co_return kNoToolRunner;
        }
        QCoro::Task<QList<FrontendToolOutcome>> handling =
            runner->handle_tool_calls({FrontendToolCall{call, project_dir, project_id, IntegrationCallOrigin::Telegram}});
        const QList<FrontendToolOutcome> outcomes = co_await std::move(handling);
        if (!self) co_return QString();
        ReturnActions items;
        for (const FrontendToolOutcome& outcome : outcomes) {
            items << outcome.results;
        }
        QCoro::Task<QString> summarizing = summarize(items, project_id);
        co_return co_await std::move(summarizing);
    }
    if (!ProjectRunner::function_for(name)) {
        // Left to the project runner, the call would run nothing and read
        // as a command that finished without output.
        co_return kTaskFailed + QStringLiteral("'%1' is not a task the desktop runs from Telegram.").arg(name);
    }
    const QString folder = *project_dir;
    auto work = [call, folder] { return ProjectRunner::run(call, folder); };
    const ReturnActions items = co_await runOnPool(nullptr, work);
    if (!self) co_return QString();
    QCoro::Task<QString> summarizing = summarize(items, project_id);
    co_return co_await std::move(summarizing);
}

QCoro::Task<QString> TelegramBridgeService::summarize(ReturnActions items, QString project_id)
{
    QCoro::Task<ToolExecutionSummary> collecting =
        ToolOutputFormatter::collect_results(items, deps_.extension_registry, project_id);
    const ToolExecutionSummary summary = co_await std::move(collecting);
    const QString text = items.isEmpty() ? QString() : summary.to_message().trimmed();
    co_return text.isEmpty() ? _("Command finished with no output.") : text;
}

QString TelegramBridgeService::send_screenshot(const Json& task_id, const Json& call, const QString& project_id)
{
    const std::optional<QImage> image = deps_.grab_screen();
    if (!image) {
        throw std::runtime_error("No screen available for screenshot capture");
    }
    if (image->isNull()) {
        throw std::runtime_error("Failed to capture screenshot");
    }
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly)) {
        throw std::runtime_error("Failed to open screenshot buffer");
    }
    if (!image->save(&buffer, "PNG")) {
        throw std::runtime_error("Failed to encode screenshot");
    }
    QString caption = QStringLiteral("Desktop screenshot");
    const Json arguments = arguments_of(call);
    if (arguments.is_object()) {
        for (const char* key : {"caption", "intent"}) {
            if (const QString text = text_of(arguments.value(key, Json())); !text.isEmpty()) {
                caption = text;
                break;
            }
        }
    }
    const QString base64 = QString::fromLatin1(png.toBase64());
    if (!project_id.isEmpty()) {
        try {
            view_.append_message(QStringLiteral("assistant"), caption, true, {base64}, QStringLiteral("message"),
                                 project_id);
        } catch (const std::exception& error) {
            log_warning_throttled(QStringLiteral("telegram_preview_failed"),
                                  QStringLiteral("Failed to render local Telegram screenshot preview: ")
                                      + QString::fromUtf8(error.what()));
        }
    }
    spawn(deps_.calls.send_photo(base64, caption, task_id), QStringLiteral("Sending a Telegram photo"));
    return kScreenshotSent;
}

QString TelegramBridgeService::stop_running_task()
{
    if (background_) {
        if (background_->cancel_event->is_set()) {
            return kAlreadyStopping;
        }
        background_->cancel_event->set();
        if (background_->process) {
            ShellRunner::_end_process_tree(*background_->process);
        }
        return QStringLiteral("Stop signal sent to the running desktop task %1.").arg(id_text(background_->task_id));
    }
    if (active_) {
        if (active_->cancel_event->is_set()) {
            return kAlreadyStopping;
        }
        active_->cancel_event->set();
        return QStringLiteral("Stop signal sent to the running desktop task %1.").arg(id_text(active_->task_id));
    }
    return kNothingToStop;
}

// --- background run -------------------------------------------------------------

qint64 TelegramBridgeService::launch_background_shell(const Json& task_id, const QString& project_id,
                                                      const Json& call, const QString& project_dir)
{
    if (background_ && background_->watching) {
        return background_->process ? background_->process->processId() : -1;
    }
    const Json arguments = arguments_of(call);
    if (!arguments.is_object()) {
        throw std::runtime_error("Failed to parse shell arguments: arguments are not a JSON object");
    }
    auto run = std::make_shared<BackgroundRun>();
    run->task_id = task_id;
    run->project_id = project_id;
    start_background_shell(*run, text_of(arguments.value("script", Json())).trimmed(),
                           text_of(arguments.value("shell", Json())), project_dir, false);
    run->watching = true;
    background_ = run;
    spawn(this, [this, run]() { return watch_background_shell(run); },
          QStringLiteral("Watching a Telegram background run"));
    return run->pid;
}

QCoro::Task<void> TelegramBridgeService::watch_background_shell(std::shared_ptr<BackgroundRun> run)
{
    const QPointer<TelegramBridgeService> self(this);
    try {
        while (run->process->state() != QProcess::NotRunning && !run->cancel_event->is_set()) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(deps_.background_watch_ms));
            if (!self) co_return;
        }
        if (run->cancel_event->is_set()) {
            // Give the stopped group a moment to go so its exit code is known.
            auto stopping = qCoro(run->process.get());
            co_await stopping.waitForFinished(kStoppedExitWait);
            if (!self) co_return;
        }
        const bool ended = run->process->state() == QProcess::NotRunning;
        const int exit_code =
            ended && run->process->exitStatus() == QProcess::NormalExit ? run->process->exitCode() : -1;
        const QString output = ShellRunner::_read_text_file(run->stdout_path).trimmed();
        const QString errors = ShellRunner::_read_text_file(run->stderr_path).trimmed();
        ReturnActions items{ReturnAction(QStringLiteral("Exit code: %1").arg(exit_code))};
        if (!output.isEmpty()) items << ReturnAction(QStringLiteral("STDOUT:\n") + output);
        if (!errors.isEmpty()) items << ReturnAction(QStringLiteral("STDERR:\n") + errors);
        QCoro::Task<QString> summarizing = summarize(items, run->project_id);
        const QString summary = co_await std::move(summarizing);
        if (!self) co_return;
        send_progress(run->task_id, with_cancel_note(summary, run->cancel_event->is_set()));
    } catch (const std::exception& error) {
        log_error(error, QStringLiteral("Telegram background shell task failed"),
                  {{QStringLiteral("task_id"), id_text(run->task_id)}, {QStringLiteral("project_id"), run->project_id}});
        if (self) send_progress(run->task_id, kBackgroundFailed + QString::fromUtf8(error.what()));
    }
    run->remove_files();
    run->watching = false;
    if (self && background_ == run) {
        background_.reset();
    }
}

// --- reports ------------------------------------------------------------------

void TelegramBridgeService::note_task(const QString& project_id, const QString& name, const Json& task_id)
{
    const QString tool = name.isEmpty() ? QStringLiteral("task") : name;
    log_info(QStringLiteral("Running a desktop task from Telegram"),
             {{QStringLiteral("task_id"), id_text(task_id)}, {QStringLiteral("tool"), tool},
              {QStringLiteral("project_id"), project_id}});
}

void TelegramBridgeService::announce_history(const QString& project_id)
{
    if (deps_.history_changed && !project_id.isEmpty()) {
        deps_.history_changed(project_id);
    }
}

void TelegramBridgeService::send_progress(const Json& task_id, const QString& message)
{
    const QPointer<TelegramBridgeService> self(this);
    QCoro::Task<Json> posting = deps_.calls.progress(task_id, message);
    spawn(this, [self, posting = std::move(posting)]() mutable -> QCoro::Task<void> {
        try {
            co_await std::move(posting);
        } catch (const std::exception& error) {
            if (self) {
                self->log_warning_throttled(QStringLiteral("telegram_progress_failed"),
                                            QStringLiteral("Failed to send Telegram desktop progress: ")
                                                + QString::fromUtf8(error.what()));
            }
        }
    });
}

void TelegramBridgeService::complete(const Json& task_id, const QString& result, const QString& project_id)
{
    // A failed completion is not retried: the server times the task out.
    const QPointer<TelegramBridgeService> self(this);
    QCoro::Task<Json> posting = deps_.calls.complete_task(task_id, result);
    spawn(this, [self, project_id, posting = std::move(posting)]() mutable -> QCoro::Task<void> {
        co_await std::move(posting);
        if (self) {
            self->announce_history(project_id);
        }
    }, QStringLiteral("Completing a Telegram desktop task"));
}

void TelegramBridgeService::sync_active_project(const QString& project_id)
{
    const QPointer<TelegramBridgeService> self(this);
    QCoro::Task<Json> posting = deps_.calls.set_project(project_id);
    spawn(this, [self, posting = std::move(posting)]() mutable -> QCoro::Task<void> {
        try {
            co_await std::move(posting);
        } catch (const std::exception& error) {
            if (self) {
                self->log_warning_throttled(QStringLiteral("telegram_sync_project_failed"),
                                            QStringLiteral("Failed to sync Telegram active project: ")
                                                + QString::fromUtf8(error.what()));
            }
        }
    });
}

void TelegramBridgeService::log_warning_throttled(const QString& key, const QString& message)
{
    const qint64 now = clock_.elapsed();
    const auto last = warning_times_.constFind(key);
    if (last != warning_times_.constEnd() && now - *last < qint64(LOG_THROTTLE_SECONDS * 1000)) {
        return;
    }
    warning_times_.insert(key, now);
    log_warning(message);
}
