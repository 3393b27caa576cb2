/*
 * Builds the chat window's right pane: a stack holding the focus page and a scrolled statistics
 * page, a 1 px separator and an icon bar whose exclusive checkable buttons pick the page. A click
 * on the open page's icon collapses the pane, and any other click switches page and expands it.
 * collapse and expand set the pane's width limits, emit widthChanged for whoever sizes the
 * splitter, and can persist the hidden flag and page in the app settings. The set of viewed
 * projects and the selected project id decide when the Focus icon shows its dot.
 */
#include "ui/formChat/chat_right_view.h"

#include "core/projects/project_manager.h"
#include "services/settings_manager.h"
#include "services/ui/styles_service.h"
#include "services/ui/theme_icon_provider.h"
#include "ui/focus/focus_tab.h"
#include "ui/stats/project_stats_tab.h"
#include "utils/translation.h"
#include "utils/translation_marker.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

namespace {
constexpr int kButtonSize = 48;
constexpr int kIconSize = 24;
constexpr int kDotRadius = 5;
constexpr int kDotMargin = 6;
constexpr int kFocusPage = 0;

// The order of kPageIcons is also the button id and the stack page index, so on_icon_clicked can
// use a clicked id directly as a page. Focus must stay first to match kFocusPage.
struct PageIcon {
    const char* tooltip;
    const char* on;
    const char* off;
};
const PageIcon kPageIcons[] = {
    {N_("Focus"), "assets/icons/focus_icon_on.svg", "assets/icons/focus_icon_off.svg"},
    {N_("Statistics"), "assets/icons/stats_icon_on.svg", "assets/icons/stats_icon_off.svg"},
};

const char* const kPaneStyle =
    "QWidget#ChatRightView, QStackedWidget#ChatRightStack, QWidget#ChatRightIconBar, "
    "QScrollArea#ProjectStatsScrollArea, QWidget#ProjectStatsScrollViewport "
    "{ background: #242424; border: none; }\n"
    "QFrame#ChatRightSeparator { background: #333333; border: none; }";
const char* const kButtonStyle =
    "QToolButton { background: transparent; border: none; border-bottom: 1px solid #333333; padding: 6px; }\n"
    "QToolButton:hover { background: #303030; }\n"
    "QToolButton:checked { background: transparent; }";

// Every change made through this accessor is followed by save_settings.
AppSettingsModel& settings()
{
    return SettingsManager::instance().app_settings;
}
} // namespace

NotificationToolButton::NotificationToolButton(QWidget* parent) : QToolButton(parent) {}

void NotificationToolButton::set_notification_visible(bool visible)
{
    // This early return means repaint_requests_ counts only real changes of the dot.
    if (notification_ == visible) {
        return;
    }
    notification_ = visible;
    ++repaint_requests_;
    update();
}

void NotificationToolButton::paintEvent(QPaintEvent* event)
{
    QToolButton::paintEvent(event);
    if (!notification_) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(QStringLiteral("#FF5C5C")));
    // On a 48 px button the dot is centred at (37, 11), so with radius 5 it stays 6 px clear of
    // the top and right edges.
    const int offset = kDotRadius + kDotMargin;
    painter.drawEllipse(QPoint(width() - offset, offset), kDotRadius, kDotRadius);
}

RightIconBar::RightIconBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ChatRightIconBar"));
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    // Each button's id equals its position in buttons_ and in kPageIcons.
    // onApplicationThemeChanged relies on this to pair icons with buttons.
    for (const PageIcon& page : kPageIcons) {
        auto* button = new NotificationToolButton(this);
        button->setFixedSize(kButtonSize, kButtonSize);
        button->setIconSize(QSize(kIconSize, kIconSize));
        button->setCheckable(true);
        button->setToolTip(_(page.tooltip));
        StylesService::setThemedStyleSheet(button, QString::fromLatin1(kButtonStyle));
        group_->addButton(button, int(buttons_.size()));
        buttons_.append(button);
        layout->addWidget(button);
    }
    layout->addStretch(1);
    // The first icons go through the same path as a theme change.
    onApplicationThemeChanged();
    connect(group_, &QButtonGroup::idClicked, this, &RightIconBar::clicked);
}

void RightIconBar::set_checked(std::optional<int> index)
{
    // Unchecking every button needs the one-checked rule lifted for a moment.
    group_->setExclusive(false);
    for (int i = 0; i < buttons_.size(); ++i) {
        // A nullopt, or an index outside the list, leaves every button unchecked.
        buttons_[i]->setChecked(index && *index == i);
    }
    group_->setExclusive(true);
}

void RightIconBar::set_notification(int index, bool visible)
{
    if (index >= 0 && index < buttons_.size()) {
        buttons_[index]->set_notification_visible(visible);
    }
}

