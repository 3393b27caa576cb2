#include "core/projects/project_scanner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <numeric>
#include <stdexcept>
#include <sys/stat.h>

namespace {

constexpr qint64 kReadChunkSize = 1 << 20;
const QString kNoExtension = QStringLiteral("<no_extension>");

const QSet<QString>& default_ignored_dir_names()
{
    static const QSet<QString> names = {
        QStringLiteral("dist"),        QStringLiteral("venv"),        QStringLiteral("build"),
        QStringLiteral("__pycache__"), QStringLiteral("node_modules"), QStringLiteral(".hg"),
        QStringLiteral(".git"),        QStringLiteral(".svn"),        QStringLiteral(".next"),
        QStringLiteral(".nuxt"),       QStringLiteral(".venv"),       QStringLiteral(".vite"),
        QStringLiteral(".cache"),      QStringLiteral(".mypy_cache"), QStringLiteral(".ruff_cache"),
        QStringLiteral(".pytest_cache"),
    };
    return names;
}

// Turns raw file bytes into the normalised text's UTF-8 bytes, chunk by
// chunk: invalid UTF-8 is dropped the way a lenient decoder drops it, every
// CR LF and lone CR becomes LF, and NUL disappears. A sequence or a CR cut by
// a chunk boundary is carried over to the next chunk.
class TextNormalizer {
public:
    void feed(const QByteArray& chunk, QByteArray& out)
    {
        for (const char c : chunk) {
            take(static_cast<unsigned char>(c), out);
        }
    }

    // At the end of input an unfinished sequence is invalid and dropped.
    void finish() { pending_len_ = 0; }

private:
    void take(unsigned char byte, QByteArray& out)
    {
        if (pending_len_ > 0) {
            if (continues(byte)) {
                pending_[pending_len_++] = byte;
                if (pending_len_ == expected_len_) {
                    out.append(reinterpret_cast<const char*>(pending_), pending_len_);
                    pending_len_ = 0;
                }
                return;
            }
            // The sequence broke off: drop what we had and look at this byte afresh.
            pending_len_ = 0;
        }
        if (byte < 0x80) {
            emit_ascii(byte, out);
            return;
        }
        expected_len_ = sequence_length(byte);
        if (expected_len_ == 0) {
            return; // a stray continuation byte or an invalid lead byte
        }
        after_cr_ = false;
        pending_[0] = byte;
        pending_len_ = 1;
    }

    void emit_ascii(unsigned char byte, QByteArray& out)
    {
        if (byte == '\r') {
            out.append('\n');
            after_cr_ = true;
            return;
        }
        if (byte == '\n' && after_cr_) {
            after_cr_ = false;
            return;
        }
        after_cr_ = false;
        if (byte != 0) {
            out.append(static_cast<char>(byte));
        }
    }

    static int sequence_length(unsigned char lead)
    {
        if (lead >= 0xC2 && lead <= 0xDF) {
            return 2;
        }
        if (lead >= 0xE0 && lead <= 0xEF) {
            return 3;
        }
        if (lead >= 0xF0 && lead <= 0xF4) {
            return 4;
        }
        return 0;
    }

    // Whether `byte` may follow the pending bytes; the second byte's range
    // depends on the lead byte (no overlongs, surrogates or code points past
    // U+10FFFF).
    bool continues(unsigned char byte) const
    {
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (pending_len_ == 1) {
            switch (pending_[0]) {
            case 0xE0: low = 0xA0; break;
            case 0xED: high = 0x9F; break;
            case 0xF0: low = 0x90; break;
            case 0xF4: high = 0x8F; break;
            default: break;
            }
        }
        return byte >= low && byte <= high;
    }

    unsigned char pending_[4] = {};
    int pending_len_ = 0;
    int expected_len_ = 0;
    bool after_cr_ = false;
};

struct FileStatus {
    qint64 size = 0;
    double mtime = 0;
};

std::optional<FileStatus> file_status(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return std::nullopt;
    }
    return FileStatus{static_cast<qint64>(st.st_size),
                      static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) * 1e-9};
}

QString extension_of(const QString& file_name)
{
    const qsizetype dot = file_name.lastIndexOf(u'.');
    if (dot <= 0 || dot == file_name.size() - 1) {
        return {};
    }
    return file_name.mid(dot).toLower();
}

struct IgnoreRules {
    QSet<QString> names = default_ignored_dir_names();
    QSet<QString> paths;

    explicit IgnoreRules(const QStringList& entries)
    {
        for (QString entry : entries) {
            entry = entry.trimmed().replace(u'\\', u'/');
            while (entry.startsWith(u'/')) {
                entry.remove(0, 1);
            }
            while (entry.endsWith(u'/')) {
                entry.chop(1);
            }
            if (entry.isEmpty()) {
                continue;
            }
            (entry.contains(u'/') ? paths : names).insert(entry.toLower());
        }
    }

