/*
 * Drains the layout from the front, scheduling each widget's deletion and recursing into nested
 * layouts before deleting the item itself.
 */
#include "ui/utils/clear_layout.h"

#include <QLayout>
#include <QWidget>

void clear_layout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clear_layout(inner);
        }
        delete item;
    }
}
