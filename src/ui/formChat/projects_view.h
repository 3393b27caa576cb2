#pragma once
// The chat window's left pane: the user's projects with unread and busy
// marks, a menu per project, and the profile strip. It keeps no project
// state of its own: it mirrors the project manager and sends every action
// there.
#include "models/project_model.h"
#include "utils/json.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>

class ProfileView;
class ProjectListWidget;
class ProjectManager;
class QListWidgetItem;
class QTimer;

// A project's row text: name (or "Untitled"), " [Git]", the unread mark and
// the busy loader of `frame` (0..2), mirrored for right-to-left layouts.
QString project_row_label(const QString& name, bool git, bool unread, std::optional<int> busy_frame, bool rtl);

class ProjectsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kActivityIntervalMs = 450;
    static constexpr int kDefaultProjectDelayMs = 1000;
    static constexpr int kListMinimumWidth = 250;
    static constexpr int kListMaximumWidth = 800;

    explicit ProjectsView(QWidget* parent = nullptr);

    ProjectManager* project_manager() const { return project_manager_; }
    ProjectListWidget* project_list() const { return project_list_; }
    ProfileView* profile_view() const { return profile_view_; }
    QTimer* activity_timer() const { return activity_timer_; }
    int activity_frame() const { return activity_frame_; }
    QListWidgetItem* row_of(const QString& project_id) const { return rows_.value(project_id); }

    void select_project(const QString& project_id);
    void project_archive(const QString& project_id);
    void show_project_context_menu(const QPoint& viewport_pos);
    void refresh_profile();
    void set_profile_data(const Json& profile);

signals:
    void settingsRequested(int page);
    // The project dialogs are opened by the window that owns the pane.
    void projectPropertiesRequested(const QString& project_id);
    void projectMembersRequested(const QString& project_id);

private:
    void rebuild(const QList<ProjectModel>& projects);
    void on_selected_project_changed(const std::optional<ProjectModel>& project);
    void on_activity_changed(const QString& project_id, bool busy);
    void on_activity_tick();
    void relabel(const QString& project_id);
    void update_activity_timer();
    bool any_project_busy() const;

    ProjectManager* project_manager_ = nullptr;
    ProjectListWidget* project_list_ = nullptr;
    ProfileView* profile_view_ = nullptr;
    QTimer* activity_timer_ = nullptr;
    QHash<QString, QListWidgetItem*> rows_;
    int activity_frame_ = 0;
};
