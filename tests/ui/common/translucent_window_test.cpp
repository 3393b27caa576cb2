/*
 * Checks how the program's frameless windows behave with and without a compositor, switched
 * through translucent_window's compositing probe. program_windows builds one of each kind with a
 * rounded card. Without compositing, each window must get a mask that cuts the rounded corners and
 * follows resizes; with compositing, no mask at all. BaseWindow also drops its painted shadow and
 * margin when no compositor is reported. A window shown again after the probe changes follows the
 * new state.
 */
#include "ui/common/base_dialog.h"
#include "ui/common/base_window.h"
#include "ui/components/default_menu.h"
#include "ui/components/standard_dialog.h"
#include "ui/components/update_progress_dialog.h"
#include "ui/utils/translucent_window.h"

#include <QFrame>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// The 10 px border radius puts the window's corner pixels outside the card, so a correct mask
// leaves them out.
const QString kRoundedCard = QStringLiteral("QFrame#Card { background: #242424; border: 1px solid #333333; "
                                            "border-radius: 10px; }");

// A frameless translucent window holding one rounded card, as the program's
// windows are built.
QFrame* add_rounded_card(QWidget* parent)
{
    // The card fills its parent with no margins, so its rounded outline is the whole window's
    // outline.
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("Card"));
    card->setStyleSheet(kRoundedCard);
    card->setMinimumSize(240, 140);
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);
    return card;
}

class CardWindow : public BaseWindow {
public:
    CardWindow() : BaseWindow(false)
    {
        auto* scene = new QFrame;
        scene->setObjectName(QStringLiteral("Card"));
        scene->setStyleSheet(kRoundedCard);
        scene->setLayout(new QVBoxLayout);
        scene->layout()->addWidget(new QLabel(QStringLiteral("chat")));
        setScene(scene);
        resize(400, 300);
    }
};

// make returns a unique_ptr, so each window in the loops is destroyed before the next case is
// built.
struct WindowCase {
    const char* name;
    std::function<std::unique_ptr<QWidget>()> make;
};

QList<WindowCase> program_windows()
{
    return {
        {"message box",
         [] {
             StandardDialogOptions options;
             options.text = QStringLiteral("Delete the project?");
             return std::make_unique<StandardDialog>(nullptr, options);
         }},
        {"dialog",
         [] {
             auto dialog = std::make_unique<BaseDialog>();
             add_rounded_card(dialog.get());
             return dialog;
         }},
        {"menu",
         [] {
             auto menu = std::make_unique<DefaultMenu>();
             menu->setStyleSheet(QStringLiteral("QMenu { background: #202020; border: 1px solid #343434; "
                                                "border-radius: 10px; padding: 4px; }"));
             menu->addAction(QStringLiteral("Copy"));
             menu->addAction(QStringLiteral("Paste"));
             return menu;
         }},
        {"update progress",
         [] {
             UpdateProgressDialog::Options options;
             options.version = QStringLiteral("2.0");
             options.title = QStringLiteral("Updating");
             options.cancel_text = QStringLiteral("Cancel");
             return std::make_unique<UpdateProgressDialog>(options);
         }},
        {"window", [] { return std::make_unique<CardWindow>(); }},
    };
}

QList<QPoint> corners_of(const QWidget& window)
{
    const QRect r = window.rect();
    return {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()};
}

class TranslucentWindow : public ::testing::Test {
protected:
    // Clearing the probe after each test keeps a forced compositing state from leaking into other
    // tests.
    void TearDown() override { translucent_window::set_compositing_probe({}); }

    void set_compositing(bool active)
    {
        translucent_window::set_compositing_probe([active] { return active; });
    }
};

} // namespace

TEST_F(TranslucentWindow, WithoutACompositorEveryFramelessWindowIsCutToItsRoundedCard)
{
    set_compositing(false);
    for (const WindowCase& c : program_windows()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> window = c.make();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        const QRegion mask = window->mask();
        ASSERT_FALSE(mask.isEmpty()) << "no mask: the transparent corners would show black";
        // The four corners must be cut away, while the centre and the middles of the top, left and
        // bottom edges stay painted.
        for (const QPoint& corner : corners_of(*window)) {
            EXPECT_FALSE(mask.contains(corner)) << "corner " << corner.x() << "," << corner.y();
        }
        const QRect r = window->rect();
        for (const QPoint& inside : {r.center(), QPoint(r.center().x(), r.top()), QPoint(r.left(), r.center().y()),
                                     QPoint(r.center().x(), r.bottom())}) {
            EXPECT_TRUE(mask.contains(inside)) << "painted point " << inside.x() << "," << inside.y();
        }
        // The cut follows the window's size.
        const QSize larger = window->size() + QSize(60, 40);
        // The maximum size is lifted so nothing caps the resize. Then, 60x40 larger, the right
        // edge's middle is inside the mask and the new bottom-right corner is outside, so the mask
        // was recomputed.
        window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        window->resize(larger);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == larger; }));
        EXPECT_TRUE(window->mask().contains(QPoint(larger.width() - 1, larger.height() / 2)));
        EXPECT_FALSE(window->mask().contains(QPoint(larger.width() - 1, larger.height() - 1)));
    }
}

TEST_F(TranslucentWindow, WithACompositorTheWindowsKeepTheirTranslucentCorners)
{
    set_compositing(true);
    for (const WindowCase& c : program_windows()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> window = c.make();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // An empty mask means nothing is cut, and the compositor shows the translucent corners.
        EXPECT_TRUE(window->mask().isEmpty());
    }
}

TEST_F(TranslucentWindow, TheMainWindowPaintsNoShadowWhereNoCompositorCouldShowIt)
{
    set_compositing(false);
    CardWindow plain;
    // Without a compositor, the window keeps no shadow margin and makes no shadow effect. With
    // one, it has kShadowMargin and a shadow.
    EXPECT_EQ(plain.shadow_margin(), 0);
    EXPECT_EQ(plain.window_shadow(), nullptr);
    set_compositing(true);
    CardWindow composited;
    EXPECT_EQ(composited.shadow_margin(), BaseWindow::kShadowMargin);
    EXPECT_NE(composited.window_shadow(), nullptr);
}

TEST_F(TranslucentWindow, AWindowShownAgainFollowsACompositorThatStartedOrStopped)
{
    set_compositing(false);
    // The first case is the message box.
    std::unique_ptr<QWidget> window = program_windows().first().make();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_FALSE(window->mask().isEmpty());
    window->hide();
    // The probe changes only while the window is hidden; showing it again must drop the mask.
    set_compositing(true);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(window->mask().isEmpty());
}
