/*
 * Tests that InteractiveCursorService, once installed on the application, gives clickable widgets
 * a pointing-hand cursor and text inputs an I-beam. This holds both for widgets that existed
 * before install and for ones polished later. In item views, the hand shows only while the mouse
 * is over an item.
 */
#include "services/ui/interactive_cursor_service.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Sends a mouse move with no buttons straight to the viewport, the widget that receives mouse
// events in an item view, with its global position mapped from the local one.
void send_move(QWidget* viewport, QPoint position)
{
    QMouseEvent move(QEvent::MouseMove, position, viewport->mapToGlobal(position), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
}

TEST(InteractiveCursorService, ClickableWidgetsGetThePointingHand)
{
    QWidget existing_parent;
    auto* existing = new QPushButton("before install", &existing_parent);
    InteractiveCursorService::install(qApp);
    // A button made before install already has the hand, so install covers widgets that exist at
    // that moment.
    EXPECT_EQ(existing->cursor().shape(), Qt::PointingHandCursor);

    QWidget window;
    auto* combo = new QComboBox(&window);
    combo->setEditable(true);
    combo->addItems({"bash", "zsh"});
    auto* edit = new QLineEdit(&window);
    window.show();  // polish classifies widgets created after install
    EXPECT_EQ(combo->cursor().shape(), Qt::PointingHandCursor);
    // An editable combo gets the hand, but the line edit inside it keeps the I-beam.
    EXPECT_EQ(combo->lineEdit()->cursor().shape(), Qt::IBeamCursor);
    EXPECT_EQ(edit->cursor().shape(), Qt::IBeamCursor);
}

TEST(InteractiveCursorService, ItemViewsShowTheHandOnlyOverItems)
{
    InteractiveCursorService::install(qApp);
    QListWidget list;
    list.addItems({"one", "two"});
    list.resize(200, 200);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    QWidget* viewport = list.viewport();
    // Mouse tracking has to be on, or moves without a pressed button would never reach the
    // viewport.
    EXPECT_TRUE(viewport->hasMouseTracking());

    const QRect first = list.visualItemRect(list.item(0));
    send_move(viewport, first.center());
    EXPECT_EQ(viewport->cursor().shape(), Qt::PointingHandCursor);
    // y = 190 lies below both rows of a 200 px list, so no item is under the mouse.
    send_move(viewport, QPoint(first.center().x(), 190));  // below the last row
    EXPECT_EQ(viewport->cursor().shape(), Qt::ArrowCursor);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(viewport, &leave);
    // Leaving unsets the cursor, so the viewport falls back to the one it inherits.
    EXPECT_FALSE(viewport->testAttribute(Qt::WA_SetCursor));
}

}  // namespace
