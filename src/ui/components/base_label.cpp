/*
 * A label whose font comes from a TextStyle and whose colour, plus an optional line height, goes
 * into a style sheet applied through StylesService. The constructor and setTextStyle share this
 * path.
 */
#include "ui/components/base_label.h"

#include "services/ui/styles_service.h"

#include <QFontMetrics>

BaseLabel::BaseLabel(QWidget* parent, const QString& text, const TextStyle& style, const QString& color)
    : QLabel(text, parent)
{
    setTextStyle(style, color);
}

void BaseLabel::setTextStyle(const TextStyle& style, const QString& color)
{
    setFont(style.apply_to_font(font()));
    QString sheet = QStringLiteral("color:") + color + u';';
    // A line height is added only when the style defines one and the new font reports a positive
    // line spacing.
    if (style.lineHeight && QFontMetrics(font()).lineSpacing() > 0) {
        sheet += QStringLiteral(" line-height: ") + QString::number(*style.lineHeight) + QStringLiteral("px;");
    }
    StylesService::setThemedStyleSheet(this, sheet);
}
