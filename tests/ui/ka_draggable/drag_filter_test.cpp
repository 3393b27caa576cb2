/*
 * Tests make_widget_draggable on BaseWindow and QDialog: geometry saved under a key in the app
 * config, restore on show, mouse dragging and delayed saving. With a key, the window's normal
 * geometry and maximised flag are written under it, and read back on the next show. A missing
 * record centres the window; a record lying off every screen is fitted back onto the work area. On
 * the offscreen platform the filter moves the window itself. A move schedules a delayed save that
 * save_all_window_geometries flushes at once.
 */
#include "models/config/app_config_model.h"
#include "support/fake_credential_store.h"
#include "support/scoped_user_folders.h"
#include "ui/common/base_window.h"
#include "ui/ka_draggable/drag_filter.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

const QString kKey = QStringLiteral("chat_window");

// A BaseWindow, constructed with false, that has an empty framed scene and starts at 700x400.
class TestWindow : public BaseWindow {
public:
    TestWindow() : BaseWindow(false)
    {
        auto* scene = new QFrame;
        new QVBoxLayout(scene);
        setScene(scene);
        resize(700, 400);
    }
};

// Builds a mouse event at a global point with its local position mapped for target, and delivers
// it synchronously. button is the button that changed; held is the state after the event, so a
// drag move passes NoButton while LeftButton is held.
void send_mouse(QWidget* target, QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(target->mapFromGlobal(global)), QPointF(global), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

std::optional<WindowGeometries> saved_record(const QString& key = kKey)
{
    // reload rereads the stored config, so the check sees what was written to disk rather than a
    // cached model.
    const std::shared_ptr<AppConfigModel> config = AppConfigModel::reload();
    if (!config->window_geometries || !config->window_geometries->contains(key)) {
        return std::nullopt;
    }
    return config->window_geometries->value(key);
}

class DragFilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test runs with a fresh credential store, no stored session and the default config
        // path, so no saved geometry carries over between tests.
        set_credential_store(std::make_shared<FakeCredentialStore>());
        AppConfigModel::forget_stored_session();
        AppConfigModel::set_path(AppConfigModel::default_path());
    }
    void TearDown() override
    {
        // Clearing the cache keeps the next test's load from reusing this test's model.
        AppConfigModel::clear_cache();
        set_credential_store(nullptr);
    }

    ScopedUserFolders folders;
    // The primary screen's available area; every position in the tests is taken relative to it.
    QRect work = QGuiApplication::primaryScreen()->availableGeometry();
};

} // namespace

TEST_F(DragFilterTest, AMaximisedWindowKeepsItsNormalGeometryAndComesBackMaximisedAfterTheShow)
{
    const QRect normal(work.x() + 20, work.y() + 30, 660, 380);
    {
        TestWindow window;
        make_widget_draggable(&window, true, kKey);
        window.show();
        window.setGeometry(normal);
        window.showMaximized();
        QTRY_VERIFY(window.isMaximized());
        // The save happens while the window is maximised, yet the record must hold the normal
        // rectangle plus the maximised flag.
        save_all_window_geometries();
    }
    const std::optional<WindowGeometries> record = saved_record();
    ASSERT_TRUE(record);
    EXPECT_EQ(QRect(record->x, record->y, record->width, record->height), normal);
    EXPECT_TRUE(record->maximized);

    TestWindow restored;
    make_widget_draggable(&restored, true, kKey);
    restored.show();
    // The restore first applies the normal rectangle and maximises only after the show completes,
    // so un-maximising later returns to it.
    EXPECT_EQ(restored.geometry(), normal) << "the normal geometry first";
    EXPECT_FALSE(restored.isMaximized()) << "maximised only after the show completes";
    QTRY_VERIFY(restored.isMaximized());
}

TEST_F(DragFilterTest, WithoutARecordABaseWindowIsCentred)
{
    TestWindow window;
    make_widget_draggable(&window, true, kKey);
    window.move(work.topLeft());
    window.show();
    EXPECT_LE((window.frameGeometry().center() - work.center()).manhattanLength(), 1);
}

