/*
 * Tests the transcript message rows and the widgets around them: bubble sizing and placement,
 * action strip and mode label, copying, body segmentation, time formatting, avatars, the
 * attachment gallery and activity overlays. make_row builds a row the way the transcript does, a
 * body widget inside the row's bubble, then forces a width pass, so geometry checks can run
 * without a shown window. Tests that need real positions show the row and wait on the event loop
 * before reading geometry.
 */
#include "services/settings_service.h"
#include "support/fake_dialog_service.h"
#include "ui/components/letter_circle.h"
#include "ui/components/transcript/activity_widgets.h"
#include "ui/components/transcript/attachment_gallery.h"
#include "ui/components/transcript/avatar_slot.h"
#include "ui/components/transcript/bubble_widget.h"
#include "ui/components/transcript/code_block_widget.h"
#include "ui/components/transcript/html_message_view.h"
#include "ui/components/transcript/message_body_widget.h"
#include "ui/components/transcript/message_row_widget.h"
#include "ui/components/transcript/message_time.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The row is owned here; the body is a child of the bubble, so Qt deletes it with the row.
struct Row {
    std::unique_ptr<MessageRowWidget> row;
    MessageBodyWidget* body = nullptr;
};

// Order matters: the body is parented to the bubble, registered with attach_content_view, added to
// the bubble's layout, and only after the fixed width is set is the bubble width computed. Without
// the explicit _update_bubble_width call nothing would size the bubble, since the row is never
// shown.
Row make_row(const QString& role, const QString& html, int width, double ratio = 0.8)
{
    Row result;
    result.row = std::make_unique<MessageRowWidget>(role, true, nullptr, ratio);
    result.body = new MessageBodyWidget(html, result.row->bubble());
    result.row->attach_content_view(result.body);
    result.row->bubble()->content_layout()->addWidget(result.body);
    result.row->setFixedWidth(width);
    result.row->_update_bubble_width();
    return result;
}

// The 800 px numbers: 720 available, times ratio 0.8, gives the 576 maximum. A short message gets
// 180, a bubble minimum, and the body sits 26 px narrower in both cases (180 to 154, 576 to 550).
// A code block or a long line pushes the bubble to the maximum.
TEST(MessageRow, BubbleWidthRule)
{
    // 800 px: available 720, maximum 576.
    auto short_row = make_row("assistant", "<p>Hi</p>", 800);
    EXPECT_EQ(short_row.row->max_bubble_width(), 576);
    EXPECT_EQ(short_row.row->bubble()->width(), 180);
    EXPECT_EQ(short_row.body->width(), 154);

    auto code_row = make_row("assistant", "<p>x</p><pre><code>a</code></pre>", 800);
    EXPECT_EQ(code_row.row->bubble()->width(), 576);
    EXPECT_EQ(code_row.body->width(), 550);

    auto long_row = make_row("user", "<p>" + QString(200, u'a') + "</p>", 800);
    EXPECT_EQ(long_row.row->bubble()->width(), 576);

    // Narrow rows compute with 320 available (256 px), but the bubble never
    // outgrows the row beside its avatar column: 300 - 48 - 8.
    auto narrow = make_row("assistant", "<pre><code>a</code></pre>", 300);
    // 320 times 0.8 is 256, but 300 - 48 - 8 = 244 is the room beside the avatar column, so 244
    // wins; at 400 px, 256 fits and is kept.
    EXPECT_EQ(narrow.row->max_bubble_width(), 244);
    EXPECT_EQ(narrow.row->bubble()->width(), 244);
    auto fits = make_row("assistant", "<pre><code>a</code></pre>", 400);
    EXPECT_EQ(fits.row->max_bubble_width(), 256);

    // No children: preferred 120, bubble 180.
    auto empty = make_row("user", "", 800);
    // A body with no segments still asks for 120 and the bubble stays at its 180 minimum; the
    // extra output shows the min and max widths if the check fails.
    EXPECT_EQ(empty.body->preferred_content_width(), 120);
    EXPECT_EQ(empty.row->bubble()->width(), 180) << empty.row->bubble()->minimumWidth() << " "
                                                 << empty.row->bubble()->maximumWidth() << " body "
                                                 << empty.body->width() << " " << empty.body->minimumWidth();
}

TEST(MessageRow, NarrowUserRowKeepsBubbleAndAvatarApart)
{
    // Each width is shown and its layout activated, so the geometry is real and not just the fixed
    // width.
    for (const int width : {200, 260, 300, 360}) {
        auto row = make_row("user", "<p>" + QString(300, u'a') + "</p>", width);
        row.row->resize(width, 400);
        row.row->show();
        QCoreApplication::processEvents();
        row.row->layout()->activate();
        const QWidget* avatar = row.row->findChild<AvatarSlot*>();
        ASSERT_NE(avatar, nullptr);
        EXPECT_LE(row.row->bubble()->geometry().right(), avatar->geometry().left()) << width;
        EXPECT_GE(row.row->bubble()->geometry().left(), 0) << width;
    }
}

