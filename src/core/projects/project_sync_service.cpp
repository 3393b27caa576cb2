/*
 * Syncs a project folder with the server. prepare_project_structure first has scan hash the folder
 * on pool_, reusing the stored sync cache. check_file_spike may then report a jump in the file
 * count, and handle_recommendations may ask the user to apply the server's advice, after which the
 * folder is scanned again. When nothing changed, the server is skipped; otherwise the structure is
 * sent, upload_missing sends the files the server lacks in parallel batches, and the structure is
 * sent once more. The batch tasks share one UploadRun and write the uploaded hashes into the
 * caller's structure in place, so the second send reflects them.
 */
#include "core/projects/project_sync_service.h"

#include "api/api_errors.h"
#include "core/projects/project_manager.h"
#include "core/projects/project_upload_plan.h"
#include "utils/async/async_semaphore.h"
#include "utils/async/gather.h"
#include "utils/async/run_on_pool.h"
#include "utils/logger.h"
#include "utils/translation.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <unordered_map>

namespace {

// Key under which compact_extensions sums the counts of every extension past the per-folder cap.
const char* const kOtherExtensions = "<other_extensions>";

// Used for log fields and for the lines of the recommendations detail.
QString join_list(const QStringList& items)
{
    return items.join(QStringLiteral(", "));
}

// Keeps the user's status line alive during a long step: every beat the
// line is repeated with the seconds spent so far. The step is raced against
// `cancel`, so a cancelled sync stops waiting at once; the step itself runs
// to its end unobserved.
template <typename T>
QCoro::Task<T> with_heartbeat(QCoro::Task<T> step, QString status, SyncProgressCallback progress,
                              std::chrono::milliseconds interval, CancelToken cancel)
{
    // Each tick adds kScanHeartbeatSeconds, whatever `interval` is; if that constant were 5, the
    // third beat would show "(15s)".
    int elapsed_seconds = 0;
    // The timer and the captured locals live in this coroutine frame, so the timer only fires
    // while race is pending. It is destroyed with the frame when race ends, before its references
    // could dangle.
    QTimer beat;
    beat.setInterval(interval);
    QObject::connect(&beat, &QTimer::timeout, [&elapsed_seconds, &status, &progress] {
        elapsed_seconds += kScanHeartbeatSeconds;
        if (progress) {
            // For status "Scanning project files..." the second beat, at 5 seconds a beat, sends
            // "Scanning project files... (10s)".
            progress(status + QStringLiteral(" (") + QString::number(elapsed_seconds) + QStringLiteral("s)"));
        }
    });
    beat.start();
    // On cancel, race ends with CancelledError, which prepare_project_structure and upload_batch
    // catch.
    co_return co_await race(std::move(step), cancel);
}

// The `extensions` map of a report: most frequent first (ties by
// extension), capped, the rest summed under one key.
Json compact_extensions(const QMap<QString, int>& counts)
{
    // QMap yields keys in ascending order, so the stable sort below leaves ties by count in
    // extension order: {py:3, c:5, h:3} becomes c:5, h:3, py:3.
    QList<std::pair<QString, int>> sorted;
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        sorted.append({it.key(), it.value()});
    }
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    Json extensions = Json::object();
    qint64 other = 0;
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        // With a cap of 2 the example keeps c:5 and h:3 and adds py's 3 to `other`.
        if (i < kFileSpikeMaxExtensionsPerFolder) {
            extensions[toStd(sorted[i].first)] = sorted[i].second;
        } else {
            other += sorted[i].second;
        }
    }
    // The extra key appears only when something was cut; exactly cap-many extensions give no such
    // entry.
    if (sorted.size() > kFileSpikeMaxExtensionsPerFolder) {
        extensions[kOtherExtensions] = other;
    }
    return extensions;
}

Json folder_entry(const FolderSummary& folder)
{
    return {{"files_total", folder.files_total}, {"extensions", compact_extensions(folder.extensions)}};
}

