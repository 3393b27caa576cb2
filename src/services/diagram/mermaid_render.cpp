#include "services/diagram/mermaid_render.h"

#include "services/diagram/mermaid_source.h"
#include "skedra/skedra.h"

#include <QRegularExpression>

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

// Pie and Gantt charts keep their own colours whatever the theme: dark text
// drawn for a white page. A dark application would show that text on its
// own dark background, so these charts bring the page with them.
QString with_page_for_fixed_colours(const QString& svg)
{
    static const QRegularExpression fixed_colours(QStringLiteral(R"re(<\w+\b[^<>]*\bclass="(?:pie|gantt)-)re"));
    const QStringList box = view_box(svg);
    if (box.isEmpty() || !fixed_colours.match(svg).hasMatch()) {
        return svg;
    }
    const qsizetype root_end = svg.indexOf('>', svg.indexOf(QStringLiteral("<svg"))) + 1;
    const QString page =
        QStringLiteral("\n<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"#ffffff\"/>").arg(box[0], box[1], box[2], box[3]);
    return svg.left(root_end) + page + svg.mid(root_end);
}

} // namespace

std::optional<QString> _render_mermaid_svg(const QString& normalized_text, const MermaidRenderOptions& options)
{
    // A diagram that names its own theme, and every diagram of a light
    // application theme, gets the renderer's choice.
    const bool own_theme = mermaid_has_init_directive(normalized_text) || !options.dark_theme;
    const std::string source = normalized_text.toStdString();
    try {
        const std::string svg = own_theme ? skedra::render_diagram(source) : skedra::render_diagram(source, "dark");
        QString document = with_sized_backgrounds(QString::fromStdString(svg));
        if (options.dark_theme) {
            document = with_page_for_fixed_colours(document);
        }
        return _polish_mermaid_svg(document, options.label_colors);
    } catch (...) {
        // Any failure means "no SVG": the canvas draws its own fallback and
        // the user still sees the diagram or its source.
        return std::nullopt;
    }
}
