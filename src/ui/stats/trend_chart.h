#pragma once
// The statistics tab's chart of the last days of the chosen range: glyphs
// and assistant seconds per day as two lines on one shared scale, painted
// in the colours of the theme in force.
#include <QList>
#include <QStringList>
#include <QWidget>

class TrendChart : public QWidget {
public:
    static constexpr int kMinimumHeight = 150;

    explicit TrendChart(QWidget* parent = nullptr);

    // Three lists of equal length: day labels, glyph amounts, seconds.
    void set_data(const QStringList& labels, const QList<double>& glyphs, const QList<double>& times);

    const QStringList& labels() const { return labels_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList labels_;
    QList<double> glyphs_;
    QList<double> times_;
};