    bool skips(const QString& folder_name, const QString& relative_path) const
    {
        return names.contains(folder_name.toLower()) || paths.contains(relative_path.toLower());
    }
};

struct FileRules {
    QSet<QString> extensions;
    QStringList patterns;

    FileRules(const QStringList& valid_extensions, const QStringList& include_patterns)
    {
        for (const QString& item : valid_extensions) {
            QString ext = item.trimmed().toLower();
            if (ext.isEmpty()) {
                continue;
            }
            extensions.insert(ext.startsWith(u'.') ? ext : u'.' + ext);
        }
        for (const QString& item : include_patterns) {
            const QString pattern = item.trimmed().toLower();
            if (!pattern.isEmpty()) {
                patterns << pattern;
            }
        }
    }

    bool includes(const QString& file_name) const
    {
        const QString ext = extension_of(file_name);
        if (!ext.isEmpty() && extensions.contains(ext)) {
            return true;
        }
        const QString lower_name = file_name.toLower();
        for (const QString& pattern : patterns) {
            if (pattern.startsWith(u'.')) {
                if (!ext.isEmpty() && ext == pattern) {
                    return true;
                }
            } else if (lower_name == pattern || (!ext.isEmpty() && ext == u'.' + pattern)) {
                return true;
            }
        }
        return false;
    }
};

QString relative_slash_path(const QDir& root, const QString& absolute_path)
{
    return root.relativeFilePath(absolute_path).replace(u'\\', u'/');
}

// Appends to the structure map without the ordered map's search for an
// existing key, which is linear and made a scan quadratic in its number of
// entries. The walk meets every path once, so keys are unique anyway.
void add_entry(Json& map, const QString& project_path, const QString& value)
{
    map.get_ref<Json::object_t&>().emplace_back(toStd(project_path), toStd(value));
}

struct PendingFile {
    QString project_path;
    QString absolute_path;
    FileStatus status;
};

// Entries of one folder in the directory's own order, links left out.
QFileInfoList list_folder(const QString& folder)
{
    QFileInfoList entries;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    while (it.hasNext()) {
        it.next();
        entries << it.fileInfo();
    }
    return entries;
}

struct Walker {
    QDir root;
    IgnoreRules ignore;
    FileRules files;
    const FileHashCache& cache;
    HashComputationResult result;
    QList<PendingFile> to_hash;

    void walk(const QString& start)
    {
        // An explicit stack keeps deep trees off the call stack; folders are
        // still visited depth first in listing order.
        QList<QFileInfoList> stack{list_folder(start)};
        QList<qsizetype> positions{0};
        while (!stack.isEmpty()) {
            if (positions.last() >= stack.last().size()) {
                stack.removeLast();
                positions.removeLast();
                continue;
            }
            const QFileInfo entry = stack.last().at(positions.last()++);
            const QString relative = relative_slash_path(root, entry.absoluteFilePath());
            const QString project_path = kRootPrefix + relative;
            if (entry.isSymLink()) {
                continue;
            }
            if (entry.isDir()) {
                if (ignore.skips(entry.fileName(), relative)) {
                    continue;
                }
                add_entry(result.hashes, project_path, kDirectoryMarker);
                stack << list_folder(entry.absoluteFilePath());
                positions << 0;
            } else if (entry.isFile()) {
                consider_file(entry, project_path);
            }
        }
    }

    void consider_file(const QFileInfo& entry, const QString& project_path)
    {
        if (!files.includes(entry.fileName())) {
            return;
        }
        const auto status = file_status(entry.absoluteFilePath());
        if (!status) {
            return;
        }
        const auto cached = cache.constFind(project_path);
        if (cached != cache.constEnd() && !cached->hash.isEmpty() && cached->size == status->size
            && cached->mtime == status->mtime) {
            add_entry(result.hashes, project_path, cached->hash);
            result.cache.insert(project_path, FileHashEntry{cached->hash, status->size, status->mtime});
            return;
        }
        to_hash << PendingFile{project_path, entry.absoluteFilePath(), *status};
    }
};

int worker_count(int max_workers)
{
    if (max_workers > 0) {
        return max_workers;
    }
    return std::clamp(QThread::idealThreadCount(), 1, 4);
}

