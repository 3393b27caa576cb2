/*
 * Carries out the assistant's folder and file actions inside one project folder. Each action first
 * passes its path through _resolve_project_path. That normalises it lexically with
 * _normalize_tool_path, then checks the joined absolute path against the project root. A
 * PathRefusal there becomes a status line rather than an exception. Writes read the previous text
 * strictly before touching anything, deletes read it lossily, and writes, file deletes and moves
 * return a serialised file_change record beside their status line. Single-entry removal goes
 * through a replaceable hook so tests can make it fail.
 */
#include "core/project_runner/file_system_actions.h"

#include "core/projects/project_scanner.h"

#include "core/project_runner/file_change_summary.h"
#include "utils/path_guard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {


FileSystemActions::RemoveEntryFn& remove_entry_hook()
{
    // Empty by default, so remove_entry uses std::filesystem until a test installs a function.
    static FileSystemActions::RemoveEntryFn hook;
    return hook;
}

bool host_is_windows()
{
#ifdef Q_OS_WIN
    // Decided at compile time. It picks Windows path rules in _resolve_project_path and CR LF line
    // ends in write_text.
    return true;
#else
    return false;
#endif
}

fs::path to_fs_path(const QString& path)
{
    // Goes through UTF-16 so names outside ASCII do not depend on the narrow locale encoding; the
    // generic form on the way back uses "/".
    return fs::path(path.toStdU16String());
}

QString from_fs_path(const fs::path& path)
{
    return QString::fromStdU16String(path.generic_u16string());
}

// Anything is there, a dangling symbolic link included.
bool entry_present(const QString& path)
{
    const QFileInfo info(path);
    // exists() follows the link, so a link to nothing reads as absent there. isSymLink() still
    // sees it, which keeps create and move from writing over it.
    return info.exists() || info.isSymLink();
}

QString to_lf(QString text)
{
    // CR LF must go first, or "a\r\nb" would become "a\n\nb". With this order "a\r\nb\rc" becomes
    // "a\nb\nc".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

QByteArray read_bytes(const QString& absolute)
{
    QFile file(absolute);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileSystemError(QStringLiteral("Cannot read %1: %2")
                                  .arg(absolute, file.errorString()).toStdString());
    }
    return file.readAll();
}

// The previous text of a file that is about to be overwritten: strict UTF-8,
// so that a binary file is never replaced by a lossy round trip of itself.
QString read_strict_text(const QString& absolute)
{
    const QByteArray bytes = read_bytes(absolute);
    // ConvertInitialBom drops a leading byte order mark, so it never shows up in the previous text
    // or the diff.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // The throw comes before write_file creates folders or opens the target, so a file that is not
    // UTF-8 is left exactly as it was.
    if (decoder.hasError()) {
        throw FileSystemError(QStringLiteral("Cannot update %1: the file is not UTF-8 text")
                                  .arg(absolute).toStdString());
    }
    return to_lf(text);
}

// The text of a file that is about to be deleted: bytes that do not decode
// are dropped, so even a binary file can be deleted.
QString read_lossy_text(const QString& absolute)
{
    const QByteArray bytes = read_bytes(absolute);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        // Undecodable bytes become replacement characters, which are then stripped; a U+FFFD that
        // was really in the file goes with them.
        text.remove(QChar::ReplacementCharacter);
    }
    return to_lf(text);
}

void write_text(const QString& absolute, const QString& content)
{
    QString text = content;
    // LF text is written with CR LF on Windows, which read_strict_text folds back to LF.
    if (host_is_windows()) {
        text.replace(u'\n', QStringLiteral("\r\n"));
    }
    QFile file(absolute);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw FileSystemError(QStringLiteral("Cannot write %1: %2")
                                  .arg(absolute, file.errorString()).toStdString());
    }
    const QByteArray bytes = text.toUtf8();
    // Opening with Truncate empties the file first; a short write or a failed flush raises
    // FileSystemError.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        throw FileSystemError(QStringLiteral("Cannot write %1: %2")
                                  .arg(absolute, file.errorString()).toStdString());
    }
}

void make_parent_folders(const QString& absolute)
{
    const QString parent = QFileInfo(absolute).path();
    // mkpath also makes every missing ancestor and succeeds when the folder already exists.
    if (!QDir().mkpath(parent)) {
        throw FileSystemError(QStringLiteral("Cannot create folder %1").arg(parent).toStdString());
    }
}

