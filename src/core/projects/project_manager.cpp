/*
 * Keeps the process-wide project state: the server's project list, the selected record, the
 * current project's local snapshot, per-project local settings, app feature flags, and unread and
 * busy marks. Server calls go through ProjectServerCalls, whose api() binds the endpoint
 * functions. config_ holds the local settings, and each setter saves it. The loaders are
 * coroutines that hold a QPointer to the manager and stop after any await if it is gone, because
 * clear() can delete it while requests are still out. _select_project_async fetches a project,
 * builds current_, updates selected_ and saves the choice as the default. load_projects_list
 * tracks overlapping loads with a counter and an event, so load_default_project can wait for them.
 */
#include "core/projects/project_manager.h"

#include "api/account_endpoints.h"
#include "services/spellcheck/spellcheck_service.h"
#include "utils/async/with_timeout.h"
#include "utils/logger.h"
#include "utils/translation.h"

#include <QDir>
#include <QScopeGuard>

#include <iostream>
#include <utility>

namespace {

// These are the only values normalize_llm_mode accepts; anything else reads as unset.
const QStringList kLlmModes = {QStringLiteral("auto"), QStringLiteral("free"), QStringLiteral("cheap"),
                               QStringLiteral("full")};

// The single instance returned by instance(); clear() detaches it.
ProjectManager* g_instance = nullptr;

// Longer than any list request may take (its own deadline ends it first).
constexpr std::chrono::seconds kListLoadWait{120};

// Keeps the first occurrence of each item in the original order; comparison is exact and
// case-sensitive.
QStringList without_repeats(const QStringList& items)
{
    QStringList unique;
    for (const QString& item : items) {
        if (!unique.contains(item)) {
            unique.append(item);
        }
    }
    return unique;
}

// The stored text trimmed into items, the additions appended untrimmed,
// repeats removed; written back with comma and blank, empty as none.
std::optional<QString> merge_setting(const std::optional<QString>& stored, const QStringList& additions)
{
    // For example, stored "a, b,,c" with additions {"b", "d"} gives "a, b, c, d"; no stored text
    // and no additions give nullopt.
    QStringList items;
    for (const QString& item : stored.value_or(QString()).split(u',')) {
        if (!item.trimmed().isEmpty()) {
            items.append(item.trimmed());
        }
    }
    items = without_repeats(items + additions);
    if (items.isEmpty()) {
        return std::nullopt;
    }
    return items.join(QStringLiteral(", "));
}

// The work is taken by value, so the coroutine frame owns it after the caller returns. Only
// std::exception is caught.
QCoro::Task<> run_guarded(std::function<QCoro::Task<>()> work, QString what)
{
    try {
        co_await work();
    } catch (const std::exception& error) {
        // Background work has nobody to report to but the log.
        log_warning(what + QStringLiteral(" failed"), {{QStringLiteral("error"), QString::fromUtf8(error.what())}});
    }
}

} // namespace

ProjectServerCalls ProjectServerCalls::api()
{
    ProjectServerCalls calls;
    calls.project_list = [] { return ::project_list(); };
    calls.project_get = [](QString id) { return ::project_get(std::move(id)); };
    calls.project_update = [](ProjectUpdateRequest request) { return ::project_update(std::move(request)); };
    calls.app_features = [] { return ::app_features(); };
    calls.project_index_sources = [](QString id) { return ::project_index_sources(std::move(id)); };
    return calls;
}

QString normalize_project_path(const QString& path)
{
    // Leaves an empty path or one ending in the native separator unchanged; otherwise appends it,
    // so on Windows "C:\proj" becomes "C:\proj\".
    if (path.isEmpty() || path.endsWith(QDir::separator())) {
        return path;
    }
    return path + QDir::separator();
}

ProjectManager* ProjectManager::instance(QObject* parent)
{
    // The parent is used only on the first call; later calls return the existing instance and
    // ignore it.
    if (!g_instance) {
        g_instance = new ProjectManager(parent);
    }
    return g_instance;
}

void ProjectManager::clear(QObject* holder)
{
    // Clears the global first, so a later instance() builds a new manager and a second clear()
    // does nothing.
    ProjectManager* ended = std::exchange(g_instance, nullptr);
    if (ended == nullptr) {
        return;
    }
    if (holder == nullptr) {
        delete ended;
        return;
    }
    // As the holder's last child it is deleted after the widgets that use it.
    ended->setParent(holder);
}

