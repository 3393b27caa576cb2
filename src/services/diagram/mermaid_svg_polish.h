#pragma once
// Reworks the renderer's SVG so that Qt's SVG renderer (an SVG Tiny
// implementation) draws it as a browser would. Qt 6.4 paints colours with an
// alpha (rgba(), hsla()) black, draws no <marker>, ignores
// dominant-baseline, places no <tspan> lines of its own, and drops the style
// sheet's stroke colour (or font size) of an element that sets any other
// stroke (or font, text-anchor included) property itself, so:
//   0. every colour with an alpha, in attributes, style attributes and the
//      style sheet, becomes its opaque colour plus the matching opacity;
//   1. elements that set part of the stroke (or font) group get the missing
//      properties of that group from the document's style sheet as
//      attributes;
//   2. every multi-line text becomes one text element per line, each at an
//      absolute position (relative dy steps are added up);
//   3. edge labels get the chat's colours and rounded backgrounds (state
//      and ER labels, drawn inside their line's group, the backgrounds);
//   4. markers are drawn as plain shapes at the ends of the lines that name
//      them, turned along the line;
//   5. text centred on its y by dominant-baseline gets the baseline Qt
//      would otherwise put there.
// The result stays a valid standalone SVG document, which "Download SVG"
// saves as it is.
#include <QString>

struct MermaidLabelColors {
    QString background = QStringLiteral("#171A1F");
    QString text = QStringLiteral("#E7EAF0");
};

QString _polish_mermaid_svg(const QString& svg, const MermaidLabelColors& colors = {});

// The separate passes, in the order _polish_mermaid_svg runs them.
QString mermaid_split_translucent_colours(const QString& svg);
QString mermaid_complete_css_groups(const QString& svg);
QString mermaid_split_multiline_text(const QString& svg);
QString mermaid_restyle_edge_labels(const QString& svg, const MermaidLabelColors& colors);
QString mermaid_inline_markers(const QString& svg);
QString mermaid_settle_central_baselines(const QString& svg);
