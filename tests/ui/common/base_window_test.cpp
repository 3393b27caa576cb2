/*
 * Exercises BaseWindow in four areas. It checks how a subclass's scene is wrapped in a transparent
 * host with room for the shadow, and how maximising and live resizing turn the painted shadow off
 * and back on through its restore timer. It also checks the geometry helpers and what a close does
 * depending on the tray service. The close tests share a fixture that resets the settings
 * singleton, tears down any tray service and the window manager, and counts quit requests through
 * a fake desktop. The last test checks that a window closed inside a nested event loop is deleted
 * only once the loops over it have returned.
 */
#include "services/settings_manager.h"
#include "services/ui/tray_service.h"
#include "services/ui/window_manager.h"
#include "support/scoped_user_folders.h"
#include "ui/common/base_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QPointer>
#include <QScopeGuard>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// A window as a subclass builds it: a scene with a layout and a child.
class SceneWindow : public BaseWindow {
public:
    // The frame's object name decides whether BaseWindow replaces the 20 px layout margins with a
    // 1 px inset, as OnlyFramedScenesGetTheOnePixelInset shows.
    explicit SceneWindow(bool native_shadow, const QString& scene_name = QStringLiteral("FormContainer"))
        : BaseWindow(native_shadow)
    {
        auto* frame = new QFrame;
        frame->setObjectName(scene_name);
        auto* layout = new QVBoxLayout(frame);
        layout->setContentsMargins(20, 20, 20, 20);
        label = new QLabel(QStringLiteral("inside"), frame);
        layout->addWidget(label);
        setScene(frame);
        resize(500, 400);
    }
    QLabel* label;
};

// Read by BaseWindow through set_mouse_buttons_probe, so the live-resize test decides whether the
// left button counts as held, without real input.
bool left_button_held = false;
Qt::MouseButtons probe_buttons()
{
    return left_button_held ? Qt::LeftButton : Qt::NoButton;
}

// The host layout's margins are the room kept around the scene for the painted shadow, so they
// show whether that room is present.
QMargins margins_of(const BaseWindow& window)
{
    return window.scene_layout()->contentsMargins();
}

} // namespace

TEST(BaseWindow, SceneSitsInATransparentHostWithRoomForTheShadowExceptOnWindows)
{
    struct Case {
        bool native_shadow;
        int margin;
        bool painted_shadow;
    };
    // A painted shadow needs 12 px of room and a translucent background. With a native shadow the
    // margins are 0, no effect is made and the background stays opaque.
    for (const Case& c : {Case{false, 12, true}, Case{true, 0, false}}) {
        SCOPED_TRACE(c.native_shadow);
        SceneWindow window(c.native_shadow);
        QWidget* host = window.centralWidget();
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(host->objectName(), QStringLiteral("WindowShadowHost"));
        EXPECT_EQ(window.scene()->parentWidget(), host);
        EXPECT_EQ(margins_of(window), QMargins(c.margin, c.margin, c.margin, c.margin));
        EXPECT_EQ(window.window_shadow() != nullptr, c.painted_shadow);
        EXPECT_EQ(window.testAttribute(Qt::WA_TranslucentBackground), !c.native_shadow);
        EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
        if (c.painted_shadow) {
            EXPECT_EQ(window.window_shadow()->blurRadius(), 20);
            EXPECT_EQ(window.window_shadow()->color(), QColor(0, 0, 0, 90));
            EXPECT_EQ(window.scene()->graphicsEffect(), window.window_shadow());
        }
    }
}

TEST(BaseWindow, OnlyFramedScenesGetTheOnePixelInset)
{
    struct Case {
        QString name;
        QMargins margins;
    };
    // Only FormContainer and SettingsContainer scenes lose their 20 px margins to a 1 px inset;
    // any other name keeps what the subclass set.
    for (const Case& c : {Case{QStringLiteral("FormContainer"), {1, 1, 1, 1}},
                          Case{QStringLiteral("SettingsContainer"), {1, 1, 1, 1}},
                          Case{QStringLiteral("ChatScene"), {20, 20, 20, 20}}}) {
        SceneWindow window(false, c.name);
        EXPECT_EQ(window.scene()->layout()->contentsMargins(), c.margins) << c.name.toStdString();
    }
}

