#pragma once
// Runs on the user's machine the tool calls of an assistant reply that only
// the desktop can run: shell scripts (after consent) with a live terminal in
// the chat, web browsing and downloads, screenshots, the stop tool for
// background runs, and the actions on connected services. Calls of a batch
// run one after another; calls of one project never overlap, whichever
// batch they come from. Every expected failure is a result text, never an
// exception.
#include "core/integrations/desktop_integration_actions.h"
#include "core/message_handler/tool_runner_interface.h"
#include "core/message_handler/web_fetcher.h"
#include "core/project_runner.h"
#include "core/project_runner/background_shell.h"
#include "core/project_runner/cancel_event.h"
#include "utils/async/async_mutex.h"
#include "utils/json.h"

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ChatViewInterface;
class QProcess;
class ShellConsentManager;

// What the runner needs of the project layer (the project manager in the
// application).
class ToolRunnerProjects
{
public:
    virtual ~ToolRunnerProjects() = default;
    virtual bool get_shell_show_console(const QString& project_id) = 0;
    // A tool changed the project folder behind the sync's back: the next send
    // must scan and send the structure again instead of trusting the last sync.
    virtual void mark_structure_changed(const QString& project_id, const QString& rel_path) = 0;
};

// ToolRunnerProjects over the process-wide ProjectManager.
class ProjectManagerToolRunnerProjects : public ToolRunnerProjects
{
public:
    bool get_shell_show_console(const QString& project_id) override;
    void mark_structure_changed(const QString& project_id, const QString& rel_path) override;
};

// Lines typed for a running shell, handed from the GUI thread to the run's
// worker thread.
class TerminalInputQueue
{
public:
    void put(const QString& line);
    // Everything queued now, in order, without waiting.
    QStringList take_all();

private:
    QMutex mutex_;
    QStringList lines_;
};

// One foreground shell run of a project, from its start to its end.
struct ActiveShellSession {
    QString project_id;
    QString terminal_id;
    std::shared_ptr<TerminalInputQueue> input_queue = std::make_shared<TerminalInputQueue>();
    QString shell_kind;  // empty when no shell was found
    bool waiting_for_input = false;
    QString recent_output_tail;
    QString prompt_text;
    bool reads_secret = false;  // the script may read a secret (terminal_text::script_reads_secret)
    // The input line shows because the program seemed to wait (its output
    // stopped on an unfinished line, or it sat reading its input), not for a
    // prompt it printed: more output takes the line back.
    bool offered_without_prompt = false;
    bool thinking_held = false;
    quint64 output_count = 0;  // pieces of output so far: tells whether the output has gone quiet
};

// One background shell run of a project, from its start to the end of its watch.
struct BackgroundShellTask : BackgroundShellProcess {
    QString project_id;
    CancelEventPtr cancel_event;
    Json function_call;
    bool watching = false;
    qint64 stdout_offset = 0;
    qint64 stderr_offset = 0;
};

class FrontendToolRunner : public QObject, public ToolRunnerInterface
{
public:
    static inline const QString PREFERRED_CONSOLE_AUTO = QStringLiteral("auto");
    static inline const QString PREFERRED_CONSOLE_FORCE_VISIBLE = QStringLiteral("force_visible");

    static constexpr qint64 WEB_BROWSE_DEFAULT_MAX_BYTES = 2097152;
    static constexpr qint64 WEB_BROWSE_HARD_MAX_BYTES = 10485760;
    static constexpr qint64 WEB_DOWNLOAD_DEFAULT_MAX_BYTES = 10485760;
    static constexpr qint64 WEB_DOWNLOAD_HARD_MAX_BYTES = 104857600;
    static constexpr qint64 WEB_BROWSE_DEFAULT_TEXT_CHARS = 12000;
    static constexpr qint64 WEB_BROWSE_HARD_TEXT_CHARS = 60000;
    static constexpr qint64 WEB_MIN_BYTES = 1024;
    static constexpr qint64 WEB_MIN_TEXT_CHARS = 1000;
    static constexpr int WEB_TITLE_CHARS = 240;
    static constexpr int WEB_MAX_LINKS = 100;
    static constexpr int WEB_MAX_IMAGES = 80;
    // Output that stops this long on a line without a line end is taken as
    // a prompt the patterns did not know ("Username: ", "PIN: ").
    static constexpr std::chrono::milliseconds kQuietPromptDelay{700};

