#pragma once
// A widget that holds one child with content margins around it.
#include <QMargins>
#include <QVariant>
#include <QWidget>

// (left, top, right, bottom) from a whole number m (all four), a list of one
// (all four), two (horizontal, vertical) or four values. Anything else throws
// std::invalid_argument.
QMargins normalize_margins(const QVariant& margins);

class MarginWrapper : public QWidget {
public:
    explicit MarginWrapper(QWidget* child, const QVariant& margins = 0, QWidget* parent = nullptr);
};
