#include "core/projects/project_scanner.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kReadChunkSize = 1 << 20;
constexpr qint64 kSmallestReadBuffer = 4096;
const QString kNoExtension = QStringLiteral("<no_extension>");
const std::string kDirectoryMarkerText = toStd(kDirectoryMarker);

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
    // The most bytes feed() writes beyond its input's size: a sequence held
    // back from the previous chunk.
    static constexpr qsizetype kCarryOver = 3;

    // Writes the normalised form of `size` bytes at `data` to `out`, which
    // has room for size + kCarryOver bytes; returns the bytes written.
    qsizetype feed(const char* data, qsizetype size, char* out)
    {
        const auto* in = reinterpret_cast<const unsigned char*>(data);
        const auto* const end = in + size;
        char* const out_start = out;
        while (in < end) {
            if (pending_len_ == 0 && !after_cr_) {
                // Source text is mostly plain ASCII: copy such runs whole
                // rather than byte by byte.
                const auto* run = in;
                while (in < end && plain(*in)) {
                    ++in;
                }
                if (in != run) {
                    std::memcpy(out, run, static_cast<size_t>(in - run));
                    out += in - run;
                    continue;
                }
            }
            take(*in++, out);
        }
        return out - out_start;
    }

    // At the end of input an unfinished sequence is invalid and dropped.
    void finish() { pending_len_ = 0; }