// A key whose value is not an array, or is an empty array, counts as no recommendation.
bool has_items(const Json& recommendations, const char* key)
{
    const auto it = recommendations.find(key);
    return it != recommendations.end() && it->is_array() && !it->empty();
}

// `done` and `total` count planned files, not batches.
QString analyzing_text(int done, int total)
{
    return format_named(_(QStringLiteral("Analyzing project files ({done}/{total})...")),
                        {{QStringLiteral("done"), QString::number(done)},
                         {QStringLiteral("total"), QString::number(total)}});
}

// Same content as far as the server can tell: sizes and times do not count.
bool same_hashes(const FileHashCache& stored, const FileHashCache& fresh)
{
    // Equal sizes plus every fresh key found in `stored` with the same hash imply equal key sets.
    // stored {a,b} against fresh {a,c} fails at c.
    if (stored.size() != fresh.size()) {
        return false;
    }
    for (auto it = fresh.begin(); it != fresh.end(); ++it) {
        const auto found = stored.find(it.key());
        if (found == stored.end() || found->hash != it->hash) {
            return false;
        }
    }
    return true;
}

// Shared by the batch tasks of one upload. Everything runs on the GUI
// thread; only the reading of a batch's files leaves it.
struct UploadRun {
    // The caller's structure, which the caller keeps alive until upload_missing returns. Batches
    // write the uploaded hashes into it through `entries`.
    Json* structure = nullptr;
    // The structure's entry of each planned file, found once: the map's own
    // lookup is a linear search.
    std::unordered_map<std::string, Json*> entries;
    // Files in batches that finished their send; only moves while the caller has not cancelled.
    int done = 0;
    int total = 0;
    SyncProgressCallback progress;
    CancelToken cancel; // the caller's
    // Distinct from `cancel`: a batch failure stops the other batches without looking like a
    // caller cancel, while a caller cancel reaches `abort` through the registration in
    // upload_missing.
    CancelToken abort;  // the caller's cancel, or the first failure
    // Each batch holds its Permit until it returns, which bounds how many batches read and send at
    // once.
    AsyncSemaphore upload_slots{kMaxParallelUploads};
    // Only the first real failure is kept; CancelledError is never stored, so upload_missing
    // rethrows an actual cause.
    std::exception_ptr first_error;
};

// Runs on the pool. Any throw, whether from a path that left the folder or from read_file_content
// on an unreadable file, fails the whole batch.
QList<ProjectFileUpload> read_batch(const QString& project_dir, const QList<UploadItem>& batch)
{
    QList<ProjectFileUpload> files;
    files.reserve(batch.size());
    for (const UploadItem& item : batch) {
        // Resolved again right before reading: the folder may have changed
        // since the plan, and nothing outside it may be read.
        const std::optional<QString> local = resolve_project_file(project_dir, item.project_path);
        if (!local) {
            throw std::runtime_error("File is no longer inside the project folder: "
                                     + item.project_path.toStdString());
        }
        files.append({item.project_path, read_file_content(*local)});
    }
    return files;
}

