/*
 * Exercises TrayService through an injected Desktop whose callbacks report tray availability and
 * count quit requests, together with WindowManager showing a SceneWindow stub. Each test creates
 * the service with make_tray and opens a window through the chat factory. It then drives the
 * tray's menu actions, icon activations or application-activation events and checks window
 * visibility and the quit count. TearDown shuts down and deletes the service and resets
 * WindowManager and SettingsManager, since each keeps process-wide state between tests.
 */
#include "services/settings_manager.h"
#include "services/ui/tray_service.h"
#include "services/ui/window_manager.h"
#include "support/scoped_user_folders.h"
#include "ui/common/base_window.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QKeySequence>
#include <QMenu>
#include <QtGui/qevent.h>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// A minimal BaseWindow with an empty scene whose settings support is chosen per test;
// open_settings records whether the window was visible when it ran, so the order of show and open
// can be checked.
class SceneWindow : public BaseWindow {
public:
    explicit SceneWindow(bool with_settings) : BaseWindow(false), with_settings_(with_settings)
    {
        auto* scene = new QFrame;
        new QVBoxLayout(scene);
        setScene(scene);
    }
    bool has_settings() const override { return with_settings_; }
    void open_settings() override { settings_opened_while_visible << isVisible(); }

    QList<bool> settings_opened_while_visible;

private:
    bool with_settings_;
};

class TrayServiceTest : public ::testing::Test {
protected:
    void SetUp() override { SettingsManager::reset_instance(); }
    void TearDown() override
    {
        // A test that already shut down and deleted its tray leaves instance() null and tray_ a
        // null QPointer, so both steps do nothing then.
        if (TrayService* tray = TrayService::instance()) {
            tray->shutdown();
        }
        delete tray_.data();
        WindowManager::reset_for_tests();
        SettingsManager::reset_instance();
    }

    TrayService* make_tray(bool macos = false)
    {
        TrayService::Desktop desktop;
        // The lambdas read the fixture's fields at call time, so a test can set tray_available to
        // false later and the service sees the tray vanish.
        desktop.tray_available = [this] { return tray_available; };
        desktop.supports_notices = [] { return true; };
        desktop.quit_application = [this] { ++quit_requests; };
        desktop.macos = macos;
        tray_ = TrayService::initialize(qApp, desktop);
        return tray_;
    }

    SceneWindow* open_scene(bool with_settings)
    {
        auto* window = new SceneWindow(with_settings);
        // The factory hands back the pre-made window, so the test holds a typed pointer to the
        // exact window WindowManager shows.
        WindowManager::set_chat_window_factory([window] { return window; });
        WindowManager::open_chat_window();
        return window;
    }

    ScopedUserFolders folders;
    bool tray_available = true;
    int quit_requests = 0;
    QPointer<TrayService> tray_;
};

} // namespace

TEST_F(TrayServiceTest, MenuHasItsEntriesAndTheIconItsTooltip)
{
    TrayService* tray = make_tray();
    QStringList texts;
    for (QAction* action : tray->menu()->actions()) {
        texts << (action->isSeparator() ? QStringLiteral("--") : action->text());
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Open Zentrova"), QStringLiteral("App Settings"),
                                  QStringLiteral("--"), QStringLiteral("Exit Zentrova")}));
    EXPECT_EQ(tray->tray_icon()->toolTip(), QStringLiteral("Zentrova"));
    EXPECT_EQ(tray->tray_icon()->contextMenu(), tray->menu());
    // A second initialize returns the existing service instead of making another.
    EXPECT_EQ(TrayService::initialize(qApp), tray) << "one per process";
}

TEST_F(TrayServiceTest, TheQuitShortcutIsBoundToSceneWindowsExceptOnMacOs)
{
    TrayService* tray = make_tray();
    ASSERT_NE(tray->window_exit_action(), nullptr);
    EXPECT_EQ(tray->window_exit_action()->shortcut(), QKeySequence(QKeySequence::Quit));
    SceneWindow* window = open_scene(false);
    EXPECT_TRUE(window->actions().contains(tray->window_exit_action()));
    // The window-bound exit action goes through the injected quit callback once and marks the
    // service as quitting.
    tray->window_exit_action()->trigger();
    EXPECT_EQ(quit_requests, 1);
    EXPECT_TRUE(tray->is_quitting());

    // The first tray is shut down and deleted so a fresh one can be built with macos set; on macOS
    // there is no window exit action.
    tray->shutdown();
    delete tray;
    TrayService* mac = make_tray(true);
    EXPECT_EQ(mac->window_exit_action(), nullptr);
}

