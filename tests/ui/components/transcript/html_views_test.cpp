/*
 * Tests the transcript's HTML views through their public sizing, styling, link and resource hooks:
 * HtmlMessageView, CappedHtmlMessageView, ScriptCodeView and CodeBlockWidget. Each test builds
 * fresh widgets, feeds them HTML or code, and checks pixel widths and heights, the generated
 * document CSS, and what reaches a FakeDialogService (opened URLs, clipboard text). The expected
 * colours assume the dark theme at start, so tests that switch theme or install the application
 * sheet switch back to dark and clear the sheet before they return, leaving the same state for
 * later tests.
 */
#include "services/ui/styles_service.h"
#include "support/fake_dialog_service.h"
#include "ui/components/transcript/code_block_widget.h"
#include "ui/components/transcript/html_message_view.h"

#include <QApplication>
#include <QBuffer>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Width in whole pixels of text in the view's own font, truncated toward zero, so the expectations
// follow whatever font the platform gives.
int advance(const HtmlMessageView& view, const QString& text)
{
    return static_cast<int>(QFontMetricsF(view.font()).horizontalAdvance(text));
}

// The expected widths show two outcomes: one short plain line gives max(120, text advance + 18),
// so "ok" is held up to the 120 floor; several paragraphs, lines starting with "- ", "• " or
// "1.5", and long lines all give WIDE_CONTENT_WIDTH.
TEST(HtmlMessageView, PreferredWidthFollowsTheTextShape)
{
    HtmlMessageView probe;
    const QString long_line(80, u'W');
    struct Case {
        QString html;
        int expected;
    };
    const QList<Case> cases = {
        {"", 120},
        {"<p>ok</p>", 120},
        {"<p>A somewhat longer line</p>", std::max(120, advance(probe, "A somewhat longer line") + 18)},
        {"<p>a</p><p>b</p><p>c</p><p>d</p>", WIDE_CONTENT_WIDTH},
        {"<p>- item</p>", WIDE_CONTENT_WIDTH},
        {"<p>• item</p>", WIDE_CONTENT_WIDTH},
        {"<p>1.5 litres</p>", WIDE_CONTENT_WIDTH},
        {"<p>" + QString(180, u'a') + "</p>", WIDE_CONTENT_WIDTH},
        {"<p>" + long_line + "</p>", WIDE_CONTENT_WIDTH},
    };
    // Checked before the loop because with a small font the 80-character line would be short, and
    // the last case would then test something other than a wide line.
    ASSERT_GE(advance(probe, long_line), 520) << "the wide-line case needs a line of at least 520 px";
    for (const Case& c : cases) {
        HtmlMessageView view;
        view.setHtml(c.html);
        // A new view per case, so no earlier HTML or measured width carries over.
        EXPECT_EQ(view.preferred_content_width(), c.expected) << c.html.toStdString();
    }
}

TEST(HtmlMessageView, BodyStyleChangesRebuildTheDocumentCss)
{
    HtmlMessageView view;
    // The default body CSS holds the dark body colour, a 15px size and line-height 1.5.
    EXPECT_TRUE(view.document_css().contains("color: #F3F4F6; font-size: 15px; line-height: 1.5"));
    // An empty colour keeps the default colour. The CSS keeps the fractional 11.5px, while the
    // widget font gets the rounded whole pixel size 12.
    view.set_body_style({}, 11.5);
    EXPECT_EQ(view.body_color(), "#F3F4F6");
    EXPECT_TRUE(view.document_css().contains("font-size: 11.5px"));
    EXPECT_EQ(view.font().pixelSize(), 12);
    // A size below 1 is clamped up to 1.0.
    view.set_body_style({}, 0.5);
    EXPECT_EQ(view.body_font_size(), 1.0);

    // Compact spacing tightens line-height to 1.0, removes paragraph margins and sets the document
    // margin to 0.
    view.set_compact_body_spacing(true);
    EXPECT_TRUE(view.document_css().contains("line-height: 1.0"));
    EXPECT_TRUE(view.document_css().contains("p { margin: 0; padding: 0; }"));
    EXPECT_EQ(view.document()->documentMargin(), 0);
}

TEST(HtmlMessageView, HeightIsTheDocumentHeightPlusFour)
{
    HtmlMessageView view;
    view.setFixedWidth(300);
    view.setHtml("<p>one</p><p>two</p><p>three</p>");
    // The int cast truncates, so a document 57.6 px high gives a view height of 61.
    EXPECT_EQ(view.height(), static_cast<int>(view.document()->size().height() + 4));
    const int three_lines = view.height();
    view.setHtml("<p>one</p>");
    EXPECT_LT(view.height(), three_lines);
}

