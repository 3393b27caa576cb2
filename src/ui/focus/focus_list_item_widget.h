#pragma once
// One row of the focus list: priority, title, progress and status, when it
// was updated and for whom, its costs, and an actions menu for the focuses
// the user may change.
#include "core/focus/focus_manager.h"

#include <QWidget>

#include <functional>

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

private:
    void open_actions_menu();

    FocusEntry focus_;
    PriorityBadge* badge_ = nullptr;
    QPushButton* actions_button_ = nullptr;
};
