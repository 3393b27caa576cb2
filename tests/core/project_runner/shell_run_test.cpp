/*
 * Runs ShellRunner::run_script against real shells and checks what comes back: a header line, the
 * exit code, and trimmed STDOUT and STDERR blocks. It also checks the per-user private folder
 * where the run keeps its script and output files, the live output callback, the input reader, and
 * how cancellation and timeouts end the run. SetUp points TMPDIR at a folder inside the test's own
 * temporary directory, and TearDown puts the old value back. That is why shell_folder and
 * leftovers can find what a run wrote.
 */
#include "core/project_runner/shell_runner.h"

#include "support/qt_printers.h"
#include "utils/private_temp_dir.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Flattens ReturnActions to their value strings, keeping their order, so each test can compare
// plain string lists.
QStringList values(const ReturnActions& actions)
{
    QStringList out;
    for (const auto& action : actions) {
        out << action.value;
    }
    return out;
}

// Every run gets a private temp root of its own, so the tests can look at
// what a run leaves behind.
class ShellRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        // The old value is kept before it is overwritten, so TearDown can restore it for the tests
        // that follow.
        saved_tmpdir = qgetenv("TMPDIR");
        tmp_root = temp.filePath(QStringLiteral("tmp"));
        ASSERT_TRUE(QDir().mkpath(tmp_root));
        // This has to happen before any run, because the runner builds its private folder under
        // TMPDIR, as the path in shell_folder shows.
        qputenv("TMPDIR", QFile::encodeName(tmp_root));
        // The project folder is the script's working directory: the first test expects "$PWD" to
        // end in "project".
        project = temp.filePath(QStringLiteral("project"));
        ASSERT_TRUE(QDir().mkpath(project));
    }
    void TearDown() override { qputenv("TMPDIR", saved_tmpdir); }

    QString shell_folder() const
    {
        // The effective uid in the folder name keeps the files of different users apart, for
        // example tmp/zentrova-1000/zentrova-shell.
        return tmp_root + QStringLiteral("/zentrova-%1/zentrova-shell").arg(::geteuid());
    }

    QStringList leftovers() const
    {
        // Hidden and system entries are listed too, so any leftover of any kind counts. A folder
        // that does not exist gives an empty list.
        return QDir(shell_folder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    // The fifth argument is always false here. An empty Json timeout is reported as 120s in the
    // header line.
    ReturnActions run(const QString& script, const QString& shell = QStringLiteral("bash"),
                      const Json& timeout = Json(), const CancelEventPtr& cancel = {},
                      const ShellOutputCallback& callback = {}, const ShellInputReader& reader = {})
    {
        return ShellRunner::run_script(project, script, timeout, shell, false, cancel, callback, reader);
    }

    QTemporaryDir temp;
    QByteArray saved_tmpdir;
    QString tmp_root;
    QString project;
};

// Signal 0 only checks whether the pid exists and sends nothing. The /proc state letter shows
// whether the process is a zombie.
bool process_gone(qint64 pid)
{
    // Gone, or a zombie waiting for a parent that is not ours to reap.
    if (::kill(static_cast<pid_t>(pid), 0) != 0) {
        return true;
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray line = stat.readAll();
    // The state letter sits two characters after the last ')'. The last one is used because the
    // command name in parentheses may itself contain ')'. For "42 (sleep) Z 1 ...",
    // lastIndexOf(')') + 2 lands on 'Z'.
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

TEST_F(ShellRun, ExitCodeAndBothStreamsWithBashAndSh)
{
    // Any shell that detect_shell cannot find (an empty path) is skipped, so the test passes on
    // machines without zsh.
    for (const QString& shell : {QStringLiteral("bash"), QStringLiteral("sh"), QStringLiteral("zsh")}) {
        const QString path = ShellRunner::detect_shell(shell);
        if (path.isEmpty()) {
            continue;
        }
        const QStringList lines = values(run(QStringLiteral("echo \"  out in $(basename \"$PWD\")\"\necho err >&2\nexit 3"), shell));
        // The leading blanks of "  out in project" are trimmed in the STDOUT block, and exit code
        // 3 is reported as it is.
        EXPECT_EQ(lines, (QStringList{QStringLiteral("Executing shell script via: %1 (timeout 120s)").arg(path),
                                      QStringLiteral("Exit code: 3"), QStringLiteral("STDOUT:\nout in project"),
                                      QStringLiteral("STDERR:\nerr")}))
            << shell.toStdString();
    }
    // Every run above must have removed its script and output files.
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u',').toStdString();
}

TEST_F(ShellRun, PipefailStopsBashButPlainShStillRuns)
{
    // Under bash, the failing pipeline ends the script before "echo after" runs, so the second
    // line reads exit code 1. Index 0 is the header.
    EXPECT_EQ(values(run(QStringLiteral("false | true\necho after"))).value(1), QStringLiteral("Exit code: 1"));
    const QStringList sh_lines = values(run(QStringLiteral("echo fine"), QStringLiteral("sh")));
    // mid(1) drops the header line, which names the shell path and differs from machine to
    // machine.
    EXPECT_EQ(sh_lines.mid(1), (QStringList{QStringLiteral("Exit code: 0"), QStringLiteral("STDOUT:\nfine")}));
}

TEST_F(ShellRun, RefusalsAndEmptyOutput)
{
    // A script of white space only is refused with one line and no header. The next check shows
    // that no folder was created for it.
    EXPECT_EQ(values(run(QStringLiteral(" \n\t "))),
              QStringList{QStringLiteral("run_shell_script: script is empty, nothing to execute.")});
    EXPECT_FALSE(QFileInfo::exists(shell_folder()));
    // An unknown shell is refused before anything runs, so again there is only this one line.
    EXPECT_EQ(values(run(QStringLiteral("echo"), QStringLiteral("no-such-shell-here"))),
              QStringList{QStringLiteral("run_shell_script: shell 'no-such-shell-here' not found. Install it or "
                                         "provide a valid shell path in app settings.")});
    // Output of white space only gives no block.
    EXPECT_EQ(values(run(QStringLiteral("printf '  \\n\\n'"))).mid(1), QStringList{QStringLiteral("Exit code: 0")});
}

TEST_F(ShellRun, MissingProjectFolderIsAFailure)
{
    const QStringList lines = values(ShellRunner::run_script(project + QStringLiteral("/gone"), QStringLiteral("echo"),
                                                             Json(), QStringLiteral("bash"), false));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1], QStringLiteral("run_shell_script failed: No such file or directory: '%1/gone'").arg(project));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(ShellRun, FilesLiveInAPrivateFolder)
{
    QString seen_mode;
    // The script reports on its own folder. ls -a counts ".", "..", the script and the two output
    // files, which makes 5. stat then prints 700 for the folder and 700 for the script.
    run(QStringLiteral("ls -a \"$(dirname \"$0\")\" | wc -l; stat -c %a \"$(dirname \"$0\")\" \"$0\""), QStringLiteral("bash"),
        Json(), {}, [&](const QString&, const QString& chunk) { seen_mode += chunk; });
    // The folder holds the script and its two output files while it runs.
    EXPECT_EQ(seen_mode, QStringLiteral("5\n700\n700\n"));
    struct stat info {};
    // QFileInfo::path() of the shell folder is its parent, zentrova-<euid>, and that folder must
    // be 0700 as well.
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(shell_folder()).path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(ShellRun, PlantedFolderLinkIsRefused)
{
    const QString decoy = temp.filePath(QStringLiteral("decoy"));
    ASSERT_TRUE(QDir().mkpath(decoy));
    // A symbolic link already sits where the per-user folder goes, pointing at an ordinary folder
    // elsewhere.
    ASSERT_TRUE(QFile::link(decoy, tmp_root + QStringLiteral("/zentrova-%1").arg(::geteuid())));
    // Only the error line comes back, with no header, so the script never ran.
    const QStringList lines = values(run(QStringLiteral("echo hi")));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("run_shell_script error: Temporary folder ")));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("is not private: it is a symbolic link")));
    // Nothing was written through the link.
    EXPECT_TRUE(QDir(decoy).isEmpty());
}

