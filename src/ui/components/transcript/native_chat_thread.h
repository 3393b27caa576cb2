#pragma once
// The chat transcript: one scrolling column of native entry widgets (message
// rows, system lines, cards, terminal blocks), oldest first, with the
// thinking dock below the newest entry. The chat view is its only driver;
// the transcript knows nothing of projects, the server or the engine.
//
// Scrolling follows the newest entry unless the user scrolled away; older
// history is asked for only after the user's own scroll to the top, and a
// prepend keeps the same messages in view.
#include "ui/components/transcript/activity_widgets.h"
#include "ui/formChat/chat_transcript.h"
#include "utils/json.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <utility>

class QParallelAnimationGroup;
class QPropertyAnimation;
class QScrollArea;
class QScrollBar;
class QVBoxLayout;
class TerminalCard;

struct MessageEntry {
    QString kind;
    QString role;
    QPointer<QWidget> widget;
    QString message_type = QStringLiteral("message");
    QString terminal_id;
    QStringList attachments;
};

class NativeChatThread : public ChatTranscript {
    Q_OBJECT
public:
    static constexpr int AUTOSCROLL_DURATION_MS = 320;
    static constexpr int AUTOSCROLL_FINALIZE_DELAY_MS = 360;
    static constexpr int AUTOSCROLL_COALESCE_DELAY_MS = 28;
    static constexpr int LIVE_INSERT_ANIMATION_MS = 220;
    static constexpr int AT_BOTTOM_DISTANCE = 48;
    static constexpr int ANIMATION_THRESHOLD = 4;
    static constexpr int SCROLL_TEST_MARGIN = 8;
    static constexpr int CONTENT_SIDE_MARGIN = 10;
    static constexpr int ENTRY_SPACING = 5;
    static constexpr int OVERLAY_MARGIN = 14;
    static constexpr int HISTORY_PILL_TOP = 12;

    explicit NativeChatThread(QWidget* parent = nullptr);
    ~NativeChatThread() override;

    void append_message(const QString& role, const QString& html_content, const QStringList& attachments = {},
                        const QString& script_code = {}, const QString& sent_at = {},
                        const QString& llm_mode = {}) override;
    bool replace_thinking_with_message(const QString& role, const QString& html_content,
                                       const QStringList& attachments = {}, const QString& script_code = {},
                                       const QString& sent_at = {}, const QString& llm_mode = {}) override;
    void prepend_message(const QString& role, const QString& html_content, const QStringList& attachments = {},
                         const QString& sent_at = {}, const QString& llm_mode = {}) override;
    // `services` and `examples`: arrays of texts.
    void append_integration_discovery(const Json& services, const Json& examples, bool has_available_integrations,
                                      bool has_project_content) override;
    void append_integration_discovery(const QStringList& services, const QStringList& examples,
                                      bool has_available_integrations, bool has_project_content);
    void append_file_changes(const Json& file_changes, const QString& sent_at = {}) override;

    void append_terminal_output(const QString& role, const QString& terminal_id, const QString& title,
                                const QString& chunk, const QString& status) override;
    void finalize_terminal_output(const QString& terminal_id, const QString& status) override;
    void set_terminal_input_state(const QString& terminal_id, bool waiting,
                                  const QString& prompt_text = {}, bool secret = false) override;
    TerminalCard* ensure_terminal(const QString& role, const QString& terminal_id, const QString& title = {},
                                  const QString& status = {});
    TerminalCard* terminal(const QString& terminal_id) const;

    void show_thinking() override;
    void hide_thinking() override;
    bool is_thinking_shown() const;
    LiveConversationDock* thinking_dock() const { return dock_; }

    bool bind_script_to_last_message(const QString& script_code) override;
    bool withdraw_last_user_message(const QString& html_content, const QStringList& attachments) override;

    void begin_update_batch() override;
    void end_update_batch() override;
    int batch_depth() const { return batch_depth_; }

    void clear() override;
    void request_layout_refresh() override;
    void set_bottom_inset(int pixels) override;
    void refresh_layout();

    // Scrolling and history.
    void scroll_to_latest(bool animated = true) override;
    void force_scroll_to_bottom() override;
    // (scroll value, content height), taken after the layout settled.
    std::pair<int, int> capture_scroll_state() const override;
    // Keeps the same messages in view: the value grows by however much the
    // content grew since capture_scroll_state().
    void restore_scroll_after_prepend(int previous_value, int previous_height) override;
    bool has_vertical_scroll() const override;
    void begin_history_initialization() override;
    void finish_history_load() override;

