/*
 * Exercises FileSystemActions against a real temporary directory: path normalisation and refusals
 * for both platforms, the one-prefix clear_path rule, path_extension, and the write, create,
 * delete and move actions. Each fixture test gets a fresh QTemporaryDir holding a project folder
 * and a sibling outside folder, so a test can prove that nothing is written past the project.
 * Actions return a ReturnActions list, and the tests read it either as plain log text or, for
 * FILE_CHANGE entries, by parsing the JSON record. The remover hook that one test installs through
 * set_remove_entry_for_testing is cleared in TearDown, so no other test runs with it.
 */
#include "core/project_runner/file_system_actions.h"

#include "utils/json.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

namespace {

// Fixture with a project folder and an outside folder side by side under one temporary root, which
// is deleted with the fixture.
class FileActions : public ::testing::Test
{
protected:
    // Fails the test at once if the temporary root could not be made. The outside folder sits
    // beside project, not in it, so the link tests have a real target that lies beyond the
    // project.
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        project = temp.filePath(QStringLiteral("project"));
        outside = temp.filePath(QStringLiteral("outside"));
        ASSERT_TRUE(QDir().mkpath(project));
        ASSERT_TRUE(QDir().mkpath(outside));
    }
    // The hook is static on FileSystemActions, so it is reset with an empty function after every
    // test. Without this, the failing remover from FolderDeleteThatFailsSaysSo would stay in place
    // for later tests in the same process.
    void TearDown() override { FileSystemActions::set_remove_entry_for_testing({}); }

    // Joins with a forward slash, which Qt accepts on every platform, so the same helper works on
    // Windows.
    QString in_project(const QString& rel) const { return project + u'/' + rel; }