NotificationToolButton* RightIconBar::button(int index) const
{
    // QList::value gives nullptr for an index out of range.
    return buttons_.value(index);
}

void RightIconBar::onApplicationThemeChanged()
{
    for (int i = 0; i < buttons_.size(); ++i) {
        buttons_[i]->setIcon(IconHelper::create(QString::fromLatin1(kPageIcons[i].on),
                                                QString::fromLatin1(kPageIcons[i].off)));
    }
}

ChatRightView::ChatRightView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ChatRightView"));
    setAttribute(Qt::WA_StyledBackground, true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    StylesService::setThemedStyleSheet(this, QString::fromLatin1(kPaneStyle));

    const int saved_width = settings().focus_panel_width();
    // A saved width of 0 or less gives 360, and a saved 200 is raised to 260. The maximum is not
    // applied here.
    last_expanded_width_ = std::max(kMinimumContentWidth, saved_width > 0 ? saved_width : kDefaultContentWidth);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    stack_ = new QStackedWidget(this);
    stack_->setObjectName(QStringLiteral("ChatRightStack"));
    auto* focus_page = new FocusTab(stack_);
    focus_page->setMinimumWidth(kMinimumContentWidth);
    stack_->addWidget(focus_page);
    auto* stats_scroll = new QScrollArea(stack_);
    stats_scroll->setObjectName(QStringLiteral("ProjectStatsScrollArea"));
    stats_scroll->setFrameShape(QFrame::NoFrame);
    stats_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stats_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    stats_scroll->setWidgetResizable(true);
    stats_scroll->setMinimumHeight(0);
    stats_scroll->setMinimumWidth(kMinimumContentWidth);
    // The Ignored vertical policy stops the statistics page's height from making the pane taller;
    // the scroll area scrolls instead.
    stats_scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    stats_scroll->viewport()->setObjectName(QStringLiteral("ProjectStatsScrollViewport"));
    auto* stats_page = new ProjectStatsTab(stats_scroll);
    stats_page->setMinimumWidth(kMinimumContentWidth);
    stats_scroll->setWidget(stats_page);
    stack_->addWidget(stats_scroll);
    layout->addWidget(stack_, 1);

    separator_ = new QFrame(this);
    separator_->setObjectName(QStringLiteral("ChatRightSeparator"));
    separator_->setFixedWidth(1);
    layout->addWidget(separator_);

    icon_bar_ = new RightIconBar(this);
    layout->addWidget(icon_bar_);
    connect(icon_bar_, &RightIconBar::clicked, this, &ChatRightView::on_icon_clicked);

    ProjectManager* manager = ProjectManager::instance();
    // The project is read now so that expanding before any selection change still marks the right
    // project as viewed.
    current_project_id_ = manager->project_id();
    connect(manager, &ProjectManager::selectedProjectChanged, this, &ChatRightView::on_selected_project_changed);

    // This must come last, because collapse and expand touch the stack, separator and icon bar
    // built above. Passing false writes no settings and emits no visibility signal, but
    // widthChanged is still emitted.
    apply_saved_state();
}

int ChatRightView::last_expanded_width() const
{
    return std::max(kMinimumContentWidth, last_expanded_width_);
}

int ChatRightView::expanded_total_width() const
{
    // The separator counts only while shown; it is hidden when collapsed. Example: 360 + 1 + 48 =
    // 409.
    return last_expanded_width() + (separator_->isVisibleTo(this) ? separator_->width() : 0) + collapsed_width();
}

int ChatRightView::splitter_target_width() const
{
    return collapsed_ ? collapsed_width() : expanded_total_width();
}

int ChatRightView::expanded_minimum_width() const
{
    // Example: 260 + 1 + 48 = 309, counted whether or not the separator is visible.
    return kMinimumContentWidth + separator_->width() + collapsed_width();
}

void ChatRightView::fold_for_room()
{
    // Only an open pane is folded, so folded_for_room_ marks a fold made here. collapse(false,
    // true) leaves the saved hidden flag alone but still emits panelVisibilityChanged.
    if (collapsed_) {
        return;
    }
    folded_for_room_ = true;
    collapse(false, true);
}

void ChatRightView::unfold_after_room()
{
    // Only a fold made by fold_for_room is undone, so a pane the user closed stays closed.
    if (!folded_for_room_) {
        return;
    }
    folded_for_room_ = false;
    expand(false, true);
}

void ChatRightView::remember_splitter_width(int total_width)
{
    if (collapsed_) {
        return;
    }
    // Example: a splitter width of 409 leaves 409 - 48 - 1 = 360 for the content.
    const int content = total_width - collapsed_width() - (separator_->isVisibleTo(this) ? separator_->width() : 0);
    if (content > 0) {
        remember_expanded_width(content);
    }
}

