/*
 * Tests the Mermaid diagram preview dialog and its canvas. The canvas zooms from 100 % to 800 % in
 * 25 % steps and pans only within the part of the diagram that overflows the view. Its content
 * size comes from the SVG, else from the pixmap, else from a fixed fallback. The dialog also has a
 * source page with a copy button, a save menu whose file names follow the chosen format, and
 * closing by Escape or by its close button. Menus, file prompts and the clipboard are all answered
 * or recorded by the fixture's fake dialog service.
 */
#include "services/ui/styles_service.h"
#include "support/fake_dialog_service.h"
#include "ui/components/diagram/mermaid_preview_canvas.h"
#include "ui/components/diagram/mermaid_preview_dialog.h"

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

QPixmap blank_pixmap(int width, int height)
{
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::gray);
    return pixmap;
}

class MermaidPreviewTest : public ::testing::Test {
protected:
    // Every test starts from the dark theme, so no theme is carried over from an earlier test.
    void SetUp() override { StylesService::setTheme(ThemeMode::DARK, nullptr, false); }

    // The tests set its menu and file answers before acting and read the clipboard it records.
    FakeDialogService dialogs;
};

TEST_F(MermaidPreviewTest, ZoomRunsFromOneToEightInQuarterSteps)
{
    // No SVG is given, only the pixmap and the source "graph TD".
    MermaidDiagramPreviewDialog dialog(blank_pixmap(400, 200), nullptr, {}, "graph TD");
    MermaidPreviewCanvas* canvas = dialog.canvas();
    QSignalSpy changes(canvas, &MermaidPreviewCanvas::zoom_changed);
    EXPECT_EQ(dialog.zoom_label()->text(), "100%");
    // 100 % is the lower bound, so zooming out is disabled from the start.
    EXPECT_FALSE(dialog.zoom_out_button()->isEnabled());

    // (8.0 - 1.0) / 0.25 = 28 steps reach 800 % exactly.
    for (int i = 0; i < 28; ++i) {
        dialog.zoom_in_button()->click();
    }
    EXPECT_EQ(dialog.zoom_label()->text(), "800%");
    EXPECT_FALSE(dialog.zoom_in_button()->isEnabled());
    EXPECT_TRUE(dialog.zoom_out_button()->isEnabled());
    // Each click emits exactly one zoom_changed, so 28 clicks give 28 signals.
    EXPECT_EQ(changes.size(), 28);

    // A full notch upward (delta 120) at the upper bound must not emit anything.
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(canvas, &wheel);
    EXPECT_EQ(changes.size(), 28) << "no step beyond 800 %";

    // A delta of -15 is an eighth of a notch, yet it moves one whole step: 800 - 25 = 775 %.
    QWheelEvent back(QPointF(5, 5), QPointF(5, 5), {}, QPoint(0, -15), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(canvas, &back);
    EXPECT_EQ(dialog.zoom_label()->text(), "775%") << "one step per event, whatever its size";

    dialog.reset_button()->click();
    EXPECT_EQ(dialog.zoom_label()->text(), "100%");
    // Reset emits zoom_changed even when the zoom is already 100 %, so a listener always hears it.
    const qsizetype before = changes.size();
    dialog.reset_button()->click();
    EXPECT_EQ(changes.size(), before + 1) << "reset at 100 % still reports";
}

TEST_F(MermaidPreviewTest, DragPansOnlyWithinTheOverflow)
{
    // A canvas on its own, with an empty SVG string, so the pixmap gives the content size.
    MermaidPreviewCanvas canvas(blank_pixmap(400, 200), {});
    // The widget is 48 pixels larger than the 400×200 pixmap in each direction, and the test
    // expects that to give a fit scale of exactly 1.0.
    canvas.resize(448, 248);
    EXPECT_DOUBLE_EQ(canvas.fit_scale(), 1.0);

    // Presses at (200, 100), moves by `by` with the left button held, then releases at the moved
    // point.
    auto drag = [&](QPoint by) {
        QTest::mousePress(&canvas, Qt::LeftButton, {}, QPoint(200, 100));
        QMouseEvent move(QEvent::MouseMove, QPointF(QPoint(200, 100) + by), QPointF(QPoint(200, 100) + by),
                         Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&canvas, &move);
        QTest::mouseRelease(&canvas, Qt::LeftButton, {}, QPoint(200, 100) + by);
    };
    drag(QPoint(300, 300));
    EXPECT_EQ(canvas.pan(), QPointF(0, 0)) << "at 100 % the diagram fits";

    canvas.set_zoom(2.0);
    // At 2× the content is 800×400, so the overflow is 400×200. Pan is clamped to half of it: x =
    // +200 and y = -100, whatever the size of the drag.
    drag(QPoint(1000, -1000));
    EXPECT_EQ(canvas.pan(), QPointF(200, -100)) << "half of the overflow: (800 - 400) / 2, (400 - 200) / 2";

    // Going back to 1.0 leaves no overflow, so the earlier pan of (200, -100) is clamped to zero.
    canvas.set_zoom(1.0);
    EXPECT_EQ(canvas.pan(), QPointF(0, 0)) << "zooming out clamps the pan";
    QTest::mouseDClick(&canvas, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(canvas.zoom(), 1.0);
}

TEST_F(MermaidPreviewTest, ContentSizeComesFromTheSvgElseThePixmap)
{
    // The SVG's width and height attributes win over the 10×10 pixmap.
    const QString svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"150\"></svg>";
    EXPECT_EQ(MermaidPreviewCanvas(blank_pixmap(10, 10), svg).content_size(), QSizeF(300, 150));
    // Text that does not parse as SVG falls back to the pixmap's size.
    EXPECT_EQ(MermaidPreviewCanvas(blank_pixmap(10, 20), "<not svg").content_size(), QSizeF(10, 20));
    // With a null pixmap and no SVG, the canvas uses a fixed 480×260.
    EXPECT_EQ(MermaidPreviewCanvas(QPixmap(), {}).content_size(), QSizeF(480, 260));
}

TEST_F(MermaidPreviewTest, SourcePageAndItsCopy)
{
    // With no source text the source button is disabled and set_mode(true) is ignored. With no SVG
    // the SVG action is disabled.
    MermaidDiagramPreviewDialog without(blank_pixmap(10, 10), nullptr);
    EXPECT_FALSE(without.source_button()->isEnabled());
    without.set_mode(true);
    EXPECT_FALSE(without.in_source_mode());
    EXPECT_FALSE(without.svg_action()->isEnabled());

    MermaidDiagramPreviewDialog dialog(blank_pixmap(10, 10), nullptr, {}, "graph TD\n A --> B");
    // The source page replaces the canvas in the stack. The zoom label is hidden and the copy
    // button is shown.
    dialog.source_button()->click();
    EXPECT_TRUE(dialog.in_source_mode());
    EXPECT_EQ(dialog.stack()->currentWidget(), static_cast<QWidget*>(dialog.source_view()));
    EXPECT_FALSE(dialog.zoom_label()->isVisibleTo(&dialog));
    EXPECT_TRUE(dialog.copy_button()->isVisibleTo(&dialog));
    // The copy goes through the dialog service, whose fake records the clipboard text.
    dialog.copy_button()->click();
    EXPECT_EQ(dialogs.clipboard, "graph TD\n A --> B");
    EXPECT_EQ(dialog.copy_button()->text(), "Copied");
}

TEST_F(MermaidPreviewTest, SaveMenuSuggestsNamesAndUsesTheSaver)
{
    QTemporaryDir folder;
    QStringList saved;
    // The saver records each path it is given and reports success.
    MermaidDiagramPreviewDialog dialog(blank_pixmap(10, 10), nullptr, "<svg xmlns=\"http://www.w3.org/2000/svg\"/>",
                                       "graph TD", folder.filePath("Demo_mermaid_2024.png"),
                                       [&saved](const QString& path) {
                                           saved.append(path);
                                           return true;
                                       });
    // The suggested name is the given default path with its extension swapped for the requested
    // format.
    EXPECT_EQ(dialog.suggested_save_path("svg"), folder.filePath("Demo_mermaid_2024.svg"));

    // PNG is chosen from the menu while the file prompt answers with a .bmp name. The saver still
    // receives a .png path, so the chosen format decides the extension.
    dialogs.menu_answers = {"Download PNG"};
    dialogs.file_answers = {folder.filePath("chosen.bmp")};
    dialog.save_button()->click();
    EXPECT_EQ(saved, QStringList{folder.filePath("chosen.png")});
    EXPECT_EQ(dialog.save_button()->text(), "Saved");

    // A name without an extension gets ".svg", and the file is written to disk.
    dialogs.file_answers = {folder.filePath("vector")};
    EXPECT_TRUE(dialog.download_svg());
    EXPECT_TRUE(QFile::exists(folder.filePath("vector.svg")));

    // Without a default path, the suggested name starts with "project_mermaid_".
    MermaidDiagramPreviewDialog unnamed(blank_pixmap(10, 10), nullptr);
    EXPECT_TRUE(QFileInfo(unnamed.suggested_save_path("png")).fileName().startsWith("project_mermaid_"));
}

TEST_F(MermaidPreviewTest, EscapeAndTheCloseButtonCloseIt)
{
    QWidget owner;
    owner.setGeometry(100, 80, 700, 500);
    owner.show();
    // The first pass closes the dialog with Escape, the second with the close button.
    for (int way = 0; way < 2; ++way) {
        auto* dialog = new MermaidDiagramPreviewDialog(blank_pixmap(10, 10), &owner);
        // The dialog deletes itself on close, and the QPointer becomes null once that happens.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<MermaidDiagramPreviewDialog> alive = dialog;
        dialog->open();
        // The opened dialog takes the owner window's size.
        EXPECT_EQ(dialog->size(), owner.size()) << "laid over its window";
        if (way == 0) {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else {
            // close_button() may hold a button or be one itself, so a direct cast takes precedence
            // over a child search.
            auto* button = dialog->close_button()->findChild<QAbstractButton*>();
            if (auto* own = qobject_cast<QAbstractButton*>(dialog->close_button())) {
                button = own;
            }
            ASSERT_NE(button, nullptr);
            button->click();
        }
        // QTRY_VERIFY keeps the event loop running until the deferred deletion has happened.
        QTRY_VERIFY(alive.isNull());
    }
}

} // namespace
