#pragma once
// A progress pie: a full grey disc with the done share drawn clockwise from
// twelve o'clock in the theme's success colour.
#include <QWidget>

class PieIndicator : public QWidget {
public:
    explicit PieIndicator(QWidget* parent = nullptr, double percent = 0.0);

    double percent() const { return percent_; }
    // Clamped to 0..1.
    void setPercent(double value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double percent_;
};
