#include "core/projects/project_sync_service.h"

#include "api/api_errors.h"
#include "api/api_test_support.h"
#include "core/projects/project_manager.h"
#include "core/projects/project_scanner.h"
#include "core/projects/project_upload_plan.h"
#include "standin/standin_server.h"
#include "support/scoped_user_folders.h"
#include "utils/async/async_event.h"
#include "utils/async/with_timeout.h"
#include "utils/logger.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

using namespace std::chrono_literals;

// Creates any missing parent folders first, so callers can name a file deep in a tree that does
// not exist yet.
void write_file(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // An ASSERT in a helper returns only from the helper, so the calling test keeps running after
    // recording the failure.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

// Sync against the stand-in with the real API client; the server calls are
// wrapped so that tests see (and may bend) each of them.
class ProjectSyncTest : public ::testing::Test {
protected:
    // The order is required: the API environment needs the server's URL, and the session must be
    // set before project_create reaches the server.
    void SetUp() override
    {
        GlobalLogger::reset_for_tests();
        ProjectsConfigModel::set_path(ProjectsConfigModel::default_path());
        // listen(0) asks for any free port; a result of 0 is treated as failure and stops SetUp.
        ASSERT_NE(server_.listen(0), 0);
        environment_ = std::make_unique<ScopedApiEnvironment>(server_.baseUrl().toString());
        ApiClient::instance().set_session_id(server_.createSession(QStringLiteral("ada@example.com")));
        // Clears whatever an earlier test left in the manager before this test's project is
        // created.
        ProjectManager::clear();

        ProjectCreateRequest request;
        request.name = "Demo";
        request.description = nullptr;
        request.valid_extensions = "txt";
        request.ignore_dirs = nullptr;
        request.description_ignore_patterns = nullptr;
        request.rules = nullptr;
        // The id is read from the "id" field of the create answer, defaulting to an empty string,
        // which the next assertion rejects.
        project_id_ = toQString(run(project_create(request)).value("id", std::string()));
        ASSERT_FALSE(project_id_.isEmpty());

        // Binds the project to the empty temporary folder, so each scan sees only the files the
        // test wrote.
        manager()->set_project_info_path(project_id_, folder_.path());
        // With a 1 ms heartbeat, the status-line test gets its (5s) and (10s) lines without
        // waiting real seconds.
        service().set_heartbeat_interval(1ms);
        wrap_server_calls();
    }
    void TearDown() override
    {
        // Uploads that a failed sync left running end unobserved; their
        // hooks reach into the test's locals, which are gone by now.
        on_upload_ = nullptr;
        after_upload_ = nullptr;
        // Spins the event loop until every wrapped upload has ended, for at most 10 s, so no
        // upload outlives the manager and server it uses.
        QTRY_COMPARE_WITH_TIMEOUT(uploads_in_flight_, 0, 10000);
        ProjectManager::clear();
        environment_.reset();
        GlobalLogger::reset_for_tests();
    }

    ProjectManager* manager() { return ProjectManager::instance(); }
    ProjectSyncService& service() { return manager()->sync_service(); }
    ProjectConfigModel& entry() { return manager()->get_project_info(project_id_); }

    // Each wrapper captures its own copy of the real calls and forwards to it, adding only
    // counting, recording or hooks.
    void wrap_server_calls()
    {
        ProjectSyncServerCalls real = ProjectSyncServerCalls::api();
        ProjectSyncServerCalls calls = real;
        calls.send_project_structure = [this, real](Json structure, QString id) -> QCoro::Task<Json> {
            // Counts every send, including the later send that checks whether anything is still
            // missing.
            ++structure_sends_;
            Json missing = co_await real.send_project_structure(std::move(structure), id);
            // Lets a test rewrite the server's answer before the service sees it; the outside-file
            // tests inject paths this way.
            if (bend_missing_) {
                bend_missing_(missing);
            }
            co_return missing;
        };
        calls.report_project_file_spike = [this, real](QString id, qint64 current, std::optional<qint64> previous,
                                                       Json threshold, Json report) -> QCoro::Task<Json> {
            // previous is stored as null when the service had no earlier count, which the
            // first-sync test checks.
            spike_reports_ << Json{{"current", current},
                                   {"previous", previous ? Json(*previous) : Json(nullptr)},
                                   {"report", report}};
            // While the hold is on, the report waits for the test to release it, for at most 10 s,
            // so this step stays long enough to produce heartbeat lines.
            if (hold_spike_report_) {
                co_await withTimeout(release_spike_report_.wait(), 10s);
            }
            co_return co_await real.report_project_file_spike(id, current, previous, std::move(threshold),
                                                              std::move(report));
        };
        // The upload is a coroutine of its own, not a coroutine lambda: a
        // batch that loses its race to a failure stops waiting and drops its
        // copy of these calls while the upload runs on, and a lambda's
        // captures would go with that copy.
        calls.add_files_to_project = [this, real](QList<ProjectFileUpload> files, QString id, bool focus,
                                                  bool skip) {
            return recorded_upload(this, real, std::move(files), std::move(id), focus, skip);
        };
        service().set_server_calls(calls);
    }

    // Records each batch's paths before the real request, so uploads_ lists every batch that
    // started, including ones that later fail or are cancelled.
    static QCoro::Task<Json> recorded_upload(ProjectSyncTest* test, ProjectSyncServerCalls real,
                                             QList<ProjectFileUpload> files, QString id, bool focus, bool skip)
    {
        QStringList paths;
        for (const ProjectFileUpload& file : files) {
            paths << file.path;
        }
        test->uploads_ << paths;
        ++test->uploads_in_flight_;
        // The guard lowers the count however the coroutine ends, an exception from the real upload
        // included, so TearDown's wait can finish.
        const auto landed = qScopeGuard([test] { --test->uploads_in_flight_; });
        // on_upload_ runs before the request and after_upload_ only once its answer has arrived;
        // the cancel and swap tests rely on this timing.
        if (test->on_upload_) {
            test->on_upload_();
        }
        Json answer = co_await real.add_files_to_project(std::move(files), id, focus, skip);
        if (test->after_upload_) {
            test->after_upload_();
        }
        co_return answer;
    }

    // Blocks until the sync finishes. An empty optional is a sync that produced no result, such as
    // a cancelled one.
    std::optional<ProjectSyncResult> sync(bool force = false, CancelToken cancel = CancelToken())
    {
        return run(manager()->prepare_project_structure([this](const QString& line) { progress_ << line; },
                                                        project_id_, cancel, force));
    }

    // Names run f0000.txt, f0001.txt and so on, zero-padded so name order follows the index. Each
    // body begins with its index and folder, so no two files share a text, then is padded with 'x'
    // up to size bytes. For example, i = 3 in "src" with size 16 gives "3 src\n" (6 bytes)
    // followed by 10 x's. A header longer than size gets no padding.
    void add_text_files(int count, const QString& folder = QStringLiteral("src"), int size = 16)
    {
        for (int i = 0; i < count; ++i) {
            QByteArray body = QByteArray::number(i) + ' ' + folder.toUtf8() + '\n';
            body += QByteArray(std::max<int>(0, size - body.size()), 'x');
            write_file(folder_.filePath(QStringLiteral("%1/f%2.txt").arg(folder).arg(i, 4, 10, QLatin1Char('0'))),
                       body);
        }
    }

    ScopedUserFolders folders_;
    StandinServer server_;
    std::unique_ptr<ScopedApiEnvironment> environment_;
    QTemporaryDir folder_;
    QString project_id_;

    QStringList progress_;
    // Counts calls to send_project_structure across every sync of the test.
    int structure_sends_ = 0;
    // One entry per spike report, holding current, previous and report.
    QList<Json> spike_reports_;
    // One entry per upload batch, in the order the batches started.
    QList<QStringList> uploads_;
    // When set, may edit the missing-files answer in place.
    std::function<void(Json&)> bend_missing_;
    std::function<void()> on_upload_;
    std::function<void()> after_upload_;
    // Uploads started but not yet finished; TearDown waits for this to reach 0.
    int uploads_in_flight_ = 0;
    bool hold_spike_report_ = false;
    // Set by a test to let a held spike report go on.
    AsyncEvent release_spike_report_;
};

} // namespace

