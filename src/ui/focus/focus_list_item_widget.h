#pragma once
// One row of the focus list: priority, title, progress and status, when it
// was updated and for whom, its costs, and an actions menu for the focuses
// the user may change.
#include "core/focus/focus_manager.h"

#include <QWidget>

#include <functional>
#include <memory>

class QMenu;
class QPushButton;
class PriorityBadge;

using FocusIdCallback = std::function<void(const QString& focus_id)>;

// Whether the user may change the focus from the list (never the default one).
bool is_manageable_focus(const FocusEntry& entry);

// The entries of a focus's action menu in order, each with the callback
// slot it reports to: "edit", "set_active", "deactivate", "reopen" or
// "archive". `manageable` gates every entry.
struct FocusMenuEntry {
    QString text;
    QString action;
};
QList<FocusMenuEntry> focus_menu_entries(const FocusEntry& entry, bool manageable);

// Runs a menu of `entries` over `owner` at `position` (global) and gives the
// chosen entry's action name; empty when nothing was chosen, or when the
// owner went away while the menu was up.
QString choose_focus_action(QWidget* owner, const QList<FocusMenuEntry>& entries, const QPoint& position);

// Alive while a menu of the list or of a row, or a question its chosen entry
// asks, is up: the list holds its redraw back (a redraw deletes the rows the
// menu and the running handlers belong to) until the last hold is gone.
using FocusListHold = std::shared_ptr<void>;

class FocusListItemWidget : public QWidget {
public:
    explicit FocusListItemWidget(const FocusEntry& entry, QWidget* parent = nullptr);

    const FocusEntry& focus() const { return focus_; }
    QPushButton* actions_button() const { return actions_button_; }
    PriorityBadge* badge() const { return badge_; }

    // Calls the callback of an action name of focus_menu_entries.
    void run_action(const QString& action);

    FocusIdCallback on_edit;
    FocusIdCallback on_set_active;
    FocusIdCallback on_deactivate;
    FocusIdCallback on_reopen;
    FocusIdCallback on_archive;
    // Set by the list: a hold for as long as the actions menu and the
    // chosen entry's callback run.
    std::function<FocusListHold()> hold_list;

private:
    void open_actions_menu();

    FocusEntry focus_;
    PriorityBadge* badge_ = nullptr;
    QPushButton* actions_button_ = nullptr;
};
