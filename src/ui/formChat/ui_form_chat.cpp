/*
 * Builds the chat window: a framed container with the title bar over a horizontal splitter of
 * projects, chat and right panes, and keeps that splitter sized. Widths go through
 * _apply_splitter_sizes, which gets bounded sizes from splitter_sizes_for and sets them with
 * signals blocked and adjusting_splitter_ raised, so on_splitter_moved ignores them. It then
 * copies them into splitter_size_; _store_splitter_sizes also writes them to the settings. Saved
 * widths load at construction and are applied again after the first show through a zero-delay
 * timer. Splitter resizes drive the window's minimum width and the right panel's folding.
 */
#include "ui/formChat/ui_form_chat.h"

#include "services/settings_manager.h"
#include "ui/components/button_factory.h"
#include "ui/components/theme_icon_button.h"
#include "ui/formChat/chat_layout_math.h"
#include "ui/formChat/chat_right_view.h"
#include "ui/formChat/chat_title_bar.h"
#include "ui/formChat/project_list_widget.h"
#include "ui/formChat/projects_view.h"
#include "ui/ka_draggable/drag_filter.h"
#include "ui/ka_resizeable/resize_filter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Width of each splitter handle; visible_handles_width counts one or two of them.
constexpr int kSplitterHandleWidth = 2;
// Qt's value for "no maximum width".
constexpr int kNoMaximum = 16777215;

AppSettingsModel& settings()
{
    return SettingsManager::instance().app_settings;
}

// A list maximum of 0 or Qt's no-maximum both pass on as no maximum.
PaneBounds left_bounds_of(bool hidden, const ProjectListWidget* list)
{
    const int list_max = list->maximumWidth();
    return left_pane_bounds(hidden, list->minimumWidth(), list_max > 0 && list_max < kNoMaximum ? list_max : kNoMaximum);
}
} // namespace

UIFormChat::UIFormChat(ChatViewDeps chat_deps)
{
    setWindowTitle(QStringLiteral("Zentrova"));
    place_initially();

    // A frame, so that the window's card background and border from the
    // application sheet (QFrame#FormContainer) paint behind the panes.
    auto* container = new QFrame();
    container->setObjectName(QStringLiteral("FormContainer"));
    container->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    title = new ChatTitleBar(container);
    layout->addWidget(title);
    // The three callbacks toggle the projects pane, open a new project and open the settings; the
    // returned buttons are looked up by the key strings below.
    const auto buttons = create_formchat_buttons(
        title, [this] { handle_toggle_project_panel(); }, [this] { open_new_project(); },
        [this] { open_settings(); });
    add_project_button = buttons.value(QStringLiteral("add_project_button"));
    hide_project_list_button = buttons.value(QStringLiteral("hide_project_list_button"));
    settings_button = buttons.value(QStringLiteral("settings_button"));
    for (ThemeIconButton* button : {add_project_button, hide_project_list_button, settings_button}) {
        title->project_bar_layout()->addWidget(button);
    }

    splitter = new QSplitter(Qt::Horizontal, container);
    splitter->setObjectName(QStringLiteral("ChatSplitter"));
    splitter->installEventFilter(this);
    layout->addWidget(splitter, 1);
    projects_view = new ProjectsView(this);
    chatView = new ChatView(this, std::move(chat_deps));
    rightPanel = new ChatRightView(this);
    // The chat pane's floor: the side panes shrink or fold before it goes narrower.
    chatView->setMinimumWidth(kChatReadableWidth);
    splitter->addWidget(projects_view);
    splitter->addWidget(chatView);
    splitter->addWidget(rightPanel);
    // A width change of the right panel forces its pane to the new target and stores the result.
    connect(rightPanel, &ChatRightView::widthChanged, this, [this](int) {
        _recalculate_splitter_sizes(true, true);
    });

    // No pane can be dragged down to zero.
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(kSplitterHandleWidth);
    splitter->setOpaqueResize(true);
    // Only the chat pane, index 1, takes extra width when the splitter grows.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setStretchFactor(2, 0);
    setScene(container);
    setMinimumSize(kChatMinimumWidth, kChatMinimumHeight);

    make_widget_draggable(title, true, QStringLiteral("chat_window"));
    make_form_resizable(this, kResizeEdge, kChatMinimumWidth, kChatMinimumHeight);

    connect(splitter, &QSplitter::splitterMoved, this, &UIFormChat::on_splitter_moved);
    // Folding forces the right pane to its target; opening resizes it only if its width differs
    // and then widens the window when the panes do not fit.
    connect(rightPanel, &ChatRightView::panelVisibilityChanged, this, [this](bool collapsed) {
        _recalculate_splitter_sizes(collapsed, false);
        if (!collapsed) {
            make_room_for_right_panel();
        }
    });
    _load_layout_settings();
}

