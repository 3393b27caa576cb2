/*
 * Draws a diagram scaled to fit the widget, minus padding, then multiplied by the zoom and shifted
 * by the pan. The diagram is drawn as SVG vectors when the markup parses, otherwise from the
 * pixmap. content_size, fit_scale and target_rect work out where each paint goes. pan_limits and
 * clamp_pan keep the pan within half the overflow, and the pan is clamped again after every zoom
 * change, drag step and resize. Wheel steps change the zoom, and a left drag moves the view using
 * drag_position_ as its anchor.
 */
#include "ui/components/diagram/mermaid_preview_canvas.h"

#include "services/ui/styles_service.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QWheelEvent>

#include <cmath>

namespace {

constexpr QSizeF kFallbackContentSize(480, 260);
// Zoom values closer than this count as equal, so zoom_in at 8.0 clamps to 8.0 and returns without
// emitting or repainting.
constexpr double kZoomCloseness = 1e-9;

} // namespace

MermaidPreviewCanvas::MermaidPreviewCanvas(const QPixmap& pixmap, const QString& svg_markup, QWidget* parent)
    : QWidget(parent), pixmap_(pixmap)
{
    // When the markup is empty or does not parse, renderer_ stays null, and paintEvent and
    // content_size fall back to the pixmap.
    if (!svg_markup.isEmpty()) {
        auto renderer = std::make_unique<QSvgRenderer>(svg_markup.toUtf8());
        if (renderer->isValid()) {
            renderer_ = std::move(renderer);
        }
    }
    setMinimumSize(320, 240);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::OpenHandCursor);
    // paintEvent fills the whole exposed rect itself, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

MermaidPreviewCanvas::~MermaidPreviewCanvas() = default;

QSizeF MermaidPreviewCanvas::content_size() const
{
    // Tries the SVG's own size if positive, then the pixmap's, then the fallback, so fit_scale
    // always has a size to divide by.
    if (renderer_) {
        const QSizeF size = renderer_->defaultSize();
        if (size.width() > 0 && size.height() > 0) {
            return size;
        }
    }
    if (!pixmap_.isNull()) {
        return pixmap_.size();
    }
    return kFallbackContentSize;
}

QSizeF MermaidPreviewCanvas::available() const
{
    // Floored at 1 so a widget smaller than the padding still gives a positive room; for example,
    // 400x300 gives 352x252.
    return {std::max(1, width() - kPadding), std::max(1, height() - kPadding)};
}

double MermaidPreviewCanvas::fit_scale() const
{
    const QSizeF content = content_size();
    const QSizeF room = available();
    // The tighter axis wins, so the whole diagram fits at zoom 1. For example, 480x260 in 352x252
    // gives min(0.733, 0.969) = 0.733.
    return std::min(room.width() / content.width(), room.height() / content.height());
}

QRectF MermaidPreviewCanvas::target_rect() const
{
    const QSizeF size = content_size() * fit_scale() * zoom_;
    const QPointF centre = QRectF(rect()).center() + pan_;
    return {centre - QPointF(size.width() / 2, size.height() / 2), size};
}

QPointF MermaidPreviewCanvas::pan_limits() const
{
    const QSizeF shown = content_size() * fit_scale() * zoom_;
    const QSizeF room = available();
    // Half the overflow on each side. At zoom 1 the fitted axis has no overflow, so the pan is 0;
    // at zoom 2 a 704-wide image in 352 of room allows ±176.
    return {std::max(0.0, (shown.width() - room.width()) / 2), std::max(0.0, (shown.height() - room.height()) / 2)};
}

void MermaidPreviewCanvas::clamp_pan()
{
    const QPointF limits = pan_limits();
    pan_ = QPointF(std::clamp(pan_.x(), -limits.x(), limits.x()), std::clamp(pan_.y(), -limits.y(), limits.y()));
}

void MermaidPreviewCanvas::set_zoom(double zoom)
{
    const double clamped = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (std::abs(clamped - zoom_) < kZoomCloseness) {
        return;
    }
    zoom_ = clamped;
    // A smaller zoom shrinks the limits, so the old pan may now be out of range.
    clamp_pan();
    emit zoom_changed(zoom_);
    update();
}

void MermaidPreviewCanvas::reset_view()
{
    // Unlike set_zoom, this always emits, even when the view is already reset.
    zoom_ = kMinZoom;
    pan_ = QPointF();
    emit zoom_changed(zoom_);
    update();
}

void MermaidPreviewCanvas::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), QColor(StylesService::themeColor(QStringLiteral("#171717"))));
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    if (renderer_) {
        renderer_->render(&painter, target_rect());
    } else {
        painter.drawPixmap(target_rect(), pixmap_, QRectF(pixmap_.rect()));
    }
}

void MermaidPreviewCanvas::wheelEvent(QWheelEvent* event)
{
    // Only the sign of the vertical delta counts, so each event is one step whatever its size; a
    // purely horizontal wheel changes nothing but is still accepted.
    const int delta = event->angleDelta().y();
    if (delta > 0) {
        zoom_in();
    } else if (delta < 0) {
        zoom_out();
    }
    event->accept();
}

void MermaidPreviewCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    drag_position_ = event->position();
    setCursor(Qt::ClosedHandCursor);
    event->accept();
}

void MermaidPreviewCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (!drag_position_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Adds the movement since the last event, not since the press, so movement lost to clamping at
    // an edge is not owed back when the drag reverses.
    pan_ += event->position() - *drag_position_;
    drag_position_ = event->position();
    clamp_pan();
    update();
    event->accept();
}

void MermaidPreviewCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    drag_position_.reset();
    setCursor(Qt::OpenHandCursor);
    event->accept();
}

void MermaidPreviewCanvas::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    reset_view();
    event->accept();
}

void MermaidPreviewCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new size changes the available room and so the pan limits.
    clamp_pan();
}