    // Creates any missing parent folders first, so put(in_project("src/deep/b.txt"), ...) makes
    // src and src/deep as needed. The file is flushed and closed when it leaves scope.
    void put(const QString& absolute, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(absolute).path());
        QFile file(absolute);
        // An ASSERT inside a void helper returns only from the helper. The calling test carries on
        // but is already marked failed.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Returns an empty array when the file cannot be opened, so a missing file and an empty file
    // compare the same.
    static QByteArray read(const QString& absolute)
    {
        QFile file(absolute);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Keeps only the value texts, so a whole result can be compared with one QStringList while the
    // action types are ignored.
    static QStringList values(const ReturnActions& actions)
    {
        QStringList out;
        for (const auto& action : actions) {
            out << action.value;
        }
        return out;
    }

    QTemporaryDir temp;
    QString project;
    QString outside;
};

// Table-driven test. Each case expects either the normalised path or '!' plus the text of the
// PathRefusal that _normalize_tool_path throws, so successes and refusals share one comparison.
TEST(FileActionPaths, NormalisationAndRefusalsByPlatform)
{
    struct Case {
        std::optional<QString> path;
        bool windows;
        QString expected;  // the normalised path, or "!" followed by the reason
    };
    // Traces: './a//b/' loses the leading dot segment, the doubled slash and the trailing slash,
    // giving 'a/b'. 'a/b/../c' collapses to 'a/c'. 'a/..' collapses to nothing and is refused for
    // not naming an entry, while 'a/../../x' climbs above the root and is refused as escaping.
    // With windows set, backslashes become separators, drive and UNC forms count as absolute, and
    // rooted or drive-relative forms such as '\x' or 'D:x' count as escaping.
    const Case cases[] = {
        {QStringLiteral("./a//b/"), false, QStringLiteral("a/b")},
        {QStringLiteral("[ROOT]/src/main.c"), false, QStringLiteral("src/main.c")},
        {QStringLiteral("  notes.txt  "), false, QStringLiteral("notes.txt")},
        {QStringLiteral("a/b/../c"), false, QStringLiteral("a/c")},
        {std::nullopt, false, QStringLiteral("!path is required")},
        {QStringLiteral("[ROOT]/"), false, QStringLiteral("!path cannot be empty")},
        {QStringLiteral("   "), false, QStringLiteral("!path cannot be empty")},
        {QStringLiteral("/etc/passwd"), false, QStringLiteral("!absolute paths are not allowed")},
        {QStringLiteral("../x"), false, QStringLiteral("!path escapes the project directory")},
        {QStringLiteral("a/../../x"), false, QStringLiteral("!path escapes the project directory")},
        {QStringLiteral("a/.."), false, QStringLiteral("!path must point to a file or directory inside the project")},
        {QStringLiteral("."), false, QStringLiteral("!path must point to a file or directory inside the project")},
        // On POSIX a backslash is part of a name.
        {QStringLiteral("src\\main.c"), false, QStringLiteral("src\\main.c")},
        {QStringLiteral("src\\main.c"), true, QStringLiteral("src/main.c")},
        {QStringLiteral("C:\\Windows\\x"), true, QStringLiteral("!absolute paths are not allowed")},
        {QStringLiteral("C:/Windows/x"), true, QStringLiteral("!absolute paths are not allowed")},
        {QStringLiteral("\\\\server\\share\\x"), true, QStringLiteral("!absolute paths are not allowed")},
        {QStringLiteral("/x"), true, QStringLiteral("!path escapes the project directory")},
        {QStringLiteral("\\x"), true, QStringLiteral("!path escapes the project directory")},
        {QStringLiteral("D:x"), true, QStringLiteral("!path escapes the project directory")},
        {QStringLiteral("a\\..\\..\\x"), true, QStringLiteral("!path escapes the project directory")},
    };
    for (const Case& c : cases) {
        QString got;
        try {
            got = FileSystemActions::_normalize_tool_path(c.path, c.windows);
        } catch (const PathRefusal& refusal) {
            // The '!' prefix keeps a refusal reason from ever equalling an expected normalised
            // path.
            got = u'!' + QString::fromUtf8(refusal.what());
        }
        EXPECT_EQ(got, c.expected) << c.path.value_or(QStringLiteral("<missing>")).toStdString()
                                   << (c.windows ? " (windows)" : "");
    }
}

// Only an exact, case-sensitive '[ROOT]/' at the very start is removed, and only once. A lowercase
// prefix or one led by a space is left as it is, and a missing path stays missing.
TEST(FileActionPaths, ClearPathDropsOnePrefixOnly)
{
    EXPECT_EQ(FileSystemActions::clear_path(QStringLiteral("[ROOT]/[ROOT]/a")), QStringLiteral("[ROOT]/a"));
    EXPECT_EQ(FileSystemActions::clear_path(QStringLiteral("[root]/a")), QStringLiteral("[root]/a"));
    EXPECT_EQ(FileSystemActions::clear_path(QStringLiteral(" [ROOT]/a")), QStringLiteral(" [ROOT]/a"));
    EXPECT_EQ(FileSystemActions::clear_path(std::nullopt), std::nullopt);
}

// Only the final name counts, and dots at its start do not mark an extension, so '.bashrc' and
// '..hidden' give nothing while '.config.json' gives '.json'. Otherwise the text from the last dot
// on is returned, so 'archive.tar.gz' gives '.gz' and 'name.' gives '.'.
TEST(FileActionPaths, ExtensionOfTheFinalName)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("a/notes.txt"), QStringLiteral(".txt")},
        {QStringLiteral("a.b/Makefile"), QString()},
        {QStringLiteral(".bashrc"), QString()},
        {QStringLiteral("..hidden"), QString()},
        {QStringLiteral("archive.tar.gz"), QStringLiteral(".gz")},
        {QStringLiteral("name."), QStringLiteral(".")},
        {QStringLiteral(".config.json"), QStringLiteral(".json")},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(path_extension(path), expected) << path.toStdString();
    }
}

