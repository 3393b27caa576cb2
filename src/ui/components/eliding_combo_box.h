#pragma once
// A drop-down whose current text, when longer than its box, ends in an
// ellipsis instead of being cut mid-word; the full text is then its tooltip.
// The pop-up list still shows every entry in full.
#include <QComboBox>

class ElidingComboBox : public QComboBox {
public:
    explicit ElidingComboBox(QWidget* parent = nullptr);

    // The current text as the box draws it.
    QString shown_text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect text_area(const QStyleOptionComboBox& option) const;
    void update_tooltip();
};
