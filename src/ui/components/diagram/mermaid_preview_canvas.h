#pragma once
// The zoomable, draggable view of the diagram preview: the SVG drawn as
// vectors at every zoom (or the export image when there is no SVG), fitted
// to the window at 100 %, zoom 100-800 % in steps of 25 % about the centre,
// and a pan that never lets the diagram leave its overflow.
#include <QPixmap>
#include <QPointF>
#include <QWidget>

#include <memory>
#include <optional>

class QSvgRenderer;

class MermaidPreviewCanvas : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinZoom = 1.0;
    static constexpr double kMaxZoom = 8.0;
    static constexpr double kZoomStep = 0.25;
    static constexpr int kPadding = 48;

    MermaidPreviewCanvas(const QPixmap& pixmap, const QString& svg_markup, QWidget* parent = nullptr);
    ~MermaidPreviewCanvas() override;

    double zoom() const { return zoom_; }
    QPointF pan() const { return pan_; }
    bool has_svg_renderer() const { return renderer_ != nullptr; }
    void set_zoom(double zoom);
    void zoom_in() { set_zoom(zoom_ + kZoomStep); }
    void zoom_out() { set_zoom(zoom_ - kZoomStep); }
    void reset_view();

    QSizeF content_size() const;
    double fit_scale() const;
    QRectF target_rect() const;
    // The largest pan on each axis at the current zoom.
    QPointF pan_limits() const;

signals:
    void zoom_changed(double zoom);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QSizeF available() const;
    void clamp_pan();

    QPixmap pixmap_;
    std::unique_ptr<QSvgRenderer> renderer_;
    double zoom_ = kMinZoom;
    QPointF pan_;
    std::optional<QPointF> drag_position_;
};