TEST(MessageRow, MaxRatioIsClamped)
{
    // The ratio is clamped into 0.1 to 0.95.
    EXPECT_DOUBLE_EQ(MessageRowWidget("assistant", true, nullptr, 1.5).max_ratio(), 0.95);
    EXPECT_DOUBLE_EQ(MessageRowWidget("assistant", true, nullptr, 0.05).max_ratio(), 0.1);
}

TEST(MessageRow, ModeLabelOnlyOnAssistantRowsWithAKnownMode)
{
    struct Case {
        QString role;
        QString mode;
        QString label;
        bool visible;
    };
    // Modes are trimmed and matched in any case: free gives Lite, cheap gives Balance, full gives
    // Pro, and auto gives no text. User and tool rows still get the label text but keep it hidden;
    // a bot row is treated like an assistant row.
    const QList<Case> cases = {
        {"assistant", "free", "Lite", true},  {"bot", " CHEAP ", "Balance", true},
        {"assistant", "full", "Pro", true},   {"assistant", "auto", "", false},
        {"user", "full", "Pro", false},       {"tool", "free", "Lite", false},
    };
    for (const Case& c : cases) {
        MessageRowWidget row(c.role, true, nullptr, 0.8, {}, c.mode);
        EXPECT_EQ(row.mode_label()->text(), c.label) << c.role.toStdString() << " " << c.mode.toStdString();
        // isVisibleTo the strip checks the label's own shown state without the row being shown.
        EXPECT_EQ(row.mode_label()->isVisibleTo(row.action_strip()), c.visible) << c.role.toStdString();
    }
}

TEST(MessageRow, UserRowsHugTheRightEdgeWithTheStripOnTheLeft)
{
    auto user = make_row("user", "<p>Hi</p>", 800);
    user.row->resize(800, 60);
    user.row->show();
    // QTRY waits for the layout to place the user bubble near the right edge, with the avatar to
    // its right.
    QTRY_VERIFY(user.row->bubble()->geometry().right() > 700);
    EXPECT_GT(user.row->avatar_slot()->geometry().left(), user.row->bubble()->geometry().left());
    // Called again after showing, so the strip is placed against the bubble's real geometry: left
    // of it for users, right of it for the assistant, and the assistant strip stays hidden here.
    user.row->_update_bubble_width();
    EXPECT_LT(user.row->action_strip()->geometry().right(), user.row->bubble()->geometry().left());

    auto bot = make_row("assistant", "<p>Hi</p>", 800);
    bot.row->resize(800, 60);
    bot.row->show();
    QTRY_VERIFY(bot.row->bubble()->geometry().left() > 0);
    bot.row->_update_bubble_width();
    EXPECT_GT(bot.row->action_strip()->geometry().left(), bot.row->bubble()->geometry().right());
    EXPECT_FALSE(bot.row->action_strip()->isVisible());
}

TEST(MessageRow, CopyPutsThePlainTextOnTheClipboard)
{
    FakeDialogService dialogs;
    auto row = make_row("assistant", "<p>Hello <b>there</b></p><pre><code>x = 1</code></pre>", 800);
    row.row->copy_button()->click();
    // Paragraph and code text are joined by a newline and bold markup is dropped.
    EXPECT_EQ(dialogs.clipboard, "Hello there\nx = 1");
    EXPECT_EQ(row.row->copy_button()->text(), QString::fromUtf8("✓"));
    QTRY_COMPARE_WITH_TIMEOUT(row.row->copy_button()->text(), QString::fromUtf8("⧉"), 3000);

    dialogs.clipboard.clear();
    // A message of only spaces copies nothing and the button keeps its copy glyph.
    auto blank = make_row("assistant", "<p>   </p>", 800);
    blank.row->copy_button()->click();
    EXPECT_TRUE(dialogs.clipboard.isEmpty());
    EXPECT_EQ(blank.row->copy_button()->text(), QString::fromUtf8("⧉"));
}

