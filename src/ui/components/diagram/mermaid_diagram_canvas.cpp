#include "ui/components/diagram/mermaid_diagram_canvas.h"

#include "services/diagram/mermaid_render.h"
#include "services/diagram/mermaid_source.h"
#include "services/ui/styles_service.h"
#include "ui/components/transcript/html_message_view.h"
#include "utils/translation.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QThread>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {

constexpr double kLabelPointSize = 9.5;
constexpr QSizeF kFallbackSvgSize(480, 260);
constexpr double kArrowLength = 8.0;
constexpr double kArrowSpread = M_PI / 7;
constexpr double kEdgeLabelWidth = 120;
constexpr double kEdgeLabelHeight = 24;
constexpr double kSequenceLabelHeight = 22;
constexpr double kSequenceLabelMinWidth = 130;

// Diagrams of a long history render a few at a time, leaving the other
// cores to the rest of the program.
QThreadPool* diagram_pool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(1, std::min(2, QThread::idealThreadCount() - 1)));
        p->setObjectName(QStringLiteral("diagram-rendering"));
        // A job still drawing while the application object tears the
        // painting machinery down crashes the exit: the application waits
        // for the jobs before it does.
        qAddPostRoutine([] {
            diagram_pool()->clear();
            diagram_pool()->waitForDone();
        });
        return p;
    }();
    return pool;
}

// A colour written for the dark theme, for the theme in force. The theme
// engine maps the palette's colours; one it leaves as it is would stay dark
// on the light theme's white, so there its lightness is mirrored instead.
QColor themed(const QString& color)
{
    const QString mapped = StylesService::themeColor(color);
    QColor result(mapped);
    if (StylesService::resolvedTheme() == ThemeMode::LIGHT && QColor(color) == result) {
        float hue = 0, saturation = 0, lightness = 0;
        result.getHslF(&hue, &saturation, &lightness);
        result.setHslF(hue, saturation, 1.0f - lightness);
    }
    return result;
}

QColor themed(const char* color)
{
    return themed(QString::fromLatin1(color));
}

MermaidRenderOptions current_render_options()
{
    MermaidRenderOptions options;
    options.dark_theme = StylesService::resolvedTheme() != ThemeMode::LIGHT;
    options.label_colors.background = themed("#171A1F").name();
    options.label_colors.text = themed("#E7EAF0").name();
    return options;
}

// Runs on a worker: the renderer, the polish and Qt's own check of the
// result, so the GUI thread only ever gets an SVG that Qt can draw.
MermaidRenderOutcome render_outcome(const QString& render_text, const MermaidRenderOptions& options)
{
    MermaidRenderOutcome outcome;
    const std::optional<QString> svg = _render_mermaid_svg(render_text, options);
    if (!svg || svg->isEmpty()) {
        return outcome;
    }
    QSvgRenderer renderer(svg->toUtf8());
    if (!renderer.isValid()) {
        return outcome;
    }
    outcome.svg_text = *svg;
    outcome.valid = true;
    const QSizeF size = renderer.defaultSize();
    outcome.natural_size = size.width() > 0 && size.height() > 0 ? size : kFallbackSvgSize;
    return outcome;
}

QImage rasterise_svg(const QString& svg_text, const QSize& pixel_size)
{
    QImage image(pixel_size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(svg_text.toUtf8());
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
    return image;
}

void draw_arrowhead(QPainter& painter, const QPointF& start, const QPointF& end, const QColor& fill)
{
    QPointF back = start - end;
    if (std::hypot(back.x(), back.y()) < 1e-6) {
        back = QPointF(-1, 0);
    }
    const double angle = std::atan2(back.y(), back.x());
    const QPointF left = end + QPointF(std::cos(angle + kArrowSpread), std::sin(angle + kArrowSpread)) * kArrowLength;
    const QPointF right = end + QPointF(std::cos(angle - kArrowSpread), std::sin(angle - kArrowSpread)) * kArrowLength;
    painter.save();
    painter.setBrush(fill);
    painter.drawPolygon(QPolygonF({end, left, right}));
    painter.restore();
}

} // namespace

MermaidDiagramCanvas::MermaidDiagramCanvas(const QString& source, QWidget* parent)
    : QWidget(parent), source_(source), render_text_(_normalize_mermaid_source(source))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setMinimumHeight(kMinHeight);
    setFixedHeight(content_height_);
    start_render();
}

MermaidDiagramCanvas::~MermaidDiagramCanvas() = default;

void MermaidDiagramCanvas::refresh_theme()
{
    start_render();
}