TEST_F(ProjectSyncTest, FirstSyncReportsTheCountSendsTheStructureAndUploadsInBatches)
{
    // 250 files of 10 KiB make about 1 MB per hundred, well under the 4 MiB batch bound, so only
    // the 100-file cap cuts the batches.
    add_text_files(250, QStringLiteral("src"), 10 * 1024);

    const std::optional<ProjectSyncResult> result = sync();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->use_saved_structure);
    ASSERT_TRUE(result->project_structure);
    EXPECT_EQ(result->project_structure->at("[ROOT]/"), "DIRECTORY");
    EXPECT_EQ(result->project_structure->at("[ROOT]/src"), "DIRECTORY");
    // 250 files, plus entries for [ROOT]/ and [ROOT]/src.
    EXPECT_EQ(result->project_structure->size(), 252u);

    ASSERT_EQ(spike_reports_.size(), 1); // the first sync on this machine reports once
    EXPECT_EQ(spike_reports_[0]["current"], 250);
    EXPECT_TRUE(spike_reports_[0]["previous"].is_null());
    EXPECT_EQ(spike_reports_[0]["report"]["folders"]["[ROOT]/src"]["files_total"], 250);

    QList<qsizetype> batch_sizes;
    for (const QStringList& batch : uploads_) {
        batch_sizes << batch.size();
    }
    // Three requests are in flight at once, so they may end in any order.
    std::sort(batch_sizes.begin(), batch_sizes.end(), std::greater<>());
    EXPECT_EQ(batch_sizes, (QList<qsizetype>{100, 100, 50}));
    EXPECT_EQ(structure_sends_, 2); // the structure, then the check that nothing is missing

    EXPECT_EQ(progress_.first(), QStringLiteral("Scanning project files..."));
    EXPECT_TRUE(progress_.contains(QStringLiteral("Comparing project structure with server...")));
    // Upload progress counts files from 0/250 to 250/250.
    const qsizetype first_upload = progress_.indexOf(QStringLiteral("Analyzing project files (0/250)..."));
    const qsizetype last_upload = progress_.indexOf(QStringLiteral("Analyzing project files (250/250)..."));
    ASSERT_GE(first_upload, 0);
    EXPECT_GT(last_upload, first_upload);
    EXPECT_EQ(progress_.last(), QStringLiteral("Finalizing project structure on server..."));

    // Stores the new count and one cache entry per synced file.
    EXPECT_EQ(entry().last_synced_file_count, 250);
    EXPECT_EQ(entry().sync_cache.size(), 250);
}

