#pragma once
// A tab bar whose tabs share its whole width; no base line, no elided texts.
#include <QTabBar>

class SegmentedTabBar : public QTabBar {
public:
    explicit SegmentedTabBar(QWidget* parent = nullptr);
};
