/*
 * Tests VersionGuardService's start-up and manual update flows with its hooks replaced. The check,
 * download, launch and quit steps are fixture lambdas that count calls and throw
 * DesktopUpdateError on demand, and FakeDialogService records each message box and answers from a
 * queue. A test sets offered, an error or the download lambda, calls ensure_compatible_or_exit or
 * check_manually, then reads back the dialogs, counters and launched path. A true result lets the
 * start go on; in every case here false comes with one quit call. TearDown puts the default hooks
 * back.
 */
#include "services/ui/version_guard_service.h"

#include "api/api_environment.h"

#include "support/fake_dialog_service.h"
#include "ui/components/update_progress_dialog.h"
#include "utils/async/blocking_wait.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Builds a fixed 9.1.0 stable Linux AppImage release; only mandatory and the notes vary, and empty
// notes test that the details leave no blank block.
UpdateRelease release(bool mandatory, const QString& notes = QStringLiteral("Faster sync."))
{
    UpdateRelease result;
    result.version = QStringLiteral("9.1.0");
    result.channel = QStringLiteral("stable");
    result.mandatory = mandatory;
    result.release_notes = notes;
    result.artifact.platform = QStringLiteral("linux");
    result.artifact.arch = QStringLiteral("x86_64");
    result.artifact.kind = QStringLiteral("appimage");
    return result;
}

// Returns the visible UpdateProgressDialog among top-level widgets, or null once the flow has
// closed it.
UpdateProgressDialog* progress_dialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = dynamic_cast<UpdateProgressDialog*>(widget); dialog && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

class VersionGuardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VersionGuardService::Hooks hooks;
        // A coroutine so the service awaits it like a real check; check_error makes it throw,
        // otherwise it yields offered, which starts empty, meaning no update.
        hooks.check = [this]() -> QCoro::Task<std::optional<UpdateRelease>> {
            ++checks;
            if (check_error) {
                throw DesktopUpdateError(*check_error);
            }
            co_return offered;
        };
        // Forwards to the replaceable download member so a test can inspect the progress dialog or
        // press Cancel from inside the download.
        hooks.download = [this](const UpdateRelease&, const UpdateProgress& progress, const UpdateCancelled& cancelled) {
            downloads++;
            return download(progress, cancelled);
        };
        // launched is set before the possible throw, so a failing launch still records its path.
        hooks.launch = [this](const QString& path, const UpdateRelease&) {
            launched = path;
            if (launch_error) {
                throw DesktopUpdateError(*launch_error);
            }
        };
        hooks.quit = [this] { ++quits; };
        hooks.platform = QStringLiteral("linux");
        VersionGuardService::set_hooks(std::move(hooks));
    }
    void TearDown() override { VersionGuardService::set_hooks(VersionGuardService::default_hooks()); }

    FakeDialogService dialogs;
    std::optional<UpdateRelease> offered;
    std::optional<QString> check_error;
    std::optional<QString> launch_error;
    // By default the download succeeds at once with a fixed path.
    std::function<QString(const UpdateProgress&, const UpdateCancelled&)> download
        = [](const UpdateProgress&, const UpdateCancelled&) { return QStringLiteral("/tmp/Zentrova-9.1.0.AppImage"); };
    int checks = 0;
    int downloads = 0;
    int quits = 0;
    QString launched;
};

} // namespace

TEST_F(VersionGuardTest, NoUpdateOrAFailedCheckLetsTheStartGoOnQuietly)
{
    // With offered empty the first call finds nothing and the second meets a failed check; neither
    // shows a dialog nor quits.
    EXPECT_TRUE(VersionGuardService::ensure_compatible_or_exit());
    check_error = QStringLiteral("HTTP Request error: Connection refused");
    EXPECT_TRUE(VersionGuardService::ensure_compatible_or_exit());
    EXPECT_EQ(checks, 2);
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(quits, 0);
}