void UIFormChat::place_initially()
{
    QScreen* primary = QGuiApplication::primaryScreen();
    // Starts from the primary screen's available area, or from no screen at all, then normalizes
    // the result against the minimum size.
    setGeometry(chat_window_initial_geometry(primary ? std::optional<QRect>(primary->availableGeometry())
                                                     : std::nullopt));
    if (primary) {
        setGeometry(normalized_available_geometry(geometry(), QSize(kChatMinimumWidth, kChatMinimumHeight)));
    }
}

void UIFormChat::_apply_splitter_sizes(int left, int right)
{
    const PaneBounds bounds = left_bounds_of(project_panel_hidden_, projects_view->project_list());
    // An empty list from splitter_sizes_for leaves the splitter as it is.
    const QList<int> sizes = splitter_sizes_for(splitter->sizes(), left, right, bounds);
    if (sizes.isEmpty()) {
        return;
    }
    // Raised while sizes are set so on_splitter_moved and _schedule_splitter_restore ignore the
    // change; the blocker also keeps splitterMoved from firing.
    adjusting_splitter_ = true;
    {
        const QSignalBlocker blocker(splitter);
        splitter->setSizes(sizes);
    }
    adjusting_splitter_ = false;
    // Before the first show the splitter has no real width yet; what it
    // reports then must not replace the widths remembered from the settings.
    if (splitter->isVisible()) {
        splitter_size_ = splitter->sizes();
    }
    // The title bar's spacer follows the new projects width.
    sync_project_bar(splitter->sizes().value(0));
    chatView->updateSize();
    chatView->updateGeometry();
}

void UIFormChat::_store_splitter_sizes(const std::optional<QList<int>>& sizes)
{
    // With no argument the live widths are stored; anything other than three widths is ignored.
    const QList<int> widths = sizes.value_or(splitter->sizes());
    if (widths.size() != 3) {
        return;
    }
    splitter_size_ = widths;
    settings().set_splitter_size(widths);
    SettingsManager::instance().save_settings();
}

void UIFormChat::_recalculate_splitter_sizes(bool force, bool persist)
{
    const QList<int> current = splitter->sizes();
    if (current.size() != 3) {
        return;
    }
    const int target = rightPanel->splitter_target_width();
    // An unforced call does nothing when the right pane already has its target width.
    if (!force && current[2] == target) {
        return;
    }
    _apply_splitter_sizes(current[0], target);
    if (persist) {
        _store_splitter_sizes();
    }
}

int UIFormChat::remembered_left_width() const
{
    // Prefers the remembered sizes when they pass saved_splitter_sizes_valid, else the live
    // projects width.
    if (splitter_size_ && saved_splitter_sizes_valid(*splitter_size_)) {
        return splitter_size_->value(0);
    }
    return splitter->sizes().value(0);
}

void UIFormChat::_restore_splitter_sizes_from_settings()
{
    // Cleared first so another restore can be scheduled later.
    splitter_restore_pending_ = false;
    _apply_splitter_sizes(remembered_left_width(), rightPanel->splitter_target_width());
}

void UIFormChat::_schedule_splitter_restore()
{
    // At most one restore is queued, and none while sizes are being set.
    if (adjusting_splitter_ || splitter_restore_pending_) {
        return;
    }
    splitter_restore_pending_ = true;
    // Runs on a later pass of the event loop, after showEvent has returned.
    QTimer::singleShot(0, this, &UIFormChat::_restore_splitter_sizes_from_settings);
}