    // Inspection, for the chat view and tests.
    const QList<MessageEntry>& entries() const { return entries_; }
    QScrollArea* scroll_area() const { return scroll_area_; }
    QScrollBar* vertical_scroll_bar() const;
    QWidget* content_widget() const { return content_; }
    QWidget* bottom_spacer() const { return bottom_spacer_; }
    ScrollToBottomButton* scroll_button() const { return scroll_button_; }
    HistoryLoaderWidget* history_loader() const { return history_loader_; }
    bool is_following() const { return following_; }
    bool is_initializing_history() const { return initializing_history_; }
    bool is_history_load_requested() const { return history_load_requested_; }
    bool is_autoscroll_running() const;
    bool is_follow_pending() const { return follow_pending_; }
    bool is_follow_scheduled() const { return dispatch_timer_.isActive(); }
    // How many coalesced follows have run since construction.
    int follow_dispatch_count() const { return follow_dispatch_count_; }
    // The entry widget's index in the content layout, -1 when absent.
    int layout_index_of(QWidget* widget) const;
    // Row width given to every entry: viewport width less the side margins.
    int row_width() const;
    // The entry at the top of the view when the reader last scrolled, which
    // relayouts keep in place; null when none was seen.
    QWidget* reading_entry() const { return reading_entry_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Dispatched {
        QWidget* widget = nullptr;
        QString kind;
        QString role;
    };

    Dispatched dispatch_entry(const QString& role, const QString& html_content, const QStringList& attachments,
                              const QString& script_code, const QString& sent_at, const QString& llm_mode);
    bool show_avatar_for(const QString& primary_role) const;

    void _insert_widget(QWidget* widget, bool prepend = false);
    bool _insert_widget_preserving_thinking_anchor(QWidget* widget);
    void _prepare_smooth_live_insert(QWidget* widget);
    void _start_live_insert_animation(QPointer<QWidget> widget, int target_height);
    void _finish_live_insert(QWidget* widget, QParallelAnimationGroup* group);
    std::optional<int> dock_viewport_y() const;
    void _schedule_dock_restore(std::optional<int> target_y);
    void _restore_dock_now(const QPointer<LiveConversationDock>& dock, std::optional<int> target_y);
    void replace_entry_widget(MessageEntry& entry, QWidget* replacement);
    void record_entry(const QString& kind, const QString& role, QWidget* widget, const QString& terminal_id = {},
                      const QStringList& attachments = {});
    // Lays the content out now and sizes it to its hint (scroll range).
    void _settle_content() const;

    bool _should_follow_output() const;
    bool _at_bottom() const;
    void _run_follow_step(bool follow);
    void _schedule_bottom_follow();
    void _dispatch_bottom_follow();
    void _scroll_to_bottom(bool animated);
    void _arm_bottom_follow_finalize(int delay_ms);
    void _finalize_bottom_follow();
    void _handle_scroll_range_changed();
    void _update_scroll_state();
    void _maybe_request_history();
    void _arm_history_load();
    void _apply_pending_prepend_restore(bool final_step);
    void _update_scroll_button();
    void _place_history_pill();
    void _place_scroll_button();
    bool _follow_on_its_way() const;
    void _record_reading_position();
    void _restore_reading_position();

    QScrollArea* scroll_area_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* content_layout_ = nullptr;
    QWidget* bottom_spacer_ = nullptr;
    int bottom_inset_ = 0;
    ScrollToBottomButton* scroll_button_ = nullptr;
    HistoryLoaderWidget* history_loader_ = nullptr;

    QList<MessageEntry> entries_;
    QHash<QString, std::pair<QPointer<QWidget>, TerminalCard*>> terminals_;
    QPointer<LiveConversationDock> dock_;
    QHash<QWidget*, QPointer<QParallelAnimationGroup>> live_animations_;
    int batch_depth_ = 0;
    bool batch_follow_ = false;
    bool batch_anchor_ = false;
    std::optional<int> batch_anchor_y_;
    bool layout_refresh_pending_ = false;

    bool following_ = true;
    QPointer<QPropertyAnimation> autoscroll_;
    QTimer dispatch_timer_;
    bool pending_follow_animation_ = false;
    bool follow_pending_ = false;
    QTimer finalize_timer_;
    bool history_armed_ = false;
    bool history_load_requested_ = false;
    bool initializing_history_ = true;
    bool force_scroll_after_history_ = false;
    std::optional<int> prepend_restore_value_;
    std::optional<int> prepend_restore_height_;
    bool restoring_prepend_ = false;
    int follow_dispatch_count_ = 0;
    // The entry the reader has at the top of the view and how far into it
    // the view starts (pixels, and the entry's height then), taken at every
    // scroll. A relayout (resize, theme switch, a diagram coming back)
    // brings the same point back to the top.
    QPointer<QWidget> reading_entry_;
    int reading_offset_ = 0;
    int reading_entry_height_ = 0;
    bool restoring_reading_ = false;
    // Bumped by every restore and by clear, so stale restore steps of an
    // earlier prepend do nothing.
    int prepend_generation_ = 0;
};