private:
    static bool plain(unsigned char byte) { return byte != 0 && byte < 0x80 && byte != '\r'; }

    void take(unsigned char byte, char*& out)
    {
        if (pending_len_ > 0) {
            if (continues(byte)) {
                pending_[pending_len_++] = byte;
                if (pending_len_ == expected_len_) {
                    std::memcpy(out, pending_, static_cast<size_t>(pending_len_));
                    out += pending_len_;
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

    void emit_ascii(unsigned char byte, char*& out)
    {
        if (byte == '\r') {
            *out++ = '\n';
            after_cr_ = true;
            return;
        }
        if (byte == '\n' && after_cr_) {
            after_cr_ = false;
            return;
        }
        after_cr_ = false;
        if (byte != 0) {
            *out++ = static_cast<char>(byte);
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

// Reads a file chunk by chunk into one buffer sized for the file, so a small
// file costs no large allocation and a big one no more than one chunk. Plain
// descriptor calls: QFile queries the file's status twice on top, which is a
// fifth of the system calls of hashing a small file.
class ChunkReader {
public:
    // `size_hint` is the file's size when the caller knows it already.
    explicit ChunkReader(const QString& file_path, std::optional<qint64> size_hint = std::nullopt)
        : path_(file_path)
    {
        fd_ = ::open(QFile::encodeName(file_path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            fail();
        }
        if (!size_hint) {
            struct stat st {};
            if (::fstat(fd_, &st) != 0) {
                fail();
            }
            size_hint = st.st_size;
        }
        size_hint_ = *size_hint;
        capacity_ = std::clamp<qint64>(size_hint_, kSmallestReadBuffer, kReadChunkSize);
        buffer_ = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(capacity_));
    }

    ~ChunkReader()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    ChunkReader(const ChunkReader&) = delete;
    ChunkReader& operator=(const ChunkReader&) = delete;

    // The file's size when it was opened; it may grow while it is read.
    qint64 size_hint() const { return size_hint_; }
    // The largest chunk next() gives.
    qint64 capacity() const { return capacity_; }

    // The next chunk; empty at the end of the file.
    QByteArrayView next()
    {
        ssize_t got = 0;
        do {
            got = ::read(fd_, buffer_.get(), static_cast<size_t>(capacity_));
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            fail();
        }
        return QByteArrayView(buffer_.get(), got);
    }

private:
    [[noreturn]] void fail() const
    {
        throw std::runtime_error(("Cannot read " + path_ + ": " + qt_error_string(errno)).toStdString());
    }

    QString path_;
    int fd_ = -1;
    qint64 size_hint_ = 0;
    qint64 capacity_ = 0;
    std::unique_ptr<char[]> buffer_;
};

// SHA-256 through libcrypto, which uses the processor's SHA instructions
// where it has them: several times the speed of QCryptographicHash, and
// hashing is most of the time of a first scan.
class Sha256 {
public:
    Sha256()
    {
        if (!context_ || EVP_DigestInit_ex(context_.get(), algorithm(), nullptr) != 1) {
            throw std::runtime_error("SHA-256 is not available");
        }
    }

    void add(QByteArrayView data)
    {
        if (!data.isEmpty() && EVP_DigestUpdate(context_.get(), data.data(), static_cast<size_t>(data.size())) != 1) {
            throw std::runtime_error("SHA-256 failed");
        }
    }

    // 64 lower-case hex digits.
    QString hex()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(context_.get(), digest, &length) != 1) {
            throw std::runtime_error("SHA-256 failed");
        }
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), length).toHex());
    }

private:
    // Fetched once: an implicit fetch per file costs a lookup under a lock.
    static const EVP_MD* algorithm()
    {
        static const std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> sha256(EVP_MD_fetch(nullptr, "SHA256", nullptr),
                                                                             &EVP_MD_free);
        return sha256.get();
    }

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

// calculate_file_hash() for a file whose size the caller may know already.
QString hash_file(const QString& file_path, std::optional<qint64> size_hint)
{
    ChunkReader reader(file_path, size_hint);
    Sha256 hash;
    TextNormalizer normalizer;
    const auto normalized =
        std::make_unique_for_overwrite<char[]>(static_cast<size_t>(reader.capacity() + TextNormalizer::kCarryOver));
    for (QByteArrayView chunk = reader.next(); !chunk.isEmpty(); chunk = reader.next()) {
        hash.add(QByteArrayView(normalized.get(), normalizer.feed(chunk.data(), chunk.size(), normalized.get())));
    }
    normalizer.finish();
    return hash.hex();
}

struct FileStatus {
    qint64 size = 0;
    double mtime = 0;
};

FileStatus status_of(const struct stat& st)
{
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

struct ListedEntry {
    QString name;
    bool is_folder = false;
    FileStatus status; // files only
};

// A folder's entries in the directory's own order: its folders, and those
// regular files that `files` includes, with their size and time from one
// status query relative to the open folder. Links and special files are left
// out and never followed. A folder that cannot be listed gives nothing.
// Listing and querying through the folder's descriptor and the entry types
// that the directory itself reports keeps the walk at about one system call
// per included file.
std::vector<ListedEntry> list_folder(const QString& folder, bool follow_link, const FileRules& files)
{
    std::vector<ListedEntry> entries;
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW);
    const int fd = ::open(QFile::encodeName(folder).constData(), flags);
    if (fd < 0) {
        return entries;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return entries;
    }
    while (const dirent* item = ::readdir(dir)) {
        const char* name = item->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) {
            continue;
        }
        unsigned char type = item->d_type;
        struct stat st {};
        bool have_status = false;
        if (type == DT_UNKNOWN) {
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            have_status = true;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
            entries.push_back({QFile::decodeName(name), true, {}});
            continue;
        }
        if (type != DT_REG) {
            continue;
        }
        QString decoded = QFile::decodeName(name);
        if (!files.includes(decoded)) {
            continue;
        }
        if (!have_status && (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))) {
            continue; // gone, or replaced by something else since the listing
        }
        entries.push_back({std::move(decoded), false, status_of(st)});
    }
    ::closedir(dir);
    return entries;
}

QString joined(const QString& parent, const QString& name)
{
    if (parent.isEmpty()) {
        return name;
    }
    return parent.endsWith(u'/') ? parent + name : parent + u'/' + name;
}

// One folder as the listing found it: its included files and the folders
// that the ignore rules let in, in listing order, with a node for each such
// folder. The structure map's texts are made here already, on the listing
// threads.
struct ScannedFolder {
    struct Entry {
        bool is_folder = false;
        QString project_path;
        std::string map_key;
        QString cached_hash;     // files whose cached hash still holds
        std::string cached_hash_text;
        QString absolute_path;   // files that need hashing
        FileStatus status;       // files
    };
    std::vector<Entry> entries;
    std::vector<std::unique_ptr<ScannedFolder>> subfolders;
};

