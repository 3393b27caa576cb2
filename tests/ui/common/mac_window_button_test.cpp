/*
 * Checks the small round title-bar buttons. Their action runs only on a left press. Inside a
 * MacButtonsContainer, every button shows its symbol while the pointer is over the group, and the
 * fill turns grey once the window is no longer active.
 */
#include "ui/common/mac_buttons_container.h"
#include "ui/common/mac_window_button.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QTest>
#include <gtest/gtest.h>

TEST(MacWindowButton, ActsOnTheLeftPressOnlyAndKeepsEveryPress)
{
    QWidget title_bar;
    int runs = 0;
    MacButtonsContainer container(&title_bar);
    // The lambda counts runs of the button's action.
    auto* close = new MacWindowButton(QStringLiteral("#FF5F57"), QString(QChar(0x00D7)), &title_bar,
                                      [&] { ++runs; }, &container);
    container.buttons_layout()->addWidget(close);
    // The button fixes its own size at 12x12 whatever the layout offers.
    EXPECT_EQ(close->size(), QSize(12, 12));

    // A right press is ignored. A left press runs the action once, with no release sent.
    QTest::mousePress(close, Qt::RightButton);
    EXPECT_EQ(runs, 0);
    QTest::mousePress(close, Qt::LeftButton);
    EXPECT_EQ(runs, 1) << "on the press, not the release";
}

TEST(MacWindowButton, HoveringTheGroupShowsEverySymbolAndInactiveWindowsAreGrey)
{
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* container = new MacButtonsContainer(&window);
    layout->addWidget(container);
    QList<MacWindowButton*> buttons;
    for (const auto& [color, symbol] : {std::pair{"#FF5F57", 0x00D7}, {"#FFBD2E", 0x2013}, {"#28C840", 0x2194}}) {
        auto* button = new MacWindowButton(QString::fromLatin1(color), QString(QChar(symbol)), &window, [] {},
                                           container);
        container->buttons_layout()->addWidget(button);
        buttons << button;
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Enter and leave go to the container, not to a button, so hovering the group affects all
    // three buttons together.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(container, &enter);
    for (MacWindowButton* button : buttons) {
        EXPECT_TRUE(button->shows_symbol());
    }
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(container, &leave);
    for (MacWindowButton* button : buttons) {
        EXPECT_FALSE(button->shows_symbol());
    }

    // While its window is active, a button keeps its own colour. Activating another window changes
    // the fill to #D0D0D0.
    window.activateWindow();
    QTRY_VERIFY(QApplication::activeWindow() == &window);
    EXPECT_EQ(buttons[0]->fill_color(), QColor(QStringLiteral("#FF5F57")));
    QWidget other;
    other.show();
    other.activateWindow();
    QTRY_VERIFY(QApplication::activeWindow() == &other);
    EXPECT_EQ(buttons[0]->fill_color(), QColor(QStringLiteral("#D0D0D0")));
}
