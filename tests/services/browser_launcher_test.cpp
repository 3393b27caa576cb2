// Opening a link goes by what the desktop's launcher reports: launchers are
// small scripts in a throwaway folder that PATH points at, so no real
// browser is ever started.
#include "services/browser_launcher.h"

#include "support/captured_log.h"
#include "utils/async/blocking_wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace std::chrono_literals;

// The process ids of this process's children, whatever thread started them.
QStringList childProcesses()
{
    // Each thread has its own children file under /proc/self/task listing child pids separated by
    // spaces, so every thread is read to catch processes started off the main thread; a file that
    // cannot be opened is skipped.
    QStringList children;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list(tasks.filePath(task + QStringLiteral("/children")));
        if (list.open(QIODevice::ReadOnly)) {
            children += QString::fromLatin1(list.readAll()).split(u' ', Qt::SkipEmptyParts);
        }
    }
    return children;
}

// Sets an environment variable for the scope; unset when `value` is none.
class ScopedVariable {
public:
    // The previous value is captured before setting, keeping an unset variable apart from an empty
    // one, so the destructor can restore either state.
    ScopedVariable(const char* name, const std::optional<QByteArray>& value)
        : name_(name), previous_(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        set(value);
    }
    ~ScopedVariable() { set(previous_); }

private:
    void set(const std::optional<QByteArray>& value)
    {
        if (value) {
            qputenv(name_, *value);
        } else {
            qunsetenv(name_);
        }
    }
    const char* name_;
    std::optional<QByteArray> previous_;
};