TEST_F(ShellRun, LooseFolderOfOursIsTightened)
{
    const QString root = tmp_root + QStringLiteral("/zentrova-%1").arg(::geteuid());
    ASSERT_TRUE(QDir().mkpath(root));
    ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0777), 0);
    // A folder that belongs to this user but is too open is tightened to 0700 rather than refused.
    ensure_private_dir(root);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(root).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(ShellRun, FolderOfAnotherUserIsRefused)
{
    // Only root can give a folder to another owner, so the test is skipped for any other user.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "handing a folder to another user needs root";
    }
    const QString root = tmp_root + QStringLiteral("/zentrova-%1").arg(::geteuid());
    ASSERT_TRUE(QDir().mkpath(root));
    ASSERT_EQ(::chown(QFile::encodeName(root).constData(), 65534, 65534), 0);
    // A folder that belongs to a different uid makes ensure_private_dir throw PrivateDirError.
    EXPECT_THROW(ensure_private_dir(root), PrivateDirError);
}

TEST_F(ShellRun, LiveOutputComesInWholeLinesAndWholeCharacters)
{
    // The script waits on its input between writes and the test answers
    // from the input reader, which the run calls once per pass after it has
    // read the output files: every pause below lasts whole passes however
    // slow the machine is. The two bytes of "Ж" arrive in two writes.
    const QString ready = QDir(project).filePath(QStringLiteral("ready"));
    QStringList stdout_chunks;
    QStringList stderr_chunks;
    // step follows the script: 0 waits for the first output, 1 waits for the half character, 2
    // waits for the ready file, and after that the reader only answers with nothing.
    int step = 0;
    // Counts reader passes in step 1 once "o\n" has been seen. Requiring 2 means at least one pass
    // read nothing new and still held the half character back.
    int passes_holding_half = 0;
    const auto seen = [&] { return stdout_chunks.join(QString()); };
    // A 30s timeout leaves room for the waits in the reader. Each "read -r go" blocks until the
    // reader returns "\n".
    const QStringList lines = values(run(
        QStringLiteral("printf 'one\\ntw'; read -r go\n"
                       "printf 'o\\n\\320'; read -r go\n"
                       "printf '\\226\\n'; : > ready; echo e >&2"),
        QStringLiteral("bash"), Json(30), {},
        [&](const QString& stream, const QString& chunk) {
            (stream == QStringLiteral("stdout") ? stdout_chunks : stderr_chunks) << chunk;
        },
        [&]() -> QStringList {
            switch (step) {
            case 0:
                // The unfinished line went out once the output stalled.
                if (!seen().startsWith(QStringLiteral("one\ntw"))) return {};
                step = 1;
                return {QStringLiteral("\n")};
            case 1:
                // "o\n" went out, the first half of "Ж" is held back; one
                // more pass reads nothing new and must still hold it.
                if (!seen().startsWith(QStringLiteral("one\ntwo\n")) || ++passes_holding_half < 2) return {};
                step = 2;
                return {QStringLiteral("\n")};
            case 2: {
                // The rest is on disk before the next pass reads it.
                QDeadlineTimer deadline(10000);
                while (!QFileInfo::exists(ready) && !deadline.hasExpired()) QThread::msleep(5);
                step = 3;
                // Returning nothing lets the script run to its end. The following pass then reads
                // "\226\n" and the stderr line.
                return {};
            }
            default:
                return {};
            }
        }));
    EXPECT_EQ(lines.value(1), QStringLiteral("Exit code: 0"));
    // "one\n" and "tw" come as separate chunks: the whole line first, then the unfinished line
    // once the output stalled. "Ж\n" only comes out whole, after its second byte has arrived.
    EXPECT_EQ(stdout_chunks, (QStringList{QStringLiteral("one\n"), QStringLiteral("tw"), QStringLiteral("o\n"),
                                          QStringLiteral("Ж\n")}));
    EXPECT_EQ(stderr_chunks, QStringList{QStringLiteral("e\n")});
}

