/*
 * Shows a Mermaid diagram in a transcript bubble. The source is rendered to SVG on a small worker
 * pool and checked by Qt, then drawn scaled and either centred or scrolled, through a cached
 * raster or, when large, as vectors. A failed render falls back to the widget's own flowchart or
 * sequence drawing of the parsed source. If neither parse succeeds, or the renderer reports the
 * diagram too large, a read-only view of the source is shown instead. A generation counter drops
 * the results of superseded renders, and _sync_height recomputes the fixed height after every
 * change of display, width or inset.
 */
#include "ui/components/diagram/mermaid_diagram_canvas.h"

#include "services/diagram/mermaid_render.h"
#include "services/diagram/mermaid_source.h"
#include "services/ui/styles_service.h"
#include "ui/components/transcript/html_message_view.h"
#include "utils/translation.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QWheelEvent>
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
// Half the padding goes on each side of the drawing's view.
constexpr int kSvgInset = MermaidDiagramCanvas::kSvgPadding / 2;
// Without any font size in the SVG its text is taken to be of this size.
constexpr double kAssumedTextPx = 14.0;
// Font sizes below this are no text anyone is meant to read.
constexpr double kSmallestCountedTextPx = 4.0;
// A drawing larger than this (in device pixels) is painted from its vector
// form, clipped to the bubble, instead of through a cached raster.
constexpr int kMaxRasterSide = 4096;
// Pixels one wheel notch scrolls a drawing wider than its bubble.
constexpr int kWheelStepPx = 48;

const QString kScrollBarStyle = QStringLiteral(
    "QScrollBar { background: transparent; border: none; margin: 0; }\n"
    "QScrollBar::handle { background: rgba(255,255,255,0.22); border-radius: 3px; min-width: 24px; min-height: 24px; }\n"
    "QScrollBar::handle:hover { background: rgba(255,255,255,0.34); }\n"
    "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }\n"
    "QScrollBar::add-page, QScrollBar::sub-page { background: none; }");

// Diagrams of a long history render a few at a time, leaving the other
// cores to the rest of the program.
QThreadPool* diagram_pool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        // One to two threads, one fewer than the ideal count: 8 cores give 2, 2 cores give 1, and
        // a single core still gets 1.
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
    // Lightness is mirrored only on the light theme, and only when the theme engine returned the
    // colour unchanged: lightness 0.1 becomes 0.9, with hue and saturation kept.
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
    // too_large is passed by pointer, so a note the renderer leaves there survives an empty or
    // failed result and sends apply_render to the source view.
    const std::optional<QString> svg = _render_mermaid_svg(render_text, options, &outcome.too_large);
    if (!svg || svg->isEmpty()) {
        return outcome;
    }
    // Parsing the SVG here means an SVG that Qt cannot read comes back with valid false, the same
    // as no SVG at all.
    QSvgRenderer renderer(svg->toUtf8());
    if (!renderer.isValid()) {
        return outcome;
    }
    outcome.svg_text = *svg;
    outcome.smallest_text_px = smallest_svg_text_px(*svg);
    outcome.valid = true;
    const QSizeF size = renderer.defaultSize();
    // A drawing without a usable default size is laid out as 480 by 260.
    outcome.natural_size = size.width() > 0 && size.height() > 0 ? size : kFallbackSvgSize;
    return outcome;
}

