/*
 * Runs on the desktop the tool calls that cannot run on the server: shell scripts, web browsing
 * and downloads, screenshots, stopping a running task, and desktop MCP, HTTP and database
 * integration actions. `handle_tool_calls` walks a batch in order, asks for shell consent through
 * `_prepare_shell_call`, then hands each call to `_run_tool_call`. That method serialises calls
 * per project with an async mutex and dispatches on the tool name; any other name goes to
 * `ProjectRunner::run` on the shell pool. `open_calls_` and `background_runs_` record what is
 * still running so `open_tool_calls` can report it, and `live_shells_` holds the cancel events
 * that `stop_all_runs` and the destructor set. After each await, a `QPointer` to the runner shows
 * whether it still exists; if not, the coroutine stops with `CancelledError`.
 */
#include "core/message_handler/frontend_tool_runner.h"

#include "api/mcp_endpoints.h"
#include "core/chat/chat_view_interface.h"
#include "core/message_handler/shell_consent_manager.h"
#include "core/message_handler/terminal_text.h"
#include "core/project_runner/shell_runner.h"
#include "core/projects/project_manager.h"
#include "core/integrations/integration_action_support.h"
#include "utils/async/run_on_pool.h"
#include "utils/logger.h"
#include "utils/translation.h"

#include <QCoroTimer>
#include <QPointer>
#include <QScopeGuard>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

const QSet<QString>& desktop_tool_names()
{
    // `run_bash_script` is listed so it is recognised as a desktop tool, although
    // `handle_tool_calls` renames it to `run_shell_script` before dispatch.
    static const QSet<QString> names{
        QStringLiteral("run_shell_script"),        QStringLiteral("run_bash_script"),
        QStringLiteral("web_browse"),              QStringLiteral("web_download"),
        QStringLiteral("capture_screenshot"),      QStringLiteral("stop_running_task"),
        QStringLiteral("run_desktop_mcp_action"),  QStringLiteral("run_desktop_http_action"),
        QStringLiteral("run_desktop_db_action"),
    };
    return names;
}

QString text_of(const Json& value)
{
    // A missing or non-string value gives an empty text rather than an exception.
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

QString call_name(const Json& call)
{
    // A call without a usable name gets an empty name, which matches none of the dispatch
    // branches.
    return call.is_object() && call.contains("name") ? text_of(call["name"]) : QString();
}

// Python-style truthiness of a JSON value.
bool truthy(const Json& value)
{
    // For example, 0, "", [] and {} are false, while "0" and "false" are true because they are
    // non-empty strings.
    if (value.is_null()) return false;
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number_integer()) return value.get<qint64>() != 0;
    if (value.is_number_unsigned()) return value.get<quint64>() != 0;
    if (value.is_number_float()) return value.get<double>() != 0.0;
    if (value.is_string()) return !value.get<std::string>().empty();
    return !value.empty();
}

}  // namespace

// --- project layer --------------------------------------------------------

bool ProjectManagerToolRunnerProjects::get_shell_show_console(const QString& project_id)
{
    // Falls back to a hidden console when the project has no stored choice.
    return ProjectManager::instance()->get_shell_show_console(project_id, false);
}

void ProjectManagerToolRunnerProjects::mark_structure_changed(const QString& project_id, const QString& rel_path)
{
    ProjectManager* manager = ProjectManager::instance();
    // `get_project_info` hands back a reference, so the edits below change the stored info that
    // `save_projects_info` then writes.
    ProjectConfigModel& info = manager->get_project_info(project_id);
    // An unknown file count makes the next sync compare nothing and send the
    // structure; dropping the file's entry makes the scan hash it afresh even
    // when size and time happen to match the old file.
    info.last_synced_file_count.reset();
    info.sync_cache.remove(QStringLiteral("[ROOT]/") + rel_path);
    manager->save_projects_info();
}

// --- typed input queue ----------------------------------------------------

