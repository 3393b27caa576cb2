/*
 * Tests the widget that shows a Mermaid block in the transcript, with its toolbar, source page,
 * preview dialog and PNG or SVG export. The rendered helper builds a widget at a given width and
 * waits until its canvas finishes rendering. Each test then checks which display the canvas chose
 * (renderer SVG, its own flowchart or sequence layout, or the readable source), the toolbar
 * layout, page switching, clipboard and file export, theme changes, and the scroll and scale rules
 * for wide drawings. FakeDialogService answers file dialogs, message boxes and menus from queued
 * lists and records what was shown and copied. Every test starts in the dark theme.
 */
#include "services/diagram/mermaid_export.h"
#include "services/ui/styles_service.h"
#include "support/fake_dialog_service.h"
#include "support/font_checks.h"
#include "support/qt_printers.h"
#include "ui/components/diagram/mermaid_diagram_canvas.h"
#include "ui/components/diagram/mermaid_diagram_widget.h"
#include "ui/components/diagram/mermaid_preview_canvas.h"
#include "ui/components/diagram/mermaid_preview_dialog.h"
#include "ui/components/transcript/html_message_view.h"
#include "ui/components/transcript/message_body_widget.h"
#include "utils/i18n.h"
#include "utils/translation.h"

#include <QAction>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFile>
#include <QImageReader>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

using Display = MermaidDiagramCanvas::Display;

// A small flowchart the renderer draws as SVG; several tests use it as the normal case.
const QString kFlowchart = QStringLiteral("flowchart TD\n    A[Start] --> B{Ready?}\n    B -- yes --> C[Ship]");
// A theme the renderer does not have makes it give no SVG, whatever the kind.
const QString kNoRenderer = QStringLiteral("%%{init: {\"theme\": \"neon\"}}%%\n");

class MermaidDiagramWidgetTest : public ::testing::Test {
protected:
    // Every test starts in the dark theme, so colour checks such as the theme switch test start
    // from a known state.
    void SetUp() override { StylesService::setTheme(ThemeMode::DARK, nullptr, false); }

    // Builds and shows a widget for the source, capped to the given width, and returns it only
    // once the canvas has stopped rendering.
    std::unique_ptr<MermaidDiagramWidget> rendered(const QString& source, int width = 700)
    {
        auto widget = std::make_unique<MermaidDiagramWidget>(source, nullptr, QString("2024-05-01T10:00:00Z"),
                                                             QStringLiteral("Demo"));
        widget->apply_width_cap(width);
        widget->show();
        // QTRY_VERIFY ends in a plain return on failure, so it sits in a void lambda inside this
        // function that returns a pointer.
        [&] { QTRY_VERIFY(!widget->canvas()->is_rendering()); }();
        return widget;
    }

    FakeDialogService dialogs;
    QTemporaryDir folder;
};

TEST_F(MermaidDiagramWidgetTest, EachFallbackIsReachedByWhatTheTextAllows)
{
    struct Case {
        const char* name;
        QString source;
        Display display;
    };
    // The four cases walk the fallback chain. The renderer's SVG comes first. When the init theme
    // makes the renderer give nothing, the canvas draws its own flowchart or sequence layout. Text
    // that is neither is shown as readable source.
    const QList<Case> cases = {
        {"the renderer draws it", kFlowchart, Display::Svg},
        {"own flowchart", kNoRenderer + "flowchart LR\n  A --> B\n  B --> C", Display::Flowchart},
        {"own sequence", kNoRenderer + "sequenceDiagram\n  A->>B: hi\n  B-->>A: back", Display::Sequence},
        {"readable source", "this is no diagram <b>at all</b>", Display::Source},
    };
    for (const Case& c : cases) {
        const auto widget = rendered(c.source);
        MermaidDiagramCanvas* canvas = widget->canvas();
        EXPECT_EQ(canvas->display(), c.display) << c.name;
        // Exactly one representation is filled for each display, and SVG download is enabled only
        // when there is SVG text.
        EXPECT_EQ(!canvas->svg_text().isEmpty(), c.display == Display::Svg) << c.name;
        EXPECT_EQ(canvas->parsed_flowchart().has_value(), c.display == Display::Flowchart) << c.name;
        EXPECT_EQ(canvas->parsed_sequence().has_value(), c.display == Display::Sequence) << c.name;
        EXPECT_EQ(widget->download_svg_action()->isEnabled(), c.display == Display::Svg) << c.name;
        EXPECT_EQ(widget->toPlainText(), c.source) << "the block's own text is never changed";
    }
}

