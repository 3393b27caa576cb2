#pragma once
// The process-wide owner of what the desktop knows about projects: the
// server's project list, the selected and the current project, the default
// project, the one in-memory copy of project_info.json, the server's feature
// flags, each project's index source and the busy and unread marks that the
// projects list shows. Its signals are the hub the chat window, the projects
// list, the composer and the dialogs listen to.
#include "api/project_endpoints.h"
#include "core/projects/project_sync_service.h"
#include "models/project_model.h"
#include "models/projects_config_model.h"
#include "utils/async/async_event.h"
#include "utils/json.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class SpellcheckService;

using AppFeatures = QMap<QString, bool>;

// The server calls the manager makes; each defaults to the API client's
// wrapper, and tests replace them.
struct ProjectServerCalls {
    std::function<QCoro::Task<QList<ProjectModel>>()> project_list;
    std::function<QCoro::Task<Json>(QString)> project_get;
    std::function<QCoro::Task<Json>(ProjectUpdateRequest)> project_update;
    std::function<QCoro::Task<Json>()> app_features;
    std::function<QCoro::Task<QList<ProjectIndexSource>>(QString)> project_index_sources;

    static ProjectServerCalls api();
};

// A path that does not end with the platform's separator gets one.
QString normalize_project_path(const QString& path);

class ProjectManager : public QObject {
    Q_OBJECT
public:
    static ProjectManager* instance(QObject* parent = nullptr);
    // Forgets the manager; the next instance() rereads project_info.json.
    // Objects of a window hold the manager by reference; when that window
    // ends later (its deletion waits for the dialogs open over it), pass it
    // as `holder` and the old manager goes with it instead of at once.
    static void clear(QObject* holder = nullptr);
    // Replaces the server calls of the manager (tests).
    void set_server_calls(ProjectServerCalls calls) { server_ = std::move(calls); }

    std::optional<QString> project_id() const;
    const QList<ProjectModel>& projects() const { return projects_; }
    const std::optional<ProjectModel>& selectedProject() const { return selected_; }
    std::optional<QString> current_project_id() const;
    bool app_features_loaded() const { return features_loaded_; }
    AppFeatures app_features() const { return features_; }
    const ProjectModel* get_project(const QString& project_id) const;
    ProjectModel* get_project(const QString& project_id);

    // Project list and selection.
    QCoro::Task<> update_projects(bool notify = true);
    QCoro::Task<> load_projects_list();
    void update_project_list_notifications();
    QCoro::Task<> load_default_project();
    QCoro::Task<> _select_project_async(QString project_id);
    QCoro::Task<std::optional<ProjectModel>> ensure_project_loaded(QString project_id);
    void update_project_info(const QString& project_id, const QString& project_dir);
    void select_remote_project(const QString& project_id);
    void set_default_project(const QString& project_id);

    // Local settings; a project without an entry gets one in memory first.
    ProjectConfigModel& get_project_info(const QString& project_id);
    ProjectsConfigModel& projects_config() { return config_; }
    void save_projects_info();
    void set_project_info_path(const QString& project_id, const QString& project_path);
    std::optional<QString> get_project_path(const QString& project_id);
    void set_shell_show_console(const QString& project_id, bool show_console);
    bool get_shell_show_console(const QString& project_id, bool default_value = false);
    void set_project_llm_mode(const QString& project_id, const std::optional<QString>& llm_mode);
    std::optional<QString> get_project_llm_mode(const QString& project_id,
                                                const std::optional<QString>& default_value = std::nullopt);
    // Trimmed and lower-cased; none unless one of "auto", "free", "cheap", "full".
    static std::optional<QString> normalize_llm_mode(const std::optional<QString>& llm_mode);

    // Feature flags.
    QCoro::Task<AppFeatures> refresh_app_features();
    QCoro::Task<AppFeatures> ensure_app_features_loaded();
    bool app_feature_enabled(const QString& name, bool default_value = false) const;

    // Index sources.
    QCoro::Task<QList<ProjectIndexSource>> refresh_project_index_source(QString project_id);
    void set_project_index_source(const QString& project_id, const std::optional<ProjectIndexSource>& source);
    bool uses_saved_index_source(const QString& project_id);
    bool is_server_git_project(const QString& project_id) const;

    // Marks.
    void mark_project_unread(const QString& project_id);
    void clear_project_unread(const QString& project_id);
    bool has_unread(const QString& project_id) const { return unread_.contains(project_id); }
    void set_project_busy(const QString& project_id, bool busy);
    bool is_project_busy(const QString& project_id) const { return busy_.contains(project_id); }

    // Server settings changed by the assistant's work.
    QCoro::Task<> add_extensions(QStringList extensions, std::optional<QString> project_id = std::nullopt);
    QCoro::Task<> apply_file_spike_recommendations(QString project_id, Json recommendations);

    // Marks the project archived on the server and reloads the list; the
    // question before it is the caller's.
    QCoro::Task<> archive_project(QString project_id);
    // Structure preparation before a send: hands the project (the current
    // one when none is given) to the sync service; see
    // ProjectSyncService::prepare_project_structure for results and errors.
    QCoro::Task<std::optional<ProjectSyncResult>> prepare_project_structure(
        SyncProgressCallback progress_callback = {}, std::optional<QString> project_id = std::nullopt,
        CancelToken cancel_event = CancelToken(), bool force = false);
    ProjectSyncService& sync_service() { return *sync_; }
    // The one spellcheck service; it works on this manager's projects config.
    SpellcheckService* spellcheck_service() const { return spellcheck_service_; }

    void reset_remote_cache();

signals:
    void projectsUpdated(const QList<ProjectModel>& projects);
    void selectedProjectChanged(const std::optional<ProjectModel>& project);
    void beforeProjectChanged(const QString& previous_project_id);
    void appendMessage(const QString& text);
    void projectActivityChanged(const QString& project_id, bool busy);
    void appFeaturesUpdated(const AppFeatures& features);

private:
    explicit ProjectManager(QObject* parent);
    void select_record(const std::optional<ProjectModel>& project);
    // Runs a task of the manager in the background; its failure is only logged.
    void run_in_background(std::function<QCoro::Task<>()> work, const QString& what);

    ProjectServerCalls server_;
    ProjectSyncService* sync_ = nullptr; // a child of the manager
    QList<ProjectModel> projects_;
    std::optional<ProjectModel> selected_;
    // Taken at the last successful switch; only its id decides anything.
    std::optional<ProjectConfigModel> current_;
    AppFeatures features_;
    bool features_loaded_ = false;
    QSet<QString> unread_;
    QSet<QString> busy_;
    ProjectsConfigModel config_;
    SpellcheckService* spellcheck_service_ = nullptr; // a child of the manager
    // Set while no list load runs: the default-project switch waits for a
    // running load, so that it never races the load's own replacement of a
    // default the server no longer lists.
    int list_loads_running_ = 0;
    AsyncEvent list_loads_settled_;
};
