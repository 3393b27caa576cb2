/*
 * Breaks text into lines no wider than `width`. Line breaks split it into paragraphs, and each
 * paragraph is laid out by QTextLayout. Lines are collected until `most_lines` is reached. If any
 * text is left over, the last kept line is shortened to end in an ellipsis.
 */
#include "ui/utils/wrapped_text.h"

#include <QFont>
#include <QFontMetrics>
#include <QTextLayout>

namespace {

const QString kEllipsis = QStringLiteral("…");

} // namespace

QStringList wrapped_lines(const QString& text, const QFont& font, int width, int most_lines)
{
    QStringList lines;
    bool cut = false;
    // Windows line ends become one break, so no stray carriage return stays at the end of a line.
    const QStringList paragraphs = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n');
    for (const QString& paragraph : paragraphs) {
        // Reaching the cap while paragraphs remain means text is lost; a cap met exactly by the
        // last paragraph is no cut.
        if (lines.size() == most_lines) {
            cut = true;
            break;
        }
        // A blank paragraph keeps its empty line: "a\n\nb" gives "a", "", "b".
        if (paragraph.isEmpty()) {
            lines << QString();
            continue;
        }
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // A valid line created after the cap means more text follows; it is not kept.
            if (lines.size() == most_lines) {
                cut = true;
                break;
            }
            line.setLineWidth(width);
            QString part = paragraph.mid(line.textStart(), line.textLength());
            // The blank a line was broken at belongs to neither line.
            if (line.textStart() + line.textLength() < paragraph.size()) {
                while (!part.isEmpty() && part.back().isSpace()) {
                    part.chop(1);
                }
            }
            lines << part;
        }
        layout.endLayout();
        if (cut) {
            break;
        }
    }
    // With a cap of 0 nothing is kept and the list comes back empty.
    if (cut && !lines.isEmpty()) {
        // The last line says that more follows.
        const QFontMetrics metrics(font);
        QString& last = lines.last();
        // The ellipsis's width is reserved first, so that it fits when appended below; elidedText
        // may already end the line in one.
        last = metrics.elidedText(last, Qt::ElideRight, width - metrics.horizontalAdvance(kEllipsis));
        if (!last.endsWith(kEllipsis)) {
            last += kEllipsis;
        }
    }
    return lines;
}
