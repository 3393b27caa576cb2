/*
 * Tests WindowManager's splash screen, scene switching, post-update message and hiding and showing
 * of the current window. Both scene factories return SceneWindow stubs and record them as
 * QPointers, so a test can see when a replaced window is deleted. log_text reads the logger's file
 * to check messages written along the way. SetUp and TearDown reset the logger and WindowManager,
 * because both keep process-wide state.
 */
#include "services/ui/tray_service.h"
#include "services/ui/window_manager.h"
#include "support/scoped_user_folders.h"
#include "ui/common/base_window.h"
#include "ui/components/snackbar.h"
#include "utils/logger.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QSplashScreen>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

class SceneWindow : public BaseWindow {
public:
    SceneWindow() : BaseWindow(false)
    {
        auto* scene = new QFrame;
        new QVBoxLayout(scene);
        setScene(scene);
        resize(500, 400);
    }
};

// Gives an empty string when the file cannot be opened, so a check for a message then simply
// fails.
QString log_text()
{
    QFile file(GlobalLogger::log_file_path());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class WindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GlobalLogger::reset_for_tests();
        WindowManager::set_login_window_factory([this] { return made(new SceneWindow); });
        WindowManager::set_chat_window_factory([this] { return made(new SceneWindow); });
    }
    void TearDown() override
    {
        WindowManager::reset_for_tests();
        GlobalLogger::reset_for_tests();
    }

    BaseWindow* made(BaseWindow* window)
    {
        windows << window;
        return window;
    }

    ScopedUserFolders folders;
    // Each entry turns null once its window is deleted.
    QList<QPointer<BaseWindow>> windows;
};

Snackbar* snackbar_on(QWidget* window)
{
    return window ? window->findChild<Snackbar*>() : nullptr;
}

} // namespace

TEST_F(WindowManagerTest, AMissingSplashImageIsLoggedAndStartUpGoesOn)
{
    // The per-test source root has no assets.
    WindowManager::show_splash(qApp);
    // A missing image leaves no splash at all, and the warning names the path it tried.
    EXPECT_EQ(WindowManager::splash(), nullptr);
    EXPECT_TRUE(log_text().contains(QStringLiteral("WARNING - Failed to load splash pixmap from ")));
}