// Lists a folder tree on a thread pool, each folder as a task of its own, so
// that the status queries of many folders run at once: a scan of unchanged
// files is mostly those. A task writes only its own folder's node and starts
// the tasks of the subfolders once that node is complete.
class TreeLister {
public:
    TreeLister(const IgnoreRules& ignore, const FileRules& files, const FileHashCache& cache, QThreadPool& pool)
        : ignore_(ignore), files_(files), cache_(cache), pool_(pool)
    {
    }

    void list(ScannedFolder& folder, const QString& absolute, const QString& relative, bool follow_link)
    {
        struct Subfolder {
            ScannedFolder* node;
            QString absolute;
            QString relative;
        };
        std::vector<Subfolder> subfolders;
        std::vector<ListedEntry> listed = list_folder(absolute, follow_link, files_);
        folder.entries.reserve(listed.size());
        entry_count_ += listed.size();
        const QString prefix = relative.isEmpty() ? kRootPrefix : kRootPrefix + relative + u'/';
        for (ListedEntry& item : listed) {
            QString slashed_name = item.name;
            if (slashed_name.contains(u'\\')) {
                slashed_name.replace(u'\\', u'/');
            }
            QString project_path = prefix + slashed_name;
            if (item.is_folder) {
                QString child_relative = project_path.sliced(kRootPrefix.size());
                if (ignore_.skips(item.name, child_relative)) {
                    continue;
                }
                ScannedFolder::Entry& entry = folder.entries.emplace_back();
                entry.is_folder = true;
                entry.map_key = toStd(project_path);
                entry.project_path = std::move(project_path);
                ScannedFolder* node = folder.subfolders.emplace_back(std::make_unique<ScannedFolder>()).get();
                subfolders.push_back({node, joined(absolute, item.name), std::move(child_relative)});
                continue;
            }
            ScannedFolder::Entry& entry = folder.entries.emplace_back();
            entry.map_key = toStd(project_path);
            entry.status = item.status;
            const auto cached = cache_.constFind(project_path);
            if (cached != cache_.constEnd() && !cached->hash.isEmpty() && cached->size == entry.status.size
                && cached->mtime == entry.status.mtime) {
                entry.cached_hash = cached->hash;
                entry.cached_hash_text = toStd(cached->hash);
                ++reused_count_;
            } else {
                entry.absolute_path = joined(absolute, item.name);
            }
            entry.project_path = std::move(project_path);
        }
        for (Subfolder& sub : subfolders) {
            pool_.start([this, sub = std::move(sub)] { list(*sub.node, sub.absolute, sub.relative, false); });
        }
    }

    // An upper bound of the entries that the structure map will get.
    size_t entry_count() const { return entry_count_; }
    // The files whose cached hash still holds.
    qsizetype reused_count() const { return reused_count_; }

private:
    const IgnoreRules& ignore_;
    const FileRules& files_;
    const FileHashCache& cache_;
    QThreadPool& pool_;
    std::atomic<size_t> entry_count_ = 0;
    std::atomic<qsizetype> reused_count_ = 0;
};

struct Walker {
    QDir root;
    IgnoreRules ignore;
    FileRules files;
    const FileHashCache& cache;
    HashComputationResult result;
    QList<PendingFile> to_hash;

    void walk(const QString& start, QThreadPool& pool)
    {
        const QString absolute_start = QDir(start).absolutePath();
        QString relative_start = relative_slash_path(root, absolute_start);
        if (relative_start == QStringLiteral(".")) {
            relative_start.clear();
        }
        // The project folder itself may be reached through a link, what lies
        // in it may not.
        ScannedFolder top;
        TreeLister lister(ignore, files, cache, pool);
        pool.start([&] { lister.list(top, absolute_start, relative_start, true); });
        pool.waitForDone();
        result.hashes.get_ref<Json::object_t&>().reserve(lister.entry_count() + 1);
        // A reused entry equals the cached one (same hash, size and time),
        // so when every cached file was met unchanged the new cache starts as
        // the old one, shared rather than rebuilt.
        const bool whole_cache_reused = lister.reused_count() == cache.size();
        if (whole_cache_reused) {
            result.cache = cache;
        }
        collect(top, !whole_cache_reused);
    }

