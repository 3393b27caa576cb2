/*
 * A PlainTextField that keeps the real text in its document but, when the document is not empty,
 * paints only bullets at each laid-out line's position plus its own cursor bar. The context menu,
 * undo/redo and the selection's mime data are all disabled or emptied, so the stored text is not
 * exposed through them.
 */
#include "ui/components/masked_plain_text_edit.h"

#include <QFontDatabase>
#include <QMimeData>
#include <QPainter>
#include <QPaintEvent>
#include <QTextBlock>
#include <QTextLayout>

MaskedPlainTextEdit::MaskedPlainTextEdit(QWidget* parent) : PlainTextField(parent)
{
    // With a fixed-pitch font, each bullet takes about one character's width, so the drawn cursor
    // stays over the right position.
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setContextMenuPolicy(Qt::NoContextMenu);
    setUndoRedoEnabled(false);
}

QString MaskedPlainTextEdit::masked_text() const
{
    QStringList lines;
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
        // A block's length includes its separator, hence the minus one: "abc" gives three bullets.
        lines << QString(block.length() - 1, kMaskCharacter);
    }
    return lines.join(u'\n');
}

void MaskedPlainTextEdit::paintEvent(QPaintEvent* event)
{
    if (document()->isEmpty()) {
        // Nothing secret to hide: the placeholder and the cursor as usual.
        QPlainTextEdit::paintEvent(event);
        return;
    }
    QPainter painter(viewport());
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::Text));
    const QPointF offset = contentOffset();
    const QRect area = event->rect();
    // Starts at the first visible block and stops at the first block whose top lies below the area
    // being repainted.
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF geometry = blockBoundingGeometry(block).translated(offset);
        if (geometry.top() > area.bottom()) {
            break;
        }
        const QTextLayout* layout = block.layout();
        for (int i = 0; layout && i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            // The baseline is the block's top plus the line's offset plus its ascent.
            const QPointF origin = geometry.topLeft() + line.position() + QPointF(0, line.ascent());
            // One bullet for each character in this wrapped line.
            painter.drawText(origin, QString(line.textLength(), kMaskCharacter));
        }
    }
    if (hasFocus() && isEnabled() && !isReadOnly()) {
        const QRect cursor = cursorRect();
        // The cursor bar is drawn by hand, at least 1 px wide.
        painter.fillRect(QRect(cursor.left(), cursor.top(), std::max(1, cursorWidth()), cursor.height()),
                         palette().color(QPalette::Text));
    }
}

QMimeData* MaskedPlainTextEdit::createMimeDataFromSelection() const
{
    // Copying or dragging out of a secret field gives nothing.
    return new QMimeData();
}
