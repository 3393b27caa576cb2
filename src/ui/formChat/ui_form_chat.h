#pragma once
// The chat window's view: a frameless window with the title bar over one
// splitter of three panes (projects, chat, right-hand panel). It sizes and
// places itself, keeps the splitter in shape and stores the pane widths. The
// chat pane never goes under a readable width: the side panes give way first,
// down to their narrowest, and then the right panel folds to its icon bar.
#include "ui/common/base_window.h"
#include "ui/formChat/chat_view.h"

#include <QList>

#include <optional>

class ChatRightView;
class ChatTitleBar;
class ProjectsView;
class QSplitter;
class ThemeIconButton;

class UIFormChat : public BaseWindow {
    Q_OBJECT
public:
    static constexpr int kResizeEdge = 16;

    // `chat_deps` builds the chat pane (its transcript and engine).
    explicit UIFormChat(ChatViewDeps chat_deps);

    ChatTitleBar* title = nullptr;
    ThemeIconButton* add_project_button = nullptr;
    ThemeIconButton* hide_project_list_button = nullptr;
    ThemeIconButton* settings_button = nullptr;
    QSplitter* splitter = nullptr;
    ProjectsView* projects_view = nullptr;
    ChatView* chatView = nullptr;
    ChatRightView* rightPanel = nullptr;

    bool project_panel_hidden() const { return project_panel_hidden_; }
    std::optional<QList<int>> splitter_size() const { return splitter_size_; }

    // The add-project button; the controller opens the project dialog.
    virtual void open_new_project() {}
    void handle_toggle_project_panel();
    void sync_project_bar(std::optional<int> left_widget_width = std::nullopt);
    void on_splitter_moved(int position, int index);
    void _apply_splitter_sizes(int left, int right);
    void _recalculate_splitter_sizes(bool force, bool persist);
    void _restore_splitter_sizes_from_settings();

    // As narrow as the panes allow with the right panel folded: it folds on
    // the way down (fit_right_panel).
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place_initially();
    void _load_layout_settings();
    void _store_splitter_sizes(const std::optional<QList<int>>& sizes = std::nullopt);
    void _schedule_splitter_restore();
    int remembered_left_width() const;
    int project_buttons_width() const;
    int left_minimum() const;
    int visible_handles_width() const;
    // Folds the open right panel when the chat pane would go under its
    // readable width, and opens it again when the room is back;
    // `room_changed`: the projects pane was shown or hidden.
    void fit_right_panel(bool room_changed = false);
    // The user opened the right panel: the window widens, within its
    // screen, until the three panes fit.
    void make_room_for_right_panel();
    // The window system's resizing (and a restored geometry) stops where the
    // panes stop, not at a fixed size that would push the chat's controls
    // and the right panel's icon bar out of the window.
    void keep_minimum_size_for_panes();

    bool project_panel_hidden_ = false;
    std::optional<QList<int>> splitter_size_;
    bool adjusting_splitter_ = false;
    bool splitter_restore_pending_ = false;
    bool splitter_restored_after_show_ = false;
    // The splitter's width at its last resize: the right panel folds only
    // while the window narrows and opens again only while it widens, so a
    // panel the user opened stays open in a window that cannot widen.
    int last_splitter_width_ = 0;
};