TEST_F(VersionGuardTest, TheOfferNamesBothVersionsTheNotesAndWhatHappensNext)
{
    offered = release(false);
    // No answer is queued, and the outcome is that of Later: no download and no quit.
    EXPECT_TRUE(VersionGuardService::ensure_compatible_or_exit()) << "Later: the start goes on";
    ASSERT_EQ(dialogs.shown.size(), 1);
    const FakeDialogService::Shown& shown = dialogs.shown.first();
    EXPECT_EQ(shown.text, QStringLiteral("A newer version of Zentrova is available."));
    EXPECT_EQ(shown.buttons, (QStringList{"Later", "Update and restart"}));
    const QString current = ApiEnvironment::current().build_settings().app_version;
    // The detailed text joins blocks separated by a blank line: the two versions, the notes, then
    // a platform sentence.
    EXPECT_EQ(shown.detailed_text, QStringLiteral("Your version: ") + current
                                       + QStringLiteral("\nNew version: 9.1.0\n\nFaster sync.\n\nZentrova will close, "
                                                        "replace the current AppImage, and restart automatically."));
    EXPECT_EQ(downloads, 0);
    EXPECT_EQ(quits, 0);

    struct Case {
        bool mandatory;
        QString notes;
        QString platform;
        QString tail;
    };
    // release_details is called directly per platform: a mandatory release adds the
    // required-update sentence, empty notes drop their block, and freebsd gets the same sentence
    // as windows.
    const Case cases[] = {
        {true, {}, QStringLiteral("macos"),
         QStringLiteral("9.1.0\n\nThis update is required to continue.\n\nZentrova will close, replace the installed "
                        "application, and restart automatically.")},
        {false, {}, QStringLiteral("windows"),
         QStringLiteral("9.1.0\n\nWindows will ask for permission. Zentrova will close, install the update, and "
                        "restart automatically.")},
        {false, QStringLiteral("Notes"), QStringLiteral("freebsd"),
         QStringLiteral("9.1.0\n\nNotes\n\nWindows will ask for permission. Zentrova will close, install the update, "
                        "and restart automatically.")},
    };
    for (const Case& c : cases) {
        const QString details = VersionGuardService::release_details(release(c.mandatory, c.notes), c.platform);
        EXPECT_TRUE(details.endsWith(c.tail)) << details.toStdString();
        // No run of three newlines means an empty block leaves no extra gap.
        EXPECT_FALSE(details.contains(QStringLiteral("\n\n\n")));
    }
}

TEST_F(VersionGuardTest, DecliningAMandatoryUpdateEndsTheStart)
{
    offered = release(true);
    // A mandatory offer labels the decline button Exit, and declining quits without downloading.
    EXPECT_FALSE(VersionGuardService::ensure_compatible_or_exit());
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.first().buttons, (QStringList{"Exit", "Update and restart"}));
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(downloads, 0);
}

TEST_F(VersionGuardTest, AnAcceptedUpdateShowsItsProgressThenHandsOverAndQuits)
{
    offered = release(false);
    dialogs.answers.append(FakeDialogService::Answer{.accept = true, .check_tools = {}});
    QStringList seen;
    bool cancel_visible = false;
    // Runs while the progress dialog is open: 50 of 200 reads 25% in both status and percent
    // labels, and a zero total shows 100%.
    download = [&](const UpdateProgress& progress, const UpdateCancelled& cancelled) {
        UpdateProgressDialog* dialog = progress_dialog();
        EXPECT_NE(dialog, nullptr);
        if (!dialog) {
            return QString();
        }
        seen << dialog->statusLabel()->text();
        cancel_visible = dialog->cancelButton() != nullptr;
        progress(50, 200);
        seen << dialog->statusLabel()->text() + u'|' + dialog->percentLabel()->text();
        progress(7, 0);
        seen << dialog->percentLabel()->text();
        EXPECT_FALSE(cancelled());
        return QStringLiteral("/tmp/Zentrova-9.1.0.AppImage");
    };
    // False because the handover quits the running program; the progress dialog is closed by then.
    EXPECT_FALSE(VersionGuardService::ensure_compatible_or_exit());
    EXPECT_EQ(seen, (QStringList{"Downloading update...", "Downloading Zentrova 9.1.0: 25%|25%", "100%"}));
    EXPECT_TRUE(cancel_visible);
    EXPECT_EQ(launched, QStringLiteral("/tmp/Zentrova-9.1.0.AppImage"));
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(progress_dialog(), nullptr);
}

