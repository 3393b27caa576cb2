/*
 * Tabs stretch across the bar's width, drawn without a base line or elided text.
 */
#include "ui/components/segmented_tab_bar.h"

SegmentedTabBar::SegmentedTabBar(QWidget* parent) : QTabBar(parent)
{
    setObjectName(QStringLiteral("SegmentedTabBar"));
    setExpanding(true);
    setDrawBase(false);
    setElideMode(Qt::ElideNone);
}