void MermaidDiagramCanvas::start_render()
{
    const int generation = ++render_generation_;
    const MermaidRenderOptions options = current_render_options();
    auto* watcher = new QFutureWatcher<MermaidRenderOutcome>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        // A newer render (a later theme switch) supersedes this one.
        if (generation == render_generation_ && !watcher->isCanceled()) {
            applied_generation_ = generation;
            apply_render(watcher->result());
        }
    });
    render_watcher_ = watcher;
    watcher->setFuture(QtConcurrent::run(diagram_pool(), [text = render_text_, options] {
        return render_outcome(text, options);
    }));
}

void MermaidDiagramCanvas::apply_render(const MermaidRenderOutcome& result)
{
    if (source_view_ != nullptr) {
        // The readable source, once shown, stays.
    } else if (result.valid) {
        svg_text_ = result.svg_text;
        svg_natural_size_ = result.natural_size;
        svg_renderer_.reset();
        raster_ = QImage();
        flowchart_.reset();
        sequence_.reset();
        display_ = Display::Svg;
    } else if (display_ == Display::Svg || display_ == Display::Pending) {
        svg_text_.clear();
        svg_renderer_.reset();
        raster_ = QImage();
        parse_own_diagram();
    }
    _sync_height();
    update();
    emit displayChanged();
}

void MermaidDiagramCanvas::parse_own_diagram()
{
    flowchart_ = _parse_flowchart(render_text_);
    sequence_.reset();
    if (flowchart_) {
        display_ = Display::Flowchart;
        return;
    }
    sequence_ = _parse_sequence(render_text_);
    if (sequence_) {
        display_ = Display::Sequence;
        return;
    }
    show_source_fallback();
}

QString MermaidDiagramCanvas::source_html(const QString& source)
{
    const QString escaped = source.toHtmlEscaped().replace(u'\'', QLatin1String("&#x27;"));
    return QStringLiteral(
               "<div style=\"margin:0;padding:0;\">"
               "<div style=\"color:#8d97a6;font-size:10.5px;font-weight:600;margin-bottom:8px;"
               "letter-spacing:0.08em;text-transform:uppercase;\">Mermaid source</div>"
               "<div style=\"color:#aab3c2;font-size:12px;margin-bottom:10px;\">Desktop preview could not render "
               "this Mermaid diagram, so the source stays readable here.</div>"
               "<pre style=\"margin:0;white-space:pre-wrap;color:#e7eaf0;line-height:1.45;\">%1</pre></div>")
        .arg(escaped);
}

void MermaidDiagramCanvas::show_source_fallback()
{
    display_ = Display::Source;
    flowchart_.reset();
    sequence_.reset();
    source_view_ = new CappedHtmlMessageView(this, kSourceHeightCap, kSourceHeightFloor);
    source_view_->setObjectName(QStringLiteral("MermaidSourceFallback"));
    layout()->addWidget(source_view_);
    // The transcript's text colours are written for the dark theme; the
    // view renders the markup for the theme in force.
    source_view_->setHtml(source_html(source_));
    setMinimumHeight(0);
    source_view_->show();
}

bool MermaidDiagramCanvas::set_top_inset(int inset)
{
    if (inset == top_inset_) {
        return false;
    }
    top_inset_ = inset;
    // Only the source fallback is laid out; the drawings paint themselves.
    layout()->setContentsMargins(0, inset, 0, 0);
    _sync_height();
    return true;
}

QSvgRenderer* MermaidDiagramCanvas::svg_renderer()
{
    if (svg_text_.isEmpty()) {
        return nullptr;
    }
    if (!svg_renderer_) {
        svg_renderer_ = std::make_unique<QSvgRenderer>(svg_text_.toUtf8());
    }
    return svg_renderer_->isValid() ? svg_renderer_.get() : nullptr;
}

QSizeF MermaidDiagramCanvas::_svg_default_size() const
{
    return svg_text_.isEmpty() ? kFallbackSvgSize : svg_natural_size_;
}

void MermaidDiagramCanvas::_sync_height()
{
    int height = content_height_;
    switch (display_) {
    case Display::Source:
        source_view_->setFixedWidth(std::max(1, width()));
        source_view_->_sync_height();
        height = top_inset_ + source_view_->height();
        break;
    case Display::Svg: {
        const QSizeF natural = _svg_default_size();
        const double scale = std::min(1.0, std::max(1, width() - kSvgPadding) / natural.width());
        height = std::clamp(static_cast<int>(natural.height() * scale + kSvgPadding), kSvgMinHeight, kSvgMaxHeight);
        break;
    }
    case Display::Sequence:
        lay_out_sequence();
        height = sequence_layout_.content_height;
        break;
    case Display::Flowchart:
        lay_out_flowchart();
        height = flow_layout_.content_height;
        break;
    case Display::Pending:
        height = kMinHeight;
        break;
    }
    content_height_ = height;
    if (this->height() != height || minimumHeight() != maximumHeight()) {
        setFixedHeight(height);
    }
    update();
}