// A write returns three actions in this order: a LOG line with the line counts before and after, a
// FILE_CHANGE JSON record, and an ADD_EXTENSION holding the extension. CRLF in the body is stored
// as LF, so 'one\r\ntwo\nthree\n' is saved as three LF-ended lines and counted as 3.
TEST_F(FileActions, WriteReportsLinesRecordAndExtension)
{
    const ReturnActions created = FileSystemActions::write_file(
        project, QStringLiteral("./docs//notes.txt"), QStringLiteral("one\r\ntwo\nthree\n"));
    ASSERT_EQ(created.size(), 3);
    EXPECT_EQ(created[0].type, ReturnAction::LOG);
    EXPECT_EQ(created[0].value,
              QStringLiteral("File docs/notes.txt created or updated successfully! Was 0 lines before, now 3 lines."));
    EXPECT_EQ(created[1].type, ReturnAction::FILE_CHANGE);
    EXPECT_EQ(created[2].type, ReturnAction::ADD_EXTENSION);
    EXPECT_EQ(created[2].value, QStringLiteral(".txt"));
    EXPECT_EQ(read(in_project(QStringLiteral("docs/notes.txt"))), QByteArray("one\ntwo\nthree\n"));

    const Json record = Json::parse(created[1].value.toStdString());
    EXPECT_EQ(record["path"], "docs/notes.txt");
    EXPECT_EQ(record["status"], "created");
    // Compares the record's leading text as well as its parsed fields. This pins the key order and
    // the ', ' and ': ' spacing, not just the values.
    EXPECT_TRUE(created[1].value.startsWith(
        QStringLiteral(R"({"type": "file_change", "operation": "write_file", "path": "docs/notes.txt", "status": "created")")));

    // The second write reaches the same file through the [ROOT] prefix with identical content. The
    // counts stay 3 and 3, and the status becomes unchanged with zero additions and deletions.
    const ReturnActions again = FileSystemActions::write_file(
        project, QStringLiteral("[ROOT]/docs/notes.txt"), QStringLiteral("one\ntwo\nthree\n"));
    EXPECT_EQ(again[0].value,
              QStringLiteral("File docs/notes.txt created or updated successfully! Was 3 lines before, now 3 lines."));
    const Json unchanged = Json::parse(again[1].value.toStdString());
    EXPECT_EQ(unchanged["status"], "unchanged");
    EXPECT_EQ(unchanged["additions"], 0);
    EXPECT_EQ(unchanged["deletions"], 0);
}

TEST_F(FileActions, WriteKeepsLettersOutsideAsciiInTheRecord)
{
    const ReturnActions actions = FileSystemActions::write_file(
        project, QStringLiteral("заметки/файл.md"), QStringLiteral("привет"));
    ASSERT_EQ(actions.size(), 3);
    EXPECT_TRUE(actions[1].value.contains(QStringLiteral("\"path\": \"заметки/файл.md\"")));
    EXPECT_FALSE(actions[1].value.contains(QStringLiteral("\\u")));
}

// A missing body for a new name still yields all three actions, and the record's status is
// unchanged. The extension action carries an empty string for a name without a dot.
TEST_F(FileActions, WriteWithoutExtensionStillAddsEmptyExtension)
{
    const ReturnActions actions = FileSystemActions::write_file(project, QStringLiteral("Makefile"), std::nullopt);
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[2].type, ReturnAction::ADD_EXTENSION);
    EXPECT_EQ(actions[2].value, QString());
    EXPECT_EQ(Json::parse(actions[1].value.toStdString())["status"], "unchanged");
}

// An existing file whose bytes are not valid UTF-8 makes write_file throw FileSystemError rather
// than return a log line, and the file's original bytes must survive.
TEST_F(FileActions, WriteOverNonUtf8FileRaisesAndKeepsIt)
{
    const QString file = in_project(QStringLiteral("image.bin"));
    // The length is given explicitly because the data holds a zero byte, at which the char-pointer
    // constructor alone would stop.
    put(file, QByteArray("\xff\xfe\x00binary", 9));
    EXPECT_THROW(FileSystemActions::write_file(project, QStringLiteral("image.bin"), QStringLiteral("x")),
                 FileSystemError);
    EXPECT_EQ(read(file), QByteArray("\xff\xfe\x00binary", 9));
}

