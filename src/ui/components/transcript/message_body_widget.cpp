/*
 * Splits message HTML into segments and stacks one child per segment, in order: a diagram view for
 * Mermaid, a CodeBlockWidget for code, and an HtmlMessageView for the rest. A width passed to
 * set_content_width goes down to each child. The children then re-measure, and the body fixes its
 * own height to the layout's size hint. event() repeats that fix when a child later asks for a new
 * layout. Any diagram or code segment makes the whole body prefer the wide width.
 */
#include "ui/components/transcript/message_body_widget.h"

#include "ui/components/transcript/code_block_widget.h"
#include "ui/components/transcript/html_message_view.h"
#include "ui/components/transcript/message_html.h"
#include "ui/components/transcript/transcript_cards.h"

#include <QEvent>
#include <QVBoxLayout>

namespace {
constexpr int kSegmentSpacing = 8;
constexpr int kEmptyPreferredWidth = 120;
} // namespace

MessageBodyWidget::MessageBodyWidget(const QString& html_content, QWidget* parent, const QString& sent_at,
                                     const QString& project_name)
    : QWidget(parent), source_html_(html_content), sent_at_(sent_at), project_name_(project_name)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSegmentSpacing);
    for (const MessageSegment& segment : split_message_html(html_content)) {
        QWidget* child = nullptr;
        switch (segment.type) {
        case SegmentType::Mermaid:
            child = create_diagram_view(segment.payload, sent_at_, project_name_, this);
            // One wide segment is enough to make the whole body wide.
            wide_ = true;
            break;
        case SegmentType::Code:
            child = new CodeBlockWidget(segment.payload, this);
            wide_ = true;
            break;
        case SegmentType::Html: {
            auto* view = new HtmlMessageView(this);
            view->setHtml(segment.payload);
            child = view;
            break;
        }
        }
        layout->addWidget(child);
        children_.append(child);
    }
}

int MessageBodyWidget::preferred_content_width() const
{
    if (wide_) {
        return WIDE_CONTENT_WIDTH;
    }
    if (children_.isEmpty()) {
        return kEmptyPreferredWidth;
    }
    // Children that are not content views add nothing. If none are content views, the result is 0.
    int widest = 0;
    for (QWidget* child : children_) {
        if (auto* view = dynamic_cast<ContentView*>(child)) {
            widest = std::max(widest, view->preferred_content_width());
        }
    }
    return widest;
}

void MessageBodyWidget::set_content_width(int width)
{
    setFixedWidth(width);
    for (QWidget* child : children_) {
        // Diagrams are checked first and get apply_width_cap with the full width instead of
        // set_content_width.
        if (auto* diagram = dynamic_cast<DiagramView*>(child)) {
            diagram->apply_width_cap(width);
        } else if (auto* view = dynamic_cast<ContentView*>(child)) {
            view->set_content_width(width);
        }
    }
    _sync_height();
}

void MessageBodyWidget::_sync_height()
{
    for (QWidget* child : children_) {
        if (auto* view = dynamic_cast<ContentView*>(child)) {
            view->_sync_height();
        }
    }
    // Activating the layout first makes sizeHint reflect the children's new heights.
    if (layout() != nullptr) {
        layout()->activate();
    }
    resize(width(), sizeHint().height());
    setFixedHeight(sizeHint().height());
}

// A segment re-measures itself when its document is laid out anew, which can
// happen after this body took its height (a rich-text view first measured at
// another width shrinks once it is shown). The height follows such changes;
// otherwise the spare height went to the code block, the one segment that may
// grow, and drew it as a tall empty frame.
bool MessageBodyWidget::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest && layout() != nullptr) {
        const int wanted = sizeHint().height();
        // The height is also re-fixed when it is not yet fixed, that is, when the minimum and
        // maximum differ.
        if (wanted != height() || minimumHeight() != maximumHeight()) {
            setFixedHeight(wanted);
        }
    }
    return handled;
}

QString MessageBodyWidget::content_plain_text() const
{
    QStringList parts;
    for (QWidget* child : children_) {
        if (auto* view = dynamic_cast<ContentView*>(child)) {
            const QString text = view->content_plain_text();
            if (!text.isEmpty()) {
                parts.append(text);
            }
        }
    }
    // Empty texts are dropped, and the rest are joined with one newline each.
    return parts.join(u'\n');
}
