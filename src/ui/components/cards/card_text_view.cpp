#include "ui/components/cards/card_text_view.h"

#include "services/ui/styles_service.h"
#include "ui/components/transcript/html_message_view.h"

#include <QAbstractTextDocumentLayout>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMinimumHeight = 40;
constexpr int kDocumentSlack = 4;

}  // namespace

CardTextView::CardTextView(QWidget* parent, int height_cap, int height_floor)
    : QTextBrowser(parent), height_cap_(std::max(0, height_cap)), height_floor_(std::max(0, height_floor))
{
    setFrameShape(QFrame::NoFrame);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    if (height_cap_ > 0) {
        setMaximumHeight(height_cap_);
    }
    if (height_floor_ > 0) {
        setMinimumHeight(height_floor_);
    }
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { sync_height(); });
    sync_height();
}

void CardTextView::set_card_html(const QString& html)
{
    source_html_ = html;
    has_html_ = true;
    setHtml(theme_html_markup(html));
    sync_height();
}

void CardTextView::set_document_style(const QString& css)
{
    document_css_ = css;
    document()->setDefaultStyleSheet(StylesService::themeStylesheet(css));
    if (has_html_) {
        setHtml(theme_html_markup(source_html_));
    }
}

void CardTextView::sync_height()
{
    document()->setTextWidth(std::max(0, viewport()->width()));
    // The frame and the padding of a style sheet sit around the viewport, so
    // they come on top of the document's own height.
    const QMargins margins = viewportMargins();
    const int chrome = rect().height() - contentsRect().height() + margins.top() + margins.bottom();
    int height = static_cast<int>(std::floor(document()->size().height())) + kDocumentSlack + chrome;
    // Lines that scroll sideways bring a scroll bar, which must not cover
    // the last line.
    if (horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff && document()->size().width() > viewport()->width()) {
        height += horizontalScrollBar()->sizeHint().height();
    }
    if (height_cap_ > 0) {
        height = std::min(height, height_cap_);
    }
    height = std::max(height, kMinimumHeight);
    if (height_floor_ > 0) {
        height = std::max(height, height_floor_);
    }
    if (height != this->height() || minimumHeight() != height || maximumHeight() != height) {
        setFixedHeight(height);
    }
}

void CardTextView::onApplicationThemeChanged()
{
    if (!document_css_.isEmpty()) {
        document()->setDefaultStyleSheet(StylesService::themeStylesheet(document_css_));
    }
    if (has_html_) {
        // A new document starts at its top: the reader keeps the line
        // they were on (an open diff, a long output).
        const int vertical = verticalScrollBar()->value();
        const int horizontal = horizontalScrollBar()->value();
        setHtml(theme_html_markup(source_html_));
        sync_height();
        verticalScrollBar()->setValue(vertical);
        horizontalScrollBar()->setValue(horizontal);
    }
}

void CardTextView::resizeEvent(QResizeEvent* event)
{
    QTextBrowser::resizeEvent(event);
    if (event->size().width() != event->oldSize().width()) {
        sync_height();
    }
}