TEST_F(ProjectSyncTest, AnUnchangedFolderCostsNoRequestUnlessForced)
{
    add_text_files(3);
    ASSERT_TRUE(sync());
    const int sends_after_first = structure_sends_;

    // A new time on the same text and a new empty folder change nothing the
    // server can see; the new times are stored.
    const QString touched = folder_.filePath(QStringLiteral("src/f0001.txt"));
    QFile file(touched);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Moves the modification time an hour back while leaving the text as it was, so the file's
    // time no longer matches the cached one.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    file.close();
    // An empty folder changes nothing the server can see, per the comment above.
    QDir(folder_.path()).mkpath(QStringLiteral("empty"));
    const double stored_time = entry().sync_cache.value(QStringLiteral("[ROOT]/src/f0001.txt")).mtime;

    std::optional<ProjectSyncResult> result = sync();
    ASSERT_TRUE(result);
    // Nothing visible changed, so the saved structure is used and no structure is sent.
    EXPECT_TRUE(result->use_saved_structure);
    EXPECT_FALSE(result->project_structure);
    EXPECT_EQ(structure_sends_, sends_after_first);
    // The cache still takes the file's new time.
    EXPECT_NE(entry().sync_cache.value(QStringLiteral("[ROOT]/src/f0001.txt")).mtime, stored_time);

    result = sync(/*force=*/true);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->use_saved_structure);
    EXPECT_TRUE(result->project_structure->contains("[ROOT]/empty"));
    // A forced sync sends once; the first sync sent twice only because it had files to upload and
    // check.
    EXPECT_EQ(structure_sends_, sends_after_first + 1); // nothing missing: one send
}

TEST_F(ProjectSyncTest, AGrowthAboveTheThresholdIsReported)
{
    // 120 files. The cases show that the default threshold lets growth of up to 100 pass without a
    // report: a previous count of 20 grows by 100 and is silent, while 19 grows by 101 and is
    // reported.
    add_text_files(120);
    struct Case {
        const char* name;
        std::optional<qint64> threshold;
        std::optional<qint64> previous;
        bool reported;
    };
    const QList<Case> cases = {
        {"growth of exactly 100", std::nullopt, 20, false},
        {"growth of 101", std::nullopt, 19, true},
        {"shrinking", std::nullopt, 400, false},
        {"threshold 0 and growth of 1", 0, 119, true},
        {"threshold 0 and no growth", 0, 120, false},
        {"never synchronised here", std::nullopt, std::nullopt, true},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // Each case sets its own threshold and previous count, because the case before it stored
        // 120.
        entry().file_count_spike_threshold = item.threshold;
        entry().last_synced_file_count = item.previous;
        spike_reports_.clear();
        ASSERT_TRUE(sync());
        EXPECT_EQ(spike_reports_.size(), item.reported ? 1 : 0);
        // The count is stored after every sync, whether or not a report went out.
        EXPECT_EQ(entry().last_synced_file_count, 120);
    }
}