// The prompt has no newline, so it can only reach the callback as an unfinished line. The reader
// answers once, with non-ASCII text.
TEST_F(ShellRun, PromptIsHandedOverAndTypedInputReachesTheScript)
{
    bool prompted = false;
    bool answered = false;
    const QStringList lines = values(run(
        QStringLiteral("printf 'Name: '\nread -r name\necho \"hello $name\""), QStringLiteral("bash"), Json(), {},
        [&](const QString&, const QString& chunk) { prompted = prompted || chunk.contains(QStringLiteral("Name: ")); },
        [&]() -> QStringList {
            if (prompted && !answered) {
                answered = true;
                return {QStringLiteral("Мир\n")};
            }
            return {};
        }));
    // The prompt and the echoed greeting share one STDOUT line, because the typed answer is not
    // written to stdout.
    EXPECT_EQ(lines.mid(1), (QStringList{QStringLiteral("Exit code: 0"), QStringLiteral("STDOUT:\nName: hello Мир")}));
}

TEST_F(ShellRun, WithoutAnInputReaderReadsSeeEndOfInput)
{
    // With no reader the script's input is at end of file: read fails and x stays empty.
    const QStringList lines = values(run(QStringLiteral("read -r x || echo \"eof[$x]\"")));
    EXPECT_EQ(lines.mid(1), (QStringList{QStringLiteral("Exit code: 0"), QStringLiteral("STDOUT:\neof[]")}));
}

