/*
 * Keeps the left pane's project list in step with the project manager. The constructor builds a
 * ProjectListWidget and a ProfileView, then connects manager signals to rebuild, selection and
 * activity handlers. rebuild recreates every row and records it in rows_ by project id, and
 * relabel turns manager state into row text through project_row_label. The activity timer runs
 * only while some project is busy, and each tick advances the loader frame and relabels the busy
 * rows. User actions go to the manager as spawned tasks, or out as signals for the owning window.
 */
#include "ui/formChat/projects_view.h"

#include "core/projects/project_manager.h"
#include "services/ui/dialog_service.h"
#include "ui/components/default_menu.h"
#include "ui/components/margin_wrapper.h"
#include "ui/components/standard_dialog.h"
#include "ui/formChat/profile_view.h"
#include "ui/formChat/project_list_widget.h"
#include "utils/async/spawn.h"
#include "utils/translation.h"

#include <QTimer>
#include <QVBoxLayout>

#include <iostream>

namespace {
// Every frame starts with a space, so a left-to-right loader is appended with no extra separator;
// kFrameCount must equal the number of frames here.
const char* const kLoaderFrames[] = {" .", " ..", " ..."};
constexpr int kFrameCount = 3;
const char* const kUnreadMark = "•";
} // namespace

// Parts are added in a fixed order: name, Git tag, unread mark, loader. For example, "App" with
// git, unread, frame 4 and left-to-right gives "App [Git] •" followed by frame 4 % 3 = 1, " ..".
// Right-to-left puts the mark and the loader in front instead, e.g. " .. • App [Git]".
QString project_row_label(const QString& name, bool git, bool unread, std::optional<int> busy_frame, bool rtl)
{
    QString label = name.isEmpty() ? _("Untitled") : name;
    if (git) {
        label += QStringLiteral(" [Git]");
    }
    if (unread) {
        label = rtl ? QString::fromUtf8(kUnreadMark) + QLatin1Char(' ') + label
                    : label + QLatin1Char(' ') + QString::fromUtf8(kUnreadMark);
    }
    if (busy_frame) {
        const QString loader = QString::fromLatin1(kLoaderFrames[*busy_frame % kFrameCount]);
        label = rtl ? loader + QLatin1Char(' ') + label : label + loader;
    }
    return label;
}

ProjectsView::ProjectsView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ProjectsView"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // All reads and actions in this view go through this manager; the view holds no project list
    // of its own besides the row pointers.
    project_manager_ = ProjectManager::instance(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    project_list_ = new ProjectListWidget(this);
    project_list_->setObjectName(QStringLiteral("ProjectList"));
    project_list_->setMinimumWidth(kListMinimumWidth);
    project_list_->setMaximumWidth(kListMaximumWidth);
    project_list_->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(project_list_, 1);

    profile_view_ = new ProfileView(this);
    layout->addWidget(new MarginWrapper(profile_view_, 4, this));

    activity_timer_ = new QTimer(this);
    activity_timer_->setInterval(kActivityIntervalMs);
    connect(activity_timer_, &QTimer::timeout, this, &ProjectsView::on_activity_tick);

    connect(project_manager_, &ProjectManager::projectsUpdated, this, &ProjectsView::rebuild);
    connect(project_manager_, &ProjectManager::selectedProjectChanged, this,
            &ProjectsView::on_selected_project_changed);
    connect(project_manager_, &ProjectManager::projectActivityChanged, this, &ProjectsView::on_activity_changed);
    // A feature set without "glyph_topup" turns top-ups off. The same flag is also read once
    // below, so a value that was already known before this connection still applies.
    connect(project_manager_, &ProjectManager::appFeaturesUpdated, this, [this](const AppFeatures& features) {
        profile_view_->set_topup_enabled(features.value(QStringLiteral("glyph_topup"), false));
    });
    // The project id is stored in Qt::UserRole by rebuild.
    connect(project_list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        select_project(item->data(Qt::UserRole).toString());
    });
    connect(project_list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        emit projectPropertiesRequested(item->data(Qt::UserRole).toString());
    });
    connect(project_list_, &QWidget::customContextMenuRequested, this, &ProjectsView::show_project_context_menu);
    // Right-click and the row's "⋯" button both pass a viewport point, so one handler finds the
    // row under it.
    connect(project_list_, &ProjectListWidget::projectMenuRequested, this, &ProjectsView::show_project_context_menu);
    // Account opens settings page 1, and top-up opens page 2.
    connect(profile_view_, &ProfileView::accountRequested, this, [this] { emit settingsRequested(1); });
    connect(profile_view_, &ProfileView::topUpRequested, this, [this] { emit settingsRequested(2); });
    profile_view_->set_topup_enabled(project_manager_->app_feature_enabled(QStringLiteral("glyph_topup")));

    // Shows whatever the manager already holds; the async load then delivers projectsUpdated,
    // which rebuilds the list.
    rebuild(project_manager_->projects());
    // The delayed lambda's context is this view, so it is dropped if the view goes first. The
    // QPointer skips the call if the manager is gone.
    QPointer<ProjectManager> manager(project_manager_);
    spawn(manager->load_projects_list(), QStringLiteral("Loading the projects list"));
    QTimer::singleShot(kDefaultProjectDelayMs, this, [manager] {
        if (manager) {
            spawn(manager->load_default_project(), QStringLiteral("Loading the default project"));
        }
    });
}