void TerminalInputQueue::put(const QString& line)
{
    // Lines are put and taken under the same mutex, so a line typed in the chat and a worker
    // taking lines never touch the list at once.
    QMutexLocker lock(&mutex_);
    lines_ << line;
}

QStringList TerminalInputQueue::take_all()
{
    QMutexLocker lock(&mutex_);
    // Swaps the list for an empty one, so each typed line is handed out exactly once.
    return std::exchange(lines_, {});
}

// --- construction ---------------------------------------------------------

FrontendToolRunner::FrontendToolRunner(ChatViewInterface& chat_view, ShellConsentManager& consent_manager,
                                       ToolRunnerProjects& projects, ToolRunnerEngine* engine, QObject* parent)
    : QObject(parent),
      chat_view_(chat_view),
      consent_manager_(consent_manager),
      projects_(projects),
      engine_(engine),
      integrations_(std::make_shared<DesktopIntegrationActions>())
{
    shell_pool_.setObjectName(QStringLiteral("foreground-shells"));
    // Up to 64 foreground scripts and pool jobs can run at once, and idle threads end after 30
    // seconds.
    shell_pool_.setMaxThreadCount(64);
    shell_pool_.setExpiryTimeout(30000);
    // By default each integration outcome is reported to the server's connection activity
    // endpoint.
    activity_reporter_ = [](QString connection_id, bool succeeded, Json error) -> QCoro::Task<void> {
        co_await mcp_connection_activity(Json(connection_id.toStdString()), succeeded, std::move(error));
    };
}

FrontendToolRunner::~FrontendToolRunner()
{
    // The chat that owns the runner is going (a sign-out, quitting): a script
    // still running, perhaps waiting for a typed line, is stopped rather than
    // left to hold the window up until its time limit.
    for (const CancelEventPtr& event : std::as_const(live_shells_)) {
        event->set();
    }
    // A background run, too, belongs to the chat that shows it: nobody could
    // see or stop it once the chat is gone.
    for (const auto& run : std::as_const(background_runs_)) {
        if (run->process) {
            ShellRunner::_end_process_tree(*run->process);
        }
    }
    // Blocks until the pool's jobs have returned, so no worker still uses the runner once its
    // members are destroyed.
    shell_pool_.waitForDone();
}

QList<OpenToolCall> FrontendToolRunner::open_tool_calls() const
{
    QList<OpenToolCall> open;
    // Batch calls are listed with their own started flag, while watched background runs are always
    // reported as started.
    for (const auto& call : open_calls_) {
        open << *call;
    }
    for (const auto& run : background_runs_) {
        if (run->watching) {
            open << OpenToolCall{run->project_id, run->function_call, true};
        }
    }
    return open;
}

QCoro::Task<void> FrontendToolRunner::stop_all_runs()
{
    // Makes the batch loop stop before its next call, and tells `_prepare_shell_call` that a
    // refusal came from this stop.
    stopping_ = true;
    // A consent question left open would keep its batch suspended, so closing it lets that batch
    // move on.
    consent_manager_.close_open_questions();
    for (const CancelEventPtr& event : std::as_const(live_shells_)) {
        event->set();
    }
    for (const auto& run : std::as_const(background_runs_)) {
        if (run->process) {
            ShellRunner::_end_process_tree(*run->process);
        }
    }
    // The foreground runs end their processes on their worker threads, and
    // the watchers of background runs notice at their next look.
    const QPointer<FrontendToolRunner> self(this);
    const auto ended = [this] {
        const bool watching = std::any_of(background_runs_.cbegin(), background_runs_.cend(),
                                          [](const auto& run) { return run->watching; });
        // The runs count as ended once no shell session is left and no background run is still
        // watched.
        return sessions_.isEmpty() && !watching;
    };
    constexpr auto kStep = std::chrono::milliseconds(50);
    constexpr int kMaxSteps = 100;
    // Waits at most 100 × 50 ms, about five seconds, and then returns whether or not everything
    // has ended.
    for (int step = 0; step < kMaxSteps && !ended(); ++step) {
        co_await QCoro::sleepFor(kStep);
        // If the runner is destroyed while this waits, the coroutine returns without reading its
        // members again.
        if (!self) {
            co_return;
        }
    }
}

