/*
 * The view stands in three roles over one editor and transcript. The engine writes rows, terminal
 * blocks, thinking and status through ChatViewInterface. It reads and resets the editor through
 * ComposerInterface. Autocomplete reads the composer text and the last reply through
 * AutocompleteHost. Everything outside the widget is reached through ChatViewDeps, whose
 * make_engine is called with the finished view, so the view exists before the engine that drives
 * it. Output for another project is kept per project id in two ordered queues, one for rows and
 * file changes and one for terminal operations, and rows already drawn are remembered so that a
 * replayed entry can be checked against them.
 */
#pragma once
// The chat pane: the one output channel of the conversation engine, the
// tool runner and the Telegram bridge, and the home of the composer. Only
// the selected project is on screen; output for any other project is
// queued, marks it unread and is replayed after its history page is drawn.
// Around the transcript it shows the floating sync-status line, the queued
// messages and the Send/Stop state.
#include "core/autocomplete_manager/autocomplete_manager.h"
#include "core/chat/chat_engine_interface.h"
#include "core/chat/chat_view_interface.h"
#include "core/chat/composer_interface.h"
#include "ui/components/composer/message_input_view.h"
#include "ui/components/composer/project_index_source_bar.h"

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class AttachmentsOverlay;
class ChatTranscript;
class ImageAttachmentsWidget;
class QueuedMessagesPanel;
class QTimer;
class SpellcheckChecker;
class SyncStatusPanel;

// Everything the chat view reaches outside itself; tests replace parts.
struct ChatViewDeps {
    // Called with the parent the transcript should live under; it returns a raw pointer, so the
    // widget's lifetime follows its Qt parent, not this struct.
    std::function<ChatTranscript*(QWidget* parent)> make_transcript;
    // Built last, with the finished view.
    std::function<std::unique_ptr<ChatEngineInterface>(class ChatView& view)> make_engine;
    // An empty optional means no project is selected; is_on_screen decides from this whether
    // output is drawn now or queued.
    std::function<std::optional<QString>()> selected_project_id;
    // Each of these two takes the id of the project whose unread mark changes.
    std::function<void(QString)> mark_project_unread;
    std::function<void(QString)> clear_project_unread;
    // Where the welcome card's setup button leads: the project integration
    // dialog, which returns when it closes.
    std::function<void(QWidget* parent, QString project_id)> open_project_integrations;
    // The editor's underlines and its context menu's corrections; none
    // checks nothing. `rehighlight_spelling` is told when they are redrawn.
    SpellcheckChecker* spellcheck = nullptr;
    std::function<void()> rehighlight_spelling;
    // Monotonic milliseconds.
    std::function<qint64()> now_ms;
    // Unset: the project manager's and the API client's.
    std::optional<ComposerServices> composer;
    std::optional<IndexSourceCalls> index_sources;

    // The native transcript and the project manager; no engine yet.
    static ChatViewDeps live();
};