TEST_F(MermaidDiagramWidgetTest, SourceFallbackKeepsTheTextReadable)
{
    const auto widget = rendered("not a diagram <script>");
    CappedHtmlMessageView* view = widget->canvas()->source_fallback_view();
    ASSERT_NE(view, nullptr);
    // The fallback carries a caption and the source verbatim, with the markup-like text shown as
    // text.
    EXPECT_TRUE(view->toPlainText().contains("MERMAID SOURCE", Qt::CaseInsensitive));
    EXPECT_TRUE(view->toPlainText().contains("not a diagram <script>"));
    // The fallback view's height is kept between 120 and 420.
    EXPECT_GE(view->height(), 120);
    EXPECT_LE(view->height(), 420);
}

// A flowchart the renderer refuses as too large to draw (here: back edges
// across hundreds of layers) is not drawn by the canvas's own layout
// either: the chat shows its source with the renderer's word, as for any
// diagram it cannot draw.
TEST_F(MermaidDiagramWidgetTest, ADiagramTooLargeToDrawShowsItsSourceWithTheReason)
{
    QString source = QStringLiteral("flowchart TD\n");
    // A chain n0 to n399 of 399 edges spans 400 layers.
    for (int i = 0; i + 1 < 400; ++i) {
        source += QStringLiteral("n%1 --> n%2\n").arg(i).arg(i + 1);
    }
    // Then 100 back edges from the end of the chain towards its start. For i = 0 this gives "n399
    // --> n0", which the fallback text is checked for.
    for (int i = 0; i < 100; ++i) {
        source += QStringLiteral("n%1 --> n%2\n").arg(399 - i).arg(i);
    }
    const auto widget = rendered(source);
    EXPECT_EQ(widget->canvas()->display(), Display::Source);
    EXPECT_FALSE(widget->canvas()->parsed_flowchart().has_value());
    CappedHtmlMessageView* view = widget->canvas()->source_fallback_view();
    ASSERT_NE(view, nullptr);
    // The renderer's reason is shown with the source.
    EXPECT_TRUE(view->toPlainText().contains("Diagram too large to lay out:"));
    EXPECT_TRUE(view->toPlainText().contains("n399 --> n0"));
}

TEST_F(MermaidDiagramWidgetTest, ToolbarKeepsClearOfTheSourceFallback)
{
    // In a narrow bubble the toolbar may take two rows; the caption still starts
    // below it, and the fallback is whole inside the widget.
    for (const int width : {700, 150}) {
        // The same check runs at a normal width and a narrow one.
        const auto widget = rendered("this is no diagram", width);
        CappedHtmlMessageView* view = widget->canvas()->source_fallback_view();
        ASSERT_NE(view, nullptr);
        // The enter event makes the toolbar show, as when the pointer comes over the widget.
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QCoreApplication::sendEvent(widget.get(), &enter);
        ASSERT_TRUE(widget->toolbar()->isVisible()) << width;
        const QRect bar = widget->toolbar()->geometry();
        const QRect fallback(view->mapTo(widget.get(), QPoint(0, 0)), view->size());
        // The fallback must start below the toolbar's last pixel row and lie wholly inside the
        // widget.
        EXPECT_GT(fallback.top(), bar.bottom()) << width;
        EXPECT_TRUE(widget->rect().contains(fallback)) << width;
    }
}

TEST_F(MermaidDiagramWidgetTest, SwitchingPagesKeepsTheHeight)
{
    // A renderable diagram and a 40-line non-diagram, so both the drawn page and the source
    // fallback are switched.
    for (const QString& source : {kFlowchart, QString("x\n").repeated(40)}) {
        const auto widget = rendered(source);
        const int height = widget->height();
        widget->source_button()->click();
        EXPECT_TRUE(widget->in_source_mode());
        // The copy button shows only on the source page.
        EXPECT_TRUE(widget->copy_source_button()->isVisible());
        EXPECT_EQ(widget->height(), height);
        widget->diagram_button()->click();
        EXPECT_EQ(widget->height(), height);
        EXPECT_FALSE(widget->copy_source_button()->isVisible());
    }
}