// --- helpers ----------------------------------------------------------------

bool FrontendToolRunner::is_desktop_tool_name(const QString& name)
{
    return desktop_tool_names().contains(name);
}

Json FrontendToolRunner::_parse_arguments(const Json& call)
{
    if (!call.is_object()) {
        return Json::object();
    }
    const auto found = call.find("arguments");
    if (found == call.end()) {
        return Json::object();
    }
    if (found->is_object()) {
        // Already decoded by whoever built the call.
        return *found;
    }
    if (!found->is_string()) {
        return Json::object();
    }
    // The third argument turns off exceptions: bad text gives a discarded value, which is not an
    // object. An array such as "[1]" likewise ends as an empty object.
    const Json parsed = Json::parse(found->get<std::string>(), nullptr, false);
    return parsed.is_object() ? parsed : Json::object();
}

QString FrontendToolRunner::_truncate_text(const QString& value, int limit)
{
    // For example, with a limit of 9, "hello world" keeps "hello " and loses its trailing space,
    // giving "hello...". A limit under 3 leaves just "...".
    const QString text = value.trimmed();
    if (text.size() <= limit) {
        return text;
    }
    QString head = text.left(qMax(0, limit - 3));
    while (!head.isEmpty() && head.back().isSpace()) {
        head.chop(1);
    }
    return head + QStringLiteral("...");
}

bool FrontendToolRunner::_is_missing_value(const Json& value)
{
    // Only null and blank strings count as missing; 0 and false do not.
    return value.is_null() || (value.is_string() && text_of(value).trimmed().isEmpty());
}

qint64 FrontendToolRunner::_safe_int(const Json& value, qint64 fallback, qint64 minimum, qint64 maximum)
{
    // For example, true gives 1, 3.9 gives 3, -3.9 gives -3 and " 42 " gives 42. Both "4.2" and
    // NaN leave the fallback. The result, fallback included, is always clamped into [minimum,
    // maximum].
    qint64 result = fallback;
    if (value.is_boolean()) {
        result = value.get<bool>() ? 1 : 0;
    } else if (value.is_number_integer()) {
        result = value.get<qint64>();
    } else if (value.is_number_unsigned()) {
        const quint64 number = value.get<quint64>();
        result = number > static_cast<quint64>(std::numeric_limits<qint64>::max())
                     ? std::numeric_limits<qint64>::max()
                     : static_cast<qint64>(number);
    } else if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::isfinite(number)) {
            const double cut = std::trunc(number);
            // The 9.2e18 bound lies just below the qint64 limit, so the cast never gets a value
            // out of range.
            result = cut >= 9.2e18 ? std::numeric_limits<qint64>::max()
                     : cut <= -9.2e18 ? std::numeric_limits<qint64>::min()
                                      : static_cast<qint64>(cut);
        }
    } else if (value.is_string()) {
        static const QRegularExpression whole(QStringLiteral("^\\s*[+-]?\\d+\\s*$"));
        const QString text = text_of(value);
        if (whole.match(text).hasMatch()) {
            bool ok = false;
            const qint64 number = text.trimmed().toLongLong(&ok);
            if (ok) {
                result = number;
            } else {
                // The text is all digits but does not fit in qint64, so its sign decides between
                // the two bounds.
                result = text.trimmed().startsWith(u'-') ? minimum : maximum;
            }
        }
    }
    return std::clamp(result, minimum, maximum);
}

QString FrontendToolRunner::_safe_http_error_details(const WebResponse* response)
{
    // No response gives empty details.
    return response ? safe_error_details(response->body, response->text()) : QString();
}