ProjectManager::ProjectManager(QObject* parent)
    : QObject(parent)
    , server_(ProjectServerCalls::api())
    , sync_(new ProjectSyncService(*this, this))
    , config_(ProjectsConfigModel::load())
{
    // config_ is already loaded here, because members are initialised first; the spellcheck
    // service keeps a pointer to it.
    spellcheck_service_ = new SpellcheckService(this, &config_);
    // No load is running yet, so the settled event starts set.
    list_loads_settled_.set();
}

QCoro::Task<std::optional<ProjectSyncResult>> ProjectManager::prepare_project_structure(
    SyncProgressCallback progress_callback, std::optional<QString> project_id, CancelToken cancel_event, bool force)
{
    // Without an explicit id, uses the current project, or an empty id when none is current.
    const QString id = project_id ? *project_id : current_project_id().value_or(QString());
    co_return co_await sync_->prepare_project_structure(id, std::move(progress_callback), std::move(cancel_event),
                                                         force);
}

std::optional<QString> ProjectManager::project_id() const
{
    // Reads the selected list record. It can differ from current_, for example when
    // load_projects_list selects a default without fetching it, or before a fetch completes.
    return selected_ ? std::optional(selected_->id) : std::nullopt;
}

std::optional<QString> ProjectManager::current_project_id() const
{
    return current_ ? std::optional(current_->id) : std::nullopt;
}

const ProjectModel* ProjectManager::get_project(const QString& project_id) const
{
    // Returns a pointer into projects_. Replacing or growing the list invalidates it, so callers
    // must not keep it across an await.
    for (const ProjectModel& project : projects_) {
        if (project.id == project_id) {
            return &project;
        }
    }
    return nullptr;
}

ProjectModel* ProjectManager::get_project(const QString& project_id)
{
    for (ProjectModel& project : projects_) {
        if (project.id == project_id) {
            return &project;
        }
    }
    return nullptr;
}

void ProjectManager::select_record(const std::optional<ProjectModel>& project)
{
    // Compares by id only, so a refreshed record with the same id is neither stored nor signalled.
    const bool same = (!selected_ && !project) || (selected_ && project && selected_->id == project->id);
    if (same) {
        return;
    }
    selected_ = project;
    emit selectedProjectChanged(selected_);
}

void ProjectManager::run_in_background(std::function<QCoro::Task<>()> work, const QString& what)
{
    // The task runs on by itself; dropping its handle does not stop it.
    run_guarded(std::move(work), what);
}

QCoro::Task<> ProjectManager::update_projects(bool notify)
{
    // A logout deletes the manager at once, requests still out or not: after
    // each await nothing of it is touched unless it is still there, and the
    // caller checks the same before it reads the list.
    QPointer self(this);
    // Loads the flags before the list is replaced, so they are in place when projectsUpdated
    // fires.
    co_await ensure_app_features_loaded();
    if (!self) {
        co_return;
    }
    QList<ProjectModel> fresh = co_await server_.project_list();
    if (!self) {
        co_return;
    }
    // Replaces the whole list, which invalidates every pointer from get_project.
    projects_ = std::move(fresh);
    if (notify) {
        emit projectsUpdated(projects_);
    }
}

QCoro::Task<> ProjectManager::load_projects_list()
{
    const std::optional<QString> default_id = config_.default_project;
    // Uses a counter because reloads started from unread changes can overlap. The event is cleared
    // at each start and set only when the last load ends.
    ++list_loads_running_;
    list_loads_settled_.clear();
    QPointer self(this);
    // The guard runs on every exit, return or exception alike; through self, it leaves the counter
    // alone once the manager is gone.
    const auto settle = qScopeGuard([self] {
        if (self && --self->list_loads_running_ == 0) {
            self->list_loads_settled_.set();
        }
    });
    try {
        // The held list stays in place until the new one arrives, so readers
        // in between (a send, a dialog) never see an empty list.
        co_await update_projects();
        if (!self) {
            co_return;
        }
        // An empty list clears both the selected record and the current snapshot.
        if (projects_.isEmpty()) {
            select_record(std::nullopt);
            current_.reset();
            co_return;
        }
        // A default still in the list is only selected here, without a fetch; load_default_project
        // then switches to it.
        if (default_id) {
            if (const ProjectModel* held = get_project(*default_id)) {
                select_record(*held);
                co_return;
            }
        }
        // Otherwise picks the first project and fetches it, which also saves it as the new
        // default.
        select_record(projects_.first());
        co_await _select_project_async(projects_.first().id);
    } catch (const std::exception& error) {
        // Reports the failure to the user only while the manager still exists.
        if (self) {
            emit appendMessage(_(QStringLiteral("Failed to load projects list")) + QStringLiteral(": ")
                               + QString::fromUtf8(error.what()));
        }
    }
}