// The face is the one the platform reports as its fixed-width face, whatever
// that is called; a named face exists on one platform each and fell back to
// a proportional one elsewhere.
TEST_F(MermaidDiagramWidgetTest, ToolbarKeepsEveryButtonWholeInANarrowBubble)
{
    // Down to the narrowest bubble the chat gives a diagram (230 px): every
    // button stays, none squeezed or cut; the actions turn into signs before
    // the row would take a second line, and only then does it wrap, in
    // either language.
    struct Case {
        const char* language;
        int width;
        bool compact;
        bool one_row;
    };
    const Case cases[] = {
        {"en_US", 700, false, true}, {"ru_RU", 700, false, true}, {"en_US", 330, false, true},
        {"en_US", 270, true, true},  {"ru_RU", 270, true, true},  {"en_US", 230, true, false},
        {"ru_RU", 230, true, false},
    };
    // Sets English back even if an ASSERT below ends the test early, so later tests see the
    // default language.
    const auto restore = qScopeGuard([] { i18n().set_language(QStringLiteral("en_US")); });
    for (const Case& item : cases) {
        i18n().set_language(QString::fromLatin1(item.language));
        const std::string trace = std::string(item.language) + " at " + std::to_string(item.width);
        const auto widget = rendered(kFlowchart, item.width);
        widget->source_button()->click();
        const QList<QToolButton*> buttons{widget->diagram_button(), widget->source_button(),
                                          widget->copy_source_button(), widget->download_button()};
        EXPECT_EQ(widget->compact_actions(), item.compact) << trace;
        for (QToolButton* button : buttons) {
            ASSERT_TRUE(button->isVisibleTo(widget->toolbar())) << trace << " " << button->text().toStdString();
            // A button at least as wide as its size hint is not squeezed.
            EXPECT_GE(button->width(), button->sizeHint().width()) << trace << " " << button->text().toStdString();
            const QRect inside(widget->toolbar()->mapTo(widget.get(), button->geometry().topLeft()), button->size());
            EXPECT_TRUE(widget->rect().contains(inside)) << trace << " " << button->text().toStdString();
            const QRect first = buttons.first()->geometry();
            // Two buttons share a row when their vertical spans overlap. When the toolbar wraps,
            // only the first two buttons, diagram and source, stay on the first row.
            const bool same_row = button->y() <= first.bottom() && first.y() <= button->geometry().bottom();
            EXPECT_EQ(same_row, item.one_row || button == buttons.first() || button == buttons[1])
                << trace << " " << button->text().toStdString();
        }
        if (item.compact) {
            // The words the signs stand for are the tool tips.
            EXPECT_EQ(widget->copy_source_button()->toolTip(), _(QStringLiteral("Copy"))) << trace;
            EXPECT_EQ(widget->download_button()->toolTip(), _(QStringLiteral("Save"))) << trace;
            for (QToolButton* button : {widget->copy_source_button(), widget->download_button()}) {
                // Spaces are dropped, and every remaining sign must exist in the button's font.
                const QString signs = button->text().remove(u' ');
                for (const QChar sign : signs) {
                    EXPECT_TRUE(button->fontMetrics().inFont(sign)) << trace << " " << button->text().toStdString();
                }
            }
        }
        // The source text starts below the toolbar, however many rows it has.
        const QRect bar = widget->toolbar()->geometry();
        const QPoint text_top = widget->source_view()->viewport()->mapTo(widget.get(), QPoint(0, 0));
        EXPECT_GE(text_top.y(), bar.bottom()) << trace;
        // Back on the diagram page the same buttons are there.
        widget->diagram_button()->click();
        EXPECT_TRUE(widget->source_button()->isVisibleTo(widget->toolbar())) << trace;
        EXPECT_TRUE(widget->diagram_button()->isVisibleTo(widget->toolbar())) << trace;
    }
}

TEST_F(MermaidDiagramWidgetTest, SourceIsInTheDesktopsFixedWidthFace)
{
    const auto widget = rendered(kFlowchart);
    widget->source_button()->click();
    const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFont shown = widget->source_view()->font();
    // The source page uses the family the platform reports for its fixed font.
    EXPECT_EQ(shown.family(), system.family());
    EXPECT_TRUE(draws_at_one_width(shown)) << QFontInfo(shown).family().toStdString();
}

