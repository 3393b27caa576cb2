#pragma once
// The conversation engine: the only road by which the desktop talks to the
// assistant. One engine per chat view. It takes the user's message from the
// composer, sends it with a description of the project folder, renders the
// reply through the chat view, runs the reply's tool calls on the desktop and
// sends the results back until the assistant's turn ends. Around that it keeps
// per-project flow control (in-flight mark, queue of messages typed
// meanwhile, flow epochs, Stop), the history pages and the 5 s message poll.
//
// Everything runs on the GUI thread; the engine holds no locks. The
// per-project marks change only between awaits.
#include "core/chat/chat_engine_interface.h"
#include "core/message_handler/engine_services.h"
#include "core/message_handler/message_normalizer.h"
#include "core/message_handler/tool_runner_interface.h"
#include "utils/async/cancel_token.h"
#include "utils/json.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class ChatViewInterface;
class ComposerInterface;
class ProjectManager;

inline constexpr int MAX_OUTBOUND_MESSAGE_CHARS = 30000;
inline constexpr qint64 DUPLICATE_SEND_WINDOW_MS = 1500;
inline constexpr int INITIAL_HISTORY_PAGE_SIZE = 30;
inline constexpr int HISTORY_PAGE_SIZE = 30;
inline constexpr int INITIAL_HISTORY_AUTOFILL_MAX_PAGES = 1;
inline constexpr int REMOTE_SYNC_POLL_INTERVAL_MS = 5000;
inline constexpr int REMOTE_SYNC_POLL_LIMIT = 100;
// A chain that only ever asks to be continued is cut after this many
// automatic continues.
inline constexpr int MAX_AUTO_CONTINUES_PER_CHAIN = 10;
inline const QString TECHNICAL_CONTINUE_MARKER = QStringLiteral("[~continue~]");

// The text shown for a failed send: the table text of the error's code, else
// the error's own text, else `fallback`, else the generic failure text.
QString message_send_error_text(const std::exception& error, const std::optional<QString>& fallback = std::nullopt);

// "cheap" unless the trimmed, lower-cased value is one of the four modes.
QString normalize_send_llm_mode(const QString& mode);

struct QueuedUserSend {
    qint64 queue_id = 0;
    QString message;
    QStringList attachments;
    QString llm_mode;
};

// One outbound send as the callers describe it.
struct SendContext {
    QString message;
    QStringList attachments;
    QString project_id;
    bool display_user_message = true;
    bool is_technical_continue = false;
    bool is_internal_bridge = false;
    bool end_active_turn = false;
    bool use_saved_structure = false;
    QString llm_mode;
    Json tool_results = Json::array();
    // The history load the user's row was drawn after; a later load has
    // redrawn the transcript without it.
    std::optional<qint64> row_drawn_after_load;

    QString outbound_text() const { return is_technical_continue ? TECHNICAL_CONTINUE_MARKER : message; }
    bool should_display_user() const
    {
        return display_user_message && !is_technical_continue && (!message.isEmpty() || !attachments.isEmpty());
    }
};

// What the server did with the message of a send that failed.
enum class SendFate { NotTaken, Unknown, Taken };

struct SendOptions {
    QStringList attachments;
    QString project_id; // empty: the selected project
    bool display_user_message = true;
    bool is_technical_continue = false;
    bool is_internal_bridge = false;
    bool end_active_turn = false;
    bool use_saved_structure = false;
    QString llm_mode; // empty: the composer's mode
    Json tool_results = Json::array();
};

// Why every run of a chat ends at once.
enum class WorkEnd { SignOut, LanguageSwitch };

// A tool call of a chat that ending the chat's work would cut short.
struct RunningWork {
    QString project_id;
    // What the user knows it by: a shell call's first script line, else the
    // tool's name.
    QString what;
    bool started = false;
};

class MessageHandler : public QObject, public ChatEngineInterface, public ToolRunnerEngine {
    Q_OBJECT
public:
    // `view` and `composer` must outlive the engine (the chat view owns it).
    MessageHandler(ChatViewInterface& view, ComposerInterface& composer,
                   EngineServices services = EngineServices::defaults(), QObject* parent = nullptr);
    ~MessageHandler() override;

    // Composer and sends.
    QCoro::Task<void> process_message() override;
    QCoro::Task<void> send_message(QString message, SendOptions options = {});
    QCoro::Task<void> system_command(QString command, QStringList params);

    // Queue, flow and Stop.
    QList<QueuedUserSend> get_queued_user_messages(const QString& project_id = {}) const;
    QList<QueuedMessageSummary> queued_user_messages(const QString& project_id) const override;
    // The project is the selected one when empty.
    bool remove_queued_user_message(qint64 queue_id, const QString& project_id);
    bool remove_queued_user_message(qint64 queue_id) override { return remove_queued_user_message(queue_id, {}); }
    void stop_current_flow() override;
    void cancel_active_sync() override;

