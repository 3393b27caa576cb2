#pragma once
// The Focus page of the focus tab: the project's active focus with its
// priority, assignee, status and progress, the plan as step rows (or a text
// preview), and what it cost so far. Edit and Deactivate go to the tab
// through the callbacks.
#include "ui/focus/focus_list_item_widget.h"
#include "utils/json.h"

#include <QFrame>

#include <optional>

class BaseLabel;
class PriorityBadge;
class QLabel;
class QProgressBar;
class QVBoxLayout;
class ThemeIconButton;

class FocusActiveSummaryCard : public QFrame {
public:
    explicit FocusActiveSummaryCard(QWidget* parent = nullptr);

    void render_summary(const QString& project_id, const std::optional<Json>& summary);
    void clear();
    void set_loading(bool is_loading);

    FocusIdCallback on_edit_requested;
    FocusIdCallback on_deactivate_requested;

    std::optional<QString> focus_id() const { return focus_id_; }
    std::optional<QString> project_id() const { return project_id_; }
    bool is_loading() const { return is_loading_; }

    // Widgets, for tests.
    BaseLabel* title_label() const { return title_; }
    BaseLabel* subheader_label() const { return subheader_; }
    BaseLabel* status_label() const { return status_; }
    BaseLabel* percent_label() const { return percent_; }
    QProgressBar* progress_bar() const { return progress_; }
    PriorityBadge* badge() const { return badge_; }
    QWidget* actions_row() const { return actions_; }
    ThemeIconButton* edit_button() const { return edit_; }
    ThemeIconButton* deactivate_button() const { return deactivate_; }
    QWidget* steps_container() const { return steps_; }
    QLabel* plan_preview() const { return preview_; }
    QLabel* empty_state() const { return empty_; }
    // The value texts of the cost rows: time, glyphs, messages, files, rows.
    QStringList cost_texts() const;

private:
    void set_progress_percent(int percent);
    void render_costs(const Json& summary);
    void render_plan_preview(const Json& summary);
    void clear_steps();

    std::optional<QString> project_id_;
    std::optional<QString> focus_id_;
    bool is_loading_ = false;

    PriorityBadge* badge_ = nullptr;
    BaseLabel* title_ = nullptr;
    BaseLabel* subheader_ = nullptr;
    QWidget* actions_ = nullptr;
    ThemeIconButton* edit_ = nullptr;
    ThemeIconButton* deactivate_ = nullptr;
    BaseLabel* status_ = nullptr;
    BaseLabel* percent_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QWidget* steps_ = nullptr;
    QVBoxLayout* steps_layout_ = nullptr;
    QLabel* preview_ = nullptr;
    QLabel* empty_ = nullptr;
    QList<BaseLabel*> cost_values_;
};