bool remove_entry(const QString& path, QString& error)
{
    if (remove_entry_hook()) {
        return remove_entry_hook()(path, error);
    }
    std::error_code code;
    // std::filesystem::remove deletes a link itself, not its target, and fails on a folder that
    // still has entries, which is why remove_tree empties folders first.
    fs::remove(to_fs_path(path), code);
    if (code) {
        error = QStringLiteral("%1: %2").arg(path, QString::fromStdString(code.message()));
        return false;
    }
    return true;
}

// Removes a whole tree without following links, going on past failures so
// that as much as possible is gone; answers the number of entries left and
// the first failure.
int remove_tree(const QString& path, QString& first_error)
{
    int failures = 0;
    const QFileInfo info(path);
    // A link to a folder is not descended into: it falls through to remove_entry and only the link
    // goes.
    if (info.isDir() && !info.isSymLink()) {
        std::error_code code;
        fs::directory_iterator it(to_fs_path(path), code);
        if (code) {
            if (first_error.isEmpty()) {
                first_error = QStringLiteral("%1: %2").arg(path, QString::fromStdString(code.message()));
            }
            // An unreadable folder counts as one failure and is not itself removed, since its
            // entries could not be cleared.
            return 1;
        }
        for (const fs::directory_entry& entry : it) {
            // Children go first, depth first, and their failures add up. A folder with two stuck
            // files reports 3: the two files and the folder that then could not be removed.
            failures += remove_tree(from_fs_path(entry.path()), first_error);
        }
    }
    QString error;
    if (!remove_entry(path, error)) {
        if (first_error.isEmpty()) {
            first_error = error;
        }
        ++failures;
    }
    return failures;
}

void move_entry(const QString& source, const QString& target)
{
    std::error_code code;
    fs::rename(to_fs_path(source), to_fs_path(target), code);
    if (!code) {
        return;
    }
    // Only a move across file systems gets the copy fallback; any other rename failure is raised.
    if (code != std::errc::cross_device_link) {
        throw FileSystemError(QStringLiteral("Cannot move %1 to %2: %3")
                                  .arg(source, target, QString::fromStdString(code.message()))
                                  .toStdString());
    }
    // Another file system: copy, then remove the source.
    fs::copy(to_fs_path(source), to_fs_path(target),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks, code);
    if (code) {
        throw FileSystemError(QStringLiteral("Cannot move %1 to %2: %3")
                                  .arg(source, target, QString::fromStdString(code.message()))
                                  .toStdString());
    }
    // A failure here leaves the data in both places, as the error text says.
    fs::remove_all(to_fs_path(source), code);
    if (code) {
        throw FileSystemError(QStringLiteral("Moved %1 to %2 but could not remove the source: %3")
                                  .arg(source, target, QString::fromStdString(code.message()))
                                  .toStdString());
    }
}

bool is_separator(QChar ch, bool windows)
{
    return ch == u'/' || (windows && ch == u'\\');
}

bool is_drive_letter(QChar ch)
{
    return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z');
}

// On Windows, "C:/x" and "//server/share" are absolute, while "C:x" and "\x" are not and are
// refused as escapes later. Elsewhere only a leading "/" counts.
bool is_absolute_for(const QString& path, bool windows)
{
    if (!windows) {
        return path.startsWith(u'/');
    }
    // A drive with a root, or a network path; "\x" alone is relative to the
    // current drive and is caught as an escape further on.
    if (path.size() >= 3 && is_drive_letter(path[0]) && path[1] == u':'
        && is_separator(path[2], true)) {
        return true;
    }
    return path.size() >= 2 && is_separator(path[0], true) && is_separator(path[1], true);
}

QString refusal_line(const QString& head, const std::optional<QString>& path, const char* reason)
{
    // A missing path prints as empty quotes: "Invalid file path '': path is required".
    return QStringLiteral("%1 '%2': %3").arg(head, path.value_or(QString()), QString::fromUtf8(reason));
}

}  // namespace

QString path_extension(const QString& rel_path)
{
    // lastIndexOf gives -1 when there is no slash, so the whole path is the name.
    const QString name = rel_path.mid(rel_path.lastIndexOf(u'/') + 1);
    qsizetype first_non_dot = 0;
    while (first_non_dot < name.size() && name[first_non_dot] == u'.') {
        ++first_non_dot;
    }
    // Leading dots do not start an extension. ".bashrc" gives empty text, "..x.y" gives ".y",
    // "a.tar.gz" gives ".gz" and "name." gives ".".
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < first_non_dot) {
        return {};
    }
    return name.mid(dot);
}

std::optional<QString> FileSystemActions::clear_path(const std::optional<QString>& path)
{
    if (path && path->startsWith(kRootPrefix)) {
        return path->mid(kRootPrefix.size());
    }
    return path;
}

