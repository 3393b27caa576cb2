/*
 * Tests the project scanner: text normalisation and hashing of files, errors on unreadable paths,
 * the `get_files_hashes` walk with its extension and ignore filters, its size-and-time cache and
 * the order of its map, and the per-folder extension summary. Each test gets a fresh temporary
 * folder from the `ScannerTest` fixture. Keys in the results are paths prefixed with "[ROOT]/",
 * folders map to "DIRECTORY", and a cache from one scan is passed back into the next scan.
 */
#include "core/projects/project_scanner.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <fcntl.h>

namespace {

// Makes the parent folders first. An ASSERT in this void helper only returns from the helper, so a
// failed open does not stop the calling test.
void write_file(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Keeps the Json's iteration order; the ordering test depends on this order.
QStringList keys(const Json& map)
{
    QStringList out;
    for (const auto& [key, value] : map.items()) {
        out << QString::fromStdString(key);
    }
    return out;
}

class ScannerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Ends in a slash, the form of folder path passed to `get_files_hashes`.
    QString root() const { return dir.path() + u'/'; }
    QString path(const QString& rel) const { return dir.filePath(rel); }
};

} // namespace

TEST_F(ScannerTest, NormalisedTextHashesAlikeWhateverTheLineEndsOrStrayBytes)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString text;
    };
    // Reading turns CRLF and a lone CR into LF, removes NUL and drops invalid UTF-8, while valid
    // multibyte characters and a leading BOM stay. "cr nul lf" yields two breaks, so line ends are
    // normalised before the NUL is removed.
    const Case cases[] = {
        {"lf", "a\nb\n", QStringLiteral("a\nb\n")},
        {"crlf", "a\r\nb\r\n", QStringLiteral("a\nb\n")},
        {"lone cr", "a\rb\r", QStringLiteral("a\nb\n")},
        {"nul removed", QByteArray("a\0\nb\n", 5), QStringLiteral("a\nb\n")},
        {"cr nul lf is two breaks", QByteArray("a\r\0\nb", 5), QStringLiteral("a\n\nb")},
        {"invalid utf-8 dropped", "a\xff\xfe\nb\n", QStringLiteral("a\nb\n")},
        {"overlong and surrogate dropped", "\xe0\x80\x80x\xed\xa0\x80y", QStringLiteral("xy")},
        {"truncated sequence dropped", "\xe2\x82" "A", QStringLiteral("A")},
        {"only invalid bytes", "\x80\x81\xc0", QString()},
        {"multibyte kept", "\xd0\xbf\xe2\x82\xac\xf0\x9f\x98\x80", QString::fromUtf8("\xd0\xbf\xe2\x82\xac\xf0\x9f\x98\x80")},
        {"bom kept", "\xef\xbb\xbfhi", QChar(0xFEFF) + QStringLiteral("hi")},
    };
    for (const auto& c : cases) {
        write_file(path(QStringLiteral("f.txt")), c.bytes);
        EXPECT_EQ(read_file_content(path(QStringLiteral("f.txt"))), c.text) << c.name;
        // The file hash must equal the hash of the normalised text, not of the raw bytes.
        EXPECT_EQ(calculate_file_hash(path(QStringLiteral("f.txt"))), calculate_text_hash(c.text)) << c.name;
    }
    // Empty text must hash to this fixed digest, so every empty file gets the same key value.
    EXPECT_EQ(calculate_text_hash(QString()),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(clean_string(std::nullopt), QString());
    // Unlike file reading, `clean_string` keeps a lone CR; it only joins CRLF into LF and removes
    // NUL. An empty optional becomes an empty string.
    EXPECT_EQ(clean_string(QStringLiteral("a\r\n\rb\0c")), QStringLiteral("a\n\rbc"));
}