TEST(MessageBody, SegmentsBecomeViewsInOrder)
{
    MessageBodyWidget body("<p>a</p><pre><code>b</code></pre><pre><code class=\"language-mermaid\">graph TD\nA-->B"
                           "</code></pre><p>c</p>");
    // Four segments in source order: html, code, diagram, html.
    ASSERT_EQ(body.segment_widgets().size(), 4);
    EXPECT_NE(dynamic_cast<HtmlMessageView*>(body.segment_widgets()[0]), nullptr);
    EXPECT_NE(dynamic_cast<CodeBlockWidget*>(body.segment_widgets()[1]), nullptr);
    EXPECT_TRUE(body.is_wide());
    // Plain text joins the segments with newlines, and the HTML comes back exactly as passed in.
    EXPECT_EQ(body.content_plain_text(), "a\nb\ngraph TD\nA-->B\nc");
    EXPECT_EQ(body.content_html(), "<p>a</p><pre><code>b</code></pre><pre><code class=\"language-mermaid\">graph TD\n"
                                   "A-->B</code></pre><p>c</p>");
    // At 500 each child gets at least 320 px.
    body.set_content_width(500);
    for (QWidget* child : body.segment_widgets()) {
        EXPECT_GE(child->width(), 320);
    }
}

TEST(MessageTime, LocalHoursAndMinutes)
{
    const QDateTime now(QDate(2026, 3, 4), QTime(7, 5));
    const QDateTime utc_noon(QDate(2026, 3, 4), QTime(12, 30), QTimeZone::utc());
    const QString local_noon = utc_noon.toLocalTime().toString("HH:mm");
    struct Case {
        QString input;
        QString expected;
    };
    // Empty or blank input falls back to the given now. Times with Z, an offset or fractions are
    // turned into local time, so two inputs naming the same instant give the same result. Times
    // without a zone are kept as written. Unparsable text is cut to its first 16 characters.
    const QList<Case> cases = {
        {"", "07:05"},
        {"   ", "07:05"},
        {"2026-03-04T12:30:00Z", local_noon},
        {"2026-03-04T14:30:00+02:00", local_noon},
        {"2026-03-04T12:30:00.123456+00:00", local_noon},
        {"2026-03-04 09:41:00", "09:41"},
        {"2026-03-04T09:41:07.5", "09:41"},
        {"yesterday at noon, more or less", "yesterday at noo"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_format_message_time(c.input, now), c.expected) << c.input.toStdString();
    }
    EXPECT_EQ(_format_message_time(QDateTime(QDate(2026, 1, 1), QTime(23, 59))), "23:59");
}

TEST(AvatarSlot, UserCirclesFollowTheProfile)
{
    // Blank email and avatar give the placeholder letter "U".
    settings_service::set_value("user.email", QString());
    settings_service::set_value("user.avatar", QString());
    // Counting from the current total keeps the check independent of slots made by other tests.
    const int before = AvatarSlot::registered_user_slot_count();
    {
        AvatarSlot shown("user", true);
        AvatarSlot hidden("user", false);
        AvatarSlot bot("assistant", true);
        ASSERT_NE(shown.user_circle(), nullptr);
        EXPECT_EQ(shown.user_circle()->text(), "U");
        EXPECT_EQ(hidden.user_circle(), nullptr);
        EXPECT_EQ(bot.user_circle(), nullptr);
        EXPECT_EQ(shown.width(), 48);
        // Only the shown user slot registers; hidden and assistant slots get no circle.
        EXPECT_EQ(AvatarSlot::registered_user_slot_count(), before + 1);

        settings_service::set_value("user.email", QString("ann@example.org"));
        settings_service::set_value("user.avatar", QString::fromUtf8("🦊"));
        // After a profile change, refresh_all_user_avatars pushes the email and avatar into every
        // registered circle.
        AvatarSlot::refresh_all_user_avatars();
        EXPECT_EQ(shown.user_circle()->text(), "ann@example.org");
        EXPECT_EQ(shown.user_circle()->avatar(), QString::fromUtf8("🦊"));
    }
    // Leaving the block destroys the slots and the count falls back, so a later refresh reaches no
    // destroyed circle.
    EXPECT_EQ(AvatarSlot::registered_user_slot_count(), before);
    AvatarSlot::refresh_all_user_avatars();
    settings_service::set_value("user.email", QString());
    settings_service::set_value("user.avatar", QString());
}

TEST(AvatarSlot, AssistantPictureIsRoundAndUserPictureTransparent)
{
    const QImage bot = _avatar_pixmap("assistant", 40).toImage();
    EXPECT_EQ(bot.size(), QSize(40, 40));
    // Corner alpha 0 and centre alpha above 0 show the assistant picture is clipped to a circle;
    // the user picture is transparent in the centre.
    EXPECT_EQ(qAlpha(bot.pixel(0, 0)), 0) << "corners are outside the circle";
    EXPECT_GT(qAlpha(bot.pixel(20, 20)), 0);
    const QImage user = _avatar_pixmap("user", 40).toImage();
    EXPECT_EQ(qAlpha(user.pixel(20, 20)), 0);
    EXPECT_FALSE(QImage::fromData(_ostrel_svg().toUtf8(), "SVG").isNull());
}