    using IntegrationAction =
        std::function<QCoro::Task<IntegrationActionResult>(QString project_id, Json call, IntegrationCallOrigin origin)>;
    // Posts a connection's activity to the server (connection id, succeeded, error text or null).
    using ActivityReporter = std::function<QCoro::Task<void>(QString connection_id, bool succeeded, Json error)>;
    // The primary screen's picture; nothing when there is no screen.
    using ScreenGrabber = std::function<std::optional<QImage>()>;

    // The chat view, consent manager and projects must outlive the runner;
    // `engine` may be set later and may be null (runs are then neither
    // stoppable from the chat nor counted busy, and background results are
    // not sent).
    FrontendToolRunner(ChatViewInterface& chat_view, ShellConsentManager& consent_manager,
                       ToolRunnerProjects& projects, ToolRunnerEngine* engine = nullptr,
                       QObject* parent = nullptr);
    ~FrontendToolRunner() override;

    void set_engine(ToolRunnerEngine* engine) { engine_ = engine; }

    // --- entry points ---
    static bool is_desktop_tool_name(const QString& name);
    bool is_frontend_tool(const QString& name) const override { return is_desktop_tool_name(name); }
    QCoro::Task<QList<FrontendToolOutcome>> handle_tool_calls(QList<FrontendToolCall> batch) override;
    bool submit_terminal_input_for_terminal(const QString& terminal_id, const QString& text) override;
    bool submit_terminal_input(const QString& project_id, const QString& text);
    QList<OpenToolCall> open_tool_calls() const override;
    QCoro::Task<void> stop_all_runs() override;

    // --- shared helpers ---
    // The call's "arguments" as an object; anything else reads as {}.
    static Json _parse_arguments(const Json& call);
    static QString _truncate_text(const QString& value, int limit = 600);
    static bool _is_missing_value(const Json& value);
    static qint64 _safe_int(const Json& value, qint64 fallback, qint64 minimum, qint64 maximum);
    static QString _safe_http_error_details(const WebResponse* response);
    static bool _script_may_require_input(const Json& call);
    // Whether what the user types now answers a secret: a password or code
    // prompt, or any answer of a script that may read a secret unless a
    // prompt in view asks for something plain (such a script's own prompt
    // may never show: bash writes `read -p`'s prompt only to a terminal).
    static bool _input_is_secret(const ActiveShellSession& session);

    // --- integration actions ---
    // The Telegram bridge's entries: the action's one result item, without
    // the project lock and without an activity report.
    QCoro::Task<ReturnActions> _run_desktop_mcp_action(QString project_id, Json call);
    QCoro::Task<ReturnActions> _run_desktop_http_action(QString project_id, Json call);
    QCoro::Task<ReturnActions> _run_desktop_db_action(QString project_id, Json call);
    // The chat's entry: runs the action, reports the connection's activity
    // from the action's own success flag, returns its result item.
    QCoro::Task<ReturnActions> _run_desktop_integration_with_activity(
        QString project_id, Json call, IntegrationAction action,
        IntegrationCallOrigin origin = IntegrationCallOrigin::DesktopChat);
    // Replaces the built-in action for one of the three tool names.
    void set_integration_action(const QString& tool_name, IntegrationAction action);
    // Shared so that an action under way keeps it while the runner goes.
    std::shared_ptr<DesktopIntegrationActions> integration_actions() const { return integrations_; }
    void set_integration_environment(IntegrationEnvironment environment);
    void set_activity_reporter(ActivityReporter reporter) { activity_reporter_ = std::move(reporter); }

    // --- web and screen ---
    QCoro::Task<ReturnActions> _run_web_browse(QString project_id, Json call);
    QCoro::Task<ReturnActions> _run_web_download(QString project_id, Json call, QString project_dir);
    ReturnActions _capture_screenshot(const QString& project_id, const Json& call);
    QString _web_search_url(const QString& query) const;
    // The scheme and host of the search results page ("https://html.duckduckgo.com").
    void set_web_search_base(const QString& base) { web_search_base_ = base; }
    void set_web_fetch_options(const WebFetchOptions& options) { web_fetch_options_ = options; }
    void set_screen_grabber(ScreenGrabber grabber) { screen_grabber_ = std::move(grabber); }