// Takes everything by value or shared_ptr because it runs as a separate coroutine that may outlive
// the caller's locals until gather ends.
QCoro::Task<> upload_batch(std::shared_ptr<UploadRun> run, QList<UploadItem> batch, QString project_dir,
                           QString project_id, ProjectSyncServerCalls server, QThreadPool* pool)
{
    try {
        // Batches that start after a failure return without waiting for a slot.
        if (run->abort.isCancelled()) {
            co_return;
        }
        AsyncSemaphore::Permit slot = co_await race(run->upload_slots.acquire(), run->abort);
        // A permit granted as abort fires can still win the race, so the flag is checked again
        // before any file is read.
        if (run->abort.isCancelled()) {
            co_return;
        }
        // Named outside the co_await: g++ 12 destroys the captures of a
        // lambda written inside a co_await expression twice.
        auto read = [project_dir, batch] { return read_batch(project_dir, batch); };
        QList<ProjectFileUpload> files = co_await race(runOnPool(pool, read), run->abort);
        // A result that was already on its way wins the race against a
        // cancel made meanwhile; nothing is sent after it.
        if (run->abort.isCancelled()) {
            co_return;
        }
        // Sends without recording focus changes and with description indexing skipped, going by
        // the parameter names in api(). A failure here stops every other batch through the catch
        // below.
        co_await race(server.add_files_to_project(std::move(files), project_id, false, true), run->abort);
        // Only after the server took the files are their hashes written into the structure, so the
        // second structure send sees them present.
        for (const UploadItem& item : batch) {
            const auto entry = run->entries.find(toStd(item.project_path));
            if (entry != run->entries.end()) {
                *entry->second = toStd(item.hash);
            }
        }
        // As with the read, a finished send can win against a caller cancel; the hashes are then
        // kept, but no progress is shown.
        if (run->cancel.isCancelled()) {
            co_return;
        }
        // With 70 files cut into batches of 50 and 20, the user sees 50/70 then 70/70, or 20/70
        // first, depending on which send returns first.
        run->done += static_cast<int>(batch.size());
        if (run->progress) {
            run->progress(analyzing_text(run->done, run->total));
        }
    } catch (const CancelledError&) {
        // Stopped by the caller or by another batch's failure.
    } catch (...) {
        // Later failures, often side effects of the abort, do not replace the first.
        if (!run->first_error) {
            run->first_error = std::current_exception();
        }
        // Makes every other batch stop at its next race or check.
        run->abort.cancel();
    }
}

} // namespace

// The leading "::" picks the free API functions, not the members of the same name. The service
// keeps one copy in server_ and hands a copy to each batch.
ProjectSyncServerCalls ProjectSyncServerCalls::api()
{
    ProjectSyncServerCalls calls;
    calls.send_project_structure = [](Json structure, QString project_id) {
        return ::send_project_structure(std::move(structure), std::move(project_id));
    };
    calls.report_project_file_spike = [](QString project_id, qint64 current, std::optional<qint64> previous,
                                         Json threshold, Json report) {
        return ::report_project_file_spike(std::move(project_id), current, previous, std::move(threshold),
                                           std::move(report));
    };
    calls.add_files_to_project = [](QList<ProjectFileUpload> files, QString project_id, bool record_focus_changes,
                                    bool skip_description_indexing) {
        return ::add_files_to_project(std::move(files), std::move(project_id), record_focus_changes,
                                      skip_description_indexing);
    };
    return calls;
}

// Builds the spike report from the folder summary. The root folder is always listed first and
// takes one slot; the others go by file count, descending. Example with room 3: root plus a:10,
// b:40, c:10, d:5 keeps b and a, and sums c and d as two omitted folders with 15 files.
Json compact_file_spike_report(const FolderSummaryReport& summary)
{
    QList<QString> others;
    for (auto it = summary.folders.begin(); it != summary.folders.end(); ++it) {
        // The root's own entry is keyed by "[ROOT]/" itself; every other folder key is a longer
        // project path.
        if (it.key() != kRootPrefix) {
            others.append(it.key());
        }
    }
    // QMap iterates in ascending path order, so a stable sort by count keeps
    // ties in ascending order of path.
    std::stable_sort(others.begin(), others.end(), [&summary](const QString& a, const QString& b) {
        return summary.folders.value(a).files_total > summary.folders.value(b).files_total;
    });

    Json folders = Json::object();
    // If the cap is 1 or less, root alone or no folder at all is listed, and the rest are all
    // omitted.
    int room = kFileSpikeMaxReportedFolders;
    if (summary.folders.contains(kRootPrefix)) {
        folders[toStd(kRootPrefix)] = folder_entry(summary.folders.value(kRootPrefix));
        --room;
    }
    FolderSummary omitted;
    int omitted_count = 0;
    for (qsizetype i = 0; i < others.size(); ++i) {
        const FolderSummary& folder = summary.folders.value(others[i]);
        if (i < room) {
            folders[toStd(others[i])] = folder_entry(folder);
            continue;
        }
        ++omitted_count;
        omitted.files_total += folder.files_total;
        // Extension counts of omitted folders are merged per key before compact_extensions caps
        // them again.
        for (auto ext = folder.extensions.begin(); ext != folder.extensions.end(); ++ext) {
            omitted.extensions[ext.key()] += ext.value();
        }
    }
    return {{"total_files", summary.total_files},
            {"folders", folders},
            {"folders_omitted", omitted_count},
            {"omitted_folders_summary", omitted_count > 0 ? folder_entry(omitted) : Json(nullptr)}};
}