    // History, poll and chat actions.
    QCoro::Task<void> load_history(QString project_id = {}) override;
    // The project is the selected one when empty.
    QCoro::Task<void> load_more_history(QString project_id);
    QCoro::Task<void> load_more_history() override { return load_more_history(QString()); }
    bool process_action(const QString& action, const QString& params) override;
    QList<OutgoingUserMessage> outgoing_user_messages() const override;
    // One round of the message poll (the poll loop calls it every 5 s).
    QCoro::Task<void> poll_remote_messages_once();
    // An early poll round for `project` when it is on screen: something
    // (the Telegram bridge) knows that the server's history has grown.
    void show_new_remote_messages(const QString& project);

    // Reply handling; answers whether a follow-up was triggered.
    QCoro::Task<bool> _handle_response(Json response, QString default_project_id, bool suppress_user_echo = false,
                                       std::optional<qint64> flow_epoch = std::nullopt,
                                       std::optional<QString> llm_mode = std::nullopt);
    void _note_seen_messages(const QString& project_id, const Json& messages);
    bool _is_seen_message_id(const QString& project_id, const QString& message_id) const;
    QString last_seen_message_id(const QString& project_id) const { return last_seen_id_.value(project_id); }
    static bool _is_unfinished_assistant_progress(const NormalizedMessage& message);
    static bool _looks_like_unfinished_progress_message(const QString& text);

    // Flow state.
    qint64 _current_flow_epoch(const QString& project_id) const { return flow_epoch_.value(project_id, 0); }
    bool is_send_in_flight(const QString& project_id) const { return in_flight_.contains(project_id); }
    // False while a user send has paused the poll.
    bool is_message_poll_running() const { return poll_token_.has_value(); }
    int follow_up_tasks() const { return follow_up_tasks_; }
    int project_activity(const QString& project_id) const { return activity_.value(project_id, 0); }

    // ToolRunnerEngine.
    void _register_shell_task(const QString& project_id, const CancelEventPtr& cancel_event) override;
    void _unregister_shell_task(const QString& project_id, const CancelEventPtr& cancel_event) override;
    void _invalidate_project_flow(const QString& project_id) override;
    bool _is_waiting_for_user_after_cancel(const QString& project_id) const override;
    bool _has_queued_user_messages(const QString& project_id) const override;
    QCoro::Task<void> send_background_tool_result(QString project_id, Json tool_result) override;

    ToolRunnerInterface* tool_runner() const { return tool_runner_.get(); }

    // Ending the work of every chat, before a sign-out or a restart: no run
    // may outlive the window that shows it. Each cut-short call gets a line
    // in the chat, and the server gets its result so that the assistant's
    // turn does not wait for it.
    static QList<RunningWork> running_work_of_all_chats();
    static QCoro::Task<void> end_work_of_all_chats(WorkEnd why);
    QList<RunningWork> running_work() const;
    QCoro::Task<void> end_work(WorkEnd why);
    const MessageNormalizer& normalizer() const { return normalizer_; }

private:
    struct ReplyWork;
    struct HistoryState {
        int loaded = 0;
        bool has_more = true;
        bool older_loading = false;
        bool initial_loading = false;
        qint64 latest_load = 0;
    };
    struct RunningPreparation {
        // Stops the preparation and gives up waiting for it.
        CancelToken cancel;
        qint64 run = 0;
    };

    QString selected_project() const;
    template <typename T>
    QCoro::Task<T> guarded(QCoro::Task<T> task);

    // Send path.
    QCoro::Task<void> run_send(SendContext context);
    QCoro::Task<std::optional<PreparedStructure>> prepare_structure(QString project_id, bool force);
    bool ensure_project_folder(const QString& project_id);
    bool wants_fresh_structure(const SendContext& context, bool uses_saved_source);
    // Only a message the server surely did not take goes back to the
    // composer; otherwise its row stays.
    void show_send_failure(const SendContext& context, const QString& text, bool info_line,
                           SendFate fate = SendFate::NotTaken);
    void give_back_unsent_message(const SendContext& context);
    void keep_sent_message(const SendContext& context, SendFate fate);
    // A message whose fate was not known: the server's copy confirms it; a
    // resend of the same message, or a poll that began after the failure
    // and did not bring the copy, shows that the server does not hold it.
    void confirm_unsure_send(const QString& project_id, const QString& text, int attachments);
    void replace_unsure_sends(const SendContext& resend);
    void settle_unsure_sends(const QString& project_id, qint64 poll_started);
    void record_local_echo(const QString& project_id, const QString& text, int attachments);
    void forget_local_echo(const QString& project_id, const QString& text, int attachments);
    QCoro::Task<void> pause_background_pollers();
    void resume_background_pollers();
    // Starts the Telegram bridge when the account is linked, stops it when
    // it is not any more; a failed status call changes nothing.
    QCoro::Task<void> sync_telegram_bridge();
    void hand_over_spellcheck_words(const QString& project_id);
    void play_sound_if_chain_ended(const SendContext& context, qint64 epoch, bool triggered);

