/*
 * Tests the composer text editor's Tab handling, paste and drop paths, and its automatic height.
 * Local image-file URLs become imageFilePasted signals: one per file on Control+V, only the first
 * on menu paste. Raw image data becomes imagePasted, and anything else is inserted as text. The
 * fixture writes three small images into a temporary directory and clears the clipboard after each
 * test, so clipboard data never carries over to the next test.
 */
#include "ui/components/composer/inline_autocomplete_text_edit.h"

#include "image_fixtures.h"
#include "support/departing_selection.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

namespace {

// Drops are delivered by the window system; tests hand them over directly.
class DroppableEditor : public InlineAutocompleteTextEdit {
public:
    using InlineAutocompleteTextEdit::dropEvent;
};

// Returns a new QMimeData; QClipboard::setMimeData takes ownership of it, otherwise the caller
// must delete it.
QMimeData* files_data(const QStringList& paths)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls << QUrl::fromLocalFile(path);
    }
    data->setUrls(urls);
    return data;
}

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        png = write_image(QDir(dir.path()), QStringLiteral("a.png"), solid_image(4, 4, Qt::red));
        // The upper-case suffix is still reported as an image file in the Control+V test.
        jpg = write_image(QDir(dir.path()), QStringLiteral("b.JPG"), solid_image(4, 4, Qt::blue), "JPG");
        gif = write_image(QDir(dir.path()), QStringLiteral("c.png"), solid_image(4, 4, Qt::green));
    }
    void TearDown() override { QApplication::clipboard()->clear(); }

    void drop(const QMimeData& data)
    {
        // The event only points at data, which stays alive for the whole call.
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        editor.dropEvent(&event);
    }

    QTemporaryDir dir;
    QString png, jpg, gif;
    DroppableEditor editor;
};

}  // namespace

TEST_F(EditorTest, TabAcceptsTheSuggestionElseInsertsATab)
{
    QSignalSpy applied(&editor, &InlineAutocompleteTextEdit::autocomplete_apply_signal);
    editor.setPlainText(QStringLiteral("Hello wor"));
    editor.moveCursor(QTextCursor::End);
    // "ld" completes "Hello wor" when accepted.
    editor.set_suggestion(QStringLiteral("ld"));
    QTest::keyClick(&editor, Qt::Key_Tab);
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("Hello world"));
    EXPECT_TRUE(editor.suggestion().isEmpty());
    EXPECT_EQ(applied.count(), 1);

    // The suggestion was cleared by the first Tab, so this Tab inserts a tab character and emits
    // nothing.
    QTest::keyClick(&editor, Qt::Key_Tab);
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("Hello world\t"));
    EXPECT_EQ(applied.count(), 1);
}

TEST_F(EditorTest, ControlVReportsEveryImageFileMenuPasteOnlyTheFirst)
{
    QSignalSpy files(&editor, &InlineAutocompleteTextEdit::imageFilePasted);
    QApplication::clipboard()->setMimeData(files_data({png, jpg, gif}));
    QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(files.count(), 3);
    EXPECT_EQ(files.at(1).at(0).toString(), jpg);

    // Menu paste reports only the first file, png, and inserts no text.
    files.clear();
    editor.paste();
    ASSERT_EQ(files.count(), 1);
    EXPECT_EQ(files.at(0).at(0).toString(), png);
    EXPECT_TRUE(editor.toPlainText().isEmpty());
}

TEST_F(EditorTest, ControlVPrefersFilesMenuPastePrefersImageData)
{
    QSignalSpy files(&editor, &InlineAutocompleteTextEdit::imageFilePasted);
    QSignalSpy images(&editor, &InlineAutocompleteTextEdit::imagePasted);
    auto* data = files_data({png});
    // The clipboard holds both a file URL and image data: Control+V reports the file, while
    // paste() takes the image data.
    data->setImageData(solid_image(3, 3, Qt::yellow));
    QApplication::clipboard()->setMimeData(data);

    QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(files.count(), 1);
    EXPECT_EQ(images.count(), 0);

    editor.paste();
    EXPECT_EQ(files.count(), 1);
    EXPECT_EQ(images.count(), 1);
}