bool FrontendToolRunner::_script_may_require_input(const Json& call)
{
    return terminal_text::script_may_require_input(text_of(_parse_arguments(call).value("script", Json())));
}

std::shared_ptr<AsyncMutex> FrontendToolRunner::project_lock(const QString& project_id)
{
    // `operator[]` inserts an empty pointer for a new project. The mutex is created once and then
    // shared by every later call for that project.
    auto& lock = project_locks_[project_id];
    if (!lock) {
        lock = std::make_shared<AsyncMutex>();
    }
    return lock;
}

void FrontendToolRunner::register_shell(const QString& project_id, const CancelEventPtr& event)
{
    live_shells_.append(event);
    // Without an engine the event is tracked only by this runner, for `stop_all_runs` and the
    // destructor.
    if (engine_) {
        engine_->_register_shell_task(project_id, event);
    }
}

void FrontendToolRunner::unregister_shell(const QString& project_id, const CancelEventPtr& event)
{
    live_shells_.removeOne(event);
    if (engine_) {
        engine_->_unregister_shell_task(project_id, event);
    }
}

// --- batch ----------------------------------------------------------------

QCoro::Task<QList<FrontendToolOutcome>> FrontendToolRunner::handle_tool_calls(QList<FrontendToolCall> batch)
{
    // A call that outlives the runner (its chat closed) ends the batch
    // without touching it again.
    const QPointer<FrontendToolRunner> self(this);
    // Every call of the batch is open until it has its outcome, so that a
    // sign-out or restart can say which calls it cut short.
    QList<std::shared_ptr<OpenToolCall>> open;
    for (const FrontendToolCall& entry : batch) {
        // Each entry starts as not started; `started` turns true only when its call actually
        // begins to run.
        open << std::make_shared<OpenToolCall>(OpenToolCall{entry.project_id, entry.fn, false});
    }
    open_calls_ += open;
    // The guard removes the batch's entries on every exit, exceptions included, and only while the
    // runner still exists. Removing an entry that is already gone does nothing.
    const auto closing = qScopeGuard([self, open] {
        if (self) {
            for (const auto& call : open) {
                self->open_calls_.removeOne(call);
            }
        }
    });
    QList<FrontendToolOutcome> outcomes;
    // Once `stopping_` is set, the remaining calls are not run and get no outcome.
    for (qsizetype index = 0; index < batch.size() && !stopping_; ++index) {
        const FrontendToolCall& entry = batch[index];
        // The unchanged call, still named `run_bash_script` where it was, goes into the outcome so
        // it matches the call as the assistant sent it.
        const Json protocol_call = entry.fn;
        Json call = entry.fn.is_object() ? entry.fn : Json::object();
        if (call_name(call) == QLatin1String("run_bash_script")) {
            call["name"] = "run_shell_script";
        }
        bool show_console = false;
        if (call_name(call) == QLatin1String("run_shell_script")) {
            if (entry.project_dir.value_or(QString()).trimmed().isEmpty()) {
                // Refused before the consent question: asking the user to
                // allow a script that cannot run would only mislead them.
                outcomes << FrontendToolOutcome{entry.project_id,
                                                ProjectRunner::refusal_without_folder(QStringLiteral("run_shell_script")),
                                                protocol_call};
                // Dropped from the open list at once, because this call never starts.
                open_calls_.removeOne(open[index]);
                continue;
            }
            std::optional<PreparedShellCall> prepared = co_await _prepare_shell_call(entry.project_id, call);
            if (!self) {
                throw CancelledError();
            }
            if (stopping_) {
                break;
            }
            // A refused call gets no outcome here; `_prepare_shell_call` has already told the chat
            // that it was cancelled.
            if (!prepared) {
                open_calls_.removeOne(open[index]);
                continue;
            }
            call = std::move(prepared->call);
            show_console = prepared->show_console;
        }
        open[index]->started = true;
        std::pair<QString, ReturnActions> ran =
            co_await _run_tool_call(entry.project_id, std::move(call), entry.project_dir.value_or(QString()),
                                    show_console, protocol_call, entry.origin);
        if (!self) {
            throw CancelledError();
        }
        open_calls_.removeOne(open[index]);
        // The outcome's project id is the one `_run_tool_call` answered.
        outcomes << FrontendToolOutcome{ran.first, std::move(ran.second), protocol_call};
    }
    co_return outcomes;
}