void hash_pending(const QList<PendingFile>& pending, int max_workers, HashComputationResult& result)
{
    auto record = [&result](const PendingFile& file, const QString& hash) {
        add_entry(result.hashes, file.project_path, hash);
        result.cache.insert(file.project_path, FileHashEntry{hash, file.status.size, file.status.mtime});
    };
    if (pending.size() == 1) {
        record(pending.first(), calculate_file_hash(pending.first().absolute_path));
        return;
    }
    QThreadPool pool;
    pool.setMaxThreadCount(worker_count(max_workers));
    QList<qsizetype> indices(pending.size());
    std::iota(indices.begin(), indices.end(), 0);
    QFuture<QString> future = QtConcurrent::mapped(
        &pool, indices, [&pending](qsizetype index) { return calculate_file_hash(pending.at(index).absolute_path); });
    QList<QString> hashes;
    try {
        // Waits for every running hash, also when one of them failed.
        future.waitForFinished();
        hashes = future.results();
    } catch (const QUnhandledException& failure) {
        if (failure.exception()) {
            std::rethrow_exception(failure.exception());
        }
        throw;
    }
    // Input order rather than completion order, so that a scan of the same
    // folder always gives the same map.
    for (qsizetype i = 0; i < pending.size(); ++i) {
        record(pending.at(i), hashes.at(i));
    }
}

} // namespace

QString clean_string(const std::optional<QString>& s)
{
    if (!s) {
        return {};
    }
    QString text = *s;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.remove(QChar(u'\0'));
    return text;
}

QString read_file_content(const QString& file_path)
{
    QFile file(file_path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(("Cannot read " + file_path + ": " + file.errorString()).toStdString());
    }
    TextNormalizer normalizer;
    QByteArray text;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(kReadChunkSize);
        if (chunk.isEmpty() && file.error() != QFileDevice::NoError) {
            throw std::runtime_error(("Cannot read " + file_path + ": " + file.errorString()).toStdString());
        }
        normalizer.feed(chunk, text);
    }
    normalizer.finish();
    // The bytes are valid UTF-8 by now; a leading byte-order mark is kept as
    // a character so that the text hashes like the file.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder(text);
}

QString calculate_text_hash(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString calculate_file_hash(const QString& file_path)
{
    QFile file(file_path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(("Cannot read " + file_path + ": " + file.errorString()).toStdString());
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    TextNormalizer normalizer;
    QByteArray normalized;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(kReadChunkSize);
        if (chunk.isEmpty() && file.error() != QFileDevice::NoError) {
            throw std::runtime_error(("Cannot read " + file_path + ": " + file.errorString()).toStdString());
        }
        normalized.clear();
        normalizer.feed(chunk, normalized);
        hash.addData(normalized);
    }
    normalizer.finish();
    return QString::fromLatin1(hash.result().toHex());
}

QString to_project_path(const QString& root_path, const QString& absolute_path)
{
    const QString relative = relative_slash_path(QDir(root_path), absolute_path);
    return relative == QStringLiteral(".") ? kRootPrefix : kRootPrefix + relative;
}

HashComputationResult get_files_hashes(const QString& root_path, const QString& directory_path,
                                       const QStringList& valid_extensions, const QStringList& ignore_dirs,
                                       const QStringList& include_patterns, const FileHashCache& file_cache,
                                       int max_workers)
{
    Walker walker{QDir(root_path), IgnoreRules(ignore_dirs), FileRules(valid_extensions, include_patterns),
                  file_cache, {}, {}};
    add_entry(walker.result.hashes, kRootPrefix, kDirectoryMarker);
    walker.walk(directory_path.isEmpty() ? root_path : directory_path);
    hash_pending(walker.to_hash, max_workers, walker.result);
    return std::move(walker.result);
}

FolderSummaryReport build_folder_extension_summary(const QString& root_path, const QStringList& ignore_dirs)
{
    const IgnoreRules ignore(ignore_dirs);
    const QDir root(root_path);
    FolderSummaryReport report;
    QStringList stack{root.absolutePath()};
    while (!stack.isEmpty()) {
        const QString folder = stack.takeLast();
        const QString relative = relative_slash_path(root, folder);
        FolderSummary& summary =
            report.folders[relative == QStringLiteral(".") ? kRootPrefix : kRootPrefix + relative];
        QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
        QStringList children;
        while (it.hasNext()) {
            it.next();
            const QFileInfo entry = it.fileInfo();
            if (entry.isDir()) {
                if (!entry.isSymLink() && !ignore.skips(entry.fileName(), relative_slash_path(root, entry.absoluteFilePath()))) {
                    children << entry.absoluteFilePath();
                }
                continue;
            }
            const QString ext = extension_of(entry.fileName());
            ++summary.files_total;
            ++summary.extensions[ext.isEmpty() ? kNoExtension : ext];
            ++report.total_files;
        }
        // Reversed so that the stack pops them in listing order.
        std::reverse(children.begin(), children.end());
        stack << children;
    }
    return report;
}