// PATH holds only the temporary folder, so only scripts written there can be found, and BROWSER
// and DEFAULT_BROWSER are unset for every test.
class BrowserLauncherTest : public ::testing::Test {
protected:
    // An executable shell script `name` in the folder on PATH.
    QString script(const QString& name, const QByteArray& body)
    {
        const QString path = QDir(folder.path()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body + "\n");
        file.close();
        // Owner read, write and execute is enough for the shell to run the script by path; writing
        // the same name again replaces the previous script.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
    QString written(const QString& name) const
    {
        QFile file(QDir(folder.path()).filePath(name));
        // An empty string when the script never wrote the file.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QString record_argument(const QString& into) const
    {
        // A shell line writing the first argument, without a newline, into a file in the folder;
        // the path is single-quoted for the shell.
        return QStringLiteral("printf %s \"$1\" > '%1'").arg(QDir(folder.path()).filePath(into));
    }

    // Declared before the variables so PATH can take its path; in destruction the variables are
    // restored before the folder is removed.
    QTemporaryDir folder;
    ScopedVariable path{"PATH", folder.path().toUtf8()};
    ScopedVariable default_browser{"DEFAULT_BROWSER", std::nullopt};
    ScopedVariable browser{"BROWSER", std::nullopt};
};

TEST_F(BrowserLauncherTest, TheLaunchersResultIsTheAnswer)
{
    const QUrl url(QStringLiteral("https://pay.example.com/checkout/1?step=2"));
    struct Case {
        const char* name;
        QByteArray body; // none: the launcher does not exist
        BrowserOpening opened;
    };
    // Only a clean exit 0 counts as Opened; a non-zero code, a signal or a program that cannot
    // start all give Failed.
    const Case cases[] = {
        {"ends cleanly", "exit 0", BrowserOpening::Opened},
        {"finds no browser", "exit 3", BrowserOpening::Failed},
        {"fails at once", "exit 1", BrowserOpening::Failed},
        {"killed", "kill -9 $$", BrowserOpening::Failed},
        {"not executable at all", {}, BrowserOpening::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null body names a path where nothing exists, so the launcher cannot start at all.
        const QString program = c.body.isNull() ? QDir(folder.path()).filePath(QStringLiteral("missing"))
                                                : script(QStringLiteral("launcher"), c.body);
        EXPECT_EQ(blockingWait(run_browser_launcher({program, {}}, url)), c.opened);
    }

    // The link reaches the launcher whole, after the launcher's own words.
    const QString program = script(QStringLiteral("launcher"), QStringLiteral("printf '%s|%s' \"$1\" \"$2\" > '%1'")
                                                                   .arg(QDir(folder.path()).filePath("seen"))
                                                                   .toUtf8());
    // Extra arguments come before the link: the script records $1 and $2 joined by a pipe, and the
    // link arrives in its fully encoded form.
    EXPECT_EQ(blockingWait(run_browser_launcher({program, {QStringLiteral("--new-tab")}}, url)), BrowserOpening::Opened);
    EXPECT_EQ(written(QStringLiteral("seen")), QStringLiteral("--new-tab|") + url.toString(QUrl::FullyEncoded));
}

TEST_F(BrowserLauncherTest, ALauncherStillRunningIsTheBrowserItself)
{
    // It waits until the test lets it go (or its folder is gone), long after
    // the settling time.
    const QString stop = QDir(folder.path()).filePath(QStringLiteral("stop"));
    // The loop also ends if the folder disappears, so a failing test does not leave the script
    // running once the fixture is gone.
    const QString program =
        script(QStringLiteral("browser"), QStringLiteral("while [ ! -e '%1' ] && [ -d '%2' ]; do /bin/sleep 0.05; done; exit 1")
                                              .arg(stop, folder.path())
                                              .toUtf8());
    // A 1 ms settling time means the launcher is still running when the answer is due, which gives
    // Launching.
    EXPECT_EQ(blockingWait(run_browser_launcher({program, {}}, QUrl(QStringLiteral("https://example.com")), 1ms)),
              BrowserOpening::Launching);

    // Let it end: the process object, kept on purpose while the browser
    // runs, goes once Qt has reaped the process (the leak checker would
    // report it otherwise).
    QFile(stop).open(QIODevice::WriteOnly);
    EXPECT_TRUE(QTest::qWaitFor([] { return childProcesses().isEmpty(); }, 5000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(BrowserLauncherTest, ALauncherStillRunningAtTheAnswerReportsItsEndLater)
{
    // A browser that starts slowly: still running at the settling time, it
    // ends a moment later, refusing to run or having shown the link.
    struct Case {
        const char* name;
        int exit_code;
        bool logged;
    };
    const Case cases[] = {{"refuses to run", 4, true}, {"shows the link", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString stop = QDir(folder.path()).filePath(QStringLiteral("stop"));
        // The stop file from the previous case is removed so the new script waits again.
        QFile::remove(stop);
        const QString program = script(QStringLiteral("slow-browser"),
                                       QStringLiteral("while [ ! -e '%1' ] && [ -d '%2' ]; do /bin/sleep 0.05; done; exit %3")
                                           .arg(stop, folder.path())
                                           .arg(c.exit_code)
                                           .toUtf8());
        CapturedLog log;
        QList<bool> ends;
        // The callback receives whether the launcher ended cleanly; it may only fire after the
        // answer has been given.
        EXPECT_EQ(blockingWait(run_browser_launcher({program, {}}, QUrl(QStringLiteral("https://example.com")), 1ms,
                                                    [&ends](bool clean) { ends.append(clean); })),
                  BrowserOpening::Launching);
        EXPECT_TRUE(ends.isEmpty()) << "nothing is known yet";

        QFile(stop).open(QIODevice::WriteOnly);
        // QTRY_COMPARE keeps processing events so the process's finish can be delivered.
        QTRY_COMPARE(ends.size(), 1);
        EXPECT_EQ(ends.first(), c.exit_code == 0);
        // Only the non-zero exit (4) is logged, with the launcher path and exit code; a clean late
        // end logs nothing.
        EXPECT_EQ(log.text().contains(QStringLiteral("The browser launcher failed | launcher=") + program
                                      + QStringLiteral(" | exit_code=4")),
                  c.logged);
        // Done per case so the next case starts with no child process and no pending deleted
        // object.
        EXPECT_TRUE(QTest::qWaitFor([] { return childProcesses().isEmpty(); }, 5000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(BrowserLauncherTest, TheDesktopsLauncherIsFoundInQtsOrder)
{
    struct Case {
        const char* name;
        QStringList programs;
        std::optional<QByteArray> browser_variable;
        const char* expected; // none found: empty
    };
    // Expected order: xdg-open, then the program BROWSER names if it is on PATH, then a well-known
    // browser name.
    const Case cases[] = {
        {"nothing at all", {}, std::nullopt, ""},
        {"xdg-open before everything", {"xdg-open", "firefox", "my-browser"}, "my-browser", "xdg-open"},
        {"BROWSER next", {"firefox", "my-browser"}, "my-browser", "my-browser"},
        {"a BROWSER that is not there", {"firefox"}, "gone-browser", "firefox"},
        {"a well-known browser last", {"opera"}, std::nullopt, "opera"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied each case so only that case's programs are on PATH.
        for (const QString& name : QDir(folder.path()).entryList(QDir::Files)) {
            QFile::remove(QDir(folder.path()).filePath(name));
        }
        for (const QString& program : c.programs) {
            script(program, "exit 0");
        }
        // Scoped inside the loop, so BROWSER returns to unset after each case.
        ScopedVariable variable{"BROWSER", c.browser_variable};
        const std::optional<BrowserLauncher> launcher = find_browser_launcher();
        // An empty expected string means no launcher should be found; only its first character is
        // checked.
        if (!*c.expected) {
            EXPECT_FALSE(launcher.has_value());
            continue;
        }
        ASSERT_TRUE(launcher.has_value());
        // The program is the full path resolved through PATH, not the bare name.
        EXPECT_EQ(launcher->program, QDir(folder.path()).filePath(QString::fromLatin1(c.expected)));
    }
}

TEST_F(BrowserLauncherTest, OpeningALinkGoesByWhatTheDesktopsLauncherSays)
{
    // xdg-open is there but finds no browser to hand the link to.
    const QUrl url(QStringLiteral("https://pay.example.com/checkout/1"));
    // The xdg-open script records the link it was given and exits 3; that code alone makes the
    // answer Failed.
    script(QStringLiteral("xdg-open"), record_argument(QStringLiteral("asked")).toUtf8() + "\nexit 3");
    EXPECT_EQ(blockingWait(open_in_browser(url)), BrowserOpening::Failed);
    EXPECT_EQ(written(QStringLiteral("asked")), url.toString(QUrl::FullyEncoded));

    // Replacing the script with one that exits 0 flips the answer, so the result follows the
    // launcher found at each call.
    script(QStringLiteral("xdg-open"), "exit 0");
    EXPECT_EQ(blockingWait(open_in_browser(url)), BrowserOpening::Opened);

    // With xdg-open gone and no other launcher on PATH, nothing is found and the result is Failed.
    QFile::remove(QDir(folder.path()).filePath(QStringLiteral("xdg-open")));
    EXPECT_EQ(blockingWait(open_in_browser(url)), BrowserOpening::Failed);
}

} // namespace
