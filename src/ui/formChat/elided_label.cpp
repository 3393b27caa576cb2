#include "ui/formChat/elided_label.h"
#include "ui/utils/fitted_tooltip.h"

#include <QFontMetrics>

ElidedLabel::ElidedLabel(const TextStyle& style, const QString& color, QWidget* parent)
    : BaseLabel(parent, {}, style, color)
{
    setTextFormat(Qt::PlainText);
    // The layout may shrink the label below its text; that is what the
    // ellipsis is for.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::set_full_text(const QString& text)
{
    full_text_ = text;
    update_shown_text();
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    BaseLabel::resizeEvent(event);
    update_shown_text();
}

void ElidedLabel::update_shown_text()
{
    const QString shown = QFontMetrics(font()).elidedText(full_text_, Qt::ElideRight, std::max(0, width()));
    setText(shown);
    setToolTip(shown == full_text_ ? QString() : fitted_tooltip(full_text_, this));
}
