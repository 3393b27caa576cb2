/*
 * Builds a QMenu over caller-supplied items whose text, group and icon come from callbacks, and
 * reports the chosen item through selected. build lays out, in this order, an optional search
 * field, a header before each run of items in a new group, one action per item and a hidden "No
 * services found" row. It also fills the tables that apply_filter and the triggered handler read.
 * Construction and setItems both rebuild from scratch, so pointers taken from itemActions or
 * searchField before a setItems no longer point at live actions.
 */
#include "ui/components/selector_menu.h"

#include "services/ui/styles_service.h"
#include "utils/translation.h"
#include "utils/translation_marker.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QWidgetAction>

#include <algorithm>

namespace {

constexpr int kMinimumWidth = 360;
constexpr int kMaximumWidth = 440;
constexpr int kSearchHeight = 38;
constexpr int kSearchMinimumWidth = 330;

// These are only marked with N_ for extraction; build translates them with _ as the rows are made,
// so each rebuild uses the current language.
const char* const kNoItems = N_("No items");
const char* const kNoResults = N_("No services found");

const char* const kSheet = R"(QMenu#SelectorMenu {
    background: #202021;
    border: 1px solid #38383B;
    border-radius: 10px;
    padding: 8px;
}
QMenu#SelectorMenu::item {
    color: #F0F0F2;
    background: transparent;
    border: none;
    border-radius: 7px;
    padding: 9px 12px 9px 10px;
    margin: 1px 0;
    min-width: 310px;
    font-size: 13px;
}
QMenu#SelectorMenu::item:selected {
    background: #303033;
    color: #FFFFFF;
}
QMenu#SelectorMenu::icon {
    padding-left: 6px;
}
QLineEdit#SelectorMenuSearch {
    background: #181819;
    color: #FFFFFF;
    border: 1px solid #3A3A3D;
    border-radius: 8px;
    padding: 0 12px;
    min-height: 36px;
    font-size: 13px;
}
QLineEdit#SelectorMenuSearch:focus {
    border-color: #6F43D6;
}
QLabel#SelectorMenuGroup {
    color: #86868D;
    background: transparent;
    border: none;
    padding: 10px 10px 4px 10px;
    font-size: 10px;
    font-weight: 700;
}
)";

}  // namespace

SelectorMenu::SelectorMenu(const QVariantList& items, TextFunc get_text, QWidget* parent, TextFunc get_group,
                           IconFunc get_icon, bool searchable, const QString& search_placeholder)
    : DefaultMenu(parent),
      items_(items),
      get_text_(std::move(get_text)),
      get_group_(std::move(get_group)),
      get_icon_(std::move(get_icon)),
      searchable_(searchable),
      placeholder_(search_placeholder.isEmpty() ? _(QStringLiteral("Search")) : search_placeholder)
{
    setObjectName(QStringLiteral("SelectorMenu"));
    setMinimumWidth(kMinimumWidth);
    setMaximumWidth(kMaximumWidth);
    setToolTipsVisible(true);
    StylesService::setThemedStyleSheet(this, QString::fromLatin1(kSheet));
    // Only item actions are in action_items_, so headers, the search row, "No items" and the
    // empty-result row emit nothing when triggered.
    connect(this, &QMenu::triggered, this, [this](QAction* action) {
        const auto item = action_items_.constFind(action);
        if (item != action_items_.constEnd()) {
            emit selected(*item);
        }
    });
    build();
}

void SelectorMenu::setItems(const QVariantList& items)
{
    items_ = items;
    // This is a full rebuild: the old actions, headers and search field are deleted, and any typed
    // query goes with them.
    build();
}