TEST_F(ScannerTest, StreamedHashMatchesWholeTextAcrossChunkBoundaries)
{
    // A CR and a four-byte character each straddle the 1 MiB read boundary.
    QByteArray bytes(1 << 20, 'x');
    bytes[(1 << 20) - 1] = '\r';
    bytes += "\n";
    // Inserting two bytes before the 1 MiB mark puts the four-byte character across it: two bytes
    // fall in the first chunk and two in the second.
    bytes.insert((1 << 20) - 2, "\xf0\x9f\x98\x80");
    bytes += QByteArray(3000, 'y');
    write_file(path(QStringLiteral("big.txt")), bytes);
    EXPECT_EQ(calculate_file_hash(path(QStringLiteral("big.txt"))),
              calculate_text_hash(read_file_content(path(QStringLiteral("big.txt")))));
    // No CR survives reading, including the one from the CRLF pair.
    EXPECT_EQ(read_file_content(path(QStringLiteral("big.txt"))).count(u'\r'), 0);
}

TEST_F(ScannerTest, UnreadableFileThrowsWithItsPath)
{
    QDir().mkpath(path(QStringLiteral("folder")));
    // Both a missing file and a folder must make each reader throw a `runtime_error` that names
    // the path.
    for (const QString& target : {path(QStringLiteral("missing.txt")), path(QStringLiteral("folder"))}) {
        for (const auto& read : std::initializer_list<std::function<void()>>{
                 [&] { calculate_file_hash(target); }, [&] { read_file_content(target); }}) {
            try {
                read();
                // Reached only when the call returned without throwing.
                ADD_FAILURE() << "no error for " << target.toStdString();
            } catch (const std::runtime_error& error) {
                EXPECT_NE(std::string(error.what()).find("Cannot read " + target.toStdString() + ": "),
                          std::string::npos)
                    << error.what();
            }
        }
    }
}

TEST_F(ScannerTest, IgnoreRulesAndFileSelection)
{
    for (const char* rel : {"src/app.js", "src/generated/gen.js", "lib/generated/gen.js", "Build/out.js",
                            "node_modules/x/y.js", "docs/readme.MD", "Makefile", ".gitignore",
                            "notes.txt", "data.lock"}) {
        write_file(path(QString::fromLatin1(rel)), "x\n");
    }
    QDir().mkpath(path(QStringLiteral("empty")));
    // `linked_src` is absent from the expected keys, so the link to a folder is not listed or
    // followed.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("src")), path(QStringLiteral("linked_src"))));

    // Going by the expected keys: extensions are trimmed, the dot is optional, matching ignores
    // case, and the empty entry adds nothing. The trimmed ignore path drops only src/generated,
    // not lib/generated, and a lone backslash drops nothing. Makefile and data.lock are kept,
    // while .gitignore and notes.txt are not. Build and node_modules are left out without being in
    // any list.
    const auto result = get_files_hashes(root(), {}, {QStringLiteral(" JS"), QStringLiteral(".md"), QString()},
                                         {QStringLiteral(" /src/generated/ "), QStringLiteral("\\")},
                                         {QStringLiteral("makefile"), QStringLiteral("lock"), QStringLiteral(".gitignore")});
    QStringList got = keys(result.hashes);
    // The root key comes first in the map; the remaining keys are sorted before comparing.
    EXPECT_EQ(got.first(), QStringLiteral("[ROOT]/"));
    got.sort();
    const QStringList expected = {
        QStringLiteral("[ROOT]/"),           QStringLiteral("[ROOT]/Makefile"),
        QStringLiteral("[ROOT]/data.lock"),  QStringLiteral("[ROOT]/docs"),
        QStringLiteral("[ROOT]/docs/readme.MD"), QStringLiteral("[ROOT]/empty"),
        QStringLiteral("[ROOT]/lib"),        QStringLiteral("[ROOT]/lib/generated"),
        QStringLiteral("[ROOT]/lib/generated/gen.js"), QStringLiteral("[ROOT]/src"),
        QStringLiteral("[ROOT]/src/app.js"),
    };
    EXPECT_EQ(got, expected);
    EXPECT_EQ(result.hashes["[ROOT]/src"], "DIRECTORY");
    // The cache holds only the five hashed files (app.js, gen.js, readme.MD, Makefile, data.lock)
    // and no folders.
    EXPECT_EQ(result.cache.size(), 5);
    EXPECT_FALSE(result.cache.contains(QStringLiteral("[ROOT]/docs")));

    // With no extensions given, no file is selected, so every entry is a folder.
    const auto folders_only = get_files_hashes(root());
    for (const auto& [key, value] : folders_only.hashes.items()) {
        EXPECT_EQ(value, "DIRECTORY") << key;
    }
}