void ProjectsView::select_project(const QString& project_id)
{
    spawn(project_manager_->_select_project_async(project_id), QStringLiteral("Selecting a project"));
}

void ProjectsView::project_archive(const QString& project_id)
{
    // Declining the confirmation leaves the project untouched.
    if (!StandardDialog::ask_remove(window(), _("Are you sure you want to archive this project?"), {},
                                    _("Archive"))) {
        return;
    }
    QPointer<ProjectManager> manager(project_manager_);
    // A failed archive is only logged to stdout, so the error does not leave the task.
    spawn(this, [manager, project_id]() -> QCoro::Task<> {
        try {
            if (manager) {
                co_await manager->archive_project(project_id);
            }
        } catch (const std::exception& error) {
            std::cout << "Failed to archive project: " << error.what() << std::endl;
        }
    }, QStringLiteral("Archiving a project"));
}

void ProjectsView::show_project_context_menu(const QPoint& viewport_pos)
{
    // A point between or below rows opens no menu.
    QListWidgetItem* item = project_list_->itemAt(viewport_pos);
    if (!item) {
        return;
    }
    const QString project_id = item->data(Qt::UserRole).toString();
    DefaultMenu menu(this);
    menu.setObjectName(QStringLiteral("ProjectContextMenu"));
    QAction* properties = menu.addAction(_("Properties"));
    QAction* members = menu.addAction(_("Manage members"));
    QAction* archive = menu.addAction(_("Archive"));
    QAction* chosen =
        DialogService::instance().execMenu(menu, project_list_->viewport()->mapToGlobal(viewport_pos));
    // Any other result from the menu runs none of the three actions.
    if (chosen == properties) {
        emit projectPropertiesRequested(project_id);
    } else if (chosen == members) {
        emit projectMembersRequested(project_id);
    } else if (chosen == archive) {
        project_archive(project_id);
    }
}

void ProjectsView::refresh_profile()
{
    profile_view_->refresh_profile();
}

void ProjectsView::set_profile_data(const Json& profile)
{
    profile_view_->set_profile_data(profile);
}

void ProjectsView::rebuild(const QList<ProjectModel>& projects)
{
    // clear() deletes the items, so rows_ is emptied in the same step to hold no dangling
    // pointers.
    project_list_->clear();
    rows_.clear();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const std::optional<QString> selected = project_manager_->project_id();
    // Stays -1 when no project is selected or the selected one is missing, and setCurrentRow(-1)
    // then clears the current row.
    int selected_row = -1;
    for (const ProjectModel& project : projects) {
        auto* item = new QListWidgetItem(project_list_);
        item->setData(Qt::UserRole, project.id);
        item->setTextAlignment((rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        rows_.insert(project.id, item);
        // Runs after the insert, because relabel finds the item through rows_.
        relabel(project.id);
        if (selected && *selected == project.id) {
            // count() - 1 is the index of the item just appended.
            selected_row = project_list_->count() - 1;
        }
    }
    project_list_->setCurrentRow(selected_row);
    update_activity_timer();
}

void ProjectsView::on_selected_project_changed(const std::optional<ProjectModel>& project)
{
    // A cleared selection keeps the current row as it is.
    if (!project) {
        return;
    }
    const QList<ProjectModel>& projects = project_manager_->projects();
    // The manager's list index is used as the row index, which holds because rebuild adds rows in
    // that same order.
    for (int i = 0; i < projects.size(); ++i) {
        if (projects[i].id == project->id) {
            project_list_->setCurrentRow(i);
            return;
        }
    }
}

// The busy flag is unused; relabel and the timer ask the manager directly.
void ProjectsView::on_activity_changed(const QString& project_id, bool)
{
    relabel(project_id);
    update_activity_timer();
}

void ProjectsView::on_activity_tick()
{
    // The frame cycles 0, 1, 2, 0, and every busy row shows the same frame.
    activity_frame_ = (activity_frame_ + 1) % kFrameCount;
    for (const ProjectModel& project : project_manager_->projects()) {
        // Projects that just went idle are not handled here; on_activity_changed relabels them
        // without the loader.
        if (project_manager_->is_project_busy(project.id)) {
            relabel(project.id);
        }
    }
}

void ProjectsView::relabel(const QString& project_id)
{
    QListWidgetItem* item = rows_.value(project_id);
    const ProjectModel* project = project_manager_->get_project(project_id);
    // Ids without a row or without a project are skipped silently.
    if (!item || !project) {
        return;
    }
    const bool busy = project_manager_->is_project_busy(project_id);
    // A project with no name is passed as an empty string, which project_row_label shows as
    // "Untitled".
    item->setText(project_row_label(project->name.value_or(QString()), project->is_git_repository(),
                                    project_manager_->has_unread(project_id),
                                    busy ? std::optional<int>(activity_frame_) : std::nullopt,
                                    layoutDirection() == Qt::RightToLeft));
}

bool ProjectsView::any_project_busy() const
{
    for (const ProjectModel& project : project_manager_->projects()) {
        if (project_manager_->is_project_busy(project.id)) {
            return true;
        }
    }
    return false;
}

void ProjectsView::update_activity_timer()
{
    const bool busy = any_project_busy();
    // Start and stop happen only on a change of state, because calling start() on a running QTimer
    // restarts its interval and would stall the animation when activity signals arrive often.
    if (busy && !activity_timer_->isActive()) {
        activity_timer_->start();
    } else if (!busy && activity_timer_->isActive()) {
        activity_timer_->stop();
    }
}