void SelectorMenu::build()
{
    clear();  // deletes the actions this menu owns, widget actions included
    // The tables and the two raw pointers still refer to the actions clear just deleted; they are
    // reset so nothing later reads one of them.
    item_actions_.clear();
    action_items_.clear();
    group_actions_.clear();
    group_headers_.clear();
    headers_.clear();
    search_ = nullptr;
    empty_result_ = nullptr;

    // With no items the menu holds only the disabled "No items" row, no search field is made and
    // empty_result_ stays null.
    if (items_.isEmpty()) {
        addAction(_(QString::fromLatin1(kNoItems)))->setEnabled(false);
        return;
    }

    if (searchable_) {
        search_ = new QLineEdit(this);
        search_->setObjectName(QStringLiteral("SelectorMenuSearch"));
        search_->setPlaceholderText(placeholder_);
        search_->setClearButtonEnabled(false);
        search_->setFixedHeight(kSearchHeight);
        search_->setMinimumWidth(kSearchMinimumWidth);
        connect(search_, &QLineEdit::textChanged, this, &SelectorMenu::apply_filter);
        // Lets eventFilter see the field's key presses before the field itself handles Enter.
        search_->installEventFilter(this);
        auto* search_action = new QWidgetAction(this);
        search_action->setDefaultWidget(search_);
        addAction(search_action);
    }

    QString previous_group;
    for (const QVariant& item : std::as_const(items_)) {
        const QString group = get_group_ ? get_group_(item) : QString();
        // A header is added each time the group changes to a non-empty one. For the groups A, A,
        // B, A this gives headers A, B, A. group_headers_ keeps the last A header, headers_ keeps
        // all three, and group_actions_["A"] collects the three A items of both runs.
        if (!group.isEmpty() && group != previous_group) {
            auto* label = new QLabel(group.toUpper(), this);
            label->setObjectName(QStringLiteral("SelectorMenuGroup"));
            auto* header = new QWidgetAction(this);
            header->setDefaultWidget(label);
            addAction(header);
            group_headers_.insert(group, header);
            headers_.append({group, header});
        }
        // This is updated for ungrouped items too, so an ungrouped item between two items of group
        // A makes the second A item start a new header.
        previous_group = group;

        QAction* action = addAction(get_text_(item));
        if (get_icon_) {
            const QIcon icon = get_icon_(item);
            if (!icon.isNull()) {
                action->setIcon(icon);
            }
        }
        item_actions_.append(action);
        action_items_.insert(action, item);
        if (!group.isEmpty()) {
            group_actions_[group].append(action);
        }
    }

    // The row is added last and kept out of item_actions_, so matching never hides it and Enter
    // never triggers it; apply_filter shows it only when no item is visible.
    empty_result_ = addAction(_(QString::fromLatin1(kNoResults)));
    empty_result_->setEnabled(false);
    empty_result_->setVisible(false);
}

void SelectorMenu::apply_filter(const QString& query)
{
    // The query is trimmed and case-folded once. For " Au " an item shows when its text or its
    // group, folded the same way, contains "au". An empty or blank query shows every item.
    const QString needle = query.trimmed().toCaseFolded();
    bool any_visible = false;
    for (QAction* action : std::as_const(item_actions_)) {
        const QVariant item = action_items_.value(action);
        const QString group = get_group_ ? get_group_(item) : QString();
        const bool visible = needle.isEmpty() || action->text().toCaseFolded().contains(needle) ||
                             group.toCaseFolded().contains(needle);
        action->setVisible(visible);
        any_visible = any_visible || visible;
    }
    // Headers are walked in menu order, and each asks whether any action of its group is visible.
    // The two A headers of the A, B, A example read the same list, so they show or hide together.
    for (const auto& [group, header] : std::as_const(headers_)) {
        const auto actions = group_actions_.value(group);
        const bool shown = std::any_of(actions.begin(), actions.end(), [](QAction* a) { return a->isVisible(); });
        header->setVisible(shown);
        // QMenu places and shows the widgets of visible actions only; a
        // hidden one's label would stay where it was, over the rows that
        // move up into its place.
        if (QWidget* label = static_cast<QWidgetAction*>(header)->defaultWidget(); label && !shown) {
            label->hide();
        }
    }
    if (empty_result_ != nullptr) {
        empty_result_->setVisible(!any_visible);
    }
}

bool SelectorMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Consumed here: the menu would otherwise act on its own
            // highlighted row as well.
            for (QAction* action : std::as_const(item_actions_)) {
                if (action->isVisible() && action->isEnabled()) {
                    // The menu is closed before the action fires, so handlers of selected run with
                    // the popup gone. Triggering the action reaches the menu's triggered signal
                    // and thus the constructor's handler.
                    hide();
                    action->trigger();
                    break;
                }
            }
            // True is returned even when no item is visible, so Enter with no match does nothing.
            return true;
        }
    }
    return DefaultMenu::eventFilter(watched, event);
}

void SelectorMenu::showEvent(QShowEvent* event)
{
    if (searchable_ && search_ != nullptr) {
        search_->clear();
        // The focus is given on a later event-loop turn, after the popup has been shown. Because
        // search_ is the context object, the call is dropped if the field is deleted first.
        QTimer::singleShot(0, search_, [search = search_] { search->setFocus(); });
    }
    DefaultMenu::showEvent(event);
}