TEST(BaseWindow, MaximisingDropsMarginsAndShadowAndMarksEveryWidget)
{
    SceneWindow window(false);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(window.label->property("windowMaximized").toBool());
    // isValid proves BaseWindow set the property to false on every widget up front, rather than
    // the property simply being absent.
    EXPECT_TRUE(window.label->property("windowMaximized").isValid());

    window.showMaximized();
    // QTRY waits, because the window system applies the maximise asynchronously.
    QTRY_VERIFY(window.is_maximized_or_full_screen());
    QTRY_COMPARE(margins_of(window), QMargins(0, 0, 0, 0));
    EXPECT_TRUE(window.label->property("windowMaximized").toBool());
    EXPECT_TRUE(window.centralWidget()->property("windowMaximized").toBool());
    // A resize while maximised keeps the shadow off and no restore pending.
    QTRY_VERIFY(!window.shadow_restore_timer()->isActive());
    EXPECT_FALSE(window.window_shadow()->isEnabled());

    window.showNormal();
    // Restoring brings back the 12 px margins and clears the flag. The shadow returns only after
    // the restore timer, so it gets up to 3 s.
    QTRY_COMPARE(margins_of(window), QMargins(12, 12, 12, 12));
    EXPECT_FALSE(window.label->property("windowMaximized").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(window.window_shadow()->isEnabled(), 3000);
}

TEST(BaseWindow, LiveResizeKeepsTheShadowOffUntilTheButtonIsReleased)
{
    SceneWindow window(false);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY_WITH_TIMEOUT(window.window_shadow()->isEnabled(), 3000);
    // The probe is installed and the button marked as held before the resize begins, so the
    // restore timer sees a held button when it fires.
    BaseWindow::set_mouse_buttons_probe(probe_buttons);
    left_button_held = true;

    window.begin_live_resize();
    EXPECT_FALSE(window.window_shadow()->isEnabled());
    // The first wait after a live resize starts is 420 ms.
    EXPECT_EQ(window.shadow_restore_timer()->interval(), 420);
    // The timer fires while the button is still down: it re-checks later.
    QTRY_COMPARE_WITH_TIMEOUT(window.shadow_restore_timer()->interval(), 160, 3000);
    // Still held: the timer was re-armed at 160 ms and the shadow stays off.
    EXPECT_TRUE(window.shadow_restore_timer()->isActive());
    EXPECT_FALSE(window.window_shadow()->isEnabled());

    left_button_held = false;
    // After the release, ending the resize lets the shadow come back. The probe is then cleared so
    // later tests do not read this test's flag.
    window.end_live_resize();
    QTRY_VERIFY_WITH_TIMEOUT(window.window_shadow()->isEnabled(), 3000);
    BaseWindow::set_mouse_buttons_probe(nullptr);
}

TEST(BaseWindow, NormalizedGeometryFitsTheRectangleIntoItsScreen)
{
    SceneWindow window(false);
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    // A 300x200 rectangle placed 5000 px beyond the work area's bottom-right corner must be pulled
    // back inside it. Its size becomes the requested 640x360, capped by the work area, not the
    // rectangle's own size.
    const QRect far_away(work.right() + 5000, work.bottom() + 5000, 300, 200);
    const QRect fitted = window.normalized_available_geometry(far_away, QSize(640, 360));
    EXPECT_TRUE(work.contains(fitted)) << fitted.x() << "," << fitted.y();
    EXPECT_EQ(fitted.size(), QSize(std::min(640, work.width()), std::min(360, work.height())));
}

TEST(BaseWindow, CentreIsTheCentreOfTheAvailableArea)
{
    SceneWindow window(true);
    // The native-shadow variant has no margins, so the frame centre should land within 1 px of the
    // work area's centre.
    window.center();
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((window.frameGeometry().center() - work.center()).manhattanLength(), 1);
}

class BaseWindowCloseTest : public ::testing::Test {
protected:
    // The settings singleton is reset before and after each test. After, the tray service is shut
    // down and deleted first, then the window manager is reset, so no window outlives its test.
    void SetUp() override { SettingsManager::reset_instance(); }
    void TearDown() override
    {
        if (TrayService* tray = TrayService::instance()) {
            tray->shutdown();
            delete tray;
        }
        WindowManager::reset_for_tests();
        SettingsManager::reset_instance();
    }

    // available and notices decide what the fake desktop reports; quit_application only counts
    // calls, so a test can see a quit was asked for without the program ending.
    TrayService* make_tray(bool available, bool notices)
    {
        TrayService::Desktop desktop;
        desktop.tray_available = [available] { return available; };
        desktop.supports_notices = [notices] { return notices; };
        desktop.quit_application = [this] { ++quit_requests; };
        return TrayService::initialize(qApp, desktop);
    }

    ScopedUserFolders folders;
    int quit_requests = 0;
};

TEST_F(BaseWindowCloseTest, WithoutATrayServiceTheWindowClosesForReal)
{
    // With no tray service at all, close is accepted and the window hides.
    SceneWindow window(false);
    window.show();
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
}

TEST_F(BaseWindowCloseTest, WithATrayTheCloseBecomesAHideAndTheNoticeComesOnce)
{
    make_tray(true, true);
    auto* window = new SceneWindow(false);
    // The factory hands over the test's own window, so WindowManager opens and tracks exactly this
    // window.
    WindowManager::set_login_window_factory([window] { return window; });
    WindowManager::open_login_window();
    ASSERT_TRUE(window->isVisible());

    // With a tray, close returns false and only hides the window. The window stays current in the
    // window manager, and the one-time tray hint is marked as shown.
    EXPECT_FALSE(window->close()) << "the close event is ignored";
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(WindowManager::current_window(), window) << "hidden, still alive";
    EXPECT_TRUE(SettingsManager::instance().app_settings.tray_hint_shown());
    // Reloading the settings singleton shows the flag was written to disk, not only kept in
    // memory.
    SettingsManager::reset_instance();
    EXPECT_TRUE(SettingsManager::instance().app_settings.tray_hint_shown()) << "saved to app_settings.json";
    EXPECT_EQ(quit_requests, 0);
}

TEST_F(BaseWindowCloseTest, ADesktopWithoutNoticesKeepsTheOneTimeFlag)
{
    // When the desktop cannot show notices, the close still only hides, but the flag stays false,
    // so the hint can still be shown later.
    make_tray(true, false);
    SceneWindow window(false);
    window.show();
    EXPECT_FALSE(window.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(SettingsManager::instance().app_settings.tray_hint_shown());
}

TEST_F(BaseWindowCloseTest, WithoutASystemTrayACloseQuitsTheProgram)
{
    // When no tray is available, a close is accepted, asks once to quit, and leaves the tray
    // service in its quitting state.
    TrayService* tray = make_tray(false, true);
    SceneWindow window(false);
    window.show();
    EXPECT_TRUE(window.close());
    EXPECT_EQ(quit_requests, 1);
    EXPECT_TRUE(tray->is_quitting());
}

TEST_F(BaseWindowCloseTest, WhileQuittingTheWindowClosesForReal)
{
    TrayService* tray = make_tray(true, true);
    SceneWindow window(false);
    window.show();
    // Quitting first puts the tray in its quitting state, so the close is accepted and no tray
    // hint is recorded.
    tray->quit_application();
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(SettingsManager::instance().app_settings.tray_hint_shown());
}

// The first login window of a start without a saved session is built before
// the main loop runs. Ended inside a question of its own, it waits for that
// loop to return; then, back in the main loop, it goes, instead of living on
// hidden and waking up every few milliseconds to look again.
TEST(BaseWindow, AWindowBuiltBeforeTheMainLoopGoesOnceItsOwnLoopsHaveReturned)
{
    // A QPointer turns null when the window is deleted, which is how the test sees whether it is
    // gone.
    QPointer<SceneWindow> window = new SceneWindow(false);
    window->show();
    BaseWindow::set_main_loop_running(true);
    // The guard clears the main-loop flag even if an assertion ends the test early.
    const auto stop_main_loop = qScopeGuard([] { BaseWindow::set_main_loop_running(false); });

    QEventLoop main_loop;  // stands for the application's main loop
    bool outlived_its_question = false;
    bool gone = false;
    QTimer::singleShot(0, &main_loop, [&] {
        {
            QEventLoop question;  // a question of the window, over the main loop
            QTimer::singleShot(0, &question, [&] {
                // The scene is closed inside the nested loop. Posted deferred deletes are then
                // forced at once, so a window that did not wait for this loop to return would be
                // deleted here.
                window->closeScene();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                question.quit();
            });
            question.exec();
        }
        // The window must still exist after the question loop returns, and must then be deleted
        // while the outer loop runs, within 5 s.
        outlived_its_question = !window.isNull();
        gone = QTest::qWaitFor([&] { return window.isNull(); }, 5000);
        main_loop.quit();
    });
    main_loop.exec();

    EXPECT_TRUE(outlived_its_question) << "deleted while code under its question still ran";
    EXPECT_TRUE(gone) << "the window lives on after its loops have returned";
    // Deletes the window only if the test failed to see it go; deleting a null pointer does
    // nothing.
    delete window.data();
}