TEST_F(MermaidDiagramWidgetTest, SourcePageHeightCountsLines)
{
    const auto one = rendered("graph TD");
    const int spacing = one->source_view()->fontMetrics().lineSpacing();
    // One line still gets the floor of 120. With a 16 px line spacing, 4 × 16 + 44 = 108, so 120
    // is used.
    EXPECT_EQ(one->source_height(), std::max(120, 4 * spacing + 44));
    const auto many = rendered(QString("A --> B\n").repeated(39) + "A --> B");
    // Forty lines count as at most 28, capped at 520. With a 16 px spacing, 28 × 16 + 44 = 492.
    EXPECT_EQ(many->source_height(), std::min(520, 28 * spacing + 44));
}

TEST_F(MermaidDiagramWidgetTest, OwnSequenceSelfMessagePointsRight)
{
    const auto widget = rendered(kNoRenderer + "sequenceDiagram\n  A->>A: think");
    ASSERT_EQ(widget->canvas()->display(), Display::Sequence);
    const QImage image = widget->render_image();
    // The x of A's lifeline in the sequence layout.
    const double x = widget->canvas()->sequence_layout().lifeline_x.value("A");
    // The arrowhead's two back corners lie 8 px to the left of the tip (the
    // drawing starts below the toolbar's room).
    const QColor head = image.pixelColor(QPoint(qRound(x) - 5, 102 + widget->canvas()->top_inset()));
    // The pixel 5 px left of the lifeline must be light on the dark background, so the self
    // message's head is drawn on that side.
    EXPECT_GT(head.lightness(), 120) << "arrowhead drawn left of the lifeline";
}

TEST_F(MermaidDiagramWidgetTest, CopyReportsWhatTheClipboardTook)
{
    const auto widget = rendered(kFlowchart);
    widget->copy_source();
    // The whole source reaches the clipboard, and the button says so.
    EXPECT_EQ(dialogs.clipboard, kFlowchart);
    EXPECT_EQ(widget->copy_source_button()->text(), "Copied");
    // QTRY_COMPARE waits until the button returns to its plain label.
    QTRY_COMPARE(widget->copy_source_button()->text(), QString("Copy"));

    class RefusingClipboard : public FakeDialogService {
    public:
        // setClipboardText does nothing here, so the clipboard takes nothing and the button must
        // say Failed.
        void setClipboardText(const QString&) override {}
    } refusing;
    widget->copy_source();
    EXPECT_EQ(widget->copy_source_button()->text(), "Failed");
}

TEST_F(MermaidDiagramWidgetTest, PngExportAsksBeforeReplacingAFileTheDialogDidNotName)
{
    const auto widget = rendered(kFlowchart);
    // The dialog names a .jpg, but the widget writes the .png beside it, and that file already
    // exists.
    const QString chosen = folder.filePath("diagram.jpg");
    const QString written = folder.filePath("diagram.png");
    QFile existing(written);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();

    dialogs.file_answers = {chosen};
    // Answering No to the overwrite question leaves the existing file untouched and makes
    // save_image return false.
    dialogs.message_box_answers = {QMessageBox::No};
    EXPECT_FALSE(widget->save_image());
    ASSERT_EQ(dialogs.message_boxes.size(), 1);
    EXPECT_TRUE(dialogs.message_boxes[0].contains("diagram.png"));
    QFile kept(written);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "keep me");

    dialogs.file_answers = {chosen};
    dialogs.message_box_answers = {QMessageBox::Yes};
    EXPECT_TRUE(widget->save_image());
    EXPECT_EQ(widget->download_button()->text(), "Saved");
    const QImage image(written);
    const QSizeF natural = widget->canvas()->_svg_default_size();
    // The PNG size comes from _mermaid_export_size applied to the SVG's natural size, rounded to
    // whole pixels.
    EXPECT_EQ(image.size(), _mermaid_export_size(qRound(natural.width()), qRound(natural.height())));
    EXPECT_EQ(image.dotsPerMeterX(), 7559);
    EXPECT_TRUE(dialogs.file_captions.contains("Save diagram"));
}