void MermaidDiagramCanvas::apply_width_cap(int available_width)
{
    const int target = std::max(1, available_width);
    if (width() != target || minimumWidth() != maximumWidth()) {
        setFixedWidth(target);
    }
    if (source_view_ != nullptr && source_view_->width() != target) {
        source_view_->setFixedWidth(target);
    }
    _sync_height();
}

QFont MermaidDiagramCanvas::label_font() const
{
    QFont f = font();
    f.setPointSizeF(kLabelPointSize);
    return f;
}

void MermaidDiagramCanvas::lay_out_flowchart()
{
    const QFontMetricsF metrics(label_font());
    flow_layout_ = layout_mermaid_flowchart(*flowchart_, std::max(kMinFlowchartWidth, width()),
                                            [&metrics](const QString& text) { return metrics.horizontalAdvance(text); });
}

void MermaidDiagramCanvas::lay_out_sequence()
{
    const QFontMetricsF metrics(label_font());
    sequence_layout_ = layout_mermaid_sequence(*sequence_, std::max(kMinSequenceWidth, width()),
                                               [&metrics](const QString& text) { return metrics.horizontalAdvance(text); });
}

QRectF MermaidDiagramCanvas::svg_target_rect() const
{
    const QSizeF natural = _svg_default_size();
    const double available_w = std::max(1, width() - kSvgPadding);
    const double available_h = std::max(1, height() - kSvgPadding);
    const double scale = std::min({1.0, available_w / natural.width(), available_h / natural.height()});
    const QSizeF size = natural * scale;
    return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void MermaidDiagramCanvas::request_raster(const QSize& pixel_size)
{
    if (raster_watcher_ != nullptr && raster_wanted_ == pixel_size) {
        return;
    }
    raster_wanted_ = pixel_size;
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, pixel_size, svg = svg_text_] {
        watcher->deleteLater();
        if (raster_watcher_ == watcher) {
            raster_watcher_ = nullptr;
        }
        if (svg == svg_text_ && !watcher->isCanceled()) {
            raster_ = watcher->result();
            update();
        }
    });
    raster_watcher_ = watcher;
    watcher->setFuture(QtConcurrent::run(diagram_pool(), [svg = svg_text_, pixel_size] {
        return rasterise_svg(svg, pixel_size);
    }));
}

void MermaidDiagramCanvas::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    switch (display_) {
    case Display::Pending:
        paint_placeholder(painter);
        break;
    case Display::Svg:
        paint_svg(painter);
        break;
    case Display::Flowchart:
        paint_flowchart(painter);
        break;
    case Display::Sequence:
        paint_sequence(painter);
        break;
    case Display::Source:
        break;
    }
}

void MermaidDiagramCanvas::paint_placeholder(QPainter& painter)
{
    painter.setPen(themed("#8F98A6"));
    painter.setFont(label_font());
    painter.drawText(rect(), Qt::AlignCenter, _(QStringLiteral("Rendering diagram\u2026")));
}