// A missing key or a non-array value gives an empty list; non-string items appear as their JSON
// text, for example 3 becomes "3".
QStringList file_spike_recommendation_items(const Json& recommendations, const char* key)
{
    QStringList items;
    const auto it = recommendations.find(key);
    if (it == recommendations.end() || !it->is_array()) {
        return items;
    }
    for (const Json& item : *it) {
        items.append(item.is_string() ? toQString(item.get<std::string>()) : toQString(item.dump()));
    }
    return items;
}

// Only ignore_dirs ["node_modules","dist"] gives "Ignore directories: node_modules, dist", a blank
// line, then the hint. With no items, only the hint is returned.
QString file_spike_recommendations_detail(const Json& recommendations)
{
    struct Line {
        const char* key;
        const char* label;
    };
    static const Line lines[] = {
        {"ignore_dirs_to_add", "Ignore directories: "},
        {"valid_extensions_to_add", "Include extensions: "},
        {"description_ignore_patterns_to_add", "Skip descriptions for: "},
    };
    const QString hint = QStringLiteral(
        "Hint: 'Include extensions' adds file types for indexing and search. 'Skip descriptions' keeps "
        "files synced but avoids description generation.");
    QStringList detail;
    for (const Line& line : lines) {
        const QStringList items = file_spike_recommendation_items(recommendations, line.key);
        if (!items.isEmpty()) {
            detail.append(QString::fromLatin1(line.label) + join_list(items));
        }
    }
    if (detail.isEmpty()) {
        return hint;
    }
    return detail.join(u'\n') + QStringLiteral("\n\n") + hint;
}

// `structure` is the scan's path-to-hash map, with "DIRECTORY" for folders; `cache` is what gets
// stored for the next scan.
struct ProjectSyncService::Scan {
    Json structure;
    FileHashCache cache;
};

// The pool's size matches the worker count that scan passes to get_files_hashes; the folder
// summary runs on it too.
ProjectSyncService::ProjectSyncService(ProjectManager& manager, QObject* parent)
    : QObject(parent)
    , manager_(manager)
    , server_(ProjectSyncServerCalls::api())
{
    pool_.setObjectName(QStringLiteral("project-sync"));
    pool_.setMaxThreadCount(kLocalHashWorkers);
}