TEST_F(ProjectSyncTest, LongStepsKeepTheStatusLineAliveEveryFiveSeconds)
{
    add_text_files(2);
    // Holds the spike report so the step lasts long enough to produce heartbeat lines.
    hold_spike_report_ = true;
    const QString status = QStringLiteral("Analyzing project file spike...");
    const auto progress = [&](const QString& line) {
        progress_ << line;
        if (line == status + QStringLiteral(" (10s)")) {
            // Releasing on the (10s) line ends the hold, so the sync finishes instead of waiting
            // out the wrapper's 10 s timeout.
            release_spike_report_.set();
        }
    };
    ASSERT_TRUE(run(manager()->prepare_project_structure(progress, project_id_)));
    const qsizetype five = progress_.indexOf(status + QStringLiteral(" (5s)"));
    ASSERT_GE(five, 0);
    // The (10s) line must come right after the (5s) line, with no other progress line between
    // them.
    EXPECT_EQ(progress_.indexOf(status + QStringLiteral(" (10s)")), five + 1);
}

TEST_F(ProjectSyncTest, CancellingDuringTheUploadStoresNothing)
{
    add_text_files(250);
    CancelToken cancel;
    // Cancels as soon as the first upload batch starts.
    on_upload_ = [&] { cancel.cancel(); };

    EXPECT_FALSE(sync(false, cancel));
    EXPECT_EQ(uploads_.size(), 1); // no other batch reaches the server
    EXPECT_FALSE(entry().last_synced_file_count);
    EXPECT_TRUE(entry().sync_cache.isEmpty());
    for (const QString& line : progress_) {
        // No upload count beginning with 1, such as 100/250, may appear, and the sync never
        // reaches the finalizing step.
        EXPECT_FALSE(line.startsWith(QStringLiteral("Analyzing project files (1"))) << line.toStdString();
        EXPECT_NE(line, QStringLiteral("Finalizing project structure on server..."));
    }

    // Cancelled before it began: not even a scan.
    progress_.clear();
    // The token is already cancelled, so the second sync stops before it scans anything.
    EXPECT_FALSE(sync(false, cancel));
    EXPECT_TRUE(progress_.isEmpty());
}

// A file outside the project that a sync must never read: not when the
// server's answer names it, not through a link planted in the project, and
// not when a listed file is swapped for a link to it before its upload is
// planned or while earlier batches upload.
struct OutsideFileCase {
    const char* name;
    // How the outside file is offered to the sync: the answer names it, a link to it is planted,
    // or a listed file is swapped for a link before planning or during the upload.
    enum class Way { NamedByTheAnswer, PlantedLink, SwappedBeforePlanning, SwappedWhileUploading } way;
    // May hold {swapped}, which the test replaces with the [ROOT]-relative path of the swapped
    // file.
    const char* error; // what the failed sync says
};