    // --- shells ---
    QCoro::Task<std::pair<QString, ReturnActions>> _run_shell_call_foreground(QString project_id, Json call,
                                                                             QString project_dir,
                                                                             bool final_show_console);
    ReturnActions _start_background_shell(const QString& project_id, const Json& call, const QString& project_dir,
                                          bool show_console, const Json& protocol_call);
    ReturnActions _stop_running_task(const QString& project_id);
    QString _begin_shell_terminal(const QString& project_id);
    void _append_live_shell_output(const QString& project_id, const QString& stream_name, const QString& chunk);
    void _finalize_shell_terminal(const QString& project_id, const ReturnActions* results = nullptr,
                                  std::optional<int> exit_code = std::nullopt,
                                  std::optional<bool> cancelled = std::nullopt);
    // How often a background run's logs are read.
    void set_background_poll_interval(int milliseconds) { background_poll_ms_ = milliseconds; }

    // State, for the chat and for tests.
    bool has_foreground_session(const QString& project_id) const { return sessions_.contains(project_id); }
    bool has_background_run(const QString& project_id) const { return background_runs_.contains(project_id); }
    QString current_terminal(const QString& project_id) const { return current_terminal_.value(project_id); }

private:
    struct PreparedShellCall {
        Json call;
        bool show_console = false;
    };

    QCoro::Task<std::optional<PreparedShellCall>> _prepare_shell_call(QString project_id, Json call);
    QCoro::Task<std::pair<QString, ReturnActions>> _run_tool_call(QString project_id, Json call,
                                                                 QString project_dir, bool show_console,
                                                                 Json protocol_call, IntegrationCallOrigin origin);
    QCoro::Task<ReturnActions> _run_shell_call(QString project_id, Json call, QString project_dir,
                                               bool show_console, Json protocol_call);
    std::optional<QString> _shell_contract_error(const QString& project_dir, const QString& script) const;
    std::shared_ptr<AsyncMutex> project_lock(const QString& project_id);
    void _update_terminal_input_state(const QString& project_id, const QString& raw_text);
    void _offer_input_when_quiet(const std::shared_ptr<ActiveShellSession>& session);
    // The shell run saw the script start or stop reading its input.
    void _note_input_wait(const std::shared_ptr<ActiveShellSession>& session, bool reading);
    void _offer_input_without_prompt(ActiveShellSession& session, const QString& line);
    void _withdraw_input_offered_without_prompt(ActiveShellSession& session);
    QCoro::Task<void> _watch_background_shell(QString project_id, CancelEventPtr cancel_event);
    void _emit_background_shell_output(BackgroundShellTask& task, bool final_pass);
    QCoro::Task<void> _dispatch_background_shell_result(QString project_id, QString text, bool cancelled,
                                                        Json function_call);
    void register_shell(const QString& project_id, const CancelEventPtr& event);
    void unregister_shell(const QString& project_id, const CancelEventPtr& event);
    IntegrationAction integration_action(const QString& tool_name);

    ChatViewInterface& chat_view_;
    ShellConsentManager& consent_manager_;
    ToolRunnerProjects& projects_;
    ToolRunnerEngine* engine_ = nullptr;

    QHash<QString, std::shared_ptr<AsyncMutex>> project_locks_;
    QHash<QString, std::shared_ptr<BackgroundShellTask>> background_runs_;
    QHash<QString, QString> current_terminal_;
    QHash<QString, std::shared_ptr<ActiveShellSession>> sessions_;
    QHash<QString, QString> terminal_owners_;
    // The cancel events of the runs in progress, set when the runner goes.
    QList<CancelEventPtr> live_shells_;
    // The calls of the batches under way that have not finished.
    QList<std::shared_ptr<OpenToolCall>> open_calls_;
    // Every run was ended for good: no batch starts another call.
    bool stopping_ = false;
    quint64 shell_run_counter_ = 0;
    int background_poll_ms_ = 500;

    QHash<QString, IntegrationAction> integration_actions_;
    std::shared_ptr<DesktopIntegrationActions> integrations_;
    ActivityReporter activity_reporter_;
    QString web_search_base_ = QStringLiteral("https://html.duckduckgo.com");
    WebFetchOptions web_fetch_options_;
    ScreenGrabber screen_grabber_;
    // One thread for each foreground shell: a script may wait minutes for input.
    QThreadPool shell_pool_;
};
