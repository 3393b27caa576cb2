#pragma once
// The state of the last completed folder sync of a project: for every file
// the sync included, its content hash and the size and modification time
// that the hash belongs to.
#include "core/config/config_schema.h"

#include <QMap>
#include <QString>

struct FileHashEntry {
    QString hash;      // 64 lower-case hex digits
    qint64 size = 0;   // bytes
    double mtime = 0;  // seconds since the epoch, with the file system's fraction

    bool operator==(const FileHashEntry&) const = default;

    // Stored in project_info.json as {"hash", "size", "mtime"}.
    static const ConfigSchema<FileHashEntry>& schema();
};

// Project path ("[ROOT]/src/app.js") to its entry.
using FileHashCache = QMap<QString, FileHashEntry>;
