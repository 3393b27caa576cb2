#include "ui/components/cards/quick_reply_widget.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

QHBoxLayout* button_row(QuickReplyWidget& widget)
{
    return qobject_cast<QHBoxLayout*>(widget.layout()->itemAt(0)->layout());
}

TEST(QuickReplyKind, WholeWordsDecideTheStyle)
{
    struct Case {
        const char* reply;
        QuickReplyKind kind;
    };
    const Case cases[] = {
        {"Да", QuickReplyKind::Confirm},
        {"YES", QuickReplyKind::Confirm},
        {"Подтверждаю", QuickReplyKind::Confirm},
        {"confirm", QuickReplyKind::Confirm},
        {"  cancel  ", QuickReplyKind::Cancel},
        {"НЕТ", QuickReplyKind::Cancel},
        {"Отменить", QuickReplyKind::Cancel},
        {"yes, please", QuickReplyKind::Neutral},
        {"no way", QuickReplyKind::Neutral},
        {"Maybe later", QuickReplyKind::Neutral},
        {"", QuickReplyKind::Neutral},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quick_reply_kind(QString::fromUtf8(c.reply)), c.kind) << c.reply;
    }
}

TEST(QuickReplyWidget, ButtonsFollowTheReplyOrderWithTheirStyles)
{
    QuickReplyWidget widget({QStringLiteral("Yes"), QStringLiteral("   "), QStringLiteral("Cancel"),
                             QStringLiteral("Show the diff")});
    ASSERT_EQ(widget.buttons().size(), 3);
    EXPECT_EQ(widget.buttons()[0]->text(), QStringLiteral("Yes"));
    EXPECT_EQ(widget.buttons()[1]->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(widget.buttons()[2]->text(), QStringLiteral("Show the diff"));
    EXPECT_TRUE(widget.buttons()[0]->styleSheet().contains(QStringLiteral("background: #6127D6")));
    EXPECT_TRUE(widget.buttons()[1]->styleSheet().contains(QStringLiteral("background: transparent")));
    EXPECT_TRUE(widget.buttons()[2]->styleSheet().contains(QStringLiteral("background: #242424")));
    for (QPushButton* button : widget.buttons()) {
        EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    }
    // Buttons sit at the left: a stretch follows the last one.
    QHBoxLayout* row = button_row(widget);
    ASSERT_EQ(row->count(), 4);
    EXPECT_NE(row->itemAt(3)->spacerItem(), nullptr);
    EXPECT_EQ(widget.layout()->contentsMargins(), QMargins(56, 0, 10, 0));
}

TEST(QuickReplyWidget, OnlyBlankRepliesGiveAnEmptyRowWithoutStretch)
{
    QuickReplyWidget widget({QStringLiteral(""), QStringLiteral("  \t ")});
    EXPECT_TRUE(widget.buttons().isEmpty());
    EXPECT_EQ(button_row(widget)->count(), 0);
}

TEST(QuickReplyWidget, TheFirstClickIsTheOnlyOne)
{
    QuickReplyWidget widget({QStringLiteral("Run it"), QStringLiteral("No")});
    QSignalSpy clicked(&widget, &QuickReplyWidget::quickReplyClicked);
    widget.show();
    QTest::mouseClick(widget.buttons()[1], Qt::LeftButton);
    QTest::mouseClick(widget.buttons()[0], Qt::LeftButton);
    widget.buttons()[0]->click();

    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.first().first().toString(), QStringLiteral("No"));
    EXPECT_TRUE(widget.handled());
    for (QPushButton* button : widget.buttons()) {
        EXPECT_FALSE(button->isEnabled());
    }
}

TEST(QuickReplyWidget, RepliesAreShownAndSentAsTyped)
{
    const QStringList replies = {QStringLiteral("R&D"), QStringLiteral("<b>bold</b> & \"quoted\"")};
    QuickReplyWidget widget(replies);
    ASSERT_EQ(widget.buttons().size(), 2);
    // An '&' is shown, not taken as a keyboard mnemonic.
    EXPECT_EQ(widget.buttons()[0]->text(), QStringLiteral("R&&D"));
    EXPECT_TRUE(QKeySequence::mnemonic(widget.buttons()[0]->text()).isEmpty());
    QPushButton without_ampersand(QStringLiteral("RD"));
    without_ampersand.setStyleSheet(widget.buttons()[0]->styleSheet());
    EXPECT_GT(widget.buttons()[0]->sizeHint().width(), without_ampersand.sizeHint().width());

    QSignalSpy clicked(&widget, &QuickReplyWidget::quickReplyClicked);
    widget.buttons()[1]->click();
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.first().first().toString(), replies[1]);

    QuickReplyWidget ampersand({QStringLiteral("R&D")});
    QSignalSpy sent(&ampersand, &QuickReplyWidget::quickReplyClicked);
    ampersand.buttons()[0]->click();
    EXPECT_EQ(sent.first().first().toString(), QStringLiteral("R&D"));
}

TEST(QuickReplyWidget, ManyLongRepliesStayOnOneRow)
{
    QStringList replies;
    for (int index = 0; index < 8; ++index) {
        replies << QStringLiteral("A rather long reply that the assistant offered, number %1").arg(index);
    }
    QuickReplyWidget widget(replies);
    widget.resize(400, 60);
    widget.show();
    widget.layout()->activate();
    const int top = widget.buttons().first()->y();
    int previous_right = -1;
    for (QPushButton* button : widget.buttons()) {
        EXPECT_EQ(button->y(), top);
        EXPECT_GT(button->x(), previous_right);
        previous_right = button->geometry().right();
    }
    EXPECT_GT(widget.minimumSizeHint().width(), 8 * 200);
}

}  // namespace