// Returns nullopt for an empty id, an unknown or empty path, an unloadable project or any cancel.
// Returns saved() when nothing changed and sent(structure) after a server sync. ApiConnectionError
// and scan errors propagate.
QCoro::Task<std::optional<ProjectSyncResult>> ProjectSyncService::prepare_project_structure(
    QString project_id, SyncProgressCallback progress, CancelToken cancel, bool force)
{
    if (project_id.isEmpty()) {
        co_return std::nullopt;
    }
    const std::optional<QString> project_dir = manager_.get_project_path(project_id);
    if (!project_dir || project_dir->isEmpty()) {
        co_return std::nullopt;
    }

    // One token ends every wait: the caller's cancel, or this service (and
    // with it the manager) going away at logout. After a CancelledError
    // nothing of `this` is touched.
    CancelToken stop;
    // The registrations are held for the whole sync, so either source can end it at any await.
    const auto caller_registration = cancel.onCancel([stop] { stop.cancel(); });
    const CancelToken lifetime = CancelToken::forLifetimeOf(this);
    const auto lifetime_registration = lifetime.onCancel([stop] { stop.cancel(); });

    try {
        std::optional<ProjectModel> record = co_await race(manager_.ensure_project_loaded(project_id), stop);
        if (!record || stop.isCancelled()) {
            co_return std::nullopt;
        }
        if (progress) {
            progress(_(QStringLiteral("Scanning project files...")));
        }
        // The stored cache lets get_files_hashes skip files it has already hashed.
        Scan scanned = co_await scan(*project_dir, record->extensions(), record->ignoreDirs(),
                                     record->descriptionIgnorePatterns(),
                                     manager_.get_project_info(project_id).sync_cache,
                                     _(QStringLiteral("Scanning project files...")), progress, stop);
        if (stop.isCancelled()) {
            co_return std::nullopt;
        }

        // The file count is the number of cached files; the DIRECTORY entries of the structure do
        // not count.
        const bool applied = co_await check_file_spike(project_id, *project_dir, record->ignoreDirs(),
                                                       scanned.cache.size(), progress, stop);
        if (stop.isCancelled()) {
            co_return std::nullopt;
        }
        if (applied) {
            // Reloaded because applying the recommendations changed the project's filters.
            record = co_await race(manager_.ensure_project_loaded(project_id), stop);
            if (!record || stop.isCancelled()) {
                co_return std::nullopt;
            }
            const QString status = _(QStringLiteral("Re-scanning project files after applying recommendations..."));
            if (progress) {
                progress(status);
            }
            // The stored cache, not the first scan's: the new filters decide
            // afresh which files belong.
            scanned = co_await scan(*project_dir, record->extensions(), record->ignoreDirs(),
                                    record->descriptionIgnorePatterns(),
                                    manager_.get_project_info(project_id).sync_cache, status, progress, stop);
        }
        const qint64 file_count = scanned.cache.size();

        // Captures by reference; only called inside this frame. Neither a cancel nor a failure
        // reaches it, so the next run still compares against the old cache.
        const auto store = [this, &project_id, &scanned, file_count] {
            ProjectConfigModel& entry = manager_.get_project_info(project_id);
            entry.sync_cache = scanned.cache;
            entry.last_synced_file_count = file_count;
            manager_.save_projects_info();
        };

        // Same count and same hashes: the server is not contacted, but the fresh cache is still
        // stored. A count of 200 both times with one hash changed goes on to the server.
        if (!force) {
            const ProjectConfigModel& entry = manager_.get_project_info(project_id);
            if (entry.last_synced_file_count == file_count && same_hashes(entry.sync_cache, scanned.cache)) {
                store();
                co_return ProjectSyncResult::saved();
            }
        }

        if (progress) {
            progress(_(QStringLiteral("Comparing project structure with server...")));
        }
        // A non-empty object from the server means files are missing; plan_uploads turns it into
        // upload items.
        const Json missing = co_await race(server_.send_project_structure(scanned.structure, project_id), stop);
        if (missing.is_object() && !missing.empty()) {
            if (stop.isCancelled()) {
                co_return std::nullopt;
            }
            // Patches scanned.structure in place with the hashes of the uploaded files.
            co_await upload_missing(project_id, *project_dir, &scanned.structure, missing, progress, stop);
            if (stop.isCancelled()) {
                co_return std::nullopt;
            }
            if (progress) {
                progress(_(QStringLiteral("Finalizing project structure on server...")));
            }
            const Json still_missing =
                co_await race(server_.send_project_structure(scanned.structure, project_id), stop);
            // There is no third round: files still missing after one upload round fail the sync.
            if (still_missing.is_object() && !still_missing.empty()) {
                throw ApiConnectionError(_(QStringLiteral("Project files could not be synchronized. Please try again.")));
            }
        }
        if (stop.isCancelled()) {
            co_return std::nullopt;
        }
        store();
        co_return ProjectSyncResult::sent(std::move(scanned.structure));
    } catch (const CancelledError&) {
        co_return std::nullopt;
    }
}

