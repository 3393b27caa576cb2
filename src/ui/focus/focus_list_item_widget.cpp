/*
 * Builds one row of the focus list and the action menu logic around it. is_manageable_focus
 * decides whether a focus offers actions at all, and focus_menu_entries picks the entries that the
 * focus's state allows. choose_focus_action runs a menu of those entries and returns the chosen
 * action name, and run_action maps that name onto one of the row's callbacks. open_actions_menu
 * strings these together and holds the list's redraw for the whole run, so the row is not deleted
 * while its menu or a callback is still working.
 */
#include "ui/focus/focus_list_item_widget.h"

#include "core/focus/focus_status.h"
#include "core/focus/focus_texts.h"
#include "services/ui/dialog_service.h"
#include "ui/components/base_label.h"
#include "ui/components/default_menu.h"
#include "ui/focus/priority_badge.h"
#include "utils/translation.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kSeparator = QStringLiteral(" — ");
// Compared after trimming, so an assignee display made of just this dash counts as nobody.
const QString kNoAssignee = QStringLiteral("—");

// "Set active — Ann"; a focus assigned to nobody names no one rather than
// showing the placeholder dash after the separator.
QString with_assignee(const QString& action, const FocusEntry& entry)
{
    const QString assignee = entry.assignee_display().trimmed();
    return assignee.isEmpty() || assignee == kNoAssignee ? action : action + kSeparator + assignee;
}

} // namespace

// False for the default focus even when the user may manage it. The row hides its actions button
// for such entries and also refuses to open their menu.
bool is_manageable_focus(const FocusEntry& entry)
{
    return entry.can_manage && !entry.is_default;
}

// Example: an active focus whose status is neither closed nor ARCHIVED gets Edit, Deactivate and
// Archive. An inactive closed focus gets Edit, Reopen and activate, and also Archive unless its
// status is ARCHIVED. With `manageable` false the list is empty.
QList<FocusMenuEntry> focus_menu_entries(const FocusEntry& entry, bool manageable)
{
    QList<FocusMenuEntry> entries;
    if (!manageable) {
        return entries;
    }
    // Normalised once, so that the closed test and the ARCHIVED comparison both see the same form
    // of the status.
    const QString status = normalize_focus_status(entry.status);
    const bool closed = is_closed_focus_status(status);
    entries.append({_(QStringLiteral("Edit")), QStringLiteral("edit")});
    // Offered only for an inactive focus that is still open; closed focuses get Reopen and
    // activate instead.
    if (!entry.is_active && !closed) {
        entries.append({with_assignee(_(QStringLiteral("Set active")), entry),
                        QStringLiteral("set_active")});
    }
    if (entry.is_active) {
        entries.append({_(QStringLiteral("Deactivate")), QStringLiteral("deactivate")});
    }
    if (closed) {
        entries.append({with_assignee(_(QStringLiteral("Reopen and activate")), entry),
                        QStringLiteral("reopen")});
    }
    if (status != QLatin1String("ARCHIVED")) {
        entries.append({_(QStringLiteral("Archive")), QStringLiteral("archive")});
    }
    return entries;
}

QString choose_focus_action(QWidget* owner, const QList<FocusMenuEntry>& entries, const QPoint& position)
{
    // Tracks the owner across the menu's event loop, which can delete it.
    const QPointer<QWidget> alive(owner);
    // On the heap and owned by `owner`: should the owner go while the menu's
    // event loop runs, the menu goes with it instead of being freed twice.
    auto* menu = new DefaultMenu(owner);
    for (const FocusMenuEntry& entry : entries) {
        menu->addAction(entry.text)->setData(entry.action);
    }
    const QAction* chosen = DialogService::instance().execMenu(*menu, position);
    // The owner is gone, and its child menu and that menu's actions went with it, so neither is
    // touched.
    if (!alive) {
        return {};
    }
    // Read before the menu is deleted, because `chosen` is one of the menu's actions. A dismissed
    // menu gives nullptr and so an empty name.
    const QString action = chosen ? chosen->data().toString() : QString();
    delete menu;
    return action;
}

