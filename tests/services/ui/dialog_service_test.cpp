// The platform message boxes of the real dialog service: whatever a text
// from outside holds, the box stays on screen with its buttons.
#include "services/ui/dialog_service.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Removes the zero-width spaces that set_bounded_message_text inserts as break points, so a text
// can be compared with what was passed in.
QString without_breaks(QString text)
{
    return text.remove(QChar(0x200B));
}

} // namespace

TEST(BoundedMessageBox, AQuestionWithManyParametersKeepsItsButtonsOnScreen)
{
    // A question followed by a 120-line JSON-like block, each line carrying a 300-character value,
    // so the text is far taller and wider than a screen.
    QStringList lines{QStringLiteral("Allow the action 'bulk_update' on Tracker?"), QString(), QStringLiteral("{")};
    for (int i = 0; i < 120; ++i) {
        lines << QStringLiteral("  \"field_%1\": \"%2\",").arg(i).arg(QString(300, QChar(u'a' + i % 26)));
    }
    lines << QStringLiteral("}");
    const QString text = lines.join(u'\n');

    QMessageBox box(QMessageBox::Question, QStringLiteral("Integration action"), QString(),
                    QMessageBox::Yes | QMessageBox::No);
    set_bounded_message_text(box, text);
    EXPECT_TRUE(without_breaks(box.text()).startsWith(lines.first()));
    // text() holds a shortened form that begins with the question, while detailedText keeps the
    // whole text.
    EXPECT_EQ(box.detailedText(), text) << "the whole text is in reach";
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));

    const QRect screen = box.screen()->availableGeometry();
    // The box must fit both the available screen height and 1000 px, and each button must lie
    // inside the box.
    EXPECT_LE(box.frameGeometry().height(), std::min(screen.height(), 1000));
    for (QAbstractButton* button : box.buttons()) {
        const QRect shown(button->mapTo(&box, QPoint(0, 0)), button->size());
        EXPECT_TRUE(box.rect().contains(shown)) << button->text().toStdString();
    }
}

TEST(BoundedMessageBox, AShortQuestionIsShownWholeAndALongAddressCanWrap)
{
    // Too long for one line, and the address has no spaces to wrap at.
    const QString question =
        QStringLiteral("Are you sure you want to remove a.very.long.address.of.someone.in.the.team@"
                       "subdomain.of.a.rather.long.example-domain.com from this project?");
    QMessageBox box(QMessageBox::Question, QStringLiteral("Remove user"), QString(),
                    QMessageBox::Yes | QMessageBox::No);
    set_bounded_message_text(box, question);
    EXPECT_EQ(without_breaks(box.text()), question);
    EXPECT_NE(box.text(), question) << "the address got places to break";
    // A text this short is shown whole, so no detailed text is added.
    EXPECT_TRUE(box.detailedText().isEmpty());
}
