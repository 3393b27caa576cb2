/*
 * Paints a label's text on one line and, when the width runs short, cuts only the part before the
 * last separator. shown_text chooses the painted string, paintEvent draws it, and minimumSizeHint
 * asks for room for an ellipsis plus the tail.
 */
#include "ui/integrations/kept_tail_label.h"

#include <QPainter>
#include <QStyle>

#include <algorithm>

KeptTailLabel::KeptTailLabel(const QString& text, const QString& separator, QWidget* parent)
    : QLabel(text, parent), separator_(separator)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QString KeptTailLabel::tail() const
{
    const QString whole = text();
    // The tail starts at the separator, so it includes it. With no match, or an empty separator,
    // the tail is empty and the whole text is elided at its end.
    const qsizetype cut = separator_.isEmpty() ? -1 : whole.lastIndexOf(separator_);
    return cut < 0 ? QString() : whole.mid(cut);
}

QString KeptTailLabel::shown_text() const
{
    const QString whole = text();
    const QFontMetrics metrics = fontMetrics();
    const int room = contentsRect().width();
    if (metrics.horizontalAdvance(whole) <= room) {
        return whole;
    }
    const QString kept = tail();
    const QString head = whole.left(whole.size() - kept.size());
    // The head gets whatever room the tail leaves, clamped at 0. For example, 200 px of room with
    // a 60 px tail elides the head to 140 px.
    return metrics.elidedText(head, Qt::ElideRight, std::max(0, room - metrics.horizontalAdvance(kept))) + kept;
}

QSize KeptTailLabel::minimumSizeHint() const
{
    QSize hint = QLabel::minimumSizeHint();
    const QMargins margins = contentsMargins();
    hint.setWidth(fontMetrics().horizontalAdvance(QStringLiteral("…") + tail()) + margins.left() + margins.right());
    return hint;
}

void KeptTailLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(),
                          shown_text(), foregroundRole());
}
