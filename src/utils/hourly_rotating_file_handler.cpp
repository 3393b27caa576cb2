/*
 * Appends log lines to one file per local hour, named "<stem>-<hour><suffix>.log" in the folder of
 * the base path, and opens a new file whenever the clock's hour text changes. The constructor
 * opens the first hour's file and, after an access-denied failure, retries once with a
 * "-pid-<pid>" suffix that then stays for every later hour; only after that does it prune old
 * files. The clock and the opener can be injected; the defaults read the local time and use C
 * stdio append mode. file_, current_hour_ and current_path_ change together only in open_for_hour,
 * so a failed open keeps the previous file.
 */
#include "utils/hourly_rotating_file_handler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

// This text is the hour key compared in write and the middle of every file name; it is 13
// characters with three dashes (4+1+2+1+2+1+2), which remove_old_files relies on when it parses
// names back.
const QString kHourFormat = QStringLiteral("yyyy-MM-dd-HH");

std::FILE* default_open(const QString& path, int& error)
{
#if defined(Q_OS_WIN)
    // "ab" appends in binary mode, so a restart within the same hour adds to the existing file and
    // newlines are written as they are.
    std::FILE* file = _wfopen(reinterpret_cast<const wchar_t*>(path.utf16()), L"ab");
#else
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "ab");
#endif
    // errno is read right after the failed open, before another call can overwrite it.
    error = file == nullptr ? errno : 0;
    return file;
}

bool is_access_denied(int error)
{
    return error == EACCES || error == EPERM;
}

QString hour_of(const QDateTime& moment)
{
    return moment.toString(kHourFormat);
}

} // namespace

HourlyRotatingFileHandler::HourlyRotatingFileHandler(const QString& base_path, int days_to_keep, Clock clock,
                                                     Opener opener)
    : clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
    , opener_(opener ? std::move(opener) : Opener(default_open))
{
    // For base "/x/zentrova.log": folder "/x", stem "zentrova"; completeBaseName drops only the
    // last suffix, so "a.b.log" gives "a.b".
    const QFileInfo base(base_path);
    folder_ = base.absolutePath();
    stem_ = base.completeBaseName();

    const QString hour = hour_of(clock_());
    int error = 0;
    // Only EACCES or EPERM triggers the suffixed retry; any other failure goes straight to the
    // throw below.
    if (!open_for_hour(hour, error) && is_access_denied(error)) {
        // Another process holds this hour's file (a second start, or an
        // account without rights on it): keep our own files apart for life.
        suffix_ = QStringLiteral("-pid-") + QString::number(QCoreApplication::applicationPid());
        open_for_hour(hour, error);
    }
    // A null file_ here means every attempt failed; error holds the last attempt's code, and the
    // message names the path with the suffix then in force.
    if (file_ == nullptr) {
        throw std::runtime_error(QStringLiteral("Cannot open log file %1: %2")
                                     .arg(path_for_hour(hour), QString::fromLocal8Bit(std::strerror(error)))
                                     .toStdString());
    }
    // The clock is read again for the cutoff, and pruning happens only here, once per handler.
    remove_old_files(folder_, stem_, clock_(), days_to_keep);
}

HourlyRotatingFileHandler::~HourlyRotatingFileHandler()
{
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

QString HourlyRotatingFileHandler::path_for_hour(const QString& hour) const
{
    // With stem "zentrova" and suffix "-pid-77": "<folder>/zentrova-<hour>-pid-77.log".
    return QDir(folder_).filePath(stem_ + u'-' + hour + suffix_ + QStringLiteral(".log"));
}

bool HourlyRotatingFileHandler::open_for_hour(const QString& hour, int& error)
{
    // The folder is created on every open, so one removed while running comes back at the next
    // hour switch.
    QDir().mkpath(folder_);
    const QString path = path_for_hour(hour);
    std::FILE* file = opener_(path, error);
    if (file == nullptr) {
        return false;
    }
    // The old file is closed only after the new one opened, so a failure keeps logging to the old
    // file.
    if (file_ != nullptr) {
        std::fclose(file_);
    }
    file_ = file;
    current_hour_ = hour;
    current_path_ = path;
    return true;
}

bool HourlyRotatingFileHandler::write(const QString& line)
{
    const QString hour = hour_of(clock_());
    // The hour texts are compared for inequality, so a clock that moves backwards also switches
    // files.
    if (hour != current_hour_ || file_ == nullptr) {
        int error = 0;
        // When the new hour's file cannot be opened the line goes to the old one.
        open_for_hour(hour, error);
    }
    if (file_ == nullptr) {
        return false;
    }
    const QByteArray bytes = line.toUtf8() + '\n';
    const bool written = std::fwrite(bytes.constData(), 1, bytes.size(), file_) == size_t(bytes.size());
    // Flushed after every line; the result reports only whether fwrite took all bytes.
    std::fflush(file_);
    return written;
}

void HourlyRotatingFileHandler::remove_old_files(const QString& folder, const QString& stem, const QDateTime& now,
                                                 int days_to_keep)
{
    // The hour part, optionally followed by the "-pid-<pid>" suffix of a
    // process that could not open the shared file: both age alike.
    static const QRegularExpression middle_pattern(QStringLiteral("^(.{13})(-pid-\\d+)?$"));
    // With days_to_keep 2, a file is deleted when its hour start is earlier than the same moment
    // two days ago.
    const QDateTime cutoff = now.addDays(-days_to_keep);
    const QString prefix = stem + u'-';
    const QStringList names =
        QDir(folder).entryList({prefix + QStringLiteral("*.log")}, QDir::Files | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        // The name minus the prefix and ".log" (4 characters): "zentrova-<13 chars>-pid-77.log"
        // gives "<13 chars>-pid-77".
        const QString middle = name.mid(prefix.size(), name.size() - prefix.size() - 4);
        const QRegularExpressionMatch match = middle_pattern.match(middle);
        if (!match.hasMatch()) {
            continue;
        }
        const QString hour = match.captured(1);
        // The pattern accepts any 13 characters; requiring exactly three dashes skips names that
        // merely share the prefix.
        if (hour.count(u'-') != 3) {
            continue;
        }
        const QDateTime stamp = QDateTime::fromString(hour, kHourFormat);
        if (!stamp.isValid() || stamp >= cutoff) {
            continue;
        }
        // The result of remove is ignored; a file that cannot be deleted just stays.
        QFile::remove(QDir(folder).filePath(name));
    }
}