QCoro::Task<std::optional<FrontendToolRunner::PreparedShellCall>>
FrontendToolRunner::_prepare_shell_call(QString project_id, Json call)
{
    Json arguments = _parse_arguments(call);
    // Compared in lowercase, so any casing of the forced-visible strategy applies.
    const QString strategy = arguments.contains("preferred_console_strategy")
                                 ? text_of(arguments["preferred_console_strategy"]).toLower()
                                 : PREFERRED_CONSOLE_AUTO;
    const bool force_console = strategy == PREFERRED_CONSOLE_FORCE_VISIBLE;
    const bool stored_console = projects_.get_shell_show_console(project_id);

    // The question stays open for as long as the user takes; the session can
    // end meanwhile (a sign-out, a rejected session), and with it the chat
    // view and this runner.
    const QPointer<FrontendToolRunner> self(this);
    const ShellConsentAnswer answer =
        co_await consent_manager_.ensure_shell_consent(call, project_id, arguments, stored_console);
    if (!self) {
        throw CancelledError();
    }
    // The console is shown when the user chose it or when the call forced it; the call cannot hide
    // a console the user asked for.
    const bool final_console = answer.show_console || force_console;

    const QString script = text_of(arguments.value("script", Json()));
    // The script is attached before the answer is checked, so a refused script still appears with
    // the next message.
    chat_view_.attach_script_to_next_message(script.isEmpty() ? _("(empty script)") : script, project_id);

    if (!answer.allowed && stopping_) {
        // Closed by the end of every run: whoever ended them tells the chat
        // and the assistant what never ran.
        co_return std::nullopt;
    }
    if (!answer.allowed) {
        // A refusal ends the project's current flow, clears its thinking and sync indicators, and
        // posts a system notice.
        if (engine_) {
            engine_->_invalidate_project_flow(project_id);
        }
        chat_view_.hide_thinking(project_id);
        chat_view_.hide_sync_status(QStringLiteral("sync:") + project_id);
        chat_view_.append_message(QStringLiteral("sys"), _("Execution cancelled for run_shell_script."), true, {},
                                  QStringLiteral("message"), project_id);
        co_return std::nullopt;
    }
    // The arguments are written back as a JSON string, carrying the final console choice to the
    // shell run.
    arguments["show_console"] = final_console;
    call["arguments"] = arguments.dump();
    co_return PreparedShellCall{std::move(call), final_console};
}

