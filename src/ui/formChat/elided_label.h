#pragma once
// A label that keeps its full text and shows it cut with an ellipsis to its
// current width; the full text becomes the tooltip only when it was cut.
#include "ui/components/base_label.h"

class ElidedLabel : public BaseLabel {
public:
    explicit ElidedLabel(const TextStyle& style, const QString& color, QWidget* parent = nullptr);

    void set_full_text(const QString& text);
    QString full_text() const { return full_text_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void update_shown_text();

    QString full_text_;
};
