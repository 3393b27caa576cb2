#pragma once
// The first page of the chat window's right-hand panel: the selected
// project's active focus (Focus) and its paged, filtered focus list (Plan).
// It opens the focus editor, runs the focus actions through the focus
// service and redraws both panes from the service's caches and signals.
#include "models/project_model.h"
#include "utils/json.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class FocusActiveSummaryCard;
class FocusEditorDialog;
class FocusList;
class FocusManager;
class QLabel;
class QStackedWidget;
class SegmentedTabBar;
class ThemeIconButton;

class FocusTab : public QWidget {
public:
    // `focus` defaults to the process-wide focus service.
    explicit FocusTab(QWidget* parent = nullptr, FocusManager* focus = nullptr);

    std::optional<QString> current_project_id() const { return current_project_id_; }

    // Widgets, for tests.
    SegmentedTabBar* switcher() const { return switcher_; }
    QStackedWidget* pages() const { return pages_; }
    QLabel* status_label() const { return status_; }
    ThemeIconButton* create_button() const { return create_; }
    FocusActiveSummaryCard* card() const { return card_; }
    FocusList* focus_list() const { return list_; }
    // The editor opened last, while it is open.
    FocusEditorDialog* open_editor() const;

private:
    void handle_project_changed(const std::optional<ProjectModel>& project);
    void hydrate_project(const QString& project_id);
    QCoro::Task<> warm_and_resume(QString project_id);
    void handle_before_project_changed(const QString& previous_project_id);
    void handle_active_summary_update(const QString& project_id, const std::optional<Json>& summary);
    void handle_focus_list_update(const QString& project_id);
    void maybe_hide_status();
    void refresh_focus_data(const std::optional<QString>& project_id);
    void change_filters(const QString& scope, const QString& state, const QString& search, int offset);
    void open_editor_for(const std::optional<QString>& focus_id);
    void run_focus_action(std::function<QCoro::Task<Json>()> call, const QString& error_title);
    void archive_focus(const QString& focus_id);
    void set_loading(bool loading);
    void show_status(const QString& text);
    void warn(const QString& title, const QString& text);
    bool is_current(const QString& project_id) const;

    FocusManager* focus_;
    std::optional<QString> current_project_id_;
    SegmentedTabBar* switcher_ = nullptr;
    ThemeIconButton* create_ = nullptr;
    QLabel* status_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    FocusActiveSummaryCard* card_ = nullptr;
    FocusList* list_ = nullptr;
};