void MermaidDiagramCanvas::paint_svg(QPainter& painter)
{
    const QRectF target = svg_target_rect();
    if (paint_vector_) {
        if (QSvgRenderer* renderer = svg_renderer()) {
            renderer->render(&painter, target);
        }
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (target.size() * ratio).toSize().expandedTo(QSize(1, 1));
    if (raster_.size() != pixels) {
        request_raster(pixels);
    }
    if (!raster_.isNull()) {
        // A raster of another size (during a resize) stands in until the
        // fresh one arrives.
        painter.drawImage(target, raster_);
    }
}

void MermaidDiagramCanvas::paint_flowchart(QPainter& painter)
{
    if (flow_layout_.node_rects.isEmpty()) {
        lay_out_flowchart();
    }
    const QString direction = flow_layout_.effective_direction;
    const QColor edge_color = themed("#9CA3AF");
    painter.setPen(QPen(edge_color, 1.6));
    for (const ParsedMermaidFlowchartEdge& edge : flowchart_->edges) {
        if (!flow_layout_.node_rects.contains(edge.source) || !flow_layout_.node_rects.contains(edge.target)) {
            continue;
        }
        const QRectF from = flow_layout_.node_rects.value(edge.source);
        const QRectF to = flow_layout_.node_rects.value(edge.target);
        QPointF start, end;
        QPainterPath path;
        if (direction == QLatin1String("LR") || direction == QLatin1String("RL")) {
            const bool rightwards = direction == QLatin1String("LR");
            start = rightwards ? QPointF(from.right(), from.center().y()) : QPointF(from.left(), from.center().y());
            end = rightwards ? QPointF(to.left(), to.center().y()) : QPointF(to.right(), to.center().y());
            const double mid_x = (start.x() + end.x()) / 2;
            path.moveTo(start);
            path.lineTo(mid_x, start.y());
            path.lineTo(mid_x, end.y());
            path.lineTo(end);
        } else {
            start = QPointF(from.center().x(), from.bottom());
            end = QPointF(to.center().x(), to.top());
            const double mid_y = (start.y() + end.y()) / 2;
            path.moveTo(start);
            path.lineTo(start.x(), mid_y);
            path.lineTo(end.x(), mid_y);
            path.lineTo(end);
        }
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
        draw_arrowhead(painter, start, end, edge_color);
        if (!edge.label.isEmpty()) {
            painter.save();
            painter.setPen(themed("#CBD5E1"));
            const QPointF centre = (start + end) / 2;
            painter.drawText(QRectF(centre.x() - kEdgeLabelWidth / 2, centre.y() - kEdgeLabelHeight / 2,
                                    kEdgeLabelWidth, kEdgeLabelHeight),
                             Qt::AlignCenter, edge.label);
            painter.restore();
        }
    }
    painter.setFont(label_font());
    for (const QString& id : flowchart_->node_order) {
        const QRectF box = flow_layout_.node_rects.value(id);
        painter.setPen(QPen(themed("#4B5563"), 1.2));
        painter.setBrush(themed("#1F2937"));
        painter.drawRoundedRect(box, 8, 8);
        painter.setPen(themed("#F9FAFB"));
        painter.drawText(box.adjusted(10, 6, -10, -6), Qt::AlignCenter | Qt::TextWordWrap,
                         flowchart_->labels.value(id));
    }
}

void MermaidDiagramCanvas::paint_sequence(QPainter& painter)
{
    if (sequence_layout_.participant_rects.isEmpty()) {
        lay_out_sequence();
    }
    painter.setFont(label_font());
    const double lifeline_bottom = content_height_ - kMermaidSequenceMargin;
    for (const QString& id : sequence_->order) {
        const QRectF box = sequence_layout_.participant_rects.value(id);
        painter.setPen(QPen(themed("#475569"), 1.2));
        painter.setBrush(themed("#1F2937"));
        painter.drawRoundedRect(box, 8, 8);
        painter.setPen(themed("#F9FAFB"));
        painter.drawText(box.adjusted(8, 5, -8, -5), Qt::AlignCenter | Qt::TextWordWrap,
                         sequence_->participants.value(id));
        QPen lifeline(themed("#64748B"), 1.1, Qt::DashLine);
        painter.setPen(lifeline);
        const double x = sequence_layout_.lifeline_x.value(id);
        painter.drawLine(QPointF(x, box.bottom()), QPointF(x, lifeline_bottom));
    }
    const QColor line_color = themed("#CBD5E1");
    for (qsizetype i = 0; i < sequence_->messages.size(); ++i) {
        const ParsedMermaidSequenceMessage& message = sequence_->messages[i];
        if (!sequence_layout_.lifeline_x.contains(message.source) ||
            !sequence_layout_.lifeline_x.contains(message.target)) {
            continue;
        }
        const double y = kMermaidSequenceFirstMessageY + kMermaidSequenceMessageStep * static_cast<double>(i);
        const QPointF start(sequence_layout_.lifeline_x.value(message.source), y);
        const QPointF end(sequence_layout_.lifeline_x.value(message.target), y);
        painter.setPen(QPen(line_color, 1.5, message.dashed() ? Qt::DashLine : Qt::SolidLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(start, end);
        painter.setPen(QPen(line_color, 1.5));
        draw_arrowhead(painter, start, end, line_color);

        const double label_width =
            std::max(kSequenceLabelMinWidth, std::min(std::abs(end.x() - start.x()) - 18, width() - 48.0));
        QRectF label((start.x() + end.x()) / 2 - label_width / 2, y - 28, label_width, kSequenceLabelHeight);
        if (label.left() < 18) {
            label.moveLeft(18);
        }
        if (label.right() > width() - 18) {
            label.moveRight(width() - 18);
        }
        painter.setPen(themed("#F3F4F6"));
        painter.drawText(label, Qt::AlignCenter, message.label);
    }
}
