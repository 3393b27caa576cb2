/*
 * Turns the server's list of missing files into upload items: each listed path is checked against
 * the structure map just sent, resolved to a regular file inside the project folder, and sized.
 * cut_upload_batches then groups those items, in the same order, for the upload requests.
 */
#include "core/projects/project_upload_plan.h"

#include "utils/logger.h"
#include "utils/path_guard.h"

#include <QDir>
#include <QFileInfo>
#include <string_view>
#include <unordered_map>

namespace {

const QString kRoot = QStringLiteral("[ROOT]");

} // namespace

std::optional<QString> resolve_project_file(const QString& project_dir, const QString& project_path)
{
    // The "[ROOT]" prefix is stripped with or without its slash, so "[ROOT]/src/a.js" and
    // "[ROOT]src/a.js" both become "src/a.js". Backslashes become slashes, and a path that is
    // empty after that (bare "[ROOT]") names no file.
    QString relative = project_path;
    if (relative.startsWith(kRoot + u'/')) {
        relative = relative.mid(kRoot.size() + 1);
    } else if (relative.startsWith(kRoot)) {
        relative = relative.mid(kRoot.size());
    }
    relative.replace(u'\\', u'/');
    if (relative.isEmpty()) {
        return std::nullopt;
    }
    // cleanPath folds any ".." segments before path_is_inside compares the joined path with the
    // folder, so an escaping path is caught here.
    const QString joined = QDir::cleanPath(QDir(project_dir).absolutePath() + u'/' + relative);
    if (!path_is_inside(project_dir, joined)) {
        return std::nullopt;
    }
    const QFileInfo info(joined);
    // A link inside the project that points inside it is fine; the check
    // above has followed it already.
    if (!info.exists() || !QFileInfo(info.canonicalFilePath()).isFile()) {
        return std::nullopt;
    }
    return joined;
}

QList<UploadItem> plan_uploads(const QString& project_dir, const Json& structure, const Json& missing)
{
    QList<UploadItem> items;
    if (!missing.is_object()) {
        return items;
    }
    // The map keeps its keys in order and finds one by a linear search: index
    // it once, or a first sync of many files compares strings quadratically.
    std::unordered_map<std::string_view, const Json*> listed_by_path;
    if (structure.is_object()) {
        listed_by_path.reserve(structure.size());
        for (const auto& [path, value] : structure.items()) {
            listed_by_path.emplace(path, &value);
        }
    }
    for (const auto& [key, hash] : missing.items()) {
        const QString project_path = toQString(key);
        const auto found = listed_by_path.find(key);
        const Json* listed = found == listed_by_path.end() ? nullptr : found->second;
        // Only entries the structure lists as text, other than the "DIRECTORY" marker, are files
        // that were sent.
        if (listed == nullptr || !listed->is_string() || *listed == "DIRECTORY") {
            log_warning(QStringLiteral("Server asked for a file that was not sent; skipped"),
                        {{QStringLiteral("path"), project_path}});
            continue;
        }
        const std::optional<QString> local = resolve_project_file(project_dir, project_path);
        if (!local) {
            log_warning(QStringLiteral("Server asked for a file outside the project; skipped"),
                        {{QStringLiteral("path"), project_path}});
            continue;
        }
        UploadItem item;
        item.project_path = project_path;
        // The server's hash is kept when it sent one as text; otherwise the hash from the
        // structure map is used.
        item.hash = hash.is_string() ? toQString(hash.get<std::string>()) : toQString(listed->get<std::string>());
        item.local_path = *local;
        // A file whose status cannot be read counts 0 bytes.
        item.size = QFileInfo(*local).size();
        items.append(item);
    }
    return items;
}

QList<QList<UploadItem>> cut_upload_batches(const QList<UploadItem>& items)
{
    QList<QList<UploadItem>> batches;
    QList<UploadItem> current;
    qint64 current_bytes = 0;
    for (const UploadItem& item : items) {
        // A batch is closed before an item that would push it past either limit, never while it is
        // empty. With a 4 MiB limit, files of 3, 2 and 5 MiB give three batches, the last holding
        // the 5 MiB file alone.
        if (!current.isEmpty()
            && (current.size() >= kUploadBatchSize || current_bytes + item.size > kUploadBatchBytes)) {
            batches.append(current);
            current.clear();
            current_bytes = 0;
        }
        current.append(item);
        current_bytes += item.size;
    }
    if (!current.isEmpty()) {
        batches.append(current);
    }
    return batches;
}