TEST_F(MermaidDiagramWidgetTest, SvgExportWritesThePolishedTextAndReportsFailures)
{
    const auto widget = rendered(kFlowchart);
    // A path without an extension gets .svg appended.
    ASSERT_TRUE(widget->save_svg(folder.filePath("plain")));
    QFile file(folder.filePath("plain.svg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file holds exactly the canvas's SVG text.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), widget->canvas()->svg_text());
    EXPECT_TRUE(widget->canvas()->svg_text().contains("marker-shape")) << "arrowheads drawn as shapes";

    // A folder that does not exist makes both exports fail and show Failed on the save button.
    EXPECT_FALSE(widget->save_svg(folder.filePath("missing/folder/d.svg")));
    EXPECT_EQ(widget->download_button()->text(), "Failed");
    EXPECT_FALSE(widget->save_image(folder.filePath("missing/folder/d.png")));
    EXPECT_EQ(widget->download_button()->text(), "Failed");

    const auto source_only = rendered("no diagram");
    EXPECT_FALSE(source_only->save_svg(folder.filePath("x.svg")));
    // With no SVG text, save_svg returns false before any file dialog opens.
    EXPECT_TRUE(dialogs.file_captions.isEmpty()) << "no dialog without SVG text";
}

TEST_F(MermaidDiagramWidgetTest, SaveArrowOpensTheMenuAndTheRestOfTheButtonSavesPng)
{
    const auto widget = rendered(kFlowchart);
    QEvent enter(QEvent::Enter); // the pointer comes over the diagram: the toolbar shows
    QCoreApplication::sendEvent(widget->canvas(), &enter);
    ASSERT_TRUE(widget->toolbar()->isVisible());
    QToolButton* save = widget->download_button();
    // A click 3 px from the right edge hits the menu arrow; a click 4 px from the left hits the
    // word.
    const QPoint arrow(save->width() - 3, save->height() / 2);
    const QPoint word(4, save->height() / 2);

    // The arrow: the menu with both formats; SVG chosen from it.
    dialogs.menu_answers = {QStringLiteral("Download SVG")};
    dialogs.file_answers = {folder.filePath("from-menu.svg")};
    QTest::mouseClick(save, Qt::LeftButton, {}, arrow);
    QTRY_COMPARE(dialogs.menus_shown.size(), 1);
    EXPECT_EQ(dialogs.menus_shown[0], QStringList({"Download PNG", "Download SVG"}));
    EXPECT_TRUE(QFile::exists(folder.filePath("from-menu.svg")));

    // The word: PNG at once, no menu.
    dialogs.file_answers = {folder.filePath("from-button.png")};
    QTest::mouseClick(save, Qt::LeftButton, {}, word);
    QTRY_VERIFY(QFile::exists(folder.filePath("from-button.png")));
    // Lets any menu that would open late show before the count is checked.
    QCoreApplication::processEvents();
    // Still one menu, so the word click saved a PNG directly.
    EXPECT_EQ(dialogs.menus_shown.size(), 1);
}

TEST_F(MermaidDiagramWidgetTest, ExportOfTheOwnDrawingScalesTheCanvas)
{
    const auto widget = rendered(kNoRenderer + "flowchart TD\n  A --> B");
    const QImage image = widget->render_export_image();
    // The canvas's own drawing is scaled for export by the same size rule as SVG, applied to the
    // canvas size.
    EXPECT_EQ(image.size(), _mermaid_export_size(widget->canvas()->width(), widget->canvas()->height()));
    // The preview image keeps the canvas size unscaled.
    EXPECT_EQ(widget->render_preview_image().size(), widget->canvas()->size());
}

TEST_F(MermaidDiagramWidgetTest, ClickOnTheDiagramOpensThePreviewButNotOnTheSourcePage)
{
    const auto widget = rendered(kFlowchart);
    auto previews = [&] { return widget->findChildren<MermaidDiagramPreviewDialog*>().size(); };

    widget->source_button()->click();
    QTest::mouseClick(widget->source_view()->viewport(), Qt::LeftButton);
    // A click on the source page opens no preview.
    EXPECT_EQ(previews(), 0);

    widget->diagram_button()->click();
    QTest::mouseClick(widget->canvas(), Qt::LeftButton);
    ASSERT_EQ(previews(), 1);
    MermaidDiagramPreviewDialog* preview = widget->findChild<MermaidDiagramPreviewDialog*>();
    // The preview gets the SVG renderer, SVG export and the same source text.
    EXPECT_TRUE(preview->canvas()->has_svg_renderer());
    EXPECT_TRUE(preview->svg_action()->isEnabled());
    EXPECT_EQ(preview->source_view()->toPlainText(), kFlowchart);
    preview->close();
}

TEST_F(MermaidDiagramWidgetTest, ThemeSwitchRendersAgain)
{
    const auto widget = rendered(kFlowchart);
    // The dark-theme SVG contains this colour.
    EXPECT_TRUE(widget->canvas()->svg_text().contains("#1f2937"));
    StylesService::setTheme(ThemeMode::LIGHT, nullptr, false);
    // After the theme changes, the widget renders again, and the test waits until that finishes.
    widget->onApplicationThemeChanged();
    QTRY_VERIFY(!widget->canvas()->is_rendering());
    EXPECT_EQ(widget->canvas()->display(), Display::Svg);
    // The new SVG no longer contains the dark-theme colour.
    EXPECT_FALSE(widget->canvas()->svg_text().contains("#1f2937"));
}

TEST_F(MermaidDiagramWidgetTest, TranscriptMermaidSegmentIsTheDiagramWidget)
{
    MessageBodyWidget body("<p>Here:</p><pre><code class=\"language-mermaid\">flowchart TD\nA--&gt;B</code></pre>");
    // The HTML splits into two segments: the paragraph and the Mermaid block.
    ASSERT_EQ(body.segment_widgets().size(), 2);
    auto* diagram = dynamic_cast<MermaidDiagramWidget*>(body.segment_widgets()[1]);
    ASSERT_NE(diagram, nullptr);
    // The HTML entity &gt; in the code block is decoded, so the widget holds the plain Mermaid
    // text.
    EXPECT_EQ(diagram->toPlainText(), "flowchart TD\nA-->B");
    body.set_content_width(640);
    // The widget takes the body's content width.
    EXPECT_EQ(diagram->width(), 640);

    // A narrow bubble (a default-sized window with both side panes open)
    // keeps the whole diagram inside it instead of cutting its right side.
    body.set_content_width(260);
    EXPECT_EQ(diagram->width(), 260);
    // The canvas shrinks along with the widget instead of keeping its wider width.
    EXPECT_EQ(diagram->canvas()->width(), 260);
}

} // namespace

namespace {

// A pie chart, a gantt chart and a four-group nested flowchart, three kinds the renderer draws as
// SVG.
const QString kPie = QStringLiteral("pie title Where the time goes\n    \"Reading code\" : 42\n"
                                    "    \"Writing code\" : 28\n    \"Meetings\" : 18\n    \"Coffee\" : 12");
const QString kGantt = QStringLiteral(
    "gantt\n    title Release plan\n    dateFormat YYYY-MM-DD\n    section Build\n"
    "    Design the schema :a1, 2024-01-01, 14d\n    Write the services :a2, after a1, 21d\n"
    "    section Ship\n    Test everything :b1, after a2, 10d\n    Release :b2, after b1, 3d");
const QString kSubgraphs = QStringLiteral(
    "flowchart LR\n  subgraph One\n    direction TB\n    subgraph Inner1\n      a1 --> a2 --> a3\n    end\n  end\n"
    "  subgraph Two\n    subgraph Inner2\n      b1 --> b2 --> b3\n    end\n  end\n"
    "  subgraph Three\n    subgraph Inner3\n      c1 --> c2 --> c3\n    end\n  end\n"
    "  subgraph Four\n    subgraph Inner4\n      d1 --> d2 --> d3\n    end\n  end\n  a3 --> b1\n  b3 --> c1\n  c3 --> d1");

// The smallest text of the drawing as it is drawn in the bubble.
double smallest_drawn_text_px(MermaidDiagramCanvas* canvas)
{
    // The smallest font size found in the SVG, times the scale the canvas draws it at.
    return smallest_svg_text_px(canvas->svg_text()) * canvas->svg_scale();
}

TEST_F(MermaidDiagramWidgetTest, TextStaysReadableInTheBubbleAndWhatDoesNotFitScrolls)
{
    // The helper takes the smallest of CSS and attribute sizes: from 14, 11 and 12 it returns 11.
    EXPECT_EQ(smallest_svg_text_px(QStringLiteral(
                  "<style>.a { font-size: 14px; } .b{font-size:11px}</style><text font-size=\"12\">x</text>")),
              11.0);
    // An SVG with no font size gives 0.
    EXPECT_EQ(smallest_svg_text_px(QStringLiteral("<svg><text>x</text></svg>")), 0.0);

    for (const QString& source : {kPie, kGantt, kSubgraphs}) {
        for (const int width : {260, 700}) {
            SCOPED_TRACE(source.left(12).toStdString() + " at " + std::to_string(width));
            const auto widget = rendered(source, width);
            MermaidDiagramCanvas* canvas = widget->canvas();
            ASSERT_EQ(canvas->display(), Display::Svg);
            // At every width, no text may be drawn smaller than kMinTextPx, allowing a 0.01
            // tolerance.
            EXPECT_GE(smallest_drawn_text_px(canvas), MermaidDiagramCanvas::kMinTextPx - 0.01);
            // What is wider than the bubble scrolls sideways, to its far end.
            const QRectF target = canvas->svg_target_rect();
            QScrollBar* bar = canvas->horizontal_scroll_bar();
            // The scroll check applies only when the picture is wider than the view by more than
            // one pixel; otherwise no scrollbar shows.
            if (target.width() > canvas->svg_view_rect().width() + 1) {
                ASSERT_TRUE(bar->isVisibleTo(canvas));
                // Scrolling starts at the left end.
                EXPECT_EQ(target.left(), canvas->svg_view_rect().left());
                // An angle delta of -120 on the x axis scrolls sideways towards the right.
                QWheelEvent sideways(QPointF(20, 60), canvas->mapToGlobal(QPointF(20, 60)), QPoint(), QPoint(-120, 0),
                                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QCoreApplication::sendEvent(canvas, &sideways);
                EXPECT_GT(bar->value(), 0);
                EXPECT_LT(canvas->svg_target_rect().left(), target.left());
                bar->setValue(bar->maximum());
                // At the scrollbar's maximum the picture's right edge meets the view's.
                // QRect::right() is left + width - 1, hence the +1 beside the float rect.
                EXPECT_NEAR(canvas->svg_target_rect().right(), canvas->svg_view_rect().right() + 1, 1.5);
            } else {
                EXPECT_FALSE(bar->isVisibleTo(canvas));
            }
        }
    }
}

TEST_F(MermaidDiagramWidgetTest, TheBubbleIsAsTallAsThePictureAndTheToolbarKeepsOffIt)
{
    // A long source used to make the widget as tall as its source page,
    // leaving a band of empty room above and below a short picture.
    const QString source = kSubgraphs + QStringLiteral("\n  %% a note\n").repeated(20);
    for (const int width : {260, 700}) {
        SCOPED_TRACE(width);
        const auto widget = rendered(source, width);
        MermaidDiagramCanvas* canvas = widget->canvas();
        ASSERT_EQ(canvas->display(), Display::Svg);
        const QRectF picture = canvas->svg_target_rect();
        const QRect view = canvas->svg_view_rect();
        // At the minimum height the view may be taller than a short picture, so the band check
        // applies only above it.
        if (widget->height() > MermaidDiagramCanvas::kSvgMinHeight) {
            EXPECT_LE(view.height() - picture.height(), 1.0) << "no empty band above or below the picture";
        }
        // The widget is exactly as tall as its canvas.
        EXPECT_EQ(widget->height(), canvas->height());

        // Shown or not, the toolbar never lies over the picture (its title).
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QCoreApplication::sendEvent(widget.get(), &enter);
        ASSERT_TRUE(widget->toolbar()->isVisible());
        // Even when shown, the toolbar stays above the picture's top.
        EXPECT_GT(picture.top(), widget->toolbar()->geometry().bottom());
    }
    const auto pie = rendered(kPie, 260);
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QCoreApplication::sendEvent(pie.get(), &enter);
    // The same holds for the pie at the narrow width.
    EXPECT_GT(pie->canvas()->svg_target_rect().top(), pie->toolbar()->geometry().bottom());
}

} // namespace