void ProjectManager::update_project_list_notifications()
{
    QPointer self(this);
    // Reloads the list, and with it projectsUpdated, whenever the unread marks change.
    run_in_background(
        [self]() -> QCoro::Task<> {
            if (self) {
                co_await self->load_projects_list();
            }
        },
        QStringLiteral("Project list reload"));
}

QCoro::Task<> ProjectManager::load_default_project()
{
    QPointer self(this);
    // Waits at most kListLoadWait for running loads, so the default is checked against the newest
    // list.
    if (list_loads_running_ > 0) {
        try {
            co_await withTimeout(list_loads_settled_.wait(), kListLoadWait);
        } catch (const TimeoutError&) {
            // Decide on what is held; the load reports its own failure.
        }
        if (!self) {
            co_return;
        }
    }
    const std::optional<QString> default_id = config_.default_project;
    if (!default_id) {
        co_return;
    }
    // A default missing from a loaded list was replaced by the list load
    // (its first project, saved as the new default); switching to the stale
    // id would only fail and clear that selection again.
    if (!projects_.isEmpty() && !get_project(*default_id)) {
        co_return;
    }
    co_await _select_project_async(*default_id);
}

QCoro::Task<> ProjectManager::_select_project_async(QString project_id)
{
    // Re-selecting the current project does nothing, so no beforeProjectChanged is emitted.
    if (current_ && current_->id == project_id) {
        co_return;
    }
    if (current_) {
        // Emitted before the fetch, so listeners hear of the change even if the fetch fails and
        // leaves nothing current.
        emit beforeProjectChanged(current_->id);
    }
    QPointer self(this);
    try {
        // The fetched record is discarded; the call only confirms that the server returns the
        // project.
        co_await server_.project_get(project_id);
    } catch (const std::exception&) {
        // A project that cannot be fetched is simply not selectable now.
        if (self) {
            select_record(std::nullopt);
            current_.reset();
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    // The get_* calls below create a config entry for a project seen for the first time;
    // set_default_project then saves it.
    ProjectConfigModel snapshot;
    snapshot.id = project_id;
    snapshot.path = get_project_path(project_id);
    snapshot.shell_show_console = get_shell_show_console(project_id, false);
    snapshot.llm_mode = get_project_llm_mode(project_id);
    current_ = snapshot;
    // selected_ changes only when the project is in the held list.
    if (const ProjectModel* held = get_project(project_id)) {
        select_record(*held);
    }
    set_default_project(project_id);
}

QCoro::Task<std::optional<ProjectModel>> ProjectManager::ensure_project_loaded(QString project_id)
{
    if (const ProjectModel* held = get_project(project_id)) {
        co_return *held;
    }
    QPointer self(this);
    try {
        // Refreshes without notifying. A failure is only logged, and the direct fetch below still
        // runs.
        co_await update_projects(false);
    } catch (const std::exception& error) {
        log_warning(QStringLiteral("Failed to refresh projects while resolving project"),
                    {{QStringLiteral("project_id"), project_id},
                     {QStringLiteral("error"), QString::fromUtf8(error.what())}});
    }
    if (!self) {
        co_return std::nullopt;
    }
    if (const ProjectModel* held = get_project(project_id)) {
        co_return *held;
    }
    try {
        const Json record = co_await server_.project_get(project_id);
        ProjectModel project = ProjectModel::from_json(record);
        if (!self) {
            co_return std::nullopt;
        }
        // Appended without emitting projectsUpdated; the next list update replaces it.
        projects_.append(project);
        co_return project;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

void ProjectManager::update_project_info(const QString& project_id, const QString& project_dir)
{
    QPointer self(this);
    run_in_background(
        [self, project_id, project_dir]() -> QCoro::Task<> {
            if (!self) {
                co_return;
            }
            co_await self->update_projects();
            if (!self) {
                co_return;
            }
            // Saves the path before switching, so the snapshot built by _select_project_async
            // includes it.
            self->set_project_info_path(project_id, project_dir);
            co_await self->_select_project_async(project_id);
        },
        QStringLiteral("Project update"));
}

void ProjectManager::select_remote_project(const QString& project_id)
{
    QPointer self(this);
    run_in_background(
        [self, project_id]() -> QCoro::Task<> {
            if (!self) {
                co_return;
            }
            co_await self->update_projects();
            if (self) {
                co_await self->_select_project_async(project_id);
            }
        },
        QStringLiteral("Project selection"));
}

void ProjectManager::set_default_project(const QString& project_id)
{
    // Each setter saves the whole configuration straight away.
    config_.default_project = project_id;
    save_projects_info();
}

ProjectConfigModel& ProjectManager::get_project_info(const QString& project_id)
{
    auto it = config_.projects.find(project_id);
    // The first access creates a default entry, with console display off, but does not save it.
    if (it == config_.projects.end()) {
        ProjectConfigModel entry;
        entry.id = project_id;
        entry.shell_show_console = false;
        it = config_.projects.insert(project_id, entry);
    }
    return it.value();
}

void ProjectManager::save_projects_info()
{
    config_.save();
}

void ProjectManager::set_project_info_path(const QString& project_id, const QString& project_path)
{
    get_project_info(project_id).path = normalize_project_path(project_path);
    save_projects_info();
}

std::optional<QString> ProjectManager::get_project_path(const QString& project_id)
{
    return get_project_info(project_id).path;
}

void ProjectManager::set_shell_show_console(const QString& project_id, bool show_console)
{
    get_project_info(project_id).shell_show_console = show_console;
    save_projects_info();
}

bool ProjectManager::get_shell_show_console(const QString& project_id, bool default_value)
{
    return get_project_info(project_id).shell_show_console.value_or(default_value);
}

std::optional<QString> ProjectManager::normalize_llm_mode(const std::optional<QString>& llm_mode)
{
    // For example, " Full " gives "full", while "fast" or no value gives nullopt.
    const QString mode = llm_mode.value_or(QString()).trimmed().toLower();
    return kLlmModes.contains(mode) ? std::optional(mode) : std::nullopt;
}

void ProjectManager::set_project_llm_mode(const QString& project_id, const std::optional<QString>& llm_mode)
{
    const std::optional<QString> mode = normalize_llm_mode(llm_mode);
    ProjectConfigModel& entry = get_project_info(project_id);
    // Ignores invalid or unchanged modes, so a stored mode cannot be cleared through this method.
    if (!mode || entry.llm_mode == mode) {
        return;
    }
    entry.llm_mode = mode;
    // Keeps the current snapshot in step without a new fetch.
    if (current_ && current_->id == project_id) {
        current_->llm_mode = mode;
    }
    save_projects_info();
}

std::optional<QString> ProjectManager::get_project_llm_mode(const QString& project_id,
                                                            const std::optional<QString>& default_value)
{
    // Uses the stored mode only while it is still valid; otherwise uses the normalised default.
    if (auto stored = normalize_llm_mode(get_project_info(project_id).llm_mode)) {
        return stored;
    }
    return normalize_llm_mode(default_value);
}

QCoro::Task<AppFeatures> ProjectManager::refresh_app_features()
{
    QPointer self(this);
    AppFeatures flags;
    try {
        const Json answer = co_await server_.app_features();
        if (answer.is_object()) {
            for (const auto& [name, value] : answer.items()) {
                // Truth value of whatever the server sent.
                const bool on = value.is_boolean() ? value.get<bool>()
                                : value.is_number() ? value.get<double>() != 0
                                : value.is_string() ? !value.get<std::string>().empty()
                                : (value.is_object() || value.is_array()) ? !value.empty()
                                                                          : false;
                flags.insert(toQString(name), on);
            }
        }
    } catch (const std::exception&) {
        // A failed load leaves every flag off until the next reset.
        flags.clear();
    }
    // When the manager is gone, the flags are returned but not stored.
    if (!self) {
        co_return flags;
    }
    features_ = flags;
    // Set even after a failed load, so ensure_app_features_loaded does not retry until
    // reset_remote_cache.
    features_loaded_ = true;
    emit appFeaturesUpdated(features_);
    co_return flags;
}

QCoro::Task<AppFeatures> ProjectManager::ensure_app_features_loaded()
{
    if (!features_loaded_) {
        co_return co_await refresh_app_features();
    }
    // A copy: QCoro's return_value moves from a non-const lvalue.
    co_return AppFeatures(features_);
}

bool ProjectManager::app_feature_enabled(const QString& name, bool default_value) const
{
    // Before any load every flag reads false, whatever the default. After a load, a name the
    // server omitted takes default_value.
    if (!features_loaded_) {
        return false;
    }
    return features_.value(name, default_value);
}

QCoro::Task<QList<ProjectIndexSource>> ProjectManager::refresh_project_index_source(QString project_id)
{
    QPointer self(this);
    QList<ProjectIndexSource> sources = co_await server_.project_index_sources(project_id);
    if (!self) {
        co_return sources;
    }
    // An empty server list means the user's own local folder is the source; its id stays unset.
    if (sources.isEmpty()) {
        ProjectIndexSource own;
        own.source_type = QStringLiteral("local");
        own.is_current_user = true;
        own.display_name = _(QStringLiteral("My folder"));
        set_project_index_source(project_id, own);
    } else {
        // Stores only the first selected source. With none selected, the saved source stays as it
        // was.
        for (const ProjectIndexSource& source : sources) {
            if (source.is_selected) {
                set_project_index_source(project_id, source);
                break;
            }
        }
    }
    co_return sources;
}

void ProjectManager::set_project_index_source(const QString& project_id,
                                              const std::optional<ProjectIndexSource>& source)
{
    ProjectConfigModel& entry = get_project_info(project_id);
    // Blank text counts as none, so "" and an absent value compare equal below.
    auto text_or_none = [](const std::optional<QString>& text) {
        return text && !text->isEmpty() ? text : std::nullopt;
    };
    const std::optional<QString> snapshot = source ? text_or_none(source->id) : std::nullopt;
    const std::optional<QString> type = source ? text_or_none(source->source_type) : std::nullopt;
    const std::optional<bool> is_current_user = source ? std::optional(source->is_current_user) : std::nullopt;

    const bool selection_changed = entry.index_snapshot_id != snapshot || entry.index_source_type != type
                                   || entry.index_source_is_current_user != is_current_user;
    const std::optional<qint64> server_count = source ? std::optional(source->file_count) : std::nullopt;
    const qint64 cached_count = entry.sync_cache.size();
    // For example, the user's own local source with a server count of 120 and 118 cached entries
    // needs a sync, even with an unchanged selection.
    const bool own_folder_needs_sync = type == QStringLiteral("local") && is_current_user == true
                                       && (selection_changed || (server_count && *server_count != cached_count));

    entry.index_snapshot_id = snapshot;
    entry.index_source_type = type;
    entry.index_source_user_id = source ? source->user_id : std::nullopt;
    entry.index_source_display_name = source ? source->display_name : std::nullopt;
    entry.index_source_updated_at = source ? source->updated_at : std::nullopt;
    entry.index_source_is_current_user = is_current_user;
    if (own_folder_needs_sync) {
        // The next send then scans afresh and uploads what the server lacks.
        entry.last_synced_file_count.reset();
    }
    save_projects_info();
}

bool ProjectManager::uses_saved_index_source(const QString& project_id)
{
    const ProjectConfigModel& entry = get_project_info(project_id);
    // A git source always uses the saved index, and a local source only when it belongs to another
    // user. With no saved type, the project's server settings decide.
    if (entry.index_source_type == QStringLiteral("git")) {
        return true;
    }
    if (entry.index_source_type == QStringLiteral("local")) {
        return entry.index_source_is_current_user != true;
    }
    return is_server_git_project(project_id);
}

bool ProjectManager::is_server_git_project(const QString& project_id) const
{
    const ProjectModel* project = get_project(project_id);
    // code_execution_enabled must be exactly true; any other value counts as off.
    return project && project->is_git_repository() && project->code_execution_enabled == true
           && app_feature_enabled(QStringLiteral("server_code_tools"));
}

void ProjectManager::mark_project_unread(const QString& project_id)
{
    // Reloads only when the set actually changes.
    if (!unread_.contains(project_id)) {
        unread_.insert(project_id);
        update_project_list_notifications();
    }
}

void ProjectManager::clear_project_unread(const QString& project_id)
{
    if (unread_.remove(project_id)) {
        update_project_list_notifications();
    }
}

void ProjectManager::set_project_busy(const QString& project_id, bool busy)
{
    if (project_id.isEmpty()) {
        return;
    }
    // Signals only on a real transition, so repeated calls with the same state are silent.
    const bool changed = busy ? !busy_.contains(project_id) : busy_.contains(project_id);
    if (!changed) {
        return;
    }
    if (busy) {
        busy_.insert(project_id);
    } else {
        busy_.remove(project_id);
    }
    emit projectActivityChanged(project_id, busy);
}

QCoro::Task<> ProjectManager::add_extensions(QStringList extensions, std::optional<QString> project_id)
{
    // Without an id, uses the selected record. An id that is not in the held list sends nothing.
    const ProjectModel* record = project_id ? get_project(*project_id) : (selected_ ? &*selected_ : nullptr);
    if (!record) {
        co_return;
    }
    const QStringList current = record->extensions();
    const QStringList merged = without_repeats(current + extensions);
    // Compares as sets, so extensions that are already present skip the server call.
    if (QSet<QString>(merged.begin(), merged.end()) == QSet<QString>(current.begin(), current.end())) {
        co_return;
    }
    ProjectUpdateRequest request;
    request.project_id = record->id;
    // Sent comma-joined without blanks, unlike merge_setting's ", ".
    request.valid_extensions = toStd(merged.join(u','));
    QPointer self(this);
    co_await server_.project_update(request);
    if (self) {
        // Refreshes the list without emitting projectsUpdated.
        co_await update_projects(false);
    }
}

QCoro::Task<> ProjectManager::apply_file_spike_recommendations(QString project_id, Json recommendations)
{
    const ProjectModel* record = get_project(project_id);
    if (!record) {
        co_return;
    }
    const auto items = [&](const char* key) { return file_spike_recommendation_items(recommendations, key); };
    const std::optional<QString> ignore_dirs = merge_setting(record->ignore_dirs, items("ignore_dirs_to_add"));
    const std::optional<QString> valid_extensions =
        merge_setting(record->valid_extensions, items("valid_extensions_to_add"));
    const std::optional<QString> description_ignore_patterns =
        merge_setting(record->description_ignore_patterns, items("description_ignore_patterns_to_add"));
    // Compares with the stored text as given, so a stored "a,b" merges to "a, b", differs, and is
    // sent even with nothing new.
    if (ignore_dirs == record->ignore_dirs && valid_extensions == record->valid_extensions
        && description_ignore_patterns == record->description_ignore_patterns) {
        co_return;
    }
    ProjectUpdateRequest request;
    request.project_id = project_id;
    // Fields that merged to none are left out of the request.
    if (ignore_dirs) {
        request.ignore_dirs = toStd(*ignore_dirs);
    }
    if (valid_extensions) {
        request.valid_extensions = toStd(*valid_extensions);
    }
    if (description_ignore_patterns) {
        request.description_ignore_patterns = toStd(*description_ignore_patterns);
    }
    QPointer self(this);
    co_await server_.project_update(request);
    if (!self) {
        co_return;
    }
    // The list may have been replaced meanwhile: look the record up again.
    if (ProjectModel* held = get_project(project_id)) {
        held->ignore_dirs = ignore_dirs;
        held->valid_extensions = valid_extensions;
        held->description_ignore_patterns = description_ignore_patterns;
    }
}

QCoro::Task<> ProjectManager::archive_project(QString project_id)
{
    ProjectUpdateRequest request;
    request.project_id = project_id;
    request.archived = true;
    QPointer self(this);
    co_await server_.project_update(request);
    if (self) {
        // Reloads the list and re-selects as load_projects_list does.
        co_await self->load_projects_list();
    }
}

void ProjectManager::reset_remote_cache()
{
    // Forgets everything fetched from the server but keeps config_; flags read off until the next
    // load.
    features_.clear();
    features_loaded_ = false;
    current_.reset();
    unread_.clear();
    busy_.clear();
    projects_.clear();
    emit projectsUpdated(projects_);
    select_record(std::nullopt);
    emit appFeaturesUpdated({});
}