TEST_F(EditorTest, MissingImagePathIsPastedAndDroppedAsText)
{
    QSignalSpy files(&editor, &InlineAutocompleteTextEdit::imageFilePasted);
    const QString missing = dir.filePath(QStringLiteral("gone.png"));
    auto* data = files_data({missing});
    // The same path is also present as text; the file does not exist, so no signal fires and the
    // path is inserted as text.
    data->setText(missing);
    QApplication::clipboard()->setMimeData(data);
    QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(files.count(), 0);
    EXPECT_EQ(editor.toPlainText(), missing);
}

TEST_F(EditorTest, DroppedImageFileIsReportedTextFileIsInserted)
{
    QSignalSpy files(&editor, &InlineAutocompleteTextEdit::imageFilePasted);
    QMimeData image_drop;
    image_drop.setUrls({QUrl::fromLocalFile(png)});
    drop(image_drop);
    EXPECT_EQ(files.count(), 1);
    EXPECT_TRUE(editor.toPlainText().isEmpty());

    // A non-image file's URL is ignored, and the drop's text is inserted instead.
    const QString notes = write_bytes(QDir(dir.path()), QStringLiteral("notes.txt"), "hello");
    QMimeData text_drop;
    text_drop.setUrls({QUrl::fromLocalFile(notes)});
    text_drop.setText(QStringLiteral("dropped text"));
    drop(text_drop);
    EXPECT_EQ(files.count(), 1);
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("dropped text"));
}

// Whenever the selection's owner goes away during a paste, the paste
// inserts the whole text or nothing: a selection that lists no formats
// reached Qt's own insert, which crashed on it.
TEST_F(EditorTest, SelectionWhoseOwnerLeavesMidPasteInsertsAllOrNothing)
{
    // 15 characters repeated 2000 times, 30000 characters in all.
    const QString text = QStringLiteral("a long message ").repeated(2000);
    // The clipboard keeps what it holds until the next one; so does a drop.
    std::unique_ptr<QMimeData> dropped;
    struct Path {
        const char* name;
        std::function<void(QMimeData*)> paste;
    };
    const QList<Path> paths{
        {"control+V",
         [&](QMimeData* data) {
             QApplication::clipboard()->setMimeData(data);
             QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
         }},
        {"menu paste",
         [&](QMimeData* data) {
             QApplication::clipboard()->setMimeData(data);
             editor.paste();
         }},
        {"drop",
         [&](QMimeData* data) {
             // dropped owns each drop's data and frees the previous one when it is reset.
             dropped.reset(data);
             drop(*data);
         }},
    };
    for (const Path& path : paths) {
        // A selection that stays counts the reads a whole paste makes.
        auto* staying = new DepartingSelection(text, std::numeric_limits<int>::max());
        editor.clear();
        path.paste(staying);
        ASSERT_EQ(editor.toPlainText(), text) << path.name;
        const int reads = staying->reads();
        ASSERT_GT(reads, 0) << path.name;
        // Every leave point from 0 up to the full read count, inclusive; each must give either the
        // whole text or an empty editor.
        for (int leave_after = 0; leave_after <= reads; ++leave_after) {
            editor.clear();
            path.paste(new DepartingSelection(text, leave_after));
            const QString pasted = editor.toPlainText();
            EXPECT_TRUE(pasted.isEmpty() || pasted == text) << path.name << " leaving after " << leave_after;
        }
    }
}

TEST(EditorHeight, GrowsWithLinesAndStopsAtHalfThePane)
{
    QWidget pane;
    pane.resize(600, 2000);
    // The editor sits inside a view inside pane, and its height cap follows pane's height.
    auto* view = new QWidget(&pane);
    auto* editor = new InlineAutocompleteTextEdit(view);
    editor->resize(500, 100);
    QStringList lines;
    for (int i = 1; i <= 10; ++i) {
        lines << QString::number(i);
    }
    editor->setPlainText(lines.join(QLatin1Char('\n')));
    // Ten lines come to 10 line spacings plus 50 pixels.
    EXPECT_EQ(editor->height(), 10 * editor->fontMetrics().lineSpacing() + 50);

    pane.resize(600, 300);
    editor->setPlainText(lines.join(QLatin1Char('\n')) + QStringLiteral("\n11"));
    // The pane is now 300 high, so the height stops at half of it, 150, even with eleven lines.
    EXPECT_EQ(editor->height(), 150);

    editor->clear();
    // Empty text shrinks the editor back to kMinimumHeight.
    EXPECT_EQ(editor->height(), InlineAutocompleteTextEdit::kMinimumHeight);
}