TEST_F(ScannerTest, CacheSkipsUnchangedFilesAndRehashesTouchedOnes)
{
    write_file(path(QStringLiteral("a.py")), "print(1)\n");
    write_file(path(QStringLiteral("b.py")), "print(2)\n");
    const auto first = get_files_hashes(root(), {}, {QStringLiteral("py")});
    ASSERT_EQ(first.cache.size(), 2);

    // Same size and time: the cached hash is taken without reading the file.
    struct stat st {};
    // Saves a.py's times before rewriting it with text of the same length.
    ASSERT_EQ(::stat(QFile::encodeName(path(QStringLiteral("a.py"))).constData(), &st), 0);
    write_file(path(QStringLiteral("a.py")), "print(9)\n");
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    // Restoring the old times makes size and mtime match the cache, so the scan reuses the old
    // hash although the text changed.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path(QStringLiteral("a.py"))).constData(), times, 0), 0);
    // A new time with the same size and text: hashed again, same hash.
    struct timespec later[2] = {st.st_atim, {st.st_mtim.tv_sec + 5, 0}};
    // b.py keeps its text but gets an mtime five seconds later, so it is hashed again and the
    // cache records the new time.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path(QStringLiteral("b.py"))).constData(), later, 0), 0);

    const auto second = get_files_hashes(root(), {}, {QStringLiteral("py")}, {}, {}, first.cache);
    EXPECT_EQ(second.hashes["[ROOT]/a.py"], first.hashes["[ROOT]/a.py"]);
    EXPECT_EQ(second.hashes["[ROOT]/b.py"], first.hashes["[ROOT]/b.py"]);
    EXPECT_NE(second.cache[QStringLiteral("[ROOT]/b.py")].mtime, first.cache[QStringLiteral("[ROOT]/b.py")].mtime);

    QFile::remove(path(QStringLiteral("b.py")));
    const auto third = get_files_hashes(root(), {}, {QStringLiteral("py")}, {}, {}, second.cache);
    // A file that was deleted drops out of the next cache.
    EXPECT_FALSE(third.cache.contains(QStringLiteral("[ROOT]/b.py")));
}