TEST_F(ShellRun, StopKillsTheWholeProcessGroup)
{
    auto cancel = std::make_shared<CancelEvent>();
    qint64 child = 0;
    // The script starts a background sleep, prints its pid, ignores TERM in the shell itself, and
    // then waits. The callback cancels as soon as the pid is seen.
    const QStringList lines = values(run(
        QStringLiteral("sleep 60 &\necho \"child $!\"\ntrap '' TERM\nwait"), QStringLiteral("bash"), Json(), cancel,
        [&](const QString&, const QString& chunk) {
            if (chunk.startsWith(QStringLiteral("child "))) {
                child = chunk.mid(6).trimmed().toLongLong();
                cancel->set();
            }
        }));
    const QString shell = ShellRunner::detect_shell(QStringLiteral("bash"));
    // A cancelled run gives the header and the cancel line only: no exit code and no output
    // blocks.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Executing shell script via: %1 (timeout 120s)").arg(shell),
                                  QStringLiteral("run_shell_script was cancelled by user.")}));
    ASSERT_GT(child, 0);
    // The background sleep is a separate process, so ending only the shell would not end it too.
    EXPECT_TRUE(process_gone(child));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(ShellRun, TimeOutStopsAndSaysSo)
{
    qint64 child = 0;
    // A 3 second timeout is asked for, and the run should be stopped by it.
    const QStringList lines = values(run(QStringLiteral("sleep 120 &\necho \"child $!\"\nwait"), QStringLiteral("bash"),
                                         Json(3), {}, [&](const QString&, const QString& chunk) {
                                             if (chunk.startsWith(QStringLiteral("child "))) {
                                                 child = chunk.mid(6).trimmed().toLongLong();
                                             }
                                         }));
    // The requested 3 is reported as 10s, in both the header and the timeout message, so the run
    // lasts about ten seconds.
    EXPECT_EQ(lines.value(0).endsWith(QStringLiteral("(timeout 10s)")), true);
    EXPECT_EQ(lines.value(1), QStringLiteral("run_shell_script timed out after 10s."));
    EXPECT_EQ(lines.size(), 2);
    ASSERT_GT(child, 0);
    // The backgrounded sleep 120 must not outlive the timed-out run.
    EXPECT_TRUE(process_gone(child));
}

}  // namespace
