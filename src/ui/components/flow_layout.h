#pragma once
// Lays its widgets out left to right and starts a new line where the next
// one would not fit, so a row of buttons wraps instead of squeezing them.
// An item wider than the whole line gets the line's width; the widget is
// expected to fit its content to it (see fit_button_label).
#include <QLayout>
#include <QList>

class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int horizontal_spacing = 0, int vertical_spacing = 0);
    ~FlowLayout() override;

    int horizontal_spacing() const { return horizontal_spacing_; }
    int vertical_spacing() const { return vertical_spacing_; }

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in `rect` (only when `apply`); the height used.
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items_;
    int horizontal_spacing_;
    int vertical_spacing_;
};