// A path that names an existing folder throws instead of returning a log action.
TEST_F(FileActions, WriteOntoAFolderRaises)
{
    QDir().mkpath(in_project(QStringLiteral("dir")));
    EXPECT_THROW(FileSystemActions::write_file(project, QStringLiteral("dir"), QStringLiteral("x")),
                 FileSystemError);
}

// Path refusals come back as a single log value, not an exception. They quote the path exactly as
// it was received, before normalisation. move_file uses a shorter message that names no path.
TEST_F(FileActions, RefusalsNameThePathAsReceived)
{
    EXPECT_EQ(values(FileSystemActions::write_file(project, QStringLiteral("../x"), QStringLiteral("x"))),
              QStringList{QStringLiteral("Invalid file path '../x': path escapes the project directory")});
    EXPECT_EQ(values(FileSystemActions::create_dir(project, QStringLiteral("/tmp/x"))),
              QStringList{QStringLiteral("Invalid directory path '/tmp/x': absolute paths are not allowed")});
    EXPECT_EQ(values(FileSystemActions::delete_path(project, QStringLiteral("a/.."))),
              QStringList{QStringLiteral("Invalid delete path 'a/..': path must point to a file or directory inside the project")});
    EXPECT_EQ(values(FileSystemActions::move_file(project, QStringLiteral("a"), QStringLiteral("../b"))),
              QStringList{QStringLiteral("Invalid move path: path escapes the project directory")});
    // An absolute path inside the project is refused too.
    EXPECT_EQ(values(FileSystemActions::write_file(project, in_project(QStringLiteral("x")), QStringLiteral("x")))
                  .value(0).endsWith(QStringLiteral("absolute paths are not allowed")),
              true);
    EXPECT_FALSE(QFileInfo::exists(temp.filePath(QStringLiteral("x"))));
}

// create_dir makes every missing parent at once. Asked again, or asked for a name that is already
// a file, it reports that the directory already exists and leaves the existing entry as it was.
TEST_F(FileActions, CreateDirOnceThenAlreadyExists)
{
    EXPECT_EQ(values(FileSystemActions::create_dir(project, QStringLiteral("a/b/c/"))),
              QStringList{QStringLiteral("Directory a/b/c created successfully!")});
    EXPECT_TRUE(QFileInfo(in_project(QStringLiteral("a/b/c"))).isDir());
    EXPECT_EQ(values(FileSystemActions::create_dir(project, QStringLiteral("a/b/c"))),
              QStringList{QStringLiteral("Directory a/b/c already exists!")});
    put(in_project(QStringLiteral("file.txt")), "x");
    EXPECT_EQ(values(FileSystemActions::create_dir(project, QStringLiteral("file.txt"))),
              QStringList{QStringLiteral("Directory file.txt already exists!")});
    EXPECT_TRUE(QFileInfo(in_project(QStringLiteral("file.txt"))).isFile());
}

// A file delete yields a log line plus a delete_file record whose deletions equal the old line
// count (2 here). A folder delete yields only a log line and removes the folder's contents too.
// Deleting the same path a second time reports that it does not exist.
TEST_F(FileActions, DeleteFileFolderAndMissing)
{
    put(in_project(QStringLiteral("src/a.txt")), "one\ntwo\n");
    // Holds a byte that is not valid UTF-8, to show that the delete does not need to decode the
    // file.
    put(in_project(QStringLiteral("src/bin.dat")), QByteArray("ok\xff\n", 4));

    const ReturnActions file = FileSystemActions::delete_path(project, QStringLiteral("src/a.txt"));
    ASSERT_EQ(file.size(), 2);
    EXPECT_EQ(file[0].value, QStringLiteral("File src/a.txt deleted successfully!"));
    const Json record = Json::parse(file[1].value.toStdString());
    EXPECT_EQ(record["operation"], "delete_file");
    EXPECT_EQ(record["status"], "deleted");
    EXPECT_EQ(record["deletions"], 2);

    // Undecodable bytes do not stop a delete.
    EXPECT_EQ(FileSystemActions::delete_path(project, QStringLiteral("src/bin.dat"))[0].value,
              QStringLiteral("File src/bin.dat deleted successfully!"));

    put(in_project(QStringLiteral("src/deep/b.txt")), "b");
    EXPECT_EQ(values(FileSystemActions::delete_path(project, QStringLiteral("src"))),
              QStringList{QStringLiteral("Directory src deleted successfully!")});
    EXPECT_FALSE(QFileInfo::exists(in_project(QStringLiteral("src"))));
    EXPECT_EQ(values(FileSystemActions::delete_path(project, QStringLiteral("src"))),
              QStringList{QStringLiteral("Path src does not exist!")});
}

