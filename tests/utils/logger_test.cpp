/*
 * Tests the global logger and its HourlyRotatingFileHandler. Each line holds a timestamp, a fixed
 * name, the level and the message, with extras after a bar. Files are named by hour under the
 * per-user folder, a new file opens when the hour changes, and hourly files past retention are
 * removed when the logger starts. LoggerTest resets the logger around each test and supplies a
 * clock returning now_, which fixes file names and timestamps. If the usual file is refused the
 * handler moves to per-process files; with no folder at all, lines go to standard output.
 */
#include "support/scoped_user_folders.h"
#include "utils/hourly_rotating_file_handler.h"
#include "utils/logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

namespace {

const QString kFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QDateTime at(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), kFormat);
}

// Drops the empty piece after the final newline. A missing file gives one marker line instead of
// an empty list, so a failed comparison names the path.
QStringList read_lines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {QStringLiteral("<missing %1>").arg(path)};
    }
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// A fresh logger whose clock the test moves.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GlobalLogger::reset_for_tests();
        // The lambda reads now_ on every call, so a test moves time by assigning now_ between log
        // calls.
        GlobalLogger::set_clock_for_tests([this] { return now_; });
    }
    void TearDown() override
    {
        GlobalLogger::reset_for_tests();
        // The empty function removes the test clock, whose lambda captures the fixture about to be
        // destroyed.
        GlobalLogger::set_clock_for_tests({});
    }
    QString log_file(const char* hour) const
    {
        // Expected path for an hour written as yyyy-MM-dd-HH, optionally with a -pid- suffix.
        return folders_.user_folder() + QStringLiteral("/zentrova-") + QString::fromLatin1(hour) + QStringLiteral(".log");
    }

    ScopedUserFolders folders_;
    QDateTime now_ = at("2026-03-04 05:06:07");
};

} // namespace

TEST_F(LoggerTest, FirstLinesNameTheFileInTheLineFormat)
{
    GlobalLogger::initialize();
    log_info(QStringLiteral("Desktop app starting"));
    // Debug is below the logger's level, so only the initialization line and the info line are
    // expected.
    log_debug(QStringLiteral("never written"));
    const QString path = log_file("2026-03-04-05");
    EXPECT_EQ(get_log_file_path(), path);
    EXPECT_EQ(read_lines(path),
              (QStringList{QStringLiteral("2026-03-04 05:06:07 - Zentrova - INFO - Logging initialized | file=") + path
                               + QStringLiteral(", rotation=hourly, retention_days=2"),
                           QStringLiteral("2026-03-04 05:06:07 - Zentrova - INFO - Desktop app starting")}));
}

TEST_F(LoggerTest, ExtrasAndErrorsFollowTheirLayout)
{
    // There is no initialize call; the first log call is expected to start the logger and write
    // the initialization line that takes lines[0].
    log_info(QStringLiteral("Desktop update downloaded and verified"),
             {{QStringLiteral("count"), QStringLiteral("3")}, {QStringLiteral("path"), QStringLiteral("x")}});
    log_warning(QStringLiteral("plain"), {});
    try {
        try {
            throw std::invalid_argument("bad digit");
        } catch (...) {
            // Makes invalid_argument the nested cause of runtime_error, so the trace lists the
            // cause and then the outer error.
            std::throw_with_nested(std::runtime_error("cannot parse"));
        }
    } catch (const std::exception& error) {
        log_error(error, QStringLiteral("reading settings"));
        // With no context, an extra and false as the last argument, the line shows Extra instead
        // of Context and no trace follows.
        log_error(error, {}, {{QStringLiteral("file"), QStringLiteral("a.json")}}, false);
    }
    const QStringList lines = read_lines(log_file("2026-03-04-05"));
    ASSERT_EQ(lines.size(), 8) << lines.join(u'\n').toStdString();
    const QString prefix = QStringLiteral("2026-03-04 05:06:07 - Zentrova - ");
    EXPECT_EQ(lines[1], prefix + QStringLiteral("INFO - Desktop update downloaded and verified | count=3, path=x"));
    EXPECT_EQ(lines[2], prefix + QStringLiteral("WARNING - plain"));
    EXPECT_EQ(lines[3], prefix + QStringLiteral("ERROR - Error: std::runtime_error: cannot parse | Context: reading settings"));
    EXPECT_EQ(lines.mid(4, 3), (QStringList{QStringLiteral("Exception trace:"),
                                            QStringLiteral("  cause: std::invalid_argument: bad digit"),
                                            QStringLiteral("std::runtime_error: cannot parse")}));
    EXPECT_EQ(lines[7], prefix + QStringLiteral("ERROR - Error: std::runtime_error: cannot parse | Extra: file=a.json"));
}

TEST_F(LoggerTest, HourChangeOpensTheNewHoursFile)
{
    now_ = at("2026-03-04 23:59:59");
    log_info(QStringLiteral("before midnight"));
    now_ = at("2026-03-05 00:00:01");
    log_info(QStringLiteral("after midnight"));
    EXPECT_TRUE(read_lines(log_file("2026-03-04-23")).back().endsWith(QStringLiteral("before midnight")));
    EXPECT_EQ(read_lines(log_file("2026-03-05-00")),
              QStringList{QStringLiteral("2026-03-05 00:00:01 - Zentrova - INFO - after midnight")});
}