// gtest calls this to print a parameter, so failures show the case name.
void PrintTo(const OutsideFileCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProjectSyncOutsideFileTest : public ProjectSyncTest, public ::testing::WithParamInterface<OutsideFileCase> {
};

TEST_P(ProjectSyncOutsideFileTest, NoByteOfItGoesOverTheWireAndTheSyncFails)
{
    using Way = OutsideFileCase::Way;
    const OutsideFileCase& c = GetParam();
    // Four batches: the last one is read only after one of the first three
    // has been uploaded, so a swap made then comes before its read. The
    // batches follow the answer's order, whose last file is the one swapped.
    add_text_files(c.way == Way::SwappedWhileUploading ? kUploadBatchSize * kMaxParallelUploads + 50 : 2);
    QString swapped = folder_.filePath(QStringLiteral("src/f0001.txt"));

    QTemporaryDir outside;
    // A marker text searched for in every recorded request body.
    const QByteArray secret = "outside-secret-5e1c9b0d7a";
    const QString outside_file = outside.filePath(QStringLiteral("id_rsa"));
    write_file(outside_file, secret + '\n');
    // Replaces the project file with a symbolic link to the outside file under the same name.
    const auto swap_for_link = [&] {
        ASSERT_TRUE(QFile::remove(swapped));
        ASSERT_TRUE(QFile::link(outside_file, swapped));
    };
    if (c.way == Way::PlantedLink) {
        ASSERT_TRUE(QFile::link(outside_file, folder_.filePath(QStringLiteral("src/link.txt"))));
    }
    // A [ROOT]-relative path that climbs out of the project folder to the outside file.
    const QString escape = QStringLiteral("[ROOT]/") + QDir(folder_.path()).relativeFilePath(outside_file);
    bool swap_done = false;
    bend_missing_ = [&](Json& missing) {
        switch (c.way) {
        case Way::NamedByTheAnswer:
            // Two escaping names: one that climbs up by ../ and one that leads exactly to the
            // outside file.
            missing["[ROOT]/../../.ssh/id_rsa"] = "aaaa";
            missing[toStd(escape)] = "bbbb";
            break;
        case Way::PlantedLink:
            missing["[ROOT]/src/link.txt"] = "cccc";
            break;
        case Way::SwappedBeforePlanning:
            // std::exchange makes the swap happen once, on the first answer, before the service
            // plans its uploads.
            if (!std::exchange(swap_done, true)) {
                swap_for_link();
            }
            break;
        case Way::SwappedWhileUploading:
            if (!swap_done) {
                // Points swapped at the answer's last path: the loop overwrites it on each entry,
                // so the last one wins.
                for (const auto& [path, hash] : missing.items()) {
                    swapped = folder_.filePath(toQString(path).mid(QStringLiteral("[ROOT]/").size()));
                }
            }
            break;
        }
    };
    after_upload_ = [&] {
        // Swaps once, after the first batch's answer, while later batches are still to be read.
        if (c.way == Way::SwappedWhileUploading && !std::exchange(swap_done, true)) {
            swap_for_link();
        }
    };
    server_.setRecordRequests(true);

    try {
        sync();
        // Reached only when sync() returns without throwing.
        ADD_FAILURE() << "the sync succeeded";
    } catch (const std::exception& error) {
        // The exception's text must match the case's message exactly.
        const QString expected = QString::fromUtf8(c.error)
                                     .replace(QStringLiteral("{swapped}"),
                                              QStringLiteral("[ROOT]/") + QDir(folder_.path()).relativeFilePath(swapped));
        EXPECT_EQ(std::string(error.what()), expected.toStdString());
    }

    const QList<StandinServer::RecordedRequest> requests = server_.requests();
    // Files inside the project must still have been uploaded, so the sync failed on the outside
    // file, not before it.
    EXPECT_FALSE(server_.requestsTo(QStringLiteral("project/file/add-batch/")).isEmpty())
        << "the files inside the project were not uploaded";
    // Neither the secret's text nor its hash may appear in any request body.
    const QByteArray secret_hash = calculate_text_hash(QString::fromUtf8(secret + '\n')).toLatin1();
    for (const StandinServer::RecordedRequest& request : requests) {
        EXPECT_FALSE(request.rawBody.contains(secret)) << request.path.toStdString();
        EXPECT_FALSE(request.rawBody.contains(secret_hash)) << request.path.toStdString();
    }
    for (const QStringList& batch : uploads_) {
        for (const QString& path : batch) {
            // Every uploaded path must be one of the project's own text files.
            EXPECT_TRUE(path.startsWith(QStringLiteral("[ROOT]/src/f"))) << path.toStdString();
        }
    }
    // A failed sync stores no file count.
    EXPECT_FALSE(entry().last_synced_file_count);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ProjectSyncOutsideFileTest,
    ::testing::Values(
        OutsideFileCase{"NamedByTheAnswer", OutsideFileCase::Way::NamedByTheAnswer,
                        "Project files could not be synchronized. Please try again."},
        OutsideFileCase{"PlantedLink", OutsideFileCase::Way::PlantedLink,
                        "Project files could not be synchronized. Please try again."},
        OutsideFileCase{"SwappedBeforePlanning", OutsideFileCase::Way::SwappedBeforePlanning,
                        "Project files could not be synchronized. Please try again."},
        OutsideFileCase{"SwappedWhileUploading", OutsideFileCase::Way::SwappedWhileUploading,
                        "File is no longer inside the project folder: {swapped}"}),
    [](const ::testing::TestParamInfo<OutsideFileCase>& info) { return std::string(info.param.name); });

TEST_F(ProjectSyncTest, RecommendationsAreOfferedAndAppliedOrIgnored)
{
    add_text_files(2);
    // The stand-in recommends ignoring folders that usually hold generated
    // files when its report lists them.
    add_text_files(150, QStringLiteral("target"));

    QList<FileSpikeQuestion> questions;
    bool apply = false;
    // Records each question and answers with the current value of apply: true applies the
    // recommendation, false ignores it.
    service().set_file_spike_asker([&](FileSpikeQuestion question) -> QCoro::Task<bool> {
        questions << question;
        co_return apply;
    });

    std::optional<ProjectSyncResult> result = sync();
    ASSERT_TRUE(result);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0].accept_text, QStringLiteral("Apply"));
    EXPECT_EQ(questions[0].cancel_text, QStringLiteral("Ignore"));
    EXPECT_TRUE(questions[0].detail.startsWith(QStringLiteral("Ignore directories: target\n\nHint: ")));
    // 2 + 150 files: the ignored recommendation leaves the first scan's count.
    EXPECT_EQ(entry().last_synced_file_count, 152); // ignored: the first scan stands

    apply = true;
    // Clearing the count makes the next sync look like the first one, so the spike is reported and
    // the question asked again.
    entry().last_synced_file_count.reset();
    progress_.clear();
    result = sync();
    ASSERT_TRUE(result);
    EXPECT_EQ(questions.size(), 2);
    EXPECT_TRUE(progress_.contains(QStringLiteral("Re-scanning project files after applying recommendations...")))
        << progress_.join(" | ").toStdString();
    EXPECT_FALSE(result->project_structure->contains("[ROOT]/target"));
    // The rescan leaves out target, so only the 2 src files count.
    EXPECT_EQ(entry().last_synced_file_count, 2);
    EXPECT_TRUE(manager()->get_project(project_id_)->ignoreDirs().contains(QStringLiteral("target")));
}

