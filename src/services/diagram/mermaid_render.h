#pragma once
// Mermaid text to the SVG that the chat shows: the renderer's document in
// the chat's theme, polished for Qt's SVG renderer. Free of GUI objects, so
// it may run on a worker thread; the caller reads the theme beforehand.
#include "services/diagram/mermaid_svg_polish.h"

#include <QString>

#include <optional>

struct MermaidRenderOptions {
    // The application shows a dark theme (dark, midnight, or a dark or
    // unknown system scheme).
    bool dark_theme = true;
    MermaidLabelColors label_colors;
};

// The polished SVG of the normalised text, or nothing when the renderer
// cannot draw it (unsupported kind, syntax error, unknown theme, empty text).
// Never throws: the caller falls back to its own drawing. Where the renderer
// refused the diagram as too large to draw (its work past the budget of one
// diagram), `too_large` gets the renderer's message for the user: no
// simpler drawing of such a diagram should be tried.
std::optional<QString> _render_mermaid_svg(const QString& normalized_text, const MermaidRenderOptions& options,
                                           QString* too_large = nullptr);

// Points the renderer at the icons installed with a packaged program's
// assets (assets/skedra-icons) unless SKEDRA_ICON_DIR names a folder; the
// folder built in is the build tree's. Gives the folder chosen, or nothing
// when the renderer keeps its own choice.
QString use_packaged_diagram_icons();