// The parameters are by value because this runs as a coroutine past its caller's statement.
QCoro::Task<ProjectSyncService::Scan> ProjectSyncService::scan(QString project_dir, QStringList extensions,
                                                               QStringList ignore_dirs, QStringList include_patterns,
                                                               FileHashCache cache, QString status,
                                                               SyncProgressCallback progress, CancelToken cancel)
{
    // Computed before `cache` is moved into the pool job, so both log lines can use it.
    const QString cache_entries = QString::number(cache.size());
    log_info(QStringLiteral("Project file scan started"),
             {{QStringLiteral("project_dir"), project_dir},
              {QStringLiteral("valid_extensions"), join_list(extensions)},
              {QStringLiteral("ignore_dirs"), join_list(ignore_dirs)},
              {QStringLiteral("include_patterns"), join_list(include_patterns)},
              {QStringLiteral("cache_entries"), cache_entries}});
    // The job captures copies only, so the pool thread shares no data with the GUI thread.
    auto hash = [project_dir, extensions, ignore_dirs, include_patterns, cache = std::move(cache)] {
        return get_files_hashes(project_dir, project_dir, extensions, ignore_dirs, include_patterns, cache,
                                kLocalHashWorkers);
    };
    HashComputationResult result =
        co_await with_heartbeat(runOnPool(&pool_, hash), status, progress, heartbeat_interval_, cancel);
    log_info(QStringLiteral("Project file scan finished"),
             {{QStringLiteral("project_dir"), project_dir},
              {QStringLiteral("files_count"), QString::number(result.cache.size())},
              {QStringLiteral("entries_count"), QString::number(result.hashes.size())},
              {QStringLiteral("cache_entries"), cache_entries}});
    co_return Scan{std::move(result.hashes), std::move(result.cache)};
}

// Returns true only when recommendations were applied, telling the caller to rescan.
QCoro::Task<bool> ProjectSyncService::check_file_spike(QString project_id, QString project_dir,
                                                       QStringList ignore_dirs, qint64 file_count,
                                                       SyncProgressCallback progress, CancelToken cancel)
{
    const ProjectConfigModel& entry = manager_.get_project_info(project_id);
    // Both values are copied before any suspension; `entry` is a reference into the manager and is
    // not used afterwards.
    const qint64 threshold = entry.file_count_spike_threshold.value_or(kDefaultFileCountSpikeThreshold);
    const std::optional<qint64> previous = entry.last_synced_file_count;
    // With threshold 500 and previous 1000, a count of 1400 passes and 1600 is reported. A first
    // sync, with no previous count, is always reported, and a drop in files never is.
    if (previous && file_count - *previous <= threshold) {
        co_return false;
    }

    Json answer;
    try {
        auto summarize = [project_dir, ignore_dirs] { return build_folder_extension_summary(project_dir, ignore_dirs); };
        const FolderSummaryReport summary =
            co_await with_heartbeat(runOnPool(&pool_, summarize), _(QStringLiteral("Building project file spike report...")),
                                    progress, heartbeat_interval_, cancel);
        answer = co_await with_heartbeat(
            server_.report_project_file_spike(project_id, file_count, previous, Json(threshold),
                                              compact_file_spike_report(summary)),
            _(QStringLiteral("Analyzing project file spike...")), progress, heartbeat_interval_, cancel);
    } catch (const ApiConnectionError&) {
        // Connection errors keep their own message.
        throw;
    } catch (const std::exception& error) {
        // Any other failure derived from std::exception is logged with its numbers and turned into
        // one user-facing ApiConnectionError, which aborts the sync.
        log_warning(QStringLiteral("File spike analysis failed; aborting fresh project sync."),
                    {{QStringLiteral("project_id"), project_id},
                     {QStringLiteral("current_file_count"), QString::number(file_count)},
                     {QStringLiteral("previous_file_count"),
                      previous ? QString::number(*previous) : QStringLiteral("None")},
                     {QStringLiteral("threshold"), QString::number(threshold)},
                     {QStringLiteral("error"), QString::fromUtf8(error.what())}});
        throw ApiConnectionError(_(QStringLiteral("Failed to analyze the project file spike.")));
    }
    // An answer without a recommendations object lets the sync go on unchanged.
    const auto recommendations = answer.is_object() ? answer.find("recommendations") : answer.end();
    if (!answer.is_object() || recommendations == answer.end() || !recommendations->is_object()) {
        co_return false;
    }
    co_return co_await handle_recommendations(project_id, *recommendations);
}

