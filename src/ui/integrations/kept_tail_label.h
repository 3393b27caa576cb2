#pragma once
// A one-line label whose text ends in a part that must stay readable (the
// card's "·  Only me" after the time of the last check): when the label is
// too narrow, the part before the last separator is cut with an ellipsis
// and the tail is kept whole; without a separator the whole text is cut at
// its end. text() stays the whole line.
#include <QLabel>

class KeptTailLabel : public QLabel {
public:
    KeptTailLabel(const QString& text, const QString& separator, QWidget* parent = nullptr);

    // The text as painted at the label's current width.
    QString shown_text() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString tail() const;

    QString separator_;
};
