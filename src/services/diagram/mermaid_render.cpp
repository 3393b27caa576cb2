#include "services/diagram/mermaid_render.h"

#include "services/diagram/mermaid_source.h"
#include "skedra/skedra.h"

std::optional<QString> _render_mermaid_svg(const QString& normalized_text, const MermaidRenderOptions& options)
{
    // A diagram that names its own theme, and every diagram of a light
    // application theme, gets the renderer's choice.
    const bool own_theme = mermaid_has_init_directive(normalized_text) || !options.dark_theme;
    const std::string source = normalized_text.toStdString();
    try {
        const std::string svg = own_theme ? skedra::render_diagram(source) : skedra::render_diagram(source, "dark");
        return _polish_mermaid_svg(QString::fromStdString(svg), options.label_colors);
    } catch (...) {
        // Any failure means "no SVG": the canvas draws its own fallback and
        // the user still sees the diagram or its source.
        return std::nullopt;
    }
}
