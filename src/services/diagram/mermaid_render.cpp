#include "services/diagram/mermaid_render.h"

#include "services/diagram/mermaid_source.h"
#include "skedra/icons/icon_registry.h"
#include "skedra/skedra.h"
#include "utils/paths.h"

#include <QColor>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>
#include <filesystem>
#include <stdexcept>

namespace {

// The view box as "x y width height", or nothing.
QStringList view_box(const QString& svg)
{
    static const QRegularExpression box(QStringLiteral(R"re(<svg\b[^>]*\bviewBox="([^"]+)")re"));
    const QRegularExpressionMatch match = box.match(svg);
    const QStringList parts = match.hasMatch() ? match.captured(1).split(' ', Qt::SkipEmptyParts) : QStringList();
    return parts.size() == 4 ? parts : QStringList();
}

// Qt's SVG renderer reads width="100%" of a rectangle as 100 units, so a
// full-canvas background (a gitGraph's on a dark theme) becomes a square in
// one corner: give it the view box's own numbers.
QString with_sized_backgrounds(QString svg)
{
    const QStringList box = view_box(svg);
    if (box.isEmpty()) {
        return svg;
    }
    const QString sized = QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\"").arg(box[0], box[1], box[2], box[3]);
    return svg.replace(QStringLiteral("<rect width=\"100%\" height=\"100%\""), sized);
}

// Pie and Gantt charts: they keep their own colours whatever the theme.
const QRegularExpression& fixed_colour_chart()
{
    static const QRegularExpression pattern(QStringLiteral(R"re(<\w+\b[^<>]*\bclass="(?:pie|gantt)-)re"));
    return pattern;
}

// Pie and Gantt charts keep their own colours whatever the theme: dark text,
// grid and axis lines and pale section bands drawn for a white page. On a
// dark application these take the dark theme's colours, so the chart lies on
// the bubble as every other diagram does; its slices and bars keep their
// colours, and the slices are set apart by the page's colour, not white.
QString with_dark_fixed_colours(QString svg, const skedra::Theme& theme)
{
    if (!fixed_colour_chart().match(svg).hasMatch()) {
        return svg;
    }
    const QString text = QString::fromStdString(theme.text_color);
    const QString line = QString::fromStdString(theme.edge_stroke);
    const QString band = QString::fromStdString(theme.subgraph_fill);
    const QString grid = QString::fromStdString(theme.node_stroke);
    const QString page = QString::fromStdString(theme.background_color);
    static const QRegularExpression text_rule(
        QStringLiteral(R"re(((?:text)?\.(?:pie-title|pie-label|pie-legend|gantt-title|gantt-section|gantt-label|gantt-tick) \{[^}]*?)(?: fill: #[0-9a-fA-F]{3,6};)?( \}))re"));
    svg.replace(text_rule, QStringLiteral("\\1 fill: ") + text + QStringLiteral(";\\2"));
    static const QRegularExpression slice_rule(QStringLiteral(R"re((\.pie-slice \{ stroke: )#fff;)re"));
    svg.replace(slice_rule, QStringLiteral("\\1") + page + u';');
    static const QRegularExpression grid_rule(QStringLiteral(R"re((\.gantt-grid \{ stroke: )#[0-9a-fA-F]{3,6};)re"));
    svg.replace(grid_rule, QStringLiteral("\\1") + grid + u';');
    static const QRegularExpression section_band(QStringLiteral(R"re((<rect\b[^<>]*\bfill=")#f0f0f0("[^<>]*\bdata-section=))re"));
    svg.replace(section_band, QStringLiteral("\\1") + band + QStringLiteral("\\2"));
    static const QRegularExpression axis_line(QStringLiteral(R"re((<line\b[^<>]*\bstroke=")#333("))re"));
    svg.replace(axis_line, QStringLiteral("\\1") + line + QStringLiteral("\\2"));
    return svg;
}

// The white page a Pie or Gantt chart's own colours were drawn for.
QString with_page_for_fixed_colours(const QString& svg)
{
    const QStringList box = view_box(svg);
    if (box.isEmpty() || !fixed_colour_chart().match(svg).hasMatch()) {
        return svg;
    }
    const qsizetype root_end = svg.indexOf('>', svg.indexOf(QStringLiteral("<svg"))) + 1;
    const QString page =
        QStringLiteral("\n<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"#ffffff\"/>").arg(box[0], box[1], box[2], box[3]);
    return svg.left(root_end) + page + svg.mid(root_end);
}

// Text that people read needs this contrast with what is behind it.
constexpr double kReadableContrast = 4.5;
// What the chat shows behind a diagram that brings no page of its own.
const QColor kLightPage(Qt::white);
const QColor kDarkPage(0x17, 0x17, 0x17);

double luminance(const QColor& colour)
{
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour of the same hue made darker (on a light page) or lighter (on a
// dark one) until it reads on `page`.
QColor readable_on(QColor colour, const QColor& page)
{
    const bool darken = luminance(page) > 0.5;
    float hue = 0, saturation = 0, lightness = 0;
    colour.getHslF(&hue, &saturation, &lightness);
    while (contrast(colour, page) < kReadableContrast && lightness > 0.0f && lightness < 1.0f) {
        lightness = std::clamp(lightness + (darken ? -0.02f : 0.02f), 0.0f, 1.0f);
        colour.setHslF(hue, saturation, lightness);
    }
    return colour;
}

// The document's own page (a full-canvas rectangle first thing), else the
// chat's.
QColor page_behind(const QString& svg, bool dark_application)
{
    static const QRegularExpression page(QStringLiteral(R"re(<svg\b[^>]*>\s*<rect width="100%" height="100%" fill="([^"]+)")re"));
    const QRegularExpressionMatch match = page.match(svg);
    const QColor colour = match.hasMatch() ? QColor(match.captured(1)) : QColor();
    return colour.isValid() ? colour : dark_application ? kDarkPage : kLightPage;
}

// A gitGraph names each branch in its lane's colour, and the bright lane
// colours (or the dark theme's dim blue) do not read as text: each name
// keeps its lane's hue at a lightness that does.
QString with_readable_branch_names(const QString& svg, const QColor& page)
{
    static const QRegularExpression label(QStringLiteral(R"re((<text\b[^>]*?\sfill=")([^"]*)("[^>]*class="gitgraph-branch-label"))re"));
    QString out;
    qsizetype copied = 0;
    auto it = label.globalMatch(svg);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QColor colour(match.captured(2));
        if (!colour.isValid()) {
            continue;
        }
        out += QStringView(svg).mid(copied, match.capturedStart(2) - copied);
        out += readable_on(colour, page).name();
        copied = match.capturedEnd(2);
    }
    out += QStringView(svg).mid(copied);
    return out;
}

// State diagrams draw their start, end and fork marks black, and notes of
// every kind keep a light yellow paper: on the dark theme the marks take the
// theme's line colour and the notes' texts the dark ink their paper needs.
QString with_fixed_marks_for_dark(QString svg, const skedra::Theme& theme)
{
    static const QRegularExpression state_mark(QStringLiteral(R"re(<g class="state (?:start|end|fork-join)">.*?</g>)re"),
                                               QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression black(QStringLiteral(R"(\bblack\b)"));
    static const QRegularExpression note_text(QStringLiteral(R"((\.(?:seq-)?note text \{[^}]*?\bfill:\s*)[^;}]+)"));
    QString out;
    qsizetype copied = 0;
    auto it = state_mark.globalMatch(svg);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(svg).mid(copied, match.capturedStart() - copied);
        out += match.captured().replace(black, QString::fromStdString(theme.edge_stroke));
        copied = match.capturedEnd();
    }
    out += QStringView(svg).mid(copied);
    return out.replace(note_text, QStringLiteral("\\1") + QString::fromStdString(skedra::DEFAULT_THEME.text_color));
}

} // namespace

std::optional<QString> _render_mermaid_svg(const QString& normalized_text, const MermaidRenderOptions& options,
                                           QString* too_large)
{
    // A diagram that names its own theme, and every diagram of a light
    // application theme, gets the renderer's choice.
    const bool own_theme = mermaid_has_init_directive(normalized_text) || !options.dark_theme;
    const std::string source = normalized_text.toStdString();
    try {
        const std::string svg = own_theme ? skedra::render_diagram(source) : skedra::render_diagram(source, "dark");
        QString document = QString::fromStdString(svg);
        document = with_readable_branch_names(document, page_behind(document, options.dark_theme));
        document = with_sized_backgrounds(document);
        if (options.dark_theme && !own_theme) {
            document = with_fixed_marks_for_dark(document, skedra::DARK_THEME);
            document = with_dark_fixed_colours(document, skedra::DARK_THEME);
        } else if (options.dark_theme) {
            // A chart that chose its own theme keeps its colours, and the
            // white page they were drawn for.
            document = with_page_for_fixed_colours(document);
        }
        return _polish_mermaid_svg(document, options.label_colors);
    } catch (const std::length_error& error) {
        if (too_large != nullptr) {
            *too_large = QString::fromUtf8(error.what());
        }
        return std::nullopt;
    } catch (...) {
        // Any failure means "no SVG": the canvas draws its own fallback and
        // the user still sees the diagram or its source.
        return std::nullopt;
    }
}

QString use_packaged_diagram_icons()
{
    if (!is_packaged_build() || !qEnvironmentVariableIsEmpty(skedra::kIconDirectoryEnv)) {
        return {};
    }
    const QString folder = resource_path(QStringLiteral("assets/skedra-icons"));
    if (!QFileInfo(folder).isDir()) {
        return {};
    }
    skedra::set_icon_directory(std::filesystem::path(folder.toStdWString()));
    return folder;
}
