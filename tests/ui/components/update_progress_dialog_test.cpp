/*
 * Exercises the update progress dialog that make_dialog builds: the labels it fills from its
 * options, how set_progress truncates and clamps a percentage, and how set_verifying pins the bar
 * at 100 and locks cancel. An optional dialog must cancel exactly once, by Escape, click or close.
 * A mandatory one must ignore Escape, close and reject until the program calls finish. The last
 * test checks that the dialog centres itself on the primary screen as a frameless,
 * application-modal window.
 */
#include "ui/components/update_progress_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Every test gets the same version, title, status and cancel texts; only the mandatory flag
// differs, which selects the optional or the mandatory variant.
std::unique_ptr<UpdateProgressDialog> make_dialog(bool mandatory)
{
    return std::make_unique<UpdateProgressDialog>(UpdateProgressDialog::Options{
        QStringLiteral("9.1.0"), QStringLiteral("Zentrova update"), QStringLiteral("Downloading update..."),
        QStringLiteral("Cancel"), mandatory});
}

} // namespace

TEST(UpdateProgressDialog, ShowsTheReleaseAndClampsProgressToWholePercents)
{
    auto dialog = make_dialog(false);
    // The version label is expected to put a name in front of the version string rather than show
    // the bare version.
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("UpdateVersion"))->text(), QStringLiteral("Zentrova 9.1.0"));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("UpdateTitle"))->text(), QStringLiteral("Zentrova update"));
    EXPECT_EQ(dialog->statusLabel()->text(), QStringLiteral("Downloading update..."));
    EXPECT_EQ(dialog->percentLabel()->text(), QStringLiteral("0%"));
    // Equal minimum and maximum widths mean the dialog's width is fixed at 480.
    EXPECT_EQ(dialog->minimumWidth(), 480);
    EXPECT_EQ(dialog->maximumWidth(), 480);

    // Each pair is the percent passed in and the whole percent shown. 150 clamps to 100 and -5 to
    // 0, while 42.9 and 99.999 truncate to 42 and 99 instead of rounding, so 100% shows only at
    // full completion.
    const std::pair<double, int> cases[] = {{150, 100}, {-5, 0}, {42.9, 42}, {99.999, 99}, {100, 100}};
    for (const auto& [percent, shown] : cases) {
        // The status text is built from the expected shown value, so the final case leaves the
        // 100% message that is checked after the loop.
        dialog->set_progress(percent, QStringLiteral("Downloading Zentrova 9.1.0: %1%").arg(shown));
        EXPECT_EQ(dialog->progressBar()->value(), shown) << percent;
        EXPECT_EQ(dialog->percentLabel()->text(), QString::number(shown) + u'%') << percent;
    }
    EXPECT_EQ(dialog->statusLabel()->text(), QStringLiteral("Downloading Zentrova 9.1.0: 100%"));

    // Progress is dropped back to 10 first, to show that set_verifying forces the bar and the
    // label to 100 whatever was last reported.
    dialog->set_progress(10, QStringLiteral("again"));
    dialog->set_verifying(QStringLiteral("The update is verified. Zentrova is preparing to restart."));
    EXPECT_EQ(dialog->progressBar()->value(), 100);
    EXPECT_EQ(dialog->percentLabel()->text(), QStringLiteral("100%"));
    // Verifying disables the cancel button but does not count as a cancellation.
    EXPECT_FALSE(dialog->cancelButton()->isEnabled());
    EXPECT_FALSE(dialog->wasCanceled());
}

TEST(UpdateProgressDialog, AnOptionalUpdateCancelsOnceByEscapeClickOrClose)
{
    // A fresh dialog is made for each way of rejecting, because a dialog that has already canceled
    // ignores later requests.
    auto by_escape = make_dialog(false);
    by_escape->show();
    QTest::keyClick(by_escape.get(), Qt::Key_Escape);
    EXPECT_TRUE(by_escape->wasCanceled());
    EXPECT_FALSE(by_escape->isVisible());
    EXPECT_FALSE(by_escape->cancelButton()->isEnabled());
    // Escape goes through the normal rejection path, so result() reads Rejected.
    EXPECT_EQ(by_escape->result(), QDialog::Rejected);

    auto by_click = make_dialog(false);
    by_click->show();
    QTest::mouseClick(by_click->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(by_click->wasCanceled());
    EXPECT_FALSE(by_click->isVisible());
    // The dialog is shown again after a click cancel; a second Escape must leave it visible,
    // because cancellation happens only once.
    by_click->show();
    QTest::keyClick(by_click.get(), Qt::Key_Escape);
    EXPECT_TRUE(by_click->isVisible()) << "a second request changes nothing";

    auto by_close = make_dialog(false);
    by_close->show();
    // Closing the window counts as a cancel, just like Escape or the button.
    by_close->close();
    EXPECT_TRUE(by_close->wasCanceled());
}

TEST(UpdateProgressDialog, AMandatoryUpdateHasNoCancelAndRefusesEveryRejection)
{
    auto dialog = make_dialog(true);
    // A mandatory dialog creates no cancel button at all: the accessor returns null and the dialog
    // has no push button child.
    EXPECT_EQ(dialog->cancelButton(), nullptr);
    EXPECT_TRUE(dialog->findChildren<QPushButton*>().isEmpty());
    dialog->show();
    // Escape, close and reject are tried in turn; none of them may hide the dialog or set the
    // canceled flag.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    dialog->close();
    dialog->reject();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->wasCanceled());
    // The program's own close once the download is over still hides it.
    dialog->finish();
    EXPECT_FALSE(dialog->isVisible());
}

TEST(UpdateProgressDialog, ShowsCentredOnItsScreen)
{
    auto dialog = make_dialog(false);
    dialog->show();
    // The expected position centres the dialog in the available area with integer halving. For
    // example, a 1920 px wide area and a 480 px dialog give x = left + 720.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(dialog->x(), area.left() + (area.width() - dialog->width()) / 2);
    EXPECT_EQ(dialog->y(), area.top() + (area.height() - dialog->height()) / 2);
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
}