void UIFormChat::on_splitter_moved(int, int index)
{
    if (adjusting_splitter_ || splitter->count() != 3) {
        return;
    }
    QList<int> widths = splitter->sizes();
    // Index 1 is the projects/chat handle: the right pane keeps its width, so only the projects
    // and chat panes trade width.
    const bool left_handle = index == 1;
    if (left_handle) {
        int right = rightPanel->splitter_target_width();
        if (!rightPanel->is_collapsed()) {
            // An open panel keeps its remembered width when valid and positive, else its live
            // width; a folded one takes its target.
            if (splitter_size_ && saved_splitter_sizes_valid(*splitter_size_) && splitter_size_->value(2) > 0) {
                right = splitter_size_->value(2);
            } else if (widths.value(2) > 0) {
                right = widths.value(2);
            }
        }
        _apply_splitter_sizes(widths.value(0), right);
        widths = splitter->sizes();
    }
    sync_project_bar(widths.value(0));
    // Index 2 is the chat/right handle: the open panel remembers the width it was dragged to.
    if (index == 2 && !rightPanel->is_collapsed()) {
        rightPanel->remember_splitter_width(widths.value(2));
    }
    _store_splitter_sizes(widths);
    // After a left-handle drag, _apply_splitter_sizes has already updated the chat view.
    if (!left_handle) {
        chatView->updateSize();
        chatView->updateGeometry();
    }
}

void UIFormChat::handle_toggle_project_panel()
{
    project_panel_hidden_ = !project_panel_hidden_;
    projects_view->setVisible(!project_panel_hidden_);
    // Handles pending events so the shown or hidden pane is laid out before widths are read.
    QCoreApplication::processEvents();
    settings().set_project_panel_hidden(project_panel_hidden_);
    SettingsManager::instance().save_settings();
    sync_project_bar();
    // room_changed lets the panel fold or unfold whichever way the room went.
    fit_right_panel(true);
    // Applies the remembered left width and the right target now, not through the queued restore.
    _restore_splitter_sizes_from_settings();
}

void UIFormChat::_load_layout_settings()
{
    project_panel_hidden_ = settings().project_panel_hidden();
    const QList<int> saved = settings().splitter_size();
    splitter_size_ = saved;
    projects_view->setVisible(!project_panel_hidden_);
    // Sizes that fail the check stay in splitter_size_ but are not applied.
    if (saved_splitter_sizes_valid(saved)) {
        adjusting_splitter_ = true;
        {
            const QSignalBlocker blocker(splitter);
            splitter->setSizes(saved);
        }
        adjusting_splitter_ = false;
    }
    sync_project_bar();
    // Forced and not stored: puts the right pane at its target without writing back to the
    // settings.
    _recalculate_splitter_sizes(true, false);
}

int UIFormChat::left_minimum() const
{
    return left_bounds_of(project_panel_hidden_, projects_view->project_list()).minimum;
}

int UIFormChat::visible_handles_width() const
{
    // With the projects pane hidden, only the chat/right handle counts.
    return (project_panel_hidden_ ? 1 : 2) * splitter->handleWidth();
}

void UIFormChat::fit_right_panel(bool room_changed)
{
    // Nothing to fit before the splitter has a width.
    if (!rightPanel || splitter->width() <= 0) {
        return;
    }
    const int width = splitter->width();
    // Folding is only considered on the first call or when narrower than last time, unfolding only
    // when wider. At 900 then 850 with no fit, the panel folds; back at 900 with a fit, it
    // unfolds; staying at 850 changes nothing.
    const bool narrower = room_changed || last_splitter_width_ == 0 || width < last_splitter_width_;
    const bool wider = room_changed || width > last_splitter_width_;
    last_splitter_width_ = width;
    const bool fits =
        right_panel_fits(width, left_minimum(), rightPanel->expanded_minimum_width(), visible_handles_width());
    if (fits && wider) {
        rightPanel->unfold_after_room();
    } else if (!fits && narrower) {
        rightPanel->fold_for_room();
    }
}

void UIFormChat::make_room_for_right_panel()
{
    // Room for the projects minimum, the readable chat width, the open panel's minimum and the
    // handles; the window grows by whatever the splitter lacks.
    const int needed = left_minimum() + kChatReadableWidth + rightPanel->expanded_minimum_width() +
                       visible_handles_width();
    const int missing = needed - splitter->width();
    // A hidden, maximized or full-screen window is not resized.
    if (missing <= 0 || !isVisible() || is_maximized_or_full_screen()) {
        return;
    }
    const QScreen* shown_on = screen();
    // Without a screen the window just widens to the right by the missing width.
    setGeometry(shown_on ? widened_for_panes(geometry(), missing, shown_on->availableGeometry())
                         : geometry().adjusted(0, 0, missing, 0));
}