    // Puts the listed tree into the result in the order in which a
    // depth-first walk in listing order meets it. An explicit stack keeps
    // deep trees off the call stack.
    void collect(ScannedFolder& top, bool fill_cache)
    {
        struct Level {
            ScannedFolder* folder;
            size_t entry = 0;
            size_t subfolder = 0;
        };
        std::vector<Level> stack{{&top}};
        auto& map = result.hashes.get_ref<Json::object_t&>();
        while (!stack.empty()) {
            Level& level = stack.back();
            if (level.entry == level.folder->entries.size()) {
                stack.pop_back();
                continue;
            }
            ScannedFolder::Entry& entry = level.folder->entries[level.entry++];
            if (entry.is_folder) {
                map.emplace_back(std::move(entry.map_key), kDirectoryMarkerText);
                // `level` dangles once the stack grows.
                stack.push_back({level.folder->subfolders[level.subfolder++].get()});
            } else if (entry.cached_hash.isEmpty()) {
                to_hash << PendingFile{std::move(entry.project_path), std::move(entry.absolute_path), entry.status};
            } else {
                if (fill_cache) {
                    result.cache.insert(entry.project_path,
                                        FileHashEntry{entry.cached_hash, entry.status.size, entry.status.mtime});
                }
                map.emplace_back(std::move(entry.map_key), std::move(entry.cached_hash_text));
            }
        }
    }
};

int worker_count(int max_workers)
{
    if (max_workers > 0) {
        return max_workers;
    }
    return std::clamp(QThread::idealThreadCount(), 1, 4);
}

void hash_pending(const QList<PendingFile>& pending, QThreadPool& pool, HashComputationResult& result)
{
    auto record = [&result](const PendingFile& file, const QString& hash) {
        add_entry(result.hashes, file.project_path, hash);
        result.cache.insert(file.project_path, FileHashEntry{hash, file.status.size, file.status.mtime});
    };
    if (pending.size() == 1) {
        record(pending.first(), hash_file(pending.first().absolute_path, pending.first().status.size));
        return;
    }
    QList<qsizetype> indices(pending.size());
    std::iota(indices.begin(), indices.end(), 0);
    QFuture<QString> future = QtConcurrent::mapped(
        &pool, indices, [&pending](qsizetype index) {
            const PendingFile& file = pending.at(index);
            return hash_file(file.absolute_path, file.status.size);
        });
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
    ChunkReader reader(file_path);
    TextNormalizer normalizer;
    QByteArray text;
    text.reserve(reader.size_hint() + TextNormalizer::kCarryOver);
    for (QByteArrayView chunk = reader.next(); !chunk.isEmpty(); chunk = reader.next()) {
        const qsizetype used = text.size();
        text.resize(used + chunk.size() + TextNormalizer::kCarryOver);
        text.resize(used + normalizer.feed(chunk.data(), chunk.size(), text.data() + used));
    }
    normalizer.finish();
    // The bytes are valid UTF-8 by now; a leading byte-order mark is kept as
    // a character so that the text hashes like the file.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder(text);
}

QString calculate_text_hash(const QString& text)
{
    Sha256 hash;
    hash.add(text.toUtf8());
    return hash.hex();
}

QString calculate_file_hash(const QString& file_path)
{
    return hash_file(file_path, std::nullopt);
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
    // One pool lists the folders and then hashes the files.
    QThreadPool pool;
    pool.setMaxThreadCount(worker_count(max_workers));
    walker.walk(directory_path.isEmpty() ? root_path : directory_path, pool);
    hash_pending(walker.to_hash, pool, walker.result);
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
