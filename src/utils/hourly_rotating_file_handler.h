#pragma once
// Writes log lines into one file per local hour ("zentrova-YYYY-MM-DD-HH.log"
// beside the base name) and removes files older than the retention when it is
// created, once per start.
#include <QDateTime>
#include <QString>

#include <cstdio>
#include <functional>

class HourlyRotatingFileHandler {
public:
    using Clock = std::function<QDateTime()>;
    // Opens `path` for appending; on failure returns nullptr with errno-style
    // code in `error` (EACCES/EPERM mean access denied).
    using Opener = std::function<std::FILE*(const QString& path, int& error)>;

    // Throws std::runtime_error when the first file cannot be opened, also
    // after the "-pid-<pid>" retry that follows an access-denied failure.
    HourlyRotatingFileHandler(const QString& base_path, int days_to_keep, Clock clock = {}, Opener opener = {});
    ~HourlyRotatingFileHandler();
    HourlyRotatingFileHandler(const HourlyRotatingFileHandler&) = delete;
    HourlyRotatingFileHandler& operator=(const HourlyRotatingFileHandler&) = delete;

    // Writes one line (the newline is added), first switching to the current
    // hour's file when the hour changed. Not thread-safe: the logger
    // serialises callers. Returns false when the line was dropped.
    bool write(const QString& line);

    QString current_path() const { return current_path_; }

    // Deletes "<stem>-YYYY-MM-DD-HH[-pid-N].log" files in `folder` whose hour is
    // earlier than now minus `days_to_keep` days. Files it cannot read or
    // delete are skipped; nothing here throws.
    static void remove_old_files(const QString& folder, const QString& stem, const QDateTime& now, int days_to_keep);

private:
    QString path_for_hour(const QString& hour) const;
    bool open_for_hour(const QString& hour, int& error);

    QString folder_;
    QString stem_;
    QString suffix_;
    Clock clock_;
    Opener opener_;
    std::FILE* file_ = nullptr;
    QString current_hour_;
    QString current_path_;
};