void UIFormChat::keep_minimum_size_for_panes()
{
    // Read from the panes themselves: the layouts' cached minimums lag one
    // step behind a fold or unfold of the right panel.
    if (!rightPanel) {
        return;
    }
    // Counts the folded panel width, since the panel folds before the window gets this narrow.
    const int panes = left_minimum() + kChatReadableWidth + rightPanel->collapsed_width() + visible_handles_width();
    const int title_bar = title ? title->minimumSizeHint().width() : 0;
    // The margins around the panes, the same on both sides; read from the
    // left one, which a resize in progress does not move.
    const int chrome = 2 * splitter->mapTo(this, QPoint(0, 0)).x();
    // Never under kChatMinimumWidth, and wide enough for the title bar if it needs more than the
    // panes; set only when it changed.
    const int needed = std::max(kChatMinimumWidth, chrome + std::max(panes, title_bar));
    if (needed != minimumWidth()) {
        setMinimumWidth(needed);
    }
}

bool UIFormChat::event(QEvent* event)
{
    // Base handling first; the minimum is then recomputed on each layout request.
    const bool result = BaseWindow::event(event);
    // The projects pane shown or hidden, a longer translation in the title
    // bar.
    if (event->type() == QEvent::LayoutRequest) {
        keep_minimum_size_for_panes();
    }
    return result;
}

QSize UIFormChat::minimumSizeHint() const
{
    QSize hint = BaseWindow::minimumSizeHint();
    if (rightPanel && !rightPanel->is_collapsed()) {
        // With the panel open, the hint drops the gap between its minimum and its folded width,
        // giving the hint of a folded panel.
        hint.rwidth() -= rightPanel->minimumWidth() - rightPanel->collapsed_width();
    }
    return hint;
}

bool UIFormChat::eventFilter(QObject* watched, QEvent* event)
{
    // Splitter resizes drive the window's minimum width and the panel's folding.
    if (watched == splitter && event->type() == QEvent::Resize) {
        keep_minimum_size_for_panes();
        fit_right_panel();
        // A window widened for the panel (make_room_for_right_panel) hands
        // its new width to the stretching chat pane; the panel, squeezed
        // while the window was narrow, takes its width back.
        if (!rightPanel->is_collapsed() && splitter->sizes().value(2) < rightPanel->expanded_minimum_width()) {
            // Forced, so the squeezed right pane goes back to its target width.
            _recalculate_splitter_sizes(true, false);
        }
    }
    return BaseWindow::eventFilter(watched, event);
}

int UIFormChat::project_buttons_width() const
{
    int width = 0;
    for (const ThemeIconButton* button : {add_project_button, hide_project_list_button, settings_button}) {
        // A button not created counts as zero width.
        width += button ? button->width() : 0;
    }
    return width;
}

void UIFormChat::sync_project_bar(std::optional<int> left_widget_width)
{
    if (!title) {
        return;
    }
    int left = 0;
    // An explicit width wins; with the projects pane hidden the spacer uses 0; otherwise the live
    // splitter width, then the pane's own width, then the remembered one.
    if (left_widget_width) {
        left = *left_widget_width;
    } else if (!project_panel_hidden_) {
        const int live = splitter ? splitter->sizes().value(0) : 0;
        if (live > 0) {
            left = live;
        } else if (projects_view && projects_view->width() > 0) {
            left = projects_view->width();
        } else {
            left = remembered_left_width();
        }
    }
    title->set_left_spacer(project_bar_spacer_for(left, project_buttons_width()));
}

void UIFormChat::showEvent(QShowEvent* event)
{
    BaseWindow::showEvent(event);
    sync_project_bar();
    // Only the first show schedules a restore; later shows keep the current sizes.
    if (!splitter_restored_after_show_) {
        splitter_restored_after_show_ = true;
        _schedule_splitter_restore();
    }
}

void UIFormChat::resizeEvent(QResizeEvent* event)
{
    BaseWindow::resizeEvent(event);
    if (chatView) {
        // The chat view is resized with the window and the project bar spacer recomputed.
        chatView->updateSize();
    }
    sync_project_bar();
}