// The injected remover refuses keep.o and removes everything else, so the folder delete only
// partly succeeds. The expected count of 2 fits keep.o plus the build folder, which rmdir cannot
// remove while keep.o is still inside it.
TEST_F(FileActions, FolderDeleteThatFailsSaysSo)
{
    put(in_project(QStringLiteral("build/keep.o")), "x");
    put(in_project(QStringLiteral("build/gone.o")), "x");
    // The hook receives each path and an error string to fill in. Returning false marks that entry
    // as not removed, and the error text is expected to appear in the final message.
    FileSystemActions::set_remove_entry_for_testing([](const QString& path, QString& error) {
        if (path.endsWith(QStringLiteral("keep.o"))) {
            error = path + QStringLiteral(": Operation not permitted");
            return false;
        }
        // For every other entry it tries a file remove first and then falls back to removing an
        // empty directory.
        return QFile::remove(path) || QDir().rmdir(path);
    });
    const QStringList lines = values(FileSystemActions::delete_path(project, QStringLiteral("build")));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Directory build was not deleted completely: 2 entries could not be removed")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Operation not permitted")));
    EXPECT_TRUE(QFileInfo::exists(in_project(QStringLiteral("build/keep.o"))));
    EXPECT_FALSE(QFileInfo::exists(in_project(QStringLiteral("build/gone.o"))));
}

// A move returns a log line and a move_file record with zero counts and an empty diff. The whole
// record is compared as text, so key order and spacing matter. Folders move too, and missing
// parents of the target, such as archive and old, are created; the log line still says File for a
// folder.
TEST_F(FileActions, MoveFileAndFolder)
{
    put(in_project(QStringLiteral("docs/a.md")), "text");
    const ReturnActions moved = FileSystemActions::move_file(project, QStringLiteral("docs/a.md"),
                                                             QStringLiteral("[ROOT]/archive/b.md"));
    ASSERT_EQ(moved.size(), 2);
    EXPECT_EQ(moved[0].value, QStringLiteral("File docs/a.md moved successfully to archive/b.md!"));
    EXPECT_EQ(moved[1].value.toStdString(),
              R"({"type": "file_change", "operation": "move_file", "path": "archive/b.md", "old_path": "docs/a.md", "status": "moved", "old_line_count": 0, "new_line_count": 0, "additions": 0, "deletions": 0, "diff_lines": [], "diff_truncated": false})");
    EXPECT_EQ(read(in_project(QStringLiteral("archive/b.md"))), QByteArray("text"));

    EXPECT_EQ(FileSystemActions::move_file(project, QStringLiteral("archive"), QStringLiteral("old/archive"))[0].value,
              QStringLiteral("File archive moved successfully to old/archive!"));
    EXPECT_TRUE(QFileInfo::exists(in_project(QStringLiteral("old/archive/b.md"))));
}