    // Queue and activity.
    void queue_user_send(const QString& project_id, const QString& text, const QStringList& images,
                         const QString& mode);
    void schedule_next_queued_send(const QString& project_id);
    QCoro::Task<void> drain_queue(QString project_id);
    void refresh_queue_panel(const QString& project_id);
    qint64 _bump_flow_epoch(const QString& project_id);
    bool _is_flow_epoch_current(const QString& project_id, qint64 epoch) const;
    void _begin_project_activity(const QString& project_id);
    void _end_project_activity(const QString& project_id);
    void set_shell_cancel_events(const QString& project_id);

    // Reply handling.
    bool _is_duplicate_user_message(const Json& message, const QString& project_id);
    void _render_normalized_message(const NormalizedMessage& message, bool tool_loop_mode);
    void show_file_change_card(const QString& project_id, const QList<Json>& changes, const QString& sent_at);
    void show_final_file_changes(const NormalizedMessage& message);
    void show_held_back_message(const NormalizedMessage& message);
    void _collect_tool_call(const NormalizedMessage& message, ReplyWork& work);
    QCoro::Task<void> _summarize_tool_results(ReplyWork& work);
    QCoro::Task<void> count_focus_file_changes(QString project_id, QList<Json> changes);
    bool _dispatch_follow_ups(ReplyWork& work, const Json& response, const QString& default_project_id,
                              std::optional<qint64> epoch, const QString& follow_up_mode);
    bool _should_auto_continue(const ReplyWork& work, const Json& response);
    void _schedule_follow_up_send(const QString& project_id, const QString& text, SendOptions options);
    void _render_quick_replies(const Json& response, const QString& default_project_id);
    bool has_waiting_results(const ReplyWork& work) const;

    // History and poll.
    void render_listed_message(const NormalizedMessage& message);
    void render_older_message(const NormalizedMessage& message);
    QCoro::Task<void> autofill_initial_history(QString project_id, qint64 load);
    QCoro::Task<void> render_integration_discovery(QString project_id);
    bool project_has_content(const QString& project_id);
    QCoro::Task<void> poll_loop(CancelToken token);
    void start_message_poll();

    ChatViewInterface& view_;
    ComposerInterface& composer_;
    EngineServices services_;
    ProjectManager& projects_;
    MessageNormalizer normalizer_;
    std::unique_ptr<ToolRunnerInterface> tool_runner_;
    CancelToken alive_;

    // Composer guard and echoes.
    QString last_signature_;
    qint64 last_signature_ms_ = 0;
    bool has_signature_ = false;
    std::optional<QString> last_sent_user_message_;
    QHash<QString, QList<QPair<QString, int>>> pending_echoes_;
    QSet<QString> force_fresh_structure_projects_;
    QHash<QString, RunningPreparation> preparations_;
    qint64 preparation_runs_ = 0;

    // Flow control.
    QHash<QString, bool> in_flight_;
    QHash<QString, QList<QueuedUserSend>> queues_;
    QSet<QString> draining_;
    qint64 next_queue_id_ = 1;
    QHash<QString, qint64> flow_epoch_;
    QSet<QString> awaiting_user_;
    QHash<QString, QList<CancelEventPtr>> shell_events_;
    QHash<QString, int> activity_;
    QHash<QString, QPair<qint64, int>> auto_continues_; // project -> (epoch, count)
    int follow_up_tasks_ = 0;
    bool follow_up_sent_ = false;
    struct PlannedFollowUp {
        QString project_id;
        QString text;
        SendOptions options;
    };
    // While set, follow-ups are collected here instead of started.
    std::optional<QList<PlannedFollowUp>> planned_follow_ups_;

    // Seen messages and the chain's file changes.
    QHash<QString, QSet<QString>> seen_ids_;
    QHash<QString, QString> last_seen_id_;
    QStringList pending_change_projects_; // in the order they first got changes
    QHash<QString, QList<Json>> pending_file_changes_;
    // The cards those pending changes were shown in, as each was shown.
    QHash<QString, QList<QList<Json>>> pending_change_cards_;

    // Messages whose send failed without telling whether the server took
    // them; their rows stay until the server's answer settles it.
    struct UnsureSend {
        SendContext context;
        qint64 failed_before_poll = 0;  // the poll requests started before the failure
    };
    QHash<QString, QList<UnsureSend>> unsure_sends_;
    // The user sends between their start and their end, by send.
    QMap<qint64, OutgoingUserMessage> outgoing_;
    qint64 outgoing_sends_ = 0;
    qint64 poll_requests_ = 0;

    // History and poll.
    QHash<QString, HistoryState> history_;
    qint64 history_loads_ = 0;
    std::optional<CancelToken> poll_token_;
    // Projects told of new server messages while their first page loaded.
    QSet<QString> remote_news_;
    int poll_rounds_ = 0;
};