QString FileSystemActions::_normalize_tool_path(const std::optional<QString>& path, bool windows)
{
    if (!path) {
        throw PathRefusal("path is required");
    }
    // Trimming comes before the prefix test, so surrounding spaces do not hide the prefix.
    QString text = path->trimmed();
    if (text.startsWith(kRootPrefix)) {
        text = text.mid(kRootPrefix.size());
    }
    if (text.isEmpty()) {
        throw PathRefusal("path cannot be empty");
    }
    if (is_absolute_for(text, windows)) {
        throw PathRefusal("absolute paths are not allowed");
    }
    // A path rooted on the current drive ("\x") or naming a drive without a
    // root ("D:x") leaves the project folder on Windows.
    const bool drive_relative = windows && text.size() >= 2 && is_drive_letter(text[0])
                                && text[1] == u':';
    // text is not empty here, so text[0] exists. On other hosts a leading "/" was already refused
    // as absolute, so only a single leading separator on Windows sets this.
    const bool rooted = is_separator(text[0], windows);

    QStringList parts;
    qsizetype start = 0;
    // The loop runs one step past the end so the final part is flushed like the others. A
    // backslash separates only when windows is set; elsewhere it is part of a name.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !is_separator(text[i], windows)) {
            continue;
        }
        const QString part = text.mid(start, i - start);
        start = i + 1;
        if (part.isEmpty() || part == u".") {
            continue;
        }
        // A ".." cancels the previous name but stacks on an earlier "..". So "a/./b/../c" gives
        // "a/c", "a/../.." leaves "..", and "../x" keeps ".." then "x".
        if (part == u".." && !parts.isEmpty() && parts.last() != u"..") {
            parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    // A path of only "." or "a/.." names the project folder itself and is refused.
    if (parts.isEmpty() && !rooted) {
        throw PathRefusal("path must point to a file or directory inside the project");
    }
    // Any surviving leading ".." means the path climbs above the root.
    if (rooted || drive_relative || parts.first() == u"..") {
        throw PathRefusal("path escapes the project directory");
    }
    return parts.join(u'/');
}

FileSystemActions::ResolvedPath FileSystemActions::_resolve_project_path(
    const QString& project_dir, const std::optional<QString>& path)
{
    const QString rel_path = _normalize_tool_path(path, host_is_windows());
    const QString root = QDir::cleanPath(QDir(project_dir).absolutePath());
    const QString absolute = QDir::cleanPath(root + u'/' + rel_path);
    // The lexical check above cannot see symbolic links; a link inside the
    // project must not carry the action outside it.
    if (!path_is_inside(root, absolute)) {
        throw PathRefusal("path escapes the project directory");
    }
    // rel_path keeps its lexical "/" form; only absolute carries native separators.
    return {rel_path, QDir::toNativeSeparators(absolute)};
}

ReturnActions FileSystemActions::create_dir(const QString& project_dir,
                                            const std::optional<QString>& path)
{
    ResolvedPath target;
    try {
        target = _resolve_project_path(project_dir, path);
    } catch (const PathRefusal& refusal) {
        return {ReturnAction(refusal_line(QStringLiteral("Invalid directory path"), path, refusal.what()))};
    }
    // Anything at the path, a file or a dangling link included, gets this message instead of a new
    // folder.
    if (entry_present(target.absolute)) {
        return {ReturnAction(QStringLiteral("Directory %1 already exists!").arg(target.rel_path))};
    }
    // mkpath builds missing parents too. Its failure is an operating-system error, so it throws
    // rather than returning a status line.
    if (!QDir().mkpath(target.absolute)) {
        throw FileSystemError(QStringLiteral("Cannot create folder %1").arg(target.absolute).toStdString());
    }
    return {ReturnAction(QStringLiteral("Directory %1 created successfully!").arg(target.rel_path))};
}