QCoro::Task<bool> ProjectSyncService::handle_recommendations(QString project_id, Json recommendations)
{
    if (!has_items(recommendations, "ignore_dirs_to_add") && !has_items(recommendations, "valid_extensions_to_add")
        && !has_items(recommendations, "description_ignore_patterns_to_add")) {
        co_return false;
    }
    // Without an asker, nothing is applied, so the sync continues with the current filters.
    if (!asker_) {
        log_warning(QStringLiteral("File spike recommendations ignored: nobody to ask"),
                    {{QStringLiteral("project_id"), project_id}});
        co_return false;
    }
    FileSpikeQuestion question;
    const auto summary = recommendations.find("summary");
    question.text = summary != recommendations.end() && summary->is_string()
                        ? toQString(summary->get<std::string>())
                        : QString();
    if (question.text.isEmpty()) {
        question.text = _(QStringLiteral("New file spike recommendations are available."));
    }
    question.detail = file_spike_recommendations_detail(recommendations);
    question.accept_text = _(QStringLiteral("Apply"));
    question.cancel_text = _(QStringLiteral("Ignore"));
    // The service can go away while the user decides, for example at logout; `self` is checked
    // before manager_ is touched.
    QPointer self(this);
    const bool apply = co_await asker_(question);
    if (!apply || !self) {
        co_return false;
    }
    // Awaited so that prepare_project_structure reloads the project only after the new filters are
    // in place.
    co_await manager_.apply_file_spike_recommendations(project_id, recommendations);
    co_return true;
}

QCoro::Task<> ProjectSyncService::upload_missing(QString project_id, QString project_dir, Json* structure,
                                                 Json missing, SyncProgressCallback progress, CancelToken cancel)
{
    // Filled in two passes: keys first, then one walk over the structure sets the pointers,
    // avoiding a linear lookup per item.
    const QList<UploadItem> items = plan_uploads(project_dir, *structure, missing);
    auto run = std::make_shared<UploadRun>();
    run->structure = structure;
    for (const UploadItem& item : items) {
        run->entries.emplace(toStd(item.project_path), nullptr);
    }
    for (auto& [path, value] : structure->items()) {
        if (const auto entry = run->entries.find(path); entry != run->entries.end()) {
            entry->second = &value;
        }
    }
    run->total = static_cast<int>(items.size());
    run->progress = progress;
    run->cancel = cancel;
    // Forwards a caller cancel to `abort` for as long as the upload runs.
    const auto abort_registration = cancel.onCancel([abort = run->abort] { abort.cancel(); });
    if (run->total > 0 && progress) {
        progress(analyzing_text(0, run->total));
    }
    std::vector<QCoro::Task<>> batches;
    for (const QList<UploadItem>& batch : cut_upload_batches(items)) {
        // Every batch task is created up front; the semaphore in `run` decides how many of them
        // proceed at once.
        batches.push_back(upload_batch(run, batch, project_dir, project_id, server_, &pool_));
    }
    // Batches catch their own errors, so gather returns only after every batch has ended. No batch
    // writes to the structure once this method goes on.
    co_await gather(std::move(batches));
    if (run->first_error) {
        std::rethrow_exception(run->first_error);
    }
}
