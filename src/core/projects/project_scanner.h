#pragma once
// Turns a project folder into what the server indexes: the structure map of
// folders and file content hashes, plus the hash cache that lets the next
// scan skip unchanged files. Also the text normalisation that uploads,
// files written by the assistant and shell scripts share, so that hashes
// computed here and texts stored on the server agree.
//
// Plain functions without shared state; callers run scans off the GUI thread.
#include "models/file_hash_cache.h"
#include "utils/json.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

inline const QString kRootPrefix = QStringLiteral("[ROOT]/");
inline const QString kDirectoryMarker = QStringLiteral("DIRECTORY");

struct HashComputationResult {
    Json hashes = Json::object(); // project path -> hash or "DIRECTORY", in walk order
    FileHashCache cache;
};

struct FolderSummary {
    int files_total = 0;
    QMap<QString, int> extensions;
};

struct FolderSummaryReport {
    int total_files = 0;
    QMap<QString, FolderSummary> folders; // folder project path -> summary
};

// CR LF becomes LF, then every NUL is removed. A lone CR stays.
QString clean_string(const std::optional<QString>& s);
// The file's normalised text: UTF-8 with undecodable bytes dropped, CR LF
// and lone CR read as LF, NUL removed. Throws std::runtime_error when the
// file cannot be opened or read.
QString read_file_content(const QString& file_path);
// SHA-256 of the normalised text's UTF-8 bytes, as 64 lower-case hex digits.
QString calculate_text_hash(const QString& text);
// The same hash as calculate_text_hash(read_file_content(path)), computed
// from a streamed read: memory stays bounded whatever the file's size.
QString calculate_file_hash(const QString& file_path);

// "[ROOT]/" followed by `absolute_path` relative to `root_path`, with "/" separators.
QString to_project_path(const QString& root_path, const QString& absolute_path);

// The scan. `max_workers` <= 0 means the number of processors capped at 4.
// Throws when an included file cannot be read; no partial result is given.
HashComputationResult get_files_hashes(const QString& root_path, const QString& directory_path = {},
                                       const QStringList& valid_extensions = {},
                                       const QStringList& ignore_dirs = {},
                                       const QStringList& include_patterns = {},
                                       const FileHashCache& file_cache = {}, int max_workers = 0);

FolderSummaryReport build_folder_extension_summary(const QString& root_path,
                                                   const QStringList& ignore_dirs = {});