TEST(FileSpikeReport, FoldersAndExtensionsAreCappedAndTheRestSummedUp)
{
    FolderSummaryReport summary;
    summary.total_files = 0;
    summary.folders[QStringLiteral("[ROOT]/")] = {1, {{QStringLiteral(".md"), 1}}};
    for (int i = 0; i < 205; ++i) {
        // Folder i holds i + 1 files; the five smallest are left out.
        FolderSummary folder;
        folder.files_total = i + 1;
        folder.extensions[QStringLiteral(".txt")] = i + 1;
        summary.folders[QStringLiteral("[ROOT]/d%1").arg(i, 3, 10, QLatin1Char('0'))] = folder;
    }
    FolderSummary wide;
    wide.files_total = 1000;
    // wide has 55 extensions: 50 with 10 files each and 5 with 1 each.
    for (int i = 0; i < 55; ++i) {
        wide.extensions[QStringLiteral(".e%1").arg(i, 2, 10, QLatin1Char('0'))] = i < 50 ? 10 : 1;
    }
    summary.folders[QStringLiteral("[ROOT]/wide")] = wide;

    const Json report = compact_file_spike_report(summary);
    const Json& folders = report["folders"];
    ASSERT_EQ(folders.size(), 200u);
    EXPECT_EQ(folders.begin().key(), "[ROOT]/");
    EXPECT_EQ(std::next(folders.begin()).key(), "[ROOT]/wide");
    EXPECT_EQ(std::next(folders.begin(), 2).key(), "[ROOT]/d204");
    EXPECT_EQ(report["folders_omitted"], 7);
    EXPECT_EQ(report["omitted_folders_summary"]["files_total"], 1 + 2 + 3 + 4 + 5 + 6 + 7);
    EXPECT_EQ(report["omitted_folders_summary"]["extensions"][".txt"], 28);
    const Json& extensions = folders["[ROOT]/wide"]["extensions"];
    // 50 extensions are kept, plus an <other_extensions> entry holding the 5 dropped single files.
    EXPECT_EQ(extensions.size(), 51u);
    EXPECT_EQ(extensions.begin().key(), ".e00"); // ties in ascending order
    EXPECT_EQ(extensions["<other_extensions>"], 5);
}