void ChatRightView::remember_expanded_width(int width)
{
    width = std::clamp(width, kMinimumContentWidth, kMaximumContentWidth);
    // Changes under 2 px are ignored. From 360, a new 361 is dropped and 362 is kept, and settings
    // are written only when the stored value differs.
    if (std::abs(width - last_expanded_width_) < 2) {
        return;
    }
    last_expanded_width_ = width;
    if (settings().focus_panel_width() != width) {
        settings().set_focus_panel_width(width);
        SettingsManager::instance().save_settings();
    }
}

int ChatRightView::current_page() const
{
    return stack_->currentIndex();
}

void ChatRightView::apply_saved_state()
{
    // A stale saved index is clamped to the pages that exist.
    const int page = std::clamp(settings().right_panel_active_index(), 0, stack_->count() - 1);
    stack_->setCurrentIndex(page);
    if (settings().focus_panel_hidden()) {
        collapse(false, false);
    } else {
        expand(false, false);
    }
}

void ChatRightView::on_icon_clicked(int index)
{
    // The user's choice overrides a fold for lack of room.
    folded_for_room_ = false;
    // Clicking the open page's icon closes the pane; the exclusive group keeps that button checked
    // until collapse unchecks every button.
    if (index == stack_->currentIndex() && !collapsed_) {
        collapse();
        return;
    }
    stack_->setCurrentIndex(index);
    store_page(index);
    expand();
}

void ChatRightView::store_page(int index)
{
    if (settings().right_panel_active_index() != index) {
        settings().set_right_panel_active_index(index);
        SettingsManager::instance().save_settings();
    }
}

void ChatRightView::collapse(bool store_state, bool emit_signal)
{
    const bool was_expanded = !collapsed_;
    collapsed_ = true;
    // Collapsed, the stack gets width 0, and the equal minimum and maximum fix the pane at the
    // icon bar's 48 px.
    stack_->hide();
    separator_->hide();
    icon_bar_->set_checked(std::nullopt);
    stack_->setFixedWidth(0);
    setMinimumWidth(collapsed_width());
    setMaximumWidth(collapsed_width());
    emit widthChanged(collapsed_width());
    if (store_state && !settings().focus_panel_hidden()) {
        settings().set_focus_panel_hidden(true);
        SettingsManager::instance().save_settings();
    }
    // was_expanded keeps repeated collapses from emitting the signal again.
    if (emit_signal && was_expanded) {
        emit panelVisibilityChanged(true);
    }
}

void ChatRightView::expand(bool store_state, bool emit_signal)
{
    const bool was_collapsed = collapsed_;
    collapsed_ = false;
    stack_->show();
    separator_->show();
    icon_bar_->set_checked(stack_->currentIndex());
    if (store_state) {
        store_page(stack_->currentIndex());
    }
    // Lifting the maximum lets the splitter widen the pane. The stack takes the remembered width
    // until resizeEvent refits it.
    setMinimumWidth(expanded_minimum_width());
    setMaximumWidth(QWIDGETSIZE_MAX);
    stack_->setFixedWidth(last_expanded_width());
    // Opening the pane marks the current project as viewed and clears the Focus dot.
    if (current_project_id_) {
        viewed_.insert(*current_project_id_);
    }
    icon_bar_->set_notification(kFocusPage, false);
    emit widthChanged(expanded_total_width());
    if (store_state && settings().focus_panel_hidden()) {
        settings().set_focus_panel_hidden(false);
        SettingsManager::instance().save_settings();
    }
    if (emit_signal && was_collapsed) {
        emit panelVisibilityChanged(false);
    }
}

void ChatRightView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fit_content_width();
}

void ChatRightView::fit_content_width()
{
    if (collapsed_) {
        stack_->setFixedWidth(0);
        return;
    }
    // Example: a 500 px pane leaves 500 - 48 - 1 = 451 for the stack. The stack is never set below
    // 260, even when the pane is narrower.
    const int content = std::max(kMinimumContentWidth, width() - collapsed_width() - separator_->width());
    stack_->setFixedWidth(content);
}

void ChatRightView::on_selected_project_changed(const std::optional<ProjectModel>& project)
{
    // The dot only ever refers to the selected project, so a change of project clears it.
    current_project_id_ = project ? std::optional<QString>(project->id) : std::nullopt;
    icon_bar_->set_notification(kFocusPage, false);
    if (current_project_id_ && !collapsed_) {
        viewed_.insert(*current_project_id_);
    }
}

void ChatRightView::on_focus_refreshed(const QString& project_id)
{
    // The dot lights only for a refresh of the selected project while the pane is collapsed, and
    // only if the pane was once open while that project was selected.
    if (!current_project_id_ || project_id != *current_project_id_ || !collapsed_) {
        return;
    }
    if (viewed_.contains(project_id)) {
        icon_bar_->set_notification(kFocusPage, true);
    }
}