QImage rasterise_svg(const QString& svg_text, const QSize& pixel_size)
{
    // The image is at least 1 by 1, so an empty size never yields a null image; the transparent
    // fill lets the bubble show through the drawing.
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
    // back points from the tip towards the start. The two wings lie kArrowLength along it, turned
    // by plus and minus kArrowSpread (about 26 degrees).
    QPointF back = start - end;
    if (std::hypot(back.x(), back.y()) < 1e-6) {
        // A zero-length edge has no direction, so its wings are placed as if the start lay to the
        // left, and the head points right.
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

double smallest_svg_text_px(const QString& svg)
{
    // Sizes come as attributes (font-size="12", "12px") and in style rules
    // (font-size: 12px).
    static const QRegularExpression size(QStringLiteral(R"(font-size\s*[:=]\s*["']?\s*([0-9]*\.?[0-9]+))"));
    double smallest = 0;
    // Example: font-size="3", font-size: 12px and font-size="10" give 10, because 3 is below the
    // counted floor. An SVG with no sizes at all gives 0, which svg_scale_floor reads as unknown.
    for (auto it = size.globalMatch(svg); it.hasNext();) {
        const double value = it.next().captured(1).toDouble();
        if (value >= kSmallestCountedTextPx && (smallest == 0 || value < smallest)) {
            smallest = value;
        }
    }
    return smallest;
}

MermaidDiagramCanvas::MermaidDiagramCanvas(const QString& source, QWidget* parent)
    : QWidget(parent), source_(source), render_text_(_normalize_mermaid_source(source))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setMinimumHeight(kMinHeight);
    // The height stays fixed from here on, and _sync_height is what changes it.
    setFixedHeight(content_height_);
    hbar_ = new QScrollBar(Qt::Horizontal, this);
    vbar_ = new QScrollBar(Qt::Vertical, this);
    for (QScrollBar* bar : {hbar_, vbar_}) {
        bar->hide();
        bar->setCursor(Qt::ArrowCursor);
        StylesService::setThemedStyleSheet(bar, kScrollBarStyle);
        // The scroll bars move the drawing only through a repaint; svg_target_rect reads their
        // values.
        connect(bar, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    }
    // Rendering starts at once, so the placeholder shows until the worker's result arrives.
    start_render();
}

MermaidDiagramCanvas::~MermaidDiagramCanvas() = default;

void MermaidDiagramCanvas::refresh_theme()
{
    start_render();
}

void MermaidDiagramCanvas::start_render()
{
    // Each render takes a fresh number. Only the render whose number still matches
    // render_generation_ when it finishes is applied, so a slow earlier render cannot overwrite
    // the result for a later theme.
    const int generation = ++render_generation_;
    const MermaidRenderOptions options = current_render_options();
    auto* watcher = new QFutureWatcher<MermaidRenderOutcome>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        // The watcher is deleted on every path, stale or cancelled results included.
        watcher->deleteLater();
        // A newer render (a later theme switch) supersedes this one.
        if (generation == render_generation_ && !watcher->isCanceled()) {
            applied_generation_ = generation;
            apply_render(watcher->result());
        }
    });
    render_watcher_ = watcher;
    // The worker gets copies of the text and options, so it reads no member of this widget.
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
        svg_smallest_text_px_ = result.smallest_text_px;
        svg_renderer_.reset();
        raster_ = QImage();
        flowchart_.reset();
        sequence_.reset();
        display_ = Display::Svg;
    } else if (display_ == Display::Svg || display_ == Display::Pending) {
        svg_text_.clear();
        svg_renderer_.reset();
        raster_ = QImage();
        if (result.too_large.isEmpty()) {
            parse_own_diagram();
        } else {
            // The own drawing would lay out the same diagram with less care
            // and no budget; the source with the renderer's word is shown.
            show_source_fallback(result.too_large);
        }
    }
    // Every outcome, even one that changes nothing, re-lays out the height and emits
    // displayChanged.
    _sync_height();
    update();
    emit displayChanged();
}

void MermaidDiagramCanvas::parse_own_diagram()
{
    // The flowchart parse is tried first, then the sequence parse; each step clears the other
    // result, so at most one parse is held.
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

QString MermaidDiagramCanvas::source_html(const QString& source, const QString& note)
{
    // Single quotes are escaped too, on top of what toHtmlEscaped covers. %1 is the escaped
    // source, and %2 is the escaped note with a leading space, or nothing.
    const QString escaped = source.toHtmlEscaped().replace(u'\'', QLatin1String("&#x27;"));
    const QString said = note.isEmpty() ? QString() : QStringLiteral(" ") + note.toHtmlEscaped();
    return QStringLiteral(
               "<div style=\"margin:0;padding:0;\">"
               "<div style=\"color:#8d97a6;font-size:10.5px;font-weight:600;margin-bottom:8px;"
               "letter-spacing:0.08em;text-transform:uppercase;\">Mermaid source</div>"
               "<div style=\"color:#aab3c2;font-size:12px;margin-bottom:10px;\">Desktop preview could not render "
               "this Mermaid diagram, so the source stays readable here.%2</div>"
               "<pre style=\"margin:0;white-space:pre-wrap;color:#e7eaf0;line-height:1.45;\">%1</pre></div>")
        .arg(escaped, said);
}

void MermaidDiagramCanvas::show_source_fallback(const QString& note)
{
    display_ = Display::Source;
    flowchart_.reset();
    sequence_.reset();
    // The view is added to the canvas layout, so it sits below the top inset that set_top_inset
    // writes into the layout's margins.
    source_view_ = new CappedHtmlMessageView(this, kSourceHeightCap, kSourceHeightFloor);
    source_view_->setObjectName(QStringLiteral("MermaidSourceFallback"));
    layout()->addWidget(source_view_);
    // The transcript's text colours are written for the dark theme; the
    // view renders the markup for the theme in force.
    source_view_->setHtml(source_html(source_, note));
    // The minimum height meant for the drawings would otherwise keep the bubble from shrinking to
    // a short source view.
    setMinimumHeight(0);
    source_view_->show();
}

bool MermaidDiagramCanvas::set_top_inset(int inset)
{
    // Returns whether the inset changed, so callers can skip work when the value is the same.
    if (inset == top_inset_) {
        return false;
    }
    top_inset_ = inset;
    // The source fallback is laid out below it; the drawings start below it.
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
        // The renderer is built lazily from the current text and dropped whenever apply_render
        // takes a new SVG; an SVG it cannot read gives null on every call.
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
        // The source view is sized to the canvas width first, because its height depends on how
        // its text wraps.
        source_view_->setFixedWidth(std::max(1, width()));
        source_view_->_sync_height();
        height = top_inset_ + source_view_->height();
        break;
    case Display::Svg:
        height = lay_out_svg_height();
        break;
    case Display::Sequence:
        lay_out_sequence();
        height = top_inset_ + sequence_layout_.content_height;
        break;
    case Display::Flowchart:
        lay_out_flowchart();
        height = top_inset_ + flow_layout_.content_height;
        break;
    case Display::Pending:
        height = kMinHeight;
        break;
    }
    content_height_ = height;
    // setFixedHeight runs when the height changes, or when minimum and maximum differ, as after
    // show_source_fallback cleared the minimum.
    if (this->height() != height || minimumHeight() != maximumHeight()) {
        setFixedHeight(height);
    }
    if (display_ == Display::Svg) {
        // The scroll bars depend on the final height, so they are placed only once the height is
        // fixed.
        lay_out_svg();
    } else {
        hbar_->hide();
        vbar_->hide();
    }
    update();
}

double MermaidDiagramCanvas::svg_scale_floor() const
{
    // Without a counted text size, 14 px is assumed. The floor is kMinTextPx divided by the
    // smallest text size, capped at 1, so text already at or below kMinTextPx keeps the drawing at
    // full size.
    const double smallest = svg_smallest_text_px_ > 0 ? svg_smallest_text_px_ : kAssumedTextPx;
    return std::min(1.0, kMinTextPx / smallest);
}

int MermaidDiagramCanvas::lay_out_svg_height()
{
    // The scale fits the drawing to the bubble's width and to the tallest
    // bubble, never enlarges it, and stops at the floor of readable text;
    // the height then follows the drawing, so no band of empty room is left
    // above or below it.
    const QSizeF natural = _svg_default_size();
    const double available_w = std::max(1, width() - kSvgPadding);
    const double available_h = std::max(1, kSvgMaxHeight - kSvgPadding - top_inset_);
    // Example: a natural 800 by 300 drawing in room 400 wide and 500 high gives min(1, 0.5, 1.67)
    // = 0.5. A floor of 0.7 raises that to 0.7, so the drawing is 560 wide and needs the
    // horizontal bar.
    const double fitted = std::min({1.0, available_w / natural.width(), available_h / natural.height()});
    svg_scale_ = std::max(fitted, svg_scale_floor());
    const QSizeF picture = natural * svg_scale_;
    const bool too_wide = picture.width() > available_w + 0.5;
    // The bar's height is added only when the drawing overflows the width, and the result is
    // clamped between kSvgMinHeight and kSvgMaxHeight.
    const int wanted = top_inset_ + static_cast<int>(std::ceil(picture.height())) + kSvgPadding
                       + (too_wide ? kScrollBarExtent : 0);
    return std::clamp(wanted, kSvgMinHeight, kSvgMaxHeight);
}

QRect MermaidDiagramCanvas::svg_view_rect() const
{
    const int right = hbar_ != nullptr && vbar_->isVisibleTo(this) ? kScrollBarExtent : 0;
    const int below = hbar_ != nullptr && hbar_->isVisibleTo(this) ? kScrollBarExtent : 0;
    return QRect(kSvgInset, top_inset_ + kSvgInset, std::max(1, width() - kSvgPadding - right),
                 std::max(1, height() - top_inset_ - kSvgPadding - below));
}

void MermaidDiagramCanvas::lay_out_svg()
{
    const QSizeF picture = _svg_default_size() * svg_scale_;
    const int full_w = std::max(1, width() - kSvgPadding);
    const int full_h = std::max(1, height() - top_inset_ - kSvgPadding);
    bool wide = picture.width() > full_w + 0.5;
    // A horizontal bar takes height, so tall is tested against the height the bar leaves.
    bool tall = picture.height() > full_h - (wide ? kScrollBarExtent : 0) + 0.5;
    if (tall && !wide) {
        // A vertical bar in turn takes width, which can make a drawing that just fitted need a
        // horizontal bar too; this order settles both bars in one pass.
        wide = picture.width() > full_w - kScrollBarExtent + 0.5;
    }
    const int view_w = full_w - (tall ? kScrollBarExtent : 0);
    const int view_h = full_h - (wide ? kScrollBarExtent : 0);
    hbar_->setVisible(wide);
    vbar_->setVisible(tall);
    if (wide) {
        hbar_->setGeometry(kSvgInset, height() - kSvgInset - kScrollBarExtent + 4, view_w, kScrollBarExtent);
        // The range is the overflow in pixels: a picture 560 wide in a view 400 wide scrolls from
        // 0 to 160.
        hbar_->setRange(0, static_cast<int>(std::ceil(picture.width())) - view_w);
        hbar_->setPageStep(view_w);
        hbar_->setSingleStep(kWheelStepPx);
    } else {
        // When a dimension fits, its bar returns to 0, so if the drawing overflows again later,
        // scrolling starts at the edge.
        hbar_->setValue(0);
    }
    if (tall) {
        vbar_->setGeometry(width() - kSvgInset - kScrollBarExtent + 4, top_inset_ + kSvgInset, kScrollBarExtent,
                           view_h);
        vbar_->setRange(0, static_cast<int>(std::ceil(picture.height())) - view_h);
        vbar_->setPageStep(view_h);
        vbar_->setSingleStep(kWheelStepPx);
    } else {
        vbar_->setValue(0);
    }
}

void MermaidDiagramCanvas::apply_width_cap(int available_width)
{
    const int target = std::max(1, available_width);
    if (width() != target || minimumWidth() != maximumWidth()) {
        // The width is set only when it changes or is not fixed yet, which avoids needless
        // relayouts.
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
    // Labels are measured with the label font, and the layout width never drops below
    // kMinFlowchartWidth, however narrow the bubble.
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
    const QRect view = svg_view_rect();
    const QSizeF size = _svg_default_size() * svg_scale_;
    // What fits is centred in the view; what does not starts at its edge,
    // moved by the scroll bar.
    const double x = size.width() <= view.width() + 0.5 ? view.left() + (view.width() - size.width()) / 2
                                                        : view.left() - hbar_->value();
    const double y = size.height() <= view.height() + 0.5 ? view.top() + (view.height() - size.height()) / 2
                                                          : view.top() - vbar_->value();
    return QRectF(QPointF(x, y), size);
}

void MermaidDiagramCanvas::wheelEvent(QWheelEvent* event)
{
    // A sideways wheel (or Shift with the wheel) moves a drawing wider than
    // its bubble; the plain wheel stays the transcript's.
    if (display_ == Display::Svg && hbar_->isVisibleTo(this)) {
        int delta = event->angleDelta().x();
        // A sideways wheel scrolls with or without Shift; a vertical wheel scrolls sideways only
        // with Shift held.
        if (delta == 0 && event->modifiers().testFlag(Qt::ShiftModifier)) {
            delta = event->angleDelta().y();
        }
        if (delta != 0) {
            // One notch (120 units) moves kWheelStepPx pixels, and a forward notch lowers the
            // value, which moves the view left.
            hbar_->setValue(hbar_->value() - delta * kWheelStepPx / 120);
            event->accept();
            return;
        }
    }
    // Ignoring the event passes the plain wheel on to the parent, so the transcript scrolls.
    event->ignore();
}

void MermaidDiagramCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only the SVG display needs its bars placed again here; height changes go through
    // _sync_height.
    if (display_ == Display::Svg) {
        lay_out_svg();
    }
}

void MermaidDiagramCanvas::request_raster(const QSize& pixel_size)
{
    // A raster already being made at the same size is not asked for again. A request at another
    // size replaces raster_watcher_, while the older job still runs to its end.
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
        // A finished raster is kept only if the SVG it was made from is still the current one.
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
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (target.size() * ratio).toSize().expandedTo(QSize(1, 1));
    // The clip is the view widened by the inset on every side, but it never reaches above the top
    // inset band.
    painter.setClipRect(svg_view_rect().adjusted(-kSvgInset, -kSvgInset, kSvgInset, kSvgInset)
                            .intersected(QRect(0, top_inset_, width(), height() - top_inset_)));
    // Above 4096 device pixels on either side, or when paint_vector_ is set, the SVG is drawn
    // straight from its vectors on every paint.
    if (paint_vector_ || pixels.width() > kMaxRasterSide || pixels.height() > kMaxRasterSide) {
        if (QSvgRenderer* renderer = svg_renderer()) {
            renderer->render(&painter, target);
        }
        return;
    }
    // When the raster's size differs from the target in device pixels, as during a resize or a
    // change of screen scale, a new job is started.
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
    // The layout runs here if _sync_height has not yet filled the node rects.
    if (flow_layout_.node_rects.isEmpty()) {
        lay_out_flowchart();
    }
    painter.translate(0, top_inset_);
    const QString direction = flow_layout_.effective_direction;
    const QColor edge_color = themed("#9CA3AF");
    painter.setPen(QPen(edge_color, 1.6));
    for (const ParsedMermaidFlowchartEdge& edge : flowchart_->edges) {
        // An edge that names a node without a laid-out box is skipped.
        if (!flow_layout_.node_rects.contains(edge.source) || !flow_layout_.node_rects.contains(edge.target)) {
            continue;
        }
        const QRectF from = flow_layout_.node_rects.value(edge.source);
        const QRectF to = flow_layout_.node_rects.value(edge.target);
        QPointF start, end;
        QPainterPath path;
        // LR and RL draw elbow lines from side to side, bending at the horizontal midpoint; every
        // other direction runs from bottom to top, bending at the vertical midpoint.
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
            // The label sits in a 120 by 24 box centred on the midpoint between the edge's two
            // ends.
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
    painter.translate(0, top_inset_);
    painter.setFont(label_font());
    // Lifelines end one margin above the bottom of the content.
    const double lifeline_bottom = sequence_layout_.content_height - kMermaidSequenceMargin;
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
        // The row comes from the message's index, skipped messages included, so each message keeps
        // its place.
        const double y = kMermaidSequenceFirstMessageY + kMermaidSequenceMessageStep * static_cast<double>(i);
        const QPointF start(sequence_layout_.lifeline_x.value(message.source), y);
        const QPointF end(sequence_layout_.lifeline_x.value(message.target), y);
        painter.setPen(QPen(line_color, 1.5, message.dashed() ? Qt::DashLine : Qt::SolidLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(start, end);
        // The arrowhead is drawn with a solid pen, even for a dashed message.
        painter.setPen(QPen(line_color, 1.5));
        draw_arrowhead(painter, start, end, line_color);

        // Example: lifelines at 100 and 400 on a canvas 600 wide give min(282, 552) = 282, which
        // is above the 130 minimum. The label box is centred at 250 and then pushed inside the 18
        // px margins.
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
