/*
 * A QComboBox that paints its current text elided to the width of the edit field and asks its
 * layout for only a fixed number of characters. When the shown text is cut, the full text becomes
 * the tooltip. The tooltip is refreshed whenever the current text changes or the box is resized,
 * since either can change whether the text fits.
 */
#include "ui/components/eliding_combo_box.h"
#include "ui/utils/fitted_tooltip.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace {

// Characters the box asks room for; longer texts are elided, so the box
// never widens its dialog for a long entry.
constexpr int kMinimumCharacters = 12;

}  // namespace

ElidingComboBox::ElidingComboBox(QWidget* parent) : QComboBox(parent)
{
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(kMinimumCharacters);
    connect(this, &QComboBox::currentTextChanged, this, [this] { update_tooltip(); });
}

QRect ElidingComboBox::text_area(const QStyleOptionComboBox& option) const
{
    return style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
}

QString ElidingComboBox::shown_text() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    QRect area = text_area(option);
    if (!option.currentIcon.isNull()) {
        // An icon and a 4-pixel gap come out of the text width before eliding.
        area.setLeft(area.left() + option.iconSize.width() + 4);
    }
    return fontMetrics().elidedText(option.currentText, Qt::ElideRight, area.width());
}

void ElidingComboBox::paintEvent(QPaintEvent*)
{
    // QComboBox's own painting, with the label's text elided.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The frame is drawn from the unmodified option; only the label below gets the substituted
    // text.
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // With no current item and a placeholder set, the placeholder is drawn in the placeholder
    // colour instead.
    if (currentIndex() < 0 && !placeholderText().isEmpty()) {
        option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
        option.currentText = placeholderText();
    } else {
        option.currentText = shown_text();
    }
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void ElidingComboBox::resizeEvent(QResizeEvent* event)
{
    QComboBox::resizeEvent(event);
    update_tooltip();
}

void ElidingComboBox::update_tooltip()
{
    // No tooltip when the whole text fits, since the elided text then equals the full text.
    setToolTip(shown_text() == currentText() ? QString() : fitted_tooltip(currentText(), this));
}