class ChatView : public QWidget,
                 public ChatViewInterface,
                 public ComposerInterface,
                 public AutocompleteHost {
    Q_OBJECT
public:
    // In milliseconds, measured against sync_status_visible_since_, which holds a now_ms reading.
    static constexpr int SYNC_STATUS_MIN_VISIBLE_MS = 900;
    // At 50 ms this is about 20 refreshes a second.
    static constexpr int kStatusRefreshMs = 50;
    // One pulse step in milliseconds; 1400 / 140 gives ten steps within one kStopFeedbackMs
    // period.
    static constexpr int kStopPulseMs = 140;
    static constexpr int kStopFeedbackMs = 1400;

    // deps is taken by value and kept in deps_; make_engine runs only once the rest of the view is
    // built.
    explicit ChatView(QWidget* parent, ChatViewDeps deps);
    ~ChatView() override;

    // Child widgets and timers as public raw pointers; each starts null until the constructor
    // builds it.
    ChatTranscript* chat_display = nullptr;
    MessageInputView* message_input_view = nullptr;
    ImageAttachmentsWidget* attachments_widget = nullptr;
    AttachmentsOverlay* attachments_overlay = nullptr;
    AutocompleteManager* autocomplete_manager = nullptr;
    QTimer* autocomplete_timer = nullptr;
    SyncStatusPanel* sync_status_panel = nullptr;
    QueuedMessagesPanel* queue_panel = nullptr;
    QWidget* chat_loading_overlay = nullptr;
    QTimer* sync_status_refresh_timer = nullptr;
    QTimer* sync_status_hide_timer = nullptr;
    QTimer* stop_animation_timer = nullptr;
    QTimer* stop_feedback_clear_timer = nullptr;

    // Null until make_engine has run; the view keeps ownership.
    ChatEngineInterface* engine() const { return engine_.get(); }
    class InlineAutocompleteTextEdit* message_input() const;
    QString last_received_message_text() const { return last_received_message_; }
    // Gives 0 for a project with no entry in thinking_projects_.
    int thinking_count(const QString& project_id) const { return thinking_projects_.value(project_id, 0); }
    bool thinking_visible() const { return thinking_visible_; }
    // Number of begin_chat_batch calls not yet matched by end_chat_batch; 0 outside any batch.
    int chat_batch_depth() const { return chat_batch_depth_; }
    QString sync_status_text() const;
    // True only while the project id is in stop_feedback_projects_.
    bool stop_feedback_active(const QString& project_id) const { return stop_feedback_projects_.contains(project_id); }

    // ChatViewInterface: rows.
    void append_message(const QString& role, const QString& content, bool apply_markdown = true,
                        const QStringList& attachments = {}, const QString& message_type = QStringLiteral("message"),
                        const QString& project_id = {}, const QString& sent_at = {},
                        const QString& llm_mode = {}) override;
    void append_message_with_project(const QString& role, const QString& content, bool apply_markdown = true,
                                     const QStringList& attachments = {},
                                     const QString& message_type = QStringLiteral("message"),
                                     const QString& project_id = {}, const QString& sent_at = {},
                                     const QString& llm_mode = {});
    // The bool tells the caller whether the transcript had a thinking row to replace.
    bool replace_thinking_with_message(const QString& role, const QString& content, bool apply_markdown = true,
                                       const QStringList& attachments = {},
                                       const QString& message_type = QStringLiteral("message"),
                                       const QString& project_id = {}, const QString& sent_at = {},
                                       const QString& llm_mode = {}) override;
    void prepend_message(const QString& role, const QString& content, bool apply_markdown = true,
                         const QStringList& attachments = {}, const QString& message_type = QStringLiteral("message"),
                         const QString& project_id = {}, const QString& sent_at = {},
                         const QString& llm_mode = {}) override;
    void append_file_changes(const Json& file_changes, const QString& project_id = {},
                             const QString& sent_at = {}) override;
    void append_integration_discovery(const Json& services, const Json& examples, bool has_available_integrations,
                                      bool has_project_content, const QString& project_id = {}) override;
    // Kept per project in pending_script_for_next_message_ until take_pending_script hands it to a
    // later row.
    void attach_script_to_next_message(const QString& script_text, const QString& project_id = {}) override;
    void withdraw_user_message(const QString& content, const QStringList& attachments,
                               const QString& project_id = {}) override;

    // Thinking and batches.
    void show_thinking(const QString& project_id = {}) override;
    void hide_thinking(const QString& project_id = {}) override;
    void sync_thinking_indicator(const QString& project_id = {}) override;
    // These two calls must pair; chat_batch_depth_ counts the open ones.
    void begin_chat_batch() override;
    void end_chat_batch() override;

    // Status panels.
    void show_sync_status(const QString& message, const QString& key = QStringLiteral("default"),
                          const QString& project_id = {}) override;
    // Removes by key only; the default key matches show_sync_status's default, so a default show
    // and a default hide address the same line.
    void hide_sync_status(const QString& key = QStringLiteral("default")) override;
    void sync_status_indicator(const QString& project_id = {}) override;
    void sync_queued_messages_indicator(const QString& project_id = {}) override;
    // Not part of ChatViewInterface; begin needs a project id, while end falls back to the default
    // one.
    void begin_stop_feedback(const QString& project_id);
    void end_stop_feedback(const QString& project_id = {});

    // History and scrolling.
    void load_chat_history(const QString& project_id = {});
    // Replays whatever was queued for this project in pending_messages_ and pending_terminal_ops_.
    void show_pending_messages(const QString& project_id) override;
    void clear_chat_display() override;
    void finish_history_load() override;
    void set_chat_loading(bool active) override;
    void scroll_chat_to_latest(bool animated = true) override;
    void force_scroll_chat_to_latest() override;
    // The pair is (value, maximum) of the scroll position, the same two numbers
    // restore_chat_scroll_after_prepend takes back after older rows are inserted above.
    std::pair<int, int> capture_chat_scroll_state() override;
    void restore_chat_scroll_after_prepend(int value, int maximum) override;
    bool chat_has_vertical_scroll() override;

    // Terminal blocks.
    void append_terminal_output(const QString& terminal_id, const QString& chunk = {}, const QString& title = {},
                                const QString& status = {}, const QString& role = QStringLiteral("tool"),
                                const QString& project_id = {}) override;
    void finalize_terminal_output(const QString& terminal_id, const QString& status = {},
                                  const QString& project_id = {}) override;
    void set_terminal_input_state(const QString& terminal_id, bool waiting, const QString& prompt_text = {},
                                  const QString& project_id = {}, bool secret = false) override;

    // Composer and user interaction.
    QString request_directory_from_user() override;
    void show_autocomplete_inline(const QString& suggestion) override;
    void hide_autocomplete_inline() override;
    void refresh_free_message_usage() override;
    // Only the Send button and the editor; the rest of the pane stays usable.
    void set_composer_enabled(bool enabled);
    void updateSize();
    void on_send_button_clicked();
    void on_attach_clicked();

    // ComposerInterface.
    QString plain_text() const override;
    void set_text(const QString& text) override;
    void clear_text() override;
    QString selected_llm_mode() const override;
    QStringList get_images_base64() const override;
    void clear_images() override;
    int restore_images(const QStringList& images_base64) override;

    // AutocompleteHost.
    QString composer_text() const override { return plain_text(); }
    QString last_received_message() const override { return last_received_message_; }

protected:
    // Installed on child widgets; Qt calls it before they see their events.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Every argument of append_message, kept so that a queued row can be replayed later with the
    // same call.
    struct MessageEntry {
        QString role, content;
        bool apply_markdown = true;
        QStringList attachments;
        QString message_type, project_id, sent_at, llm_mode;
    };
    // The arguments of append_file_changes, queued in the same list as messages so that their
    // relative order survives.
    struct FileChangesEntry {
        Json file_changes;
        QString project_id, sent_at;
    };
    using PendingEntry = std::variant<MessageEntry, FileChangesEntry>;
    // The three terminal structs mirror the three terminal calls without their project id, which
    // is instead the key of pending_terminal_ops_.
    struct TerminalAppend {
        QString terminal_id, chunk, title, status, role;
    };
    struct TerminalFinalize {
        QString terminal_id, status;
    };
    struct TerminalInputState {
        QString terminal_id;
        bool waiting = false;
        QString prompt;
        bool secret = false;
    };
    using TerminalOp = std::variant<TerminalAppend, TerminalFinalize, TerminalInputState>;
    // One floating status line: the key given to show_sync_status, its owner and its text;
    // status_lines_for selects the lines for one project.
    struct StatusLine {
        QString key, owner, text;
    };
    // The three fields was_drawn_by_history can compare against a queued MessageEntry.
    struct DrawnRow {
        QString primary_role, content, sent_at;
    };

    // Reads deps_.selected_project_id.
    std::optional<QString> selected_project() const;
    bool is_on_screen(const QString& project_id) const;
    void queue_off_screen(const QString& project_id, PendingEntry entry);
    QString to_html(const QString& role, const QString& content, bool apply_markdown,
                    const QString& message_type) const;
    // Returns the script waiting for this project, if any, so that it can be attached to the row
    // being drawn.
    QString take_pending_script(const QString& role, const QStringList& attachments, const QString& project_id);
    void remember_drawn_row(const QString& role, const QString& content, const QString& sent_at);
    bool was_drawn_by_history(const MessageEntry& entry);

    void build_loading_overlay();
    void build_status_panel();
    void connect_composer();
    void connect_transcript();
    QList<StatusLine> status_lines_for(const QString& project_id) const;
    void update_flow_control_state();
    void stop_pulse_step();
    void add_pasted_image(const QImage& image);
    void add_pasted_image_file(const QString& path);
    void update_attachments_overlay();
    void sync_image_capability();
    void answer_with_text(const QString& text);
    // Runs a coroutine against the engine, with a text naming the work.
    void start_engine_task(std::function<QCoro::Task<void>(ChatEngineInterface&)> work, const QString& what);

    ChatViewDeps deps_;
    std::unique_ptr<ChatEngineInterface> engine_;
    QString last_received_message_;
    // Per project id, the rows and file changes waiting for that project to come on screen, in
    // arrival order.
    QHash<QString, QList<PendingEntry>> pending_messages_;
    // Per project id, terminal operations waiting in arrival order; kept apart from
    // pending_messages_.
    QHash<QString, QList<TerminalOp>> pending_terminal_ops_;
    QHash<QString, QString> pending_script_for_next_message_;
    QHash<QString, QStringList> last_attachment_signature_by_project_;
    // Per-project count read by thinking_count; thinking_visible_ says whether the indicator is
    // shown at all.
    QHash<QString, int> thinking_projects_;
    bool thinking_visible_ = false;
    int chat_batch_depth_ = 0;
    // Rows drawn since the transcript was last cleared, the list was_drawn_by_history searches.
    QList<DrawnRow> drawn_since_clear_;

    QList<StatusLine> status_messages_;
    // Empty while no status line is up; otherwise the now_ms reading when one appeared.
    std::optional<qint64> sync_status_visible_since_;
    QSet<QString> stop_feedback_projects_;
    // Position of the Stop button's pulse animation, stepped by stop_pulse_step.
    int stop_animation_index_ = 0;
};
