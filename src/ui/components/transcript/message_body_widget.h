#pragma once
// A message's content inside its bubble: the HTML cut into rich-text views,
// code blocks and diagram views, stacked in order.
#include "ui/components/transcript/transcript_layout.h"

#include <QWidget>

class MessageBodyWidget : public QWidget, public ContentView {
public:
    explicit MessageBodyWidget(const QString& html_content, QWidget* parent = nullptr, const QString& sent_at = {},
                               const QString& project_name = {});

    const QList<QWidget*>& segment_widgets() const { return children_; }
    // True when a code block or a diagram is among the segments.
    bool is_wide() const { return wide_; }

    int preferred_content_width() const override;
    void set_content_width(int width) override;
    void _sync_height() override;
    QString content_plain_text() const override;
    QString content_html() const override { return source_html_; }

protected:
    bool event(QEvent* event) override;

private:
    QString source_html_;
    QString sent_at_;
    QString project_name_;
    QList<QWidget*> children_;
    bool wide_ = false;
};