// A move refuses any target that already exists, including one that normalises to the source
// itself ('./a.txt' is 'a.txt'). It also refuses a missing source. In every case both files keep
// their contents.
TEST_F(FileActions, MoveNeverOverwritesAndNeedsASource)
{
    put(in_project(QStringLiteral("a.txt")), "a");
    put(in_project(QStringLiteral("b.txt")), "b");
    EXPECT_EQ(values(FileSystemActions::move_file(project, QStringLiteral("a.txt"), QStringLiteral("b.txt"))),
              QStringList{QStringLiteral("Path b.txt already exists!")});
    EXPECT_EQ(values(FileSystemActions::move_file(project, QStringLiteral("a.txt"), QStringLiteral("./a.txt"))),
              QStringList{QStringLiteral("Path a.txt already exists!")});
    EXPECT_EQ(values(FileSystemActions::move_file(project, QStringLiteral("zzz"), QStringLiteral("c.txt"))),
              QStringList{QStringLiteral("Path zzz does not exist!")});
    EXPECT_EQ(read(in_project(QStringLiteral("a.txt"))), QByteArray("a"));
    EXPECT_EQ(read(in_project(QStringLiteral("b.txt"))), QByteArray("b"));
}

// Two symlinks inside the project point outside it: one at the outside folder, and one at a file
// there that does not exist yet. Every action routed through either link must be refused as
// escaping, so the check has to look at where links lead, not only at the path text.
TEST_F(FileActions, LinksInsideTheProjectCannotReachOutside)
{
    put(outside + QStringLiteral("/secret.txt"), "secret");
    ASSERT_TRUE(QFile::link(outside, in_project(QStringLiteral("out"))));
    // This link dangles because planted.txt is never created, so a write that followed it would
    // create a file outside the project.
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/planted.txt"), in_project(QStringLiteral("planted"))));
    const QString escapes = QStringLiteral("path escapes the project directory");

    EXPECT_TRUE(values(FileSystemActions::write_file(project, QStringLiteral("out/new.txt"), QStringLiteral("x")))
                    .value(0).endsWith(escapes));
    EXPECT_TRUE(values(FileSystemActions::write_file(project, QStringLiteral("planted"), QStringLiteral("x")))
                    .value(0).endsWith(escapes));
    EXPECT_TRUE(values(FileSystemActions::create_dir(project, QStringLiteral("out/dir"))).value(0).endsWith(escapes));
    EXPECT_TRUE(values(FileSystemActions::delete_path(project, QStringLiteral("out/secret.txt")))
                    .value(0).endsWith(escapes));
    EXPECT_TRUE(values(FileSystemActions::move_file(project, QStringLiteral("out/secret.txt"), QStringLiteral("s.txt")))
                    .value(0).endsWith(escapes));
    put(in_project(QStringLiteral("mine.txt")), "mine");
    EXPECT_TRUE(values(FileSystemActions::move_file(project, QStringLiteral("mine.txt"), QStringLiteral("out/mine.txt")))
                    .value(0).endsWith(escapes));

    // Afterwards the outside folder is checked: the existing file keeps its bytes and none of the
    // targets were created there.
    EXPECT_EQ(read(outside + QStringLiteral("/secret.txt")), QByteArray("secret"));
    EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral("/new.txt")));
    EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral("/planted.txt")));
    EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral("/dir")));
    EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral("/mine.txt")));
}

// Deleting a link to a folder inside the project removes only the link and reports it as a file.
// The real folder and its content stay.
TEST_F(FileActions, LinkToAFolderInsideIsDeletedAsALinkOnly)
{
    put(in_project(QStringLiteral("real/keep.txt")), "keep");
    ASSERT_TRUE(QFile::link(in_project(QStringLiteral("real")), in_project(QStringLiteral("alias"))));
    EXPECT_EQ(FileSystemActions::delete_path(project, QStringLiteral("alias"))[0].value,
              QStringLiteral("File alias deleted successfully!"));
    EXPECT_FALSE(QFileInfo(in_project(QStringLiteral("alias"))).isSymLink());
    EXPECT_EQ(read(in_project(QStringLiteral("real/keep.txt"))), QByteArray("keep"));
}

}  // namespace