// Keeps its own copy of the entry, so the menu and the callbacks work from the focus as it was
// when the row was drawn.
FocusListItemWidget::FocusListItemWidget(const FocusEntry& entry, QWidget* parent) : QWidget(parent), focus_(entry)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* inner = new QWidget(this);
    inner->setObjectName(QStringLiteral("FocusListItem"));
    // A plain QWidget paints no style-sheet background without WA_StyledBackground, so the
    // FocusListItem rules would not show.
    inner->setAttribute(Qt::WA_StyledBackground, true);
    outer->addWidget(inner);
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);

    badge_ = new PriorityBadge(inner);
    badge_->set_priority(entry.priority);
    row->addWidget(badge_, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout();
    column->setSpacing(4);
    auto* title = new BaseLabel(inner, entry.title, TextStyles::caption14, QStringLiteral("#FFFFFF"));
    title->setWordWrap(true);
    column->addWidget(title);
    auto* meta = new QHBoxLayout();
    meta->setSpacing(8);
    meta->addWidget(new BaseLabel(inner, focus_progress_text(entry), TextStyles::small, QStringLiteral("#D7D7D9")));
    meta->addWidget(new BaseLabel(inner, focus_status_text(entry), TextStyles::small, QStringLiteral("#A7A7AB")));
    meta->addStretch(1);
    column->addLayout(meta);
    auto* subtitle = new BaseLabel(inner, focus_subtitle_text(entry), TextStyles::small, QStringLiteral("#808080"));
    subtitle->setWordWrap(true);
    column->addWidget(subtitle);
    auto* metrics = new BaseLabel(inner, focus_metrics_text(entry), TextStyles::small, QStringLiteral("#BDBDC2"));
    metrics->setWordWrap(true);
    column->addWidget(metrics);
    row->addLayout(column, 1);

    actions_button_ = new QPushButton(QStringLiteral("⋯"), inner);
    actions_button_->setObjectName(QStringLiteral("FocusListActionButton"));
    actions_button_->setToolTip(_(QStringLiteral("Edit")));
    actions_button_->setAccessibleName(_(QStringLiteral("Edit")));
    actions_button_->setCursor(Qt::PointingHandCursor);
    // Only hidden, not disabled; open_actions_menu checks manageability again before it builds the
    // menu.
    actions_button_->setVisible(is_manageable_focus(entry));
    row->addWidget(actions_button_, 0, Qt::AlignTop);
    connect(actions_button_, &QPushButton::clicked, this, [this] { open_actions_menu(); });
}

// An unknown action name, or a callback that was never set, does nothing.
void FocusListItemWidget::run_action(const QString& action)
{
    const FocusIdCallback* callback = nullptr;
    if (action == QLatin1String("edit")) {
        callback = &on_edit;
    } else if (action == QLatin1String("set_active")) {
        callback = &on_set_active;
    } else if (action == QLatin1String("deactivate")) {
        callback = &on_deactivate;
    } else if (action == QLatin1String("reopen")) {
        callback = &on_reopen;
    } else if (action == QLatin1String("archive")) {
        callback = &on_archive;
    }
    if (callback && *callback) {
        (*callback)(focus_.id);
    }
}

void FocusListItemWidget::open_actions_menu()
{
    if (!is_manageable_focus(focus_)) {
        return;
    }
    // The list keeps this row until the menu and the chosen entry's callback
    // (which may ask first, in an event loop of its own) are done.
    const FocusListHold hold = hold_list ? hold_list() : nullptr;
    // Passes true because manageability was checked just above. The menu opens at the bottom-left
    // corner of the button, in global coordinates.
    const QString action = choose_focus_action(this, focus_menu_entries(focus_, true),
                                               actions_button_->mapToGlobal(actions_button_->rect().bottomLeft()));
    if (!action.isEmpty()) {
        run_action(action);
    }
}