TEST_F(LoggerTest, RetentionRemovesOldHourlyAndPidFilesOnly)
{
    QDir().mkpath(folders_.user_folder());
    // Both files are named for an hour more than two days before the test clock, beyond the
    // two-day retention.
    const QStringList old_files{log_file("2026-03-01-04"), log_file("2026-03-01-04-pid-4242")};
    // These survive: one within retention, a name without an hour, month 13, another prefix, and a
    // pid part that is not a number.
    const QStringList kept{log_file("2026-03-02-06"), folders_.user_folder() + QStringLiteral("/zentrova-notes.log"),
                           log_file("2026-13-01-04"), folders_.user_folder() + QStringLiteral("/other-2026-03-01-04.log"),
                           log_file("2026-03-01-04-pid-x")};
    for (const QString& path : old_files + kept) {
        touch(path);
    }
    GlobalLogger::initialize();
    for (const QString& path : old_files) {
        EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    }
    for (const QString& path : kept) {
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    }
}

TEST_F(LoggerTest, AccessDeniedSwitchesToPidFilesForLife)
{
    QStringList opened;
    // Refuses every plain name with EACCES, really opens pid names for appending, and records each
    // name it is asked for.
    auto opener = [&](const QString& path, int& error) -> std::FILE* {
        opened << QFileInfo(path).fileName();
        if (!path.contains(QStringLiteral("-pid-"))) {
            error = EACCES;
            return nullptr;
        }
        return std::fopen(QFile::encodeName(path).constData(), "ab");
    };
    QDir().mkpath(folders_.user_folder());
    // Construction opens the current hour's file at once; after EACCES the same hour is retried
    // with the pid name.
    HourlyRotatingFileHandler handler(folders_.user_folder() + QStringLiteral("/zentrova.log"), 2,
                                      [this] { return now_; }, opener);
    now_ = now_.addSecs(3600);
    ASSERT_TRUE(handler.write(QStringLiteral("next hour")));
    const QString pid = QString::number(QCoreApplication::applicationPid());
    // After the first denial, the next hour goes straight to a pid file without trying the plain
    // name.
    EXPECT_EQ(opened, (QStringList{QStringLiteral("zentrova-2026-03-04-05.log"),
                                   QStringLiteral("zentrova-2026-03-04-05-pid-") + pid + QStringLiteral(".log"),
                                   QStringLiteral("zentrova-2026-03-04-06-pid-") + pid + QStringLiteral(".log")}));

    auto refuse_all = [](const QString&, int& error) -> std::FILE* {
        error = EIO;
        return nullptr;
    };
    // When every open fails, the constructor throws.
    EXPECT_THROW(HourlyRotatingFileHandler(folders_.user_folder() + QStringLiteral("/zentrova.log"), 2, {}, refuse_all),
                 std::runtime_error);
}

TEST_F(LoggerTest, WithoutAFileLinesGoToStandardOutput)
{
    // A plain file where the per-user folder's parent should be.
    touch(folders_.path(QStringLiteral("blocked")));
    // The per-user folder's parent is a plain file, so the folder cannot be created and the logger
    // must fall back.
    override_user_config_base_for_tests(folders_.path(QStringLiteral("blocked")));
    testing::internal::CaptureStdout();
    log_info(QStringLiteral("still logged"));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("WARNING - File logging disabled: Cannot create the per-user folder"), std::string::npos) << out;
    EXPECT_NE(out.find("INFO - still logged"), std::string::npos) << out;
    EXPECT_EQ(get_log_file_path(), QString());
}

TEST_F(LoggerTest, UnhandledErrorsAreLoggedAndPrinted)
{
    GlobalLogger::initialize();
    testing::internal::CaptureStderr();
    report_unhandled_exception(std::make_exception_ptr(std::logic_error("broken invariant")));
    const std::string err = testing::internal::GetCapturedStderr();
    // The printed message ends by naming the log file path.
    EXPECT_EQ(err, "CRITICAL ERROR: std::logic_error: broken invariant\nLog file: "
                       + log_file("2026-03-04-05").toStdString() + "\n");
    const QStringList lines = read_lines(log_file("2026-03-04-05"));
    EXPECT_TRUE(lines.contains(QStringLiteral("2026-03-04 05:06:07 - Zentrova - CRITICAL - Unhandled exception occurred")));
    EXPECT_EQ(lines.back(), QStringLiteral("std::logic_error: broken invariant"));
}

TEST_F(LoggerTest, DevLogIsBuiltOnlyInDevelopmentMode)
{
    int built = 0;
    qunsetenv("ZENTROVA_DEV_MODE");
    // dlog takes a function, so without the development-mode variable the text is never built.
    dlog([&] {
        ++built;
        return QStringLiteral("expensive");
    });
    EXPECT_EQ(built, 0);
    qputenv("ZENTROVA_DEV_MODE", "1");
    dlog([&] {
        ++built;
        return QStringLiteral("expensive");
    });
    qunsetenv("ZENTROVA_DEV_MODE");
    EXPECT_EQ(built, 1);
    // Built, but DEBUG lines are below the INFO level.
    EXPECT_FALSE(read_lines(log_file("2026-03-04-05")).join(u'\n').contains(QStringLiteral("[DEV]")));
}
