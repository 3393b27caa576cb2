#pragma once
// Which files a sync uploads and in what batches. The server names the files
// it lacks; only files of the structure map just sent are taken, and each
// must resolve to a regular file inside the project folder after symbolic
// links are followed, so an answer naming "[ROOT]/../../.ssh/id_rsa" or a
// link planted in the project reads nothing outside it.
#include "utils/json.h"

#include <QList>
#include <QString>

#include <optional>

inline constexpr int kUploadBatchSize = 100;
inline constexpr qint64 kUploadBatchBytes = 4 * 1024 * 1024;

struct UploadItem {
    QString project_path; // "[ROOT]/src/app.js"
    QString hash;         // what the server was told
    QString local_path;   // the resolved file inside the project folder
    qint64 size = 0;
};

// The local file of a "[ROOT]/" path, or none when it lies outside the
// project folder or is not a regular file.
std::optional<QString> resolve_project_file(const QString& project_dir, const QString& project_path);

// The missing map's files in its order, keeping only those that the
// structure map lists as files and that resolve inside the project folder.
QList<UploadItem> plan_uploads(const QString& project_dir, const Json& structure, const Json& missing);

// Batches in order: at most kUploadBatchSize files and kUploadBatchBytes
// bytes each, unless one file alone is larger.
QList<QList<UploadItem>> cut_upload_batches(const QList<UploadItem>& items);