// Base64 PNG of a solid colour at the given size, for gallery input.
QString png_base64(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

TEST(AttachmentGallery, SquareTilesAndPreviewSizes)
{
    // An undecodable string and an empty string still get tiles, all four 72x72; the undecodable
    // one gives a null image.
    AttachmentGallery gallery({png_base64(1000, 500), png_base64(100, 100), "not base64 at all!", ""});
    ASSERT_EQ(gallery.thumbnails().size(), 4);
    for (auto* tile : gallery.thumbnails()) {
        EXPECT_EQ(tile->size(), QSize(72, 72));
    }
    EXPECT_TRUE(gallery.image(2).isNull());

    // 1000x500 becomes 1400x700 and 100x100 becomes 1000x1000: both match scaling to fit 1400 by
    // 1000 with the aspect ratio kept, so small images are enlarged too.
    ImagePreviewDialog wide(gallery.image(0));
    EXPECT_EQ(wide.image_label()->pixmap().size(), QSize(1400, 700));
    ImagePreviewDialog small(gallery.image(1));
    EXPECT_EQ(small.image_label()->pixmap().size(), QSize(1000, 1000));
}

TEST(ThinkingDots, PulseOnlyWhileVisible)
{
    ThinkingDotsWidget dots;
    EXPECT_EQ(dots.size(), QSize(54, 20));
    // At phase 0 dot 0 is at its 4.8 radius and 180 alpha, the others smaller and fainter.
    EXPECT_NEAR(dots.dot_radius(0), 4.8, 1e-9);
    EXPECT_EQ(dots.dot_alpha(0), 180);
    EXPECT_LT(dots.dot_radius(1), 4.8);
    EXPECT_LT(dots.dot_alpha(2), 180);
    EXPECT_FALSE(dots.is_animating());
    dots.show();
    EXPECT_TRUE(dots.is_animating());
    QTRY_VERIFY(dots.phase() > 0.0);
    // Hiding stops the timer but keeps the phase, so showing again resumes where it stopped.
    dots.hide();
    EXPECT_FALSE(dots.is_animating());
    const double stopped_at = dots.phase();
    dots.show();
    EXPECT_DOUBLE_EQ(dots.phase(), stopped_at);
    // After 100 manual ticks the phase is still below about 4π, so it stays bounded and does not
    // grow without end.
    for (int i = 0; i < 100; ++i) {
        dots.tick();
    }
    EXPECT_LT(dots.phase(), 4 * 3.14159266);
}

TEST(ActivityWidgets, OverlaysStartHiddenAndTheDockLetsClicksThrough)
{
    ScrollToBottomButton button;
    HistoryLoaderWidget loader;
    LiveConversationDock dock;
    EXPECT_FALSE(button.isVisibleTo(nullptr));
    EXPECT_FALSE(loader.isVisibleTo(nullptr));
    EXPECT_EQ(button.size(), QSize(38, 38));
    EXPECT_EQ(loader.label()->text(), "Loading history...");
    // The dock passes mouse events through to the widgets below; its dots start only after
    // show_thinking.
    EXPECT_TRUE(dock.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(dock.dots()->is_animating());
    dock.show_thinking();
    EXPECT_TRUE(dock.dots()->is_animating());
}

} // namespace

// A row 400 wide at ratio 0.95 leaves no room beside the bubble, so for both roles the strip must
// sit fully below the bubble, not over the text, and the row must grow tall enough to contain it.
TEST(MessageRow, AStripWithNoRoomBesideAWideBubbleGoesUnderItNotOverTheText)
{
    const QString long_line = QStringLiteral("<p>") + QString(QStringLiteral("word ")).repeated(200) + QStringLiteral("</p>");
    for (const char* role : {"assistant", "user"}) {
        auto wide = make_row(role, long_line, 400, 0.95);
        wide.row->resize(400, 300);
        wide.row->show();
        QTRY_VERIFY(wide.row->bubble()->width() >= 250);
        // Re-placed after the bubble reaches its shown width, so the strip is checked against the
        // final bubble geometry.
        wide.row->_update_bubble_width();
        const QRect bubble = wide.row->bubble()->geometry();
        const QRect strip = wide.row->action_strip()->geometry();
        EXPECT_FALSE(strip.intersects(bubble)) << role;
        EXPECT_GT(strip.top(), bubble.bottom()) << role;
        QTRY_VERIFY(wide.row->height() >= strip.bottom()); // the row keeps room for it
    }
}
