#pragma once
// The diagram page of a chat diagram: one Mermaid block shown as the
// renderer's SVG, else as the canvas's own drawing of a plain flowchart or
// sequence diagram, else as its readable source under a short notice.
//
// Rendering never runs on the GUI thread: the SVG is made, checked and
// rasterised on a worker pool, and the canvas shows a placeholder until the
// first result arrives (displayChanged). The canvas paints a cached raster of
// the SVG, so scrolling a long transcript never re-renders vector graphics.
#include "services/diagram/mermaid_fallback_layout.h"
#include "services/diagram/mermaid_fallback_parsers.h"
#include "ui/components/transcript/transcript_layout.h"

#include <QFutureWatcher>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class CappedHtmlMessageView;
class QScrollBar;
class QSvgRenderer;

// What a worker hands back for one render: the polished SVG when Qt's SVG
// renderer accepts it, and its own size.
struct MermaidRenderOutcome {
    QString svg_text;
    QSizeF natural_size;
    // The smallest font size the SVG writes, in its own pixels; 0 when it
    // names none.
    double smallest_text_px = 0;
    bool valid = false;
    // The renderer's word when it refused the diagram as too large to draw:
    // the canvas then shows the source with it, not a drawing of its own.
    QString too_large;
};

// The smallest font size (in pixels) that `svg` names in its attributes and
// style rules; 0 when it names none.
double smallest_svg_text_px(const QString& svg);

class MermaidDiagramCanvas : public QWidget {
    Q_OBJECT
public:
    enum class Display { Pending, Svg, Flowchart, Sequence, Source };

    static constexpr int kMinHeight = 180;
    static constexpr int kSvgMinHeight = 140;
    static constexpr int kSvgMaxHeight = 900;
    static constexpr int kSvgPadding = 28;
    static constexpr int kSourceHeightCap = 420;
    static constexpr int kSourceHeightFloor = 120;
    static constexpr int kMinFlowchartWidth = 320;
    // A drawing is never scaled down so far that its smallest text would be
    // drawn below this size: what does not fit then scrolls in the bubble
    // (and the preview shows the whole).
    static constexpr double kMinTextPx = 10.0;
    // The scroll bars of a drawing larger than the bubble.
    static constexpr int kScrollBarExtent = 8;
    static constexpr int kMinSequenceWidth = 360;

    explicit MermaidDiagramCanvas(const QString& source, QWidget* parent = nullptr);
    ~MermaidDiagramCanvas() override;

    // Renders again for the theme in force (asynchronously).
    void refresh_theme();
    void _sync_height();
    void apply_width_cap(int available_width);
    int preferred_content_width() const { return WIDE_CONTENT_WIDTH; }
    QString toPlainText() const { return source_; }

    Display display() const { return display_; }
    // True while a render for the current theme has not come back.
    bool is_rendering() const { return render_generation_ != applied_generation_; }
    QString render_text() const { return render_text_; }
    // The polished SVG text, empty without one.
    QString svg_text() const { return svg_text_; }
    // A renderer of the SVG text for export and preview (made on first use);
    // null without SVG.
    QSvgRenderer* svg_renderer();
    // The SVG's own size, else 480 x 260.
    QSizeF _svg_default_size() const;
    // The scale the SVG is drawn at: fitted to the bubble, never enlarged,
    // and never below the floor that keeps its smallest text readable.
    double svg_scale() const { return svg_scale_; }
    double svg_scale_floor() const;
    // Where the SVG is drawn, in canvas coordinates (moved by the scroll
    // bars), and the part of the canvas it may show in.
    QRectF svg_target_rect() const;
    QRect svg_view_rect() const;
    QScrollBar* horizontal_scroll_bar() const { return hbar_; }
    QScrollBar* vertical_scroll_bar() const { return vbar_; }
    const std::optional<ParsedMermaidFlowchart>& parsed_flowchart() const { return flowchart_; }
    const std::optional<ParsedMermaidSequence>& parsed_sequence() const { return sequence_; }
    CappedHtmlMessageView* source_fallback_view() const { return source_view_; }
    QString direction() const { return flowchart_ ? flowchart_->direction : QStringLiteral("TD"); }
    QString effective_direction() const { return flow_layout_.effective_direction; }
    const QHash<QString, QRectF>& node_rects() const { return flow_layout_.node_rects; }
    const MermaidSequenceLayout& sequence_layout() const { return sequence_layout_; }
    int content_height() const { return content_height_; }
    // The SVG's raster for the current size is painted (nothing pending).
    bool raster_ready() const { return !raster_.isNull() && raster_watcher_ == nullptr; }

    // Paints the SVG from its vector form instead of the cached raster
    // (images for export are drawn at once, whatever the cache holds).
    void set_paint_vector(bool vector) { paint_vector_ = vector; }

    // Room kept free above the source fallback, where the widget's toolbar
    // floats. True when it changed (the canvas's height did too).
    bool set_top_inset(int inset);
    int top_inset() const { return top_inset_; }

    // The HTML of the source fallback: caption, notice and escaped text.
    static QString source_html(const QString& source, const QString& note = {});

signals:
    // The display was chosen or changed (a render came back).
    void displayChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void start_render();
    void apply_render(const MermaidRenderOutcome& result);
    void parse_own_diagram();
    void show_source_fallback(const QString& note = {});
    void request_raster(const QSize& pixel_size);
    int lay_out_svg_height();
    void lay_out_svg();
    QFont label_font() const;
    void lay_out_flowchart();
    void lay_out_sequence();
    void paint_placeholder(QPainter& painter);
    void paint_svg(QPainter& painter);
    void paint_flowchart(QPainter& painter);
    void paint_sequence(QPainter& painter);

    QString source_;
    QString render_text_;
    Display display_ = Display::Pending;
    QString svg_text_;
    QSizeF svg_natural_size_;
    double svg_smallest_text_px_ = 0;
    double svg_scale_ = 1.0;
    QScrollBar* hbar_ = nullptr;
    QScrollBar* vbar_ = nullptr;
    std::unique_ptr<QSvgRenderer> svg_renderer_;
    std::optional<ParsedMermaidFlowchart> flowchart_;
    std::optional<ParsedMermaidSequence> sequence_;
    CappedHtmlMessageView* source_view_ = nullptr;
    MermaidFlowchartLayout flow_layout_;
    MermaidSequenceLayout sequence_layout_;
    int content_height_ = kMinHeight;
    int top_inset_ = 0;
    bool paint_vector_ = false;

    int render_generation_ = 0;
    int applied_generation_ = -1;
    QPointer<QFutureWatcher<MermaidRenderOutcome>> render_watcher_;

    QImage raster_;
    QSize raster_wanted_;
    QPointer<QFutureWatcher<QImage>> raster_watcher_;
};