QCoro::Task<std::pair<QString, ReturnActions>> FrontendToolRunner::_run_tool_call(QString project_id, Json call,
                                                                                 QString project_dir,
                                                                                 bool show_console,
                                                                                 Json protocol_call,
                                                                                 IntegrationCallOrigin origin)
{
    const QPointer<FrontendToolRunner> self(this);
    // Calls of one project wait for each other across batches, while different projects run side
    // by side. The guard is held until this coroutine returns, through the whole dispatched call.
    const std::shared_ptr<AsyncMutex> lock = project_lock(project_id);
    AsyncMutex::Guard held = co_await lock->lock();
    // The call before this one may have ended because the runner went (its
    // chat closed while a script ran): the lock then passes to a dead runner.
    if (!self) {
        throw CancelledError();
    }
    const QString name = call_name(call);

    if (name == QLatin1String("run_shell_script")) {
        co_return std::pair{project_id, co_await _run_shell_call(project_id, std::move(call), project_dir,
                                                                 show_console, std::move(protocol_call))};
    }
    if (name == QLatin1String("web_browse")) {
        co_return std::pair{project_id, co_await _run_web_browse(project_id, std::move(call))};
    }
    if (name == QLatin1String("web_download")) {
        co_return std::pair{project_id, co_await _run_web_download(project_id, std::move(call), project_dir)};
    }
    if (name == QLatin1String("capture_screenshot")) {
        // Screenshots and task stops finish synchronously, without an await.
        co_return std::pair{project_id, _capture_screenshot(project_id, call)};
    }
    if (name == QLatin1String("stop_running_task")) {
        co_return std::pair{project_id, _stop_running_task(project_id)};
    }
    if (name == QLatin1String("run_desktop_mcp_action") || name == QLatin1String("run_desktop_http_action") ||
        name == QLatin1String("run_desktop_db_action")) {
        // The action is chosen by tool name, so an action set through `set_integration_action`
        // takes effect here. The call's origin is passed along.
        co_return std::pair{project_id, co_await _run_desktop_integration_with_activity(
                                            project_id, std::move(call), integration_action(name), origin)};
    }
    // Started in a statement of its own: g++ 12 destroys the temporaries of
    // a co_await expression twice.
    QCoro::Task<ReturnActions> job =
        runOnPool(&shell_pool_, [call, project_dir] { return ProjectRunner::run(call, project_dir); });
    ReturnActions results = co_await std::move(job);
    co_return std::pair{project_id, std::move(results)};
}

QCoro::Task<ReturnActions> FrontendToolRunner::_run_shell_call(QString project_id, Json call, QString project_dir,
                                                               bool show_console, Json protocol_call)
{
    const Json arguments = _parse_arguments(call);
    const QString script = text_of(arguments.value("script", Json()));
    if (project_dir.trimmed().isEmpty()) {
        // Without a folder the script would run wherever the program was
        // started, which is no place of the user's choosing.
        co_return ProjectRunner::refusal_without_folder(QStringLiteral("run_shell_script"));
    }
    // A script that breaks the shell's contract is refused before anything runs, and the reason
    // becomes the only return action.
    if (const std::optional<QString> refusal = _shell_contract_error(project_dir, script)) {
        co_return ReturnActions{ReturnAction(*refusal)};
    }
    // Uses `truthy`, so true, 1 or any non-empty string asks for a background run.
    const bool background = truthy(arguments.value("run_in_background", Json()));
    // A script that may wait for input runs in the foreground instead, where lines typed in the
    // chat can reach it.
    if (background && terminal_text::script_may_require_input(script)) {
        chat_view_.append_message(
            QStringLiteral("sys"),
            _("Interactive shell command detected. Running it in foreground so input can be sent from chat."), false,
            {}, QStringLiteral("message"), project_id);
    } else if (background) {
        // A background run answers at once with what `_start_background_shell` reports, without
        // waiting for the script.
        co_return _start_background_shell(project_id, call, project_dir, show_console, protocol_call);
    }
    std::pair<QString, ReturnActions> ran =
        co_await _run_shell_call_foreground(project_id, std::move(call), project_dir, show_console);
    co_return std::move(ran.second);
}

std::optional<QString> FrontendToolRunner::_shell_contract_error(const QString& project_dir,
                                                                 const QString& script) const
{
    // An empty script and a machine with no detected shell both skip the contract check.
    if (script.trimmed().isEmpty()) {
        return std::nullopt;
    }
    const QString shell = ShellRunner::detect_shell(ProjectRunner::_configured_shell());
    if (shell.isEmpty()) {
        return std::nullopt;
    }
    return ShellRunner::validate_script_contract(project_dir, script, shell);
}

// --- integration actions ----------------------------------------------------