// The map lists the folders and reused hashes as a depth-first walk in the
// directory's own order meets them, then the newly hashed files in the same
// walk order; the expectation is built from Qt's own listing of the folders.
TEST_F(ScannerTest, MapFollowsTheWalkThenTheNewlyHashedFiles)
{
    // Three folders each hold four .py files in `sub` and four beside it, plus `top.py`: 3 × 8 + 1
    // = 25 cached files; the .bin files are never selected.
    for (int d = 0; d < 3; ++d) {
        for (int f = 0; f < 4; ++f) {
            write_file(path(QStringLiteral("d%1/sub/f%2.py").arg(d).arg(f)), QByteArray::number(d * 10 + f));
            write_file(path(QStringLiteral("d%1/g%2.py").arg(d).arg(f)), QByteArray::number(d * 100 + f));
        }
        write_file(path(QStringLiteral("d%1/skip.bin").arg(d)), "x");
    }
    write_file(path(QStringLiteral("top.py")), "top");
    const auto first = get_files_hashes(root(), {}, {QStringLiteral("py")});
    ASSERT_EQ(first.cache.size(), 25);

    // Forget two files, so they are hashed anew and come last.
    FileHashCache cache = first.cache;
    const QStringList forgotten = {QStringLiteral("[ROOT]/d1/sub/f2.py"), QStringLiteral("[ROOT]/top.py")};
    for (const QString& key : forgotten) {
        cache.remove(key);
    }
    const auto second = get_files_hashes(root(), {}, {QStringLiteral("py")}, {}, {}, cache);

    QStringList walk{QStringLiteral("[ROOT]/")};
    QStringList fresh;
    QStringList everything{QStringLiteral("[ROOT]/")};
    // Repeats the scan's depth-first walk: folders and still-cached files go to `walk` in listing
    // order, the two forgotten files go to `fresh`, and `everything` keeps the plain walk order.
    const std::function<void(const QString&, const QString&)> visit = [&](const QString& folder,
                                                                          const QString& prefix) {
        QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            it.next();
            const QString key = prefix + it.fileName();
            if (it.fileInfo().isDir()) {
                walk << key;
                everything << key;
                visit(it.filePath(), key + u'/');
            } else if (key.endsWith(QStringLiteral(".py"))) {
                (forgotten.contains(key) ? fresh : walk) << key;
                everything << key;
            }
        }
    };
    visit(dir.path(), QStringLiteral("[ROOT]/"));
    EXPECT_EQ(keys(second.hashes), walk + fresh);
    // No contents changed, so rehashing the forgotten files gives the same values and the same
    // cache.
    for (const auto& [key, value] : first.hashes.items()) {
        EXPECT_EQ(second.hashes.at(key), value) << key;
    }
    EXPECT_EQ(second.cache, first.cache);

    // Every cached file unchanged: the same map and cache again.
    const auto third = get_files_hashes(root(), {}, {QStringLiteral("py")}, {}, {}, second.cache);
    // When nothing has to be rehashed, the map is simply the walk order.
    EXPECT_EQ(keys(third.hashes), everything);
    EXPECT_EQ(third.cache, first.cache);
}

TEST_F(ScannerTest, UnlistableFolderGivesRootOnly)
{
    // A missing folder gives only the root key and an empty cache rather than an error.
    const auto result = get_files_hashes(path(QStringLiteral("missing/")), {}, {QStringLiteral("py")});
    EXPECT_EQ(keys(result.hashes), QStringList{QStringLiteral("[ROOT]/")});
    EXPECT_TRUE(result.cache.isEmpty());
}

TEST_F(ScannerTest, FolderSummaryCountsFilesByExtension)
{
    write_file(path(QStringLiteral("a.JSON")), "{}");
    write_file(path(QStringLiteral("b.json")), "{}");
    write_file(path(QStringLiteral("c")), "");
    write_file(path(QStringLiteral("node_modules/x.js")), "");
    QDir().mkpath(path(QStringLiteral("sub")));

    const auto report = build_folder_extension_summary(root());
    // Three files are counted: the one under node_modules is excluded, and node_modules gets no
    // entry.
    EXPECT_EQ(report.total_files, 3);
    const auto top = report.folders.value(QStringLiteral("[ROOT]/"));
    EXPECT_EQ(top.files_total, 3);
    // Extensions are lowercased and include the dot, so a.JSON and b.json share one count; a file
    // with no extension is counted under "<no_extension>".
    EXPECT_EQ(top.extensions.value(QStringLiteral(".json")), 2);
    EXPECT_EQ(top.extensions.value(QStringLiteral("<no_extension>")), 1);
    // An empty subfolder still gets its own entry.
    EXPECT_TRUE(report.folders.contains(QStringLiteral("[ROOT]/sub")));
    EXPECT_FALSE(report.folders.contains(QStringLiteral("[ROOT]/node_modules")));
}