TEST_F(TrayServiceTest, AppSettingsIsEnabledOnlyForAWindowWithSettings)
{
    TrayService* tray = make_tray();
    open_scene(false);
    // The enabled state is refreshed only when the menu is about to show, so the signal is emitted
    // by hand after each scene change.
    emit tray->menu()->aboutToShow();
    EXPECT_FALSE(tray->settings_action()->isEnabled()) << "the login window has no settings";

    open_scene(true);
    emit tray->menu()->aboutToShow();
    EXPECT_TRUE(tray->settings_action()->isEnabled());
}

TEST_F(TrayServiceTest, AppSettingsShowsTheHiddenWindowFirstThenOpensItsSettings)
{
    TrayService* tray = make_tray();
    SceneWindow* window = open_scene(true);
    // close() returns false: with a tray present the window hides instead, leaving the hidden
    // window the settings action must bring back.
    ASSERT_TRUE(window->close() == false);
    ASSERT_FALSE(window->isVisible());

    tray->settings_action()->trigger();
    EXPECT_TRUE(window->isVisible());
    // The settings call is queued after the show; QTRY_COMPARE spins the loop until the single
    // recorded call shows the window was already visible.
    EXPECT_TRUE(window->settings_opened_while_visible.isEmpty()) << "on the next loop turn";
    QTRY_COMPARE(window->settings_opened_while_visible, QList<bool>{true});
}

TEST_F(TrayServiceTest, TrayClicksShowTheWindowOutsideMacOs)
{
    TrayService* tray = make_tray();
    SceneWindow* window = open_scene(false);
    WindowManager::hide_current_window();
    // A Context activation, the right-click, must not show the window; Trigger and DoubleClick
    // both do.
    emit tray->tray_icon()->activated(QSystemTrayIcon::Context);
    EXPECT_FALSE(window->isVisible());
    emit tray->tray_icon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window->isVisible());
    WindowManager::hide_current_window();
    emit tray->tray_icon()->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(TrayServiceTest, ExitHidesTheIconOnceAndLetsClosesThrough)
{
    TrayService* tray = make_tray();
    SceneWindow* window = open_scene(false);
    tray->exit_action()->trigger();
    // The second trigger must not call quit again, so quit_requests stays 1.
    tray->exit_action()->trigger();
    EXPECT_EQ(quit_requests, 1);
    EXPECT_FALSE(tray->tray_icon()->isVisible());
    // Once quitting, the tray no longer holds closes back: request_window_close answers false and
    // the window really closes.
    EXPECT_FALSE(tray->request_window_close(window));
    EXPECT_TRUE(window->close());
}

TEST_F(TrayServiceTest, ShutdownActsOnceAndForgetsTheInstance)
{
    TrayService* tray = make_tray();
    tray->shutdown();
    EXPECT_EQ(TrayService::instance(), nullptr);
    EXPECT_TRUE(tray->is_quitting());
    EXPECT_FALSE(tray->tray_icon()->isVisible());
    // A second shutdown on the same object must do nothing more.
    tray->shutdown();
}

TEST_F(TrayServiceTest, WhenTheTrayIsGoneACloseQuits)
{
    TrayService* tray = make_tray();
    SceneWindow* window = open_scene(false);
    tray_available = false;
    // With no tray to hide into, closing the window goes straight to quitting.
    EXPECT_TRUE(window->close());
    EXPECT_EQ(quit_requests, 1);
}

TEST_F(TrayServiceTest, OnMacOsTheDockBringsAHiddenWindowBackAndATrayClickOnlyOpensTheMenu)
{
    TrayService* tray = make_tray(true);
    SceneWindow* window = open_scene(false);
    WindowManager::hide_current_window();

    emit tray->tray_icon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(window->isVisible());

    // An ApplicationActive state change is what the dock delivers; the window returns only after a
    // delay, so it is still hidden right after the event.
    QApplicationStateChangeEvent activated(Qt::ApplicationActive);
    QCoreApplication::sendEvent(qApp, &activated);
    EXPECT_FALSE(window->isVisible()) << "checked 100 ms later";
    QTRY_VERIFY(window->isVisible());
}

TEST_F(TrayServiceTest, OnMacOsTheDockDoesNothingWhileQuitting)
{
    TrayService* tray = make_tray(true);
    SceneWindow* window = open_scene(false);
    WindowManager::hide_current_window();
    tray->quit_application();
    QApplicationStateChangeEvent activated(Qt::ApplicationActive);
    QCoreApplication::sendEvent(qApp, &activated);
    // A later timer of the same loop fires after the service's check.
    bool checked = false;
    QTimer::singleShot(TrayService::kReactivationCheck * 2, [&] { checked = true; });
    QTRY_VERIFY(checked);
    EXPECT_FALSE(window->isVisible());
}