FrontendToolRunner::IntegrationAction FrontendToolRunner::integration_action(const QString& tool_name)
{
    // An action installed for this name takes precedence; an empty function does not count as
    // installed.
    if (const IntegrationAction replaced = integration_actions_.value(tool_name)) {
        return replaced;
    }
    // Each lambda holds its own reference to the action family, so a later
    // `set_integration_environment` does not affect actions already handed out.
    std::shared_ptr<DesktopIntegrationActions> family = integrations_;
    if (tool_name == QLatin1String("run_desktop_mcp_action")) {
        return [family](QString project_id, Json call, IntegrationCallOrigin) {
            return family->_run_desktop_mcp_action(project_id, call);
        };
    }
    if (tool_name == QLatin1String("run_desktop_http_action")) {
        return [family](QString project_id, Json call, IntegrationCallOrigin) {
            return family->_run_desktop_http_action(project_id, call);
        };
    }
    // Every remaining name, not only the database tool, gets the database action.
    return [family](QString project_id, Json call, IntegrationCallOrigin) {
        return family->_run_desktop_db_action(project_id, call);
    };
}

void FrontendToolRunner::set_integration_action(const QString& tool_name, IntegrationAction action)
{
    // Inserting again for the same name replaces the earlier action.
    integration_actions_.insert(tool_name, std::move(action));
}

void FrontendToolRunner::set_integration_environment(IntegrationEnvironment environment)
{
    // Only actions built after this call use the new environment.
    integrations_ = std::make_shared<DesktopIntegrationActions>(std::move(environment));
}

QCoro::Task<ReturnActions> FrontendToolRunner::_run_desktop_mcp_action(QString project_id, Json call)
{
    const IntegrationAction action = integration_action(QStringLiteral("run_desktop_mcp_action"));
    // These entry points always pass the Telegram origin and report no connection activity.
    const IntegrationActionResult result = co_await action(project_id, call, IntegrationCallOrigin::Telegram);
    co_return result.to_return_actions();
}

QCoro::Task<ReturnActions> FrontendToolRunner::_run_desktop_http_action(QString project_id, Json call)
{
    const IntegrationAction action = integration_action(QStringLiteral("run_desktop_http_action"));
    const IntegrationActionResult result = co_await action(project_id, call, IntegrationCallOrigin::Telegram);
    co_return result.to_return_actions();
}

QCoro::Task<ReturnActions> FrontendToolRunner::_run_desktop_db_action(QString project_id, Json call)
{
    const IntegrationAction action = integration_action(QStringLiteral("run_desktop_db_action"));
    const IntegrationActionResult result = co_await action(project_id, call, IntegrationCallOrigin::Telegram);
    co_return result.to_return_actions();
}

QCoro::Task<ReturnActions> FrontendToolRunner::_run_desktop_integration_with_activity(QString project_id, Json call,
                                                                                    IntegrationAction action,
                                                                                    IntegrationCallOrigin origin)
{
    const QPointer<FrontendToolRunner> self(this);
    // The connection id is read from the call before the action runs.
    const QString connection_id = DesktopActionArguments::from_call(call).connection_id;
    const IntegrationActionResult result = co_await action(project_id, call, origin);
    if (!self) {
        throw CancelledError();
    }
    // Activity is reported only for a call naming a connection, not refused, and with a reporter
    // set.
    if (!connection_id.isEmpty() && !result.refused && activity_reporter_) {
        // A success sends null, while a failure sends at most the first 500 characters of its
        // text.
        const Json error = result.succeeded ? Json() : Json(result.text.left(500).toStdString());
        try {
            co_await activity_reporter_(connection_id, result.succeeded, error);
        } catch (const std::exception& failure) {
            log_warning(QStringLiteral("Could not update integration activity"),
                        {{QStringLiteral("connection_id"), connection_id},
                         {QStringLiteral("error"), QString::fromUtf8(failure.what())}});
        }
    }
    co_return result.to_return_actions();
}
