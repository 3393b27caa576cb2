/*
 * Checks BaseDialog in three ways. First, the pure fitted_geometry calculation is compared against
 * a table of screens, size limits and hints. Second, the built window is checked to be frameless
 * and translucent, with the layout direction it saw at construction. Third, each show must fit and
 * centre the dialog on the primary screen again.
 */
#include "ui/common/base_dialog.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class HintedDialog : public BaseDialog {
public:
    explicit HintedDialog(QSize hint) : hint_(hint) {}
    QSize sizeHint() const override { return hint_; }

private:
    QSize hint_;
};

} // namespace

TEST(BaseDialog, FitsTheSizeHintIntoTheScreenAndCentresIt)
{
    struct Case {
        const char* name;
        QRect available;
        QSize maximum;
        QSize hint;
        QRect expected;
    };
    const QSize no_maximum(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // Worked cases: in 1280x720, a 400x300 hint is centred at ((1280-400)/2, (720-300)/2) = (440,
    // 210). A 900x900 hint is cut to 672 high, leaving 24 px above and below, and centred at x
    // 190. In an area at (100, 50), centring adds that offset: 100+(1000-400)/2 = 400 and
    // 50+(600-200)/2 = 250.
    const Case cases[] = {
        {"fits as it is", {0, 0, 1280, 720}, no_maximum, {400, 300}, {440, 210, 400, 300}},
        {"too tall", {0, 0, 1280, 720}, no_maximum, {900, 900}, {190, 24, 900, 672}},
        {"tiny screen uses the smallest limits", {0, 0, 300, 200}, no_maximum, {900, 900}, {0, 0, 320, 240}},
        {"own maximum width", {0, 0, 1280, 720}, {640, QWIDGETSIZE_MAX}, {800, 300}, {320, 210, 640, 300}},
        {"area off the origin", {100, 50, 1000, 600}, no_maximum, {400, 200}, {400, 250, 400, 200}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BaseDialog::fitted_geometry(c.available, {0, 0}, c.maximum, c.hint), c.expected) << c.name;
    }
}

TEST(BaseDialog, IsFramelessTranslucentAndMirrorsTheApplicationDirection)
{
    // The direction is switched back right after construction, so the check below shows the dialog
    // kept the direction it saw when built.
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    BaseDialog dialog;
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(dialog.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(dialog.layoutDirection(), Qt::RightToLeft);
}

TEST(BaseDialog, EveryShowFitsAndCentresAgain)
{
    HintedDialog dialog(QSize(300, 200));
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.size(), QSize(300, 200));
    // Allows a couple of pixels between the frame's centre and the work area's centre.
    EXPECT_LE((dialog.frameGeometry().center() - work.center()).manhattanLength(), 2);

    // Moving the dialog to the corner before hiding proves the next show re-centres it rather than
    // reusing the old position.
    dialog.move(work.topLeft());
    dialog.hide();
    dialog.show();
    EXPECT_LE((dialog.frameGeometry().center() - work.center()).manhattanLength(), 2);
}
