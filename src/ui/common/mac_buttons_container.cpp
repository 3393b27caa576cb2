/*
 * Lays out macOS window buttons in a row with a leading margin. Entering or leaving the row sets
 * hover_ and repaints each MacWindowButton below it, which reads is_hovered() to decide whether to
 * draw its symbol.
 */
#include "ui/common/mac_buttons_container.h"

#include "ui/common/mac_window_button.h"

#include <QHBoxLayout>

MacButtonsContainer::MacButtonsContainer(QWidget* parent_window)
    : QWidget(parent_window), layout_(new QHBoxLayout(this))
{
    layout_->setContentsMargins(kLeadingMargin, 0, 0, 0);
    layout_->setSpacing(kSpacing);
}

void MacButtonsContainer::enterEvent(QEnterEvent* event)
{
    hover_ = true;
    repaint_buttons();
    QWidget::enterEvent(event);
}

void MacButtonsContainer::leaveEvent(QEvent* event)
{
    hover_ = false;
    repaint_buttons();
    QWidget::leaveEvent(event);
}

void MacButtonsContainer::repaint_buttons()
{
    // findChildren searches recursively, so buttons nested deeper are repainted too.
    for (MacWindowButton* button : findChildren<MacWindowButton*>()) {
        button->update();
    }
}