// openLinks and openExternalLinks are off, so the browser never follows a click itself. Of the six
// URLs only the two web ones reach the dialog service, and the scheme check ignores case, so
// "HTTP" passes too. file, javascript, ftp and relative URLs are dropped.
TEST(HtmlMessageView, OnlyWebLinksOpenAndOnlyInTheSystemBrowser)
{
    FakeDialogService dialogs;
    HtmlMessageView view;
    EXPECT_FALSE(view.openLinks());
    EXPECT_FALSE(view.openExternalLinks());
    view.setHtml("<a href=\"https://example.org/x\">x</a>");
    for (const QString url : {"https://example.org/x", "HTTP://example.org/", "file:///etc/passwd",
                               "javascript:alert(1)", "ftp://example.org/", "relative/page.html"}) {
        emit view.anchorClicked(QUrl(url));
    }
    ASSERT_EQ(dialogs.opened_urls.size(), 2);
    EXPECT_EQ(dialogs.opened_urls[0], QUrl("https://example.org/x"));
    EXPECT_EQ(dialogs.opened_urls[1].scheme().toLower(), "http");
    // The view itself never navigated away from the message.
    EXPECT_TRUE(view.toPlainText().contains("x"));
}

TEST(HtmlMessageView, ImagesLoadOnlyFromDataUrls)
{
    // Builds a real 3x2 PNG in memory so the data URL carries decodable image bytes.
    QImage red(3, 2, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");

    HtmlMessageView view;
    const QUrl data("data:image/png;base64," + QString::fromLatin1(png.toBase64()));
    const QVariant loaded = view.loadResource(QTextDocument::ImageResource, data);
    ASSERT_TRUE(loaded.canConvert<QImage>());
    EXPECT_EQ(loaded.value<QImage>().size(), QSize(3, 2));

    // Local files, web URLs, relative paths and Qt resources all give an invalid QVariant, so
    // nothing but an inline data URL is loaded.
    for (const QString url : {"file:///etc/hosts", "https://example.org/a.png", "a.png", "qrc:/x.png"}) {
        EXPECT_FALSE(view.loadResource(QTextDocument::ImageResource, QUrl(url)).isValid()) << url.toStdString();
    }
    // Even a valid data URL is refused when it is asked for as a stylesheet, not an image.
    EXPECT_FALSE(view.loadResource(QTextDocument::StyleSheetResource, data).isValid());
}

TEST(HtmlMessageView, ThemeSwitchRethemesMarkupButNotVisibleText)
{
    HtmlMessageView view;
    // The colour appears both in a style attribute and in the visible text, to show a theme switch
    // rebuilds only the CSS and leaves the stored HTML and its text unchanged.
    view.setHtml("<p><span style=\"color: #FF5151\">red</span> says #FF5151 and white</p>");
    const QString dark_css = view.document_css();
    StylesService::setTheme(ThemeMode::LIGHT, nullptr, false);
    view.onApplicationThemeChanged();
    EXPECT_TRUE(view.toPlainText().contains("#FF5151 and white"));
    EXPECT_EQ(view.source_html(), "<p><span style=\"color: #FF5151\">red</span> says #FF5151 and white</p>");
    EXPECT_NE(view.document_css(), dark_css) << "the light theme recolours the document css";
    // Switches back to dark so the tests after this one start from the dark colours.
    StylesService::setTheme(ThemeMode::DARK, nullptr, false);
    view.onApplicationThemeChanged();
    EXPECT_TRUE(view.document_css().contains("#F3F4F6"));
}

// The application's sheet gives every widget a font size, and a theme switch
// polishes every widget again: a message keeps its body size through both,
// so a bubble measured before a switch still fits its text after it.
TEST(HtmlMessageView, BodySizeSurvivesTheApplicationSheetAndAThemeSwitch)
{
    StylesService::setTheme(ThemeMode::DARK, nullptr, false);
    // Installs the application-wide sheet that the test then undoes at its end.
    StylesService::setAppStyles(qApp);
    {
        HtmlMessageView view;
        view.setHtml("<p>draw a state diagram</p>");
        view.show();
        QCoreApplication::processEvents();
        const int width = view.preferred_content_width();
        EXPECT_EQ(QFontInfo(view.font()).pixelSize(), 15);
        EXPECT_EQ(view.document()->defaultFont().pixelSize(), 15);
        // Uses setTheme's default arguments this time, the form that re-polishes widgets; the font
        // size and measured width must not move.
        StylesService::setTheme(ThemeMode::LIGHT);
        EXPECT_EQ(view.document()->defaultFont().pixelSize(), 15);
        EXPECT_EQ(view.preferred_content_width(), width);
        // A view made after the switch must measure the same width as the one made before it.
        HtmlMessageView fresh;
        fresh.setHtml("<p>draw a state diagram</p>");
        fresh.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(fresh.preferred_content_width(), width);
    }
    StylesService::setTheme(ThemeMode::DARK);
    // Clearing the sheet keeps its font sizes from reaching later tests.
    qApp->setStyleSheet({});
}

TEST(CappedHtmlMessageView, HeightStaysWithinFloorAndCap)
{
    // With default arguments the floor is still at least 40 px, even for an empty document.
    CappedHtmlMessageView plain(nullptr);
    plain.setFixedWidth(300);
    plain.setHtml("");
    EXPECT_GE(plain.height(), 40);

    // The second and third arguments are the cap (420) and floor (72): one short line is raised to
    // 72 and 200 lines are cut to 420.
    CappedHtmlMessageView small(nullptr, 420, 72);
    small.setFixedWidth(300);
    small.setHtml("<p>x</p>");
    EXPECT_EQ(small.height(), 72);

    CappedHtmlMessageView tall(nullptr, 420, 72);
    tall.setFixedWidth(300);
    tall.setHtml(QString("<p>line</p>").repeated(200));
    EXPECT_EQ(tall.height(), 420);

    // Negative cap and floor are clamped to 0.
    CappedHtmlMessageView negative(nullptr, -5, -3);
    EXPECT_EQ(negative.height_cap(), 0);
    EXPECT_EQ(negative.height_floor(), 0);
}

TEST(ScriptCodeView, WidthCapKeepsTheScriptBetween440And980)
{
    // A cap of 300 still yields 440, so the lower bound wins over the cap.
    ScriptCodeView view;
    view.setHtml(_script_block_html("echo hi"));
    view.apply_width_cap(300);
    EXPECT_EQ(view.width(), 440);

    ScriptCodeView wide;
    wide.setHtml(_script_block_html(QString(400, u'x')));
    ASSERT_GE(wide.preferred_code_width(), 2000);
    // The result is not the cap itself: a cap of 1000 gives 660, and 2000 gives the 980 ceiling.
    // The height stays between 120 and 520.
    wide.apply_width_cap(1000);
    EXPECT_EQ(wide.width(), 660);
    wide.apply_width_cap(2000);
    EXPECT_EQ(wide.width(), 980);
    EXPECT_GE(wide.height(), 120);
    EXPECT_LE(wide.height(), 520);
}

TEST(ScriptCodeView, ScriptBlockEscapesTheCode)
{
    const QString block = _script_block_html("rm -rf <dir> && echo \"done\"");
    // <, >, & and double quotes are escaped, so shell code shows as text and is not parsed as
    // markup.
    EXPECT_TRUE(block.contains("rm -rf &lt;dir&gt; &amp;&amp; echo &quot;done&quot;"));
    EXPECT_TRUE(block.contains(">Script</div>"));
    // Empty code still builds the block, leaving an empty pre element.
    EXPECT_TRUE(_script_block_html({}).contains("line-height: 1.45;\"></pre>"));
}

TEST(CodeBlockWidget, WidthsAndMinimumHeight)
{
    CodeBlockWidget block("");
    // An empty block still asks for the wide width.
    EXPECT_EQ(block.preferred_content_width(), WIDE_CONTENT_WIDTH);
    // At a content width of 60 the code view gets 6, so 54 px go elsewhere; at 40 it gets 1, not a
    // negative width.
    block.set_content_width(60);
    EXPECT_EQ(block.code_view()->width(), 6);
    block.set_content_width(40);
    EXPECT_EQ(block.code_view()->width(), 1);
    EXPECT_GE(block.code_view()->height(), 18);
    EXPECT_EQ(block.objectName(), "CodeBlockWidget");
}

TEST(CodeBlockWidget, CopiesTheExactCodeAndRestoresTheButton)
{
    FakeDialogService dialogs;
    // Leading spaces, a tab, inner double spaces and trailing spaces test that the code is copied
    // as given.
    const QString code = "    indented()\n\tmixed  \ntrailing   ";
    CodeBlockWidget block(code);
    EXPECT_EQ(block.toPlainText(), code);
    // The copy button stays hidden until the block itself is shown.
    EXPECT_FALSE(block.copy_button()->isVisible());
    block.show();
    block.copy_button()->click();
    EXPECT_EQ(dialogs.clipboard, code);
    EXPECT_EQ(block.copy_button()->text(), QString::fromUtf8("✓"));
    EXPECT_TRUE(block.copy_button()->isVisible());
    // After a click the button shows a check mark, then goes back to the copy glyph within 3 s;
    // QTRY keeps the event loop running so that delayed change can happen.
    QTRY_COMPARE_WITH_TIMEOUT(block.copy_button()->text(), QString::fromUtf8("⧉"), 3000);
}

} // namespace