TEST_F(WindowManagerTest, TheSplashShowsAtHalfSizeAndTheFirstSceneClosesItAtOnce)
{
    // Points resources at the real source tree so the splash image exists.
    override_source_root_for_tests(QStringLiteral(ZENTROVA_SOURCE_ROOT));
    const QPixmap image(resource_path(QStringLiteral("assets/splash/splash_v7.png")));
    ASSERT_FALSE(image.isNull());
    WindowManager::show_splash(qApp);
    QPointer<QSplashScreen> splash = WindowManager::splash();
    ASSERT_TRUE(splash);
    EXPECT_TRUE(splash->isVisible());
    // The pixmap is half the file's size in each dimension, e.g. 800x600 shows as 400x300; the
    // splash stays on top and is disabled.
    EXPECT_EQ(splash->pixmap().size(), image.size() / 2);
    EXPECT_TRUE(splash->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(splash->isEnabled());

    // Opening the first scene deletes the splash at once rather than fading it.
    WindowManager::open_login_window();
    EXPECT_EQ(WindowManager::splash(), nullptr);
    EXPECT_TRUE(splash.isNull()) << "deleted without a fade";
}

TEST_F(WindowManagerTest, TheFadeRemovesTheSplashAfterItsAnimation)
{
    override_source_root_for_tests(QStringLiteral(ZENTROVA_SOURCE_ROOT));
    WindowManager::show_splash(qApp);
    QPointer<QSplashScreen> splash = WindowManager::splash();
    ASSERT_TRUE(splash);
    WindowManager::hide_splash_screen();
    // The second call must not restart or cut short the fade, so the splash is still alive right
    // after it and gone within 3 seconds.
    WindowManager::hide_splash_screen(); // a fade already running is left alone
    EXPECT_TRUE(splash);
    QTRY_VERIFY_WITH_TIMEOUT(splash.isNull(), 3000);
}

TEST_F(WindowManagerTest, ANewSceneDeletesThePreviousWindowWithoutSendingItToTheTray)
{
    TrayService::Desktop desktop;
    desktop.tray_available = [] { return true; };
    desktop.supports_notices = [] { return true; };
    desktop.quit_application = [] {};
    // A tray service is needed to show that a replaced window is deleted rather than hidden to the
    // tray, and that each new window gets the quit action.
    TrayService* tray = TrayService::initialize(qApp, desktop);

    WindowManager::open_chat_window();
    QPointer<BaseWindow> chat = WindowManager::current_window();
    ASSERT_TRUE(chat);
    EXPECT_TRUE(chat->isVisible());
    EXPECT_TRUE(chat->actions().contains(tray->window_exit_action())) << "the quit shortcut is bound";

    WindowManager::open_login_window();
    BaseWindow* login = WindowManager::current_window();
    EXPECT_NE(login, chat.data());
    EXPECT_TRUE(login->isVisible());
    // The old window is deleted only once the event loop runs, hence QTRY.
    QTRY_VERIFY(chat.isNull());

    WindowManager::open_chat_window();
    EXPECT_TRUE(WindowManager::current_window()->isVisible());
    tray->shutdown();
    delete tray;
}

TEST_F(WindowManagerTest, TheUpdateMessageAppearsOnceOnTheFirstScene)
{
    // The surrounding spaces are trimmed, so the message reads 2.3.0.
    WindowManager::set_post_update_version(QStringLiteral("  2.3.0 "));
    WindowManager::open_login_window();
    QPointer<BaseWindow> first = WindowManager::current_window();
    EXPECT_EQ(snackbar_on(first), nullptr) << "not before 900 ms";
    // Opening the scene takes the version at once, although the snackbar appears only after a
    // delay.
    EXPECT_FALSE(WindowManager::post_update_version()) << "taken by the first scene";
    QTRY_VERIFY_WITH_TIMEOUT(snackbar_on(first) != nullptr, 3000);
    EXPECT_EQ(snackbar_on(first)->text(), QStringLiteral("Zentrova 2.3.0 was updated successfully."));

    // The message was taken: a later scene has nothing scheduled.
    WindowManager::open_chat_window();
    EXPECT_FALSE(WindowManager::post_update_version());
}

TEST_F(WindowManagerTest, AnEmptyUpdateVersionShowsNoMessage)
{
    // No value, an empty string and only whitespace are all stored as no version.
    for (const std::optional<QString>& value : {std::optional<QString>(), std::optional<QString>(QString()),
                                                std::optional<QString>(QStringLiteral("   "))}) {
        WindowManager::set_post_update_version(value);
        EXPECT_FALSE(WindowManager::post_update_version());
    }
}

TEST_F(WindowManagerTest, HideAndShowTheCurrentWindow)
{
    // With no window open, hide answers false and show answers null.
    EXPECT_FALSE(WindowManager::hide_current_window());
    EXPECT_EQ(WindowManager::show_current_window(), nullptr);

    WindowManager::open_login_window();
    BaseWindow* window = WindowManager::current_window();
    EXPECT_TRUE(WindowManager::hide_current_window());
    EXPECT_FALSE(window->isVisible());

    // Un-minimizing after show_current_window completes asynchronously, hence QTRY.
    window->showMinimized();
    QTRY_VERIFY(window->isMinimized());
    EXPECT_EQ(WindowManager::show_current_window(), window);
    EXPECT_TRUE(window->isVisible());
    QTRY_VERIFY(!window->isMinimized());

    // After the window is deleted directly, both calls answer as if none had been opened.
    delete window;
    EXPECT_FALSE(WindowManager::hide_current_window()) << "a deleted window answers false";
    EXPECT_EQ(WindowManager::show_current_window(), nullptr);
}

TEST_F(WindowManagerTest, WithoutAFactoryTheSceneIsAPlaceholder)
{
    // Clearing the factories set in SetUp makes open_login_window build a placeholder, and the
    // usual log line is still written.
    WindowManager::reset_for_tests();
    WindowManager::open_login_window();
    ASSERT_NE(WindowManager::current_window(), nullptr);
    EXPECT_TRUE(WindowManager::current_window()->isVisible());
    EXPECT_TRUE(log_text().contains(QStringLiteral("INFO - Opening login window.")));
}