ReturnActions FileSystemActions::write_file(const QString& project_dir,
                                            const std::optional<QString>& path,
                                            const std::optional<QString>& body)
{
    ResolvedPath target;
    try {
        target = _resolve_project_path(project_dir, path);
    } catch (const PathRefusal& refusal) {
        return {ReturnAction(refusal_line(QStringLiteral("Invalid file path"), path, refusal.what()))};
    }
    const QString content = clean_string(body);
    // isFile follows links. A folder at the path counts as no previous file, and write_text then
    // fails to open it and raises FileSystemError.
    const bool previous_exists = QFileInfo(target.absolute).isFile();
    const QString previous_body = previous_exists ? read_strict_text(target.absolute) : QString();
    // Counted with the same splitter as the record, so "Was 3 lines before, now 5" agrees with
    // old_line_count and new_line_count.
    const qsizetype old_lines = split_text_lines(previous_body).size();
    const qsizetype new_lines = split_text_lines(content).size();

    make_parent_folders(target.absolute);
    write_text(target.absolute, content);

    const Json record = build_file_change_summary(target.rel_path, previous_body, content,
                                                  previous_exists);
    // Three actions: the status line, the record as JSON text under FILE_CHANGE, and the extension
    // under ADD_EXTENSION, which is empty text for a name like "Makefile".
    return {
        ReturnAction(QStringLiteral("File %1 created or updated successfully! Was %2 lines before, now %3 lines.")
                         .arg(target.rel_path, QString::number(old_lines), QString::number(new_lines))),
        ReturnAction(file_change_record_text(record), ReturnAction::FILE_CHANGE),
        ReturnAction(path_extension(target.rel_path), ReturnAction::ADD_EXTENSION),
    };
}

ReturnActions FileSystemActions::delete_path(const QString& project_dir,
                                             const std::optional<QString>& path)
{
    ResolvedPath target;
    try {
        target = _resolve_project_path(project_dir, path);
    } catch (const PathRefusal& refusal) {
        return {ReturnAction(refusal_line(QStringLiteral("Invalid delete path"), path, refusal.what()))};
    }
    if (!entry_present(target.absolute)) {
        return {ReturnAction(QStringLiteral("Path %1 does not exist!").arg(target.rel_path))};
    }
    const QFileInfo info(target.absolute);
    // QFileInfo::isFile follows links, so a link to a file has its target's text read for the
    // record. A dangling link, or a link to a folder, records an empty old body.
    if (info.isFile() || info.isSymLink()) {
        // A link is removed itself, never what it points at.
        const QString previous_body = info.isFile() ? read_lossy_text(target.absolute) : QString();
        QString error;
        if (!remove_entry(target.absolute, error)) {
            // A single entry that cannot be removed is an operating-system error and throws,
            // unlike a partly deleted folder.
            throw FileSystemError(QStringLiteral("Cannot delete %1").arg(error).toStdString());
        }
        return {
            ReturnAction(QStringLiteral("File %1 deleted successfully!").arg(target.rel_path)),
            ReturnAction(file_change_record_text(build_delete_summary(target.rel_path, previous_body)),
                         ReturnAction::FILE_CHANGE),
        };
    }
    QString first_error;
    // Deleting a folder goes on past failures and reports how many entries remain. It returns no
    // file_change record, whether complete or not.
    const int left = remove_tree(target.absolute, first_error);
    if (left > 0) {
        return {ReturnAction(QStringLiteral("Directory %1 was not deleted completely: %2 entries could not be removed (%3)")
                                 .arg(target.rel_path, QString::number(left), first_error))};
    }
    return {ReturnAction(QStringLiteral("Directory %1 deleted successfully!").arg(target.rel_path))};
}

ReturnActions FileSystemActions::move_file(const QString& project_dir,
                                           const std::optional<QString>& path,
                                           const std::optional<QString>& new_path)
{
    ResolvedPath source;
    ResolvedPath target;
    try {
        // Both paths are resolved before anything is checked, so either refusal stops the move.
        // The message gives the reason but not which path caused it.
        source = _resolve_project_path(project_dir, path);
        target = _resolve_project_path(project_dir, new_path);
    } catch (const PathRefusal& refusal) {
        return {ReturnAction(QStringLiteral("Invalid move path: %1").arg(QString::fromUtf8(refusal.what())))};
    }
    if (!entry_present(source.absolute)) {
        return {ReturnAction(QStringLiteral("Path %1 does not exist!").arg(source.rel_path))};
    }
    // An existing target, even a dangling link, is never overwritten.
    if (entry_present(target.absolute)) {
        return {ReturnAction(QStringLiteral("Path %1 already exists!").arg(target.rel_path))};
    }
    // The target's parent folders are made before the move and remain if the move then fails.
    make_parent_folders(target.absolute);
    move_entry(source.absolute, target.absolute);
    return {
        ReturnAction(QStringLiteral("File %1 moved successfully to %2!").arg(source.rel_path, target.rel_path)),
        ReturnAction(file_change_record_text(build_move_summary(source.rel_path, target.rel_path)),
                     ReturnAction::FILE_CHANGE),
    };
}

void FileSystemActions::set_remove_entry_for_testing(RemoveEntryFn remove_entry)
{
    // Installing an empty function switches back to the real removal, since remove_entry only
    // calls the hook when it is set.
    remove_entry_hook() = std::move(remove_entry);
}