TEST_F(DragFilterTest, ARecordOffEveryScreenIsFittedBackOntoOne)
{
    {
        std::shared_ptr<AppConfigModel> config = AppConfigModel::load();
        (*config->window_geometries)[kKey] = WindowGeometries{work.right() + 4000, work.y(), 200, 100, false};
        config->save();
    }
    TestWindow window;
    make_widget_draggable(&window, true, kKey);
    window.show();
    EXPECT_TRUE(work.contains(window.geometry()));
    EXPECT_EQ(window.size(), QSize(std::min(640, work.width()), std::min(360, work.height())));
}

TEST_F(DragFilterTest, DraggingFollowsTheMouseWhereTheSystemRefusesAndSavesAfterTheLastMove)
{
    TestWindow window;
    DragFilter* filter = make_widget_draggable(&window, true, kKey);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.move(work.topLeft() + QPoint(10, 10));
    // This save flushes the pending save from the move above, so the pending save checked after
    // the release can only come from the drag.
    save_all_window_geometries();
    const QPoint start = window.frameGeometry().topLeft();
    const QPoint grab = window.mapToGlobal(QPoint(50, 50));

    if (QGuiApplication::platformName() != QStringLiteral("offscreen")) {
        GTEST_SKIP() << "only the offscreen platform refuses the system move";
    }
    send_mouse(&window, QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(window.cursor().shape(), Qt::ClosedHandCursor);
    send_mouse(&window, QEvent::MouseMove, grab + QPoint(30, 20), Qt::NoButton, Qt::LeftButton);
    // The window moves by exactly the mouse's offset, 30 px right and 20 px down.
    EXPECT_EQ(window.frameGeometry().topLeft(), start + QPoint(30, 20));
    // A move without the button held does not drag.
    send_mouse(&window, QEvent::MouseMove, grab + QPoint(90, 90), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(window.frameGeometry().topLeft(), start + QPoint(30, 20));
    send_mouse(&window, QEvent::MouseButtonRelease, grab + QPoint(30, 20), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);

    // The release leaves a save scheduled rather than written; it must land within 3 s.
    EXPECT_TRUE(filter->save_pending());
    QTRY_VERIFY_WITH_TIMEOUT(!filter->save_pending(), 3000);
    const std::optional<WindowGeometries> record = saved_record();
    ASSERT_TRUE(record);
    EXPECT_EQ(QPoint(record->x, record->y), window.geometry().topLeft());
}

TEST_F(DragFilterTest, QuittingWithinTheDelayStillSaves)
{
    TestWindow window;
    DragFilter* filter = make_widget_draggable(&window, true, kKey);
    window.show();
    window.move(work.topLeft() + QPoint(40, 30));
    // A plain move schedules a save.
    ASSERT_TRUE(filter->save_pending());
    // Quitting calls save_all_window_geometries, which writes the pending save immediately instead
    // of waiting out the delay.
    save_all_window_geometries();
    EXPECT_FALSE(filter->save_pending());
    const std::optional<WindowGeometries> record = saved_record();
    ASSERT_TRUE(record);
    EXPECT_EQ(QPoint(record->x, record->y), work.topLeft() + QPoint(40, 30));
}

TEST_F(DragFilterTest, DoubleClickMaximisesOnlyWindowsThatOfferIt)
{
    TestWindow window;
    // No key is given here, so this call does not persist geometry; double-click maximises the
    // BaseWindow, while the QDialog keeps its window state.
    make_widget_draggable(&window);
    window.show();
    const QPoint point = window.mapToGlobal(QPoint(40, 40));
    send_mouse(&window, QEvent::MouseButtonDblClick, point, Qt::LeftButton, Qt::LeftButton);
    QTRY_VERIFY(window.isMaximized());

    QDialog dialog;
    make_widget_draggable(&dialog);
    dialog.show();
    const Qt::WindowStates before = dialog.windowState();
    send_mouse(&dialog, QEvent::MouseButtonDblClick, dialog.mapToGlobal(QPoint(5, 5)), Qt::LeftButton,
               Qt::LeftButton);
    EXPECT_EQ(dialog.windowState(), before);
}

TEST_F(DragFilterTest, OnlyPersistingWindowsAreSaved)
{
    TestWindow window;
    make_widget_draggable(&window);
    window.show();
    window.move(work.topLeft() + QPoint(5, 5));
    save_all_window_geometries();
    // Without a key nothing is written, neither under the class name nor under kKey.
    EXPECT_FALSE(saved_record(QStringLiteral("TestWindow")));
    EXPECT_FALSE(saved_record());
}