TEST_F(VersionGuardTest, CancellingTheDownloadClosesTheDialogAndTheProgramGoesOn)
{
    offered = release(false);
    dialogs.answers.append(FakeDialogService::Answer{.accept = true, .check_tools = {}});
    download = [](const UpdateProgress& progress, const UpdateCancelled& cancelled) -> QString {
        progress(1, 10);
        // Clicking the real Cancel button must flip the cancelled() flag the download reads; the
        // thrown DesktopUpdateCancelled then ends the update with no warning dialog.
        QTest::mouseClick(progress_dialog()->cancelButton(), Qt::LeftButton);
        EXPECT_TRUE(cancelled());
        throw DesktopUpdateCancelled(QStringLiteral("Update download cancelled"));
    };
    EXPECT_TRUE(VersionGuardService::ensure_compatible_or_exit());
    EXPECT_EQ(progress_dialog(), nullptr);
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(dialogs.shown.size(), 1) << "no warning for a cancel";
}

TEST_F(VersionGuardTest, AFailedInstallationIsShownAndEndsOnlyAMandatoryUpdate)
{
    const QString checksum = QStringLiteral("Downloaded update checksum does not match the release manifest");
    download = [&](const UpdateProgress&, const UpdateCancelled&) -> QString { throw DesktopUpdateError(checksum); };
    // The same checksum failure runs as optional then mandatory: both show a second dialog with
    // the error text, but only the mandatory one quits and returns false.
    for (const bool mandatory : {false, true}) {
        SCOPED_TRACE(mandatory);
        // The dialog list and quit count are cleared each round so the first round's counts don't
        // leak into the second.
        dialogs.shown.clear();
        quits = 0;
        offered = release(mandatory);
        dialogs.answers.append(FakeDialogService::Answer{.accept = true, .check_tools = {}});
        EXPECT_EQ(VersionGuardService::ensure_compatible_or_exit(), !mandatory);
        ASSERT_EQ(dialogs.shown.size(), 2);
        EXPECT_EQ(dialogs.shown[1].text, QStringLiteral("Failed to install the update"));
        EXPECT_EQ(dialogs.shown[1].detailed_text, checksum);
        EXPECT_EQ(quits, mandatory ? 1 : 0);
        EXPECT_EQ(progress_dialog(), nullptr) << "even a mandatory dialog closes";
    }
    // A launch that fails counts the same.
    download = [](const UpdateProgress&, const UpdateCancelled&) { return QStringLiteral("/tmp/a.AppImage"); };
    // launch_error makes the launch hook throw after recording the path, and the service reports
    // it with the same failure dialog.
    launch_error = QStringLiteral("The current AppImage directory is not writable");
    dialogs.shown.clear();
    offered = release(false);
    dialogs.answers.append(FakeDialogService::Answer{.accept = true, .check_tools = {}});
    EXPECT_TRUE(VersionGuardService::ensure_compatible_or_exit());
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown[1].detailed_text, *launch_error);
}

TEST_F(VersionGuardTest, AManualCheckShowsFailuresAndNothingNew)
{
    // check_manually takes a parent widget; the snackbar for an up-to-date result is looked up
    // among this parent's children.
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    check_error = QStringLiteral("Failed to check for desktop updates");
    // check_manually returns a coroutine task; blockingWait runs it to completion and yields its
    // boolean.
    EXPECT_TRUE(blockingWait(VersionGuardService::check_manually(&parent)));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.first().text, QStringLiteral("Failed to check for updates"));
    EXPECT_EQ(dialogs.shown.first().detailed_text, *check_error);

    check_error.reset();
    EXPECT_TRUE(blockingWait(VersionGuardService::check_manually(&parent)));
    // No update shows no dialog; instead a snackbar label under the parent carries the message.
    EXPECT_EQ(dialogs.shown.size(), 1) << "nothing new is a snackbar";
    bool snackbar = false;
    for (QLabel* label : parent.findChildren<QLabel*>()) {
        snackbar = snackbar || label->text() == QStringLiteral("You already have the latest version of Zentrova.");
    }
    EXPECT_TRUE(snackbar);

    offered = release(true);
    // A mandatory release found manually, with no answer queued, ends with false and one quit.
    EXPECT_FALSE(blockingWait(VersionGuardService::check_manually(&parent)));
    EXPECT_EQ(quits, 1);
}
