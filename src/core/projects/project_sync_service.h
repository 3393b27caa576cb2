#pragma once
// Brings the server's copy of a project folder up to date before a message
// is sent: scans and hashes the folder, reports a jump in the file count
// (offering the server's filter recommendations), decides whether the
// server's saved structure is still exact, and otherwise sends the fresh
// structure and uploads every file the server lacks.
//
// All sync state lives in the project's entry of project_info.json, owned by
// the project manager; it is replaced only when a sync completes, so a
// cancelled or failed sync leaves the last completed state for the next one.
#include "api/project_endpoints.h"
#include "core/projects/project_scanner.h"
#include "utils/async/cancel_token.h"
#include "utils/json.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <chrono>
#include <functional>
#include <optional>

class ProjectManager;

inline constexpr int kMaxParallelUploads = 3;
inline constexpr qint64 kDefaultFileCountSpikeThreshold = 100;
inline constexpr int kFileSpikeMaxReportedFolders = 200;
inline constexpr int kFileSpikeMaxExtensionsPerFolder = 50;
inline constexpr int kLocalHashWorkers = 4;
inline constexpr int kScanHeartbeatSeconds = 5;

// What a message send carries after a completed sync. Either the server's
// saved structure is exact (no structure, use_saved_structure true) or the
// fresh map was sent, every file it names is on the server, and the message
// carries the map (use_saved_structure false).
struct ProjectSyncResult {
    std::optional<Json> project_structure;
    bool use_saved_structure = false;

    static ProjectSyncResult saved() { return {std::nullopt, true}; }
    static ProjectSyncResult sent(Json structure) { return {std::move(structure), false}; }
};

// Receives each status line of a running sync ("Scanning project files...",
// "Analyzing project files (100/250)..."), on the GUI thread.
using SyncProgressCallback = std::function<void(const QString& status)>;

// The question about the server's file-spike recommendations. Texts are
// plain text. The asker answers true for Apply; Ignore, Escape or closing
// answer false. It must not block the event loop.
struct FileSpikeQuestion {
    QString text;
    QString detail;
    QString accept_text; // "Apply"
    QString cancel_text; // "Ignore", the default button
};
using FileSpikeAsker = std::function<QCoro::Task<bool>(FileSpikeQuestion)>;

// The server calls of a sync; each defaults to the API client's wrapper, and
// tests wrap or replace them.
struct ProjectSyncServerCalls {
    std::function<QCoro::Task<Json>(Json structure, QString project_id)> send_project_structure;
    std::function<QCoro::Task<Json>(QString project_id, qint64 current_file_count,
                                    std::optional<qint64> previous_file_count, Json threshold, Json report)>
        report_project_file_spike;
    std::function<QCoro::Task<Json>(QList<ProjectFileUpload> files, QString project_id,
                                    bool record_focus_changes, bool skip_description_indexing)>
        add_files_to_project;

    static ProjectSyncServerCalls api();
};

// The `report` of a file-spike request built from a folder summary: the
// project folder first, then the busiest folders, capped, with the rest
// summed up; per folder the most frequent extensions, capped.
Json compact_file_spike_report(const FolderSummaryReport& summary);

// The detail text of the recommendations question.
QString file_spike_recommendations_detail(const Json& recommendations);

// The items of one list in the recommendations (`key` such as
// "ignore_dirs_to_add"); an item that is not text counts as its JSON text,
// a missing or malformed list as empty.
QStringList file_spike_recommendation_items(const Json& recommendations, const char* key);

class ProjectSyncService : public QObject {
    Q_OBJECT
public:
    // `manager` must outlive the service (the manager owns it).
    explicit ProjectSyncService(ProjectManager& manager, QObject* parent = nullptr);

    void set_server_calls(ProjectSyncServerCalls calls) { server_ = std::move(calls); }
    // Without an asker, recommendations are logged and ignored.
    void set_file_spike_asker(FileSpikeAsker asker) { asker_ = std::move(asker); }
    // How often the status line of a long step is refreshed; its text still
    // counts kScanHeartbeatSeconds per beat. Shorter in tests.
    void set_heartbeat_interval(std::chrono::milliseconds interval) { heartbeat_interval_ = interval; }

    // The sync. None when the project cannot be synchronised (no id, no
    // folder bound, no record to be had) or when `cancel` was found
    // cancelled: cancelling the token both is the caller's cancellation
    // event, tested between steps, and ends any wait of the sync at once
    // (running scans and requests finish unobserved). `force` skips the
    // unchanged-content shortcut, so the structure is always sent.
    //
    // Server failures arrive as ApiConnectionError (or InfoAPIException for
    // a refused structure) and pass to the caller; so does a file that
    // cannot be read. Nothing is stored then.
    QCoro::Task<std::optional<ProjectSyncResult>> prepare_project_structure(QString project_id,
                                                                          SyncProgressCallback progress = {},
                                                                          CancelToken cancel = CancelToken(),
                                                                          bool force = false);

private:
    struct Scan;
    QCoro::Task<Scan> scan(QString project_dir, QStringList extensions, QStringList ignore_dirs,
                           QStringList include_patterns, FileHashCache cache, QString status,
                           SyncProgressCallback progress, CancelToken cancel);
    QCoro::Task<bool> check_file_spike(QString project_id, QString project_dir, QStringList ignore_dirs,
                                       qint64 file_count, SyncProgressCallback progress, CancelToken cancel);
    QCoro::Task<bool> handle_recommendations(QString project_id, Json recommendations);
    QCoro::Task<> upload_missing(QString project_id, QString project_dir, Json* structure, Json missing,
                                 SyncProgressCallback progress, CancelToken cancel);

    ProjectManager& manager_;
    ProjectSyncServerCalls server_;
    FileSpikeAsker asker_;
    std::chrono::milliseconds heartbeat_interval_{kScanHeartbeatSeconds * 1000};
    QThreadPool pool_;
};
