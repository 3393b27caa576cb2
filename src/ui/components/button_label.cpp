/*
 * Fits a button's label to a width: the text is first shown on one line with '&' doubled, and only
 * when the polished button's size hint is still wider than the room is it broken greedily between
 * words into a column narrowed by the button's own padding.
 */
#include "ui/components/button_label.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QStringList>

QString literal_button_text(QString text)
{
    return text.replace(u'&', QStringLiteral("&&"));
}

QString wrapped_to(const QString& text, const QFontMetrics& metrics, int width)
{
    QStringList lines;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        // Greedy fill: each word is tried on the end of the current line and starts a new line
        // only when the joined line would be wider than `width`; the first word always opens a
        // line.
        const QString joined = lines.isEmpty() ? word : lines.last() + u' ' + word;
        if (!lines.isEmpty() && metrics.horizontalAdvance(joined) <= width) {
            lines.last() = joined;
        } else {
            lines << word;
        }
    }
    return lines.join(u'\n');
}

void fit_button_label(QAbstractButton* button, const QString& text, int width)
{
    // The style sheet's font and padding count: measure a polished button.
    button->ensurePolished();
    button->setText(literal_button_text(text));
    const int one_line = button->sizeHint().width();
    if (one_line <= width) {
        return;
    }
    const QFontMetrics metrics = button->fontMetrics();
    // The padding is whatever the hint holds beyond the text: a hint of 140 for text 110 wide
    // gives 30, so at a width of 120 the words wrap at 90.
    const int padding = one_line - metrics.horizontalAdvance(text);
    button->setText(literal_button_text(wrapped_to(text, metrics, width - padding)));
}
