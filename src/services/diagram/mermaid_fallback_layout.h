#pragma once
// Geometry of the canvas's own drawings: a layered flowchart and a row of
// sequence participants with their messages below. Text is measured through
// the function the caller passes (its font's horizontal advance).
#include "services/diagram/mermaid_fallback_parsers.h"

#include <QHash>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>

using MermaidTextWidth = std::function<double(const QString&)>;

struct MermaidFlowchartLayout {
    // "LR" or "RL" when drawn sideways, else "TD".
    QString effective_direction = QStringLiteral("TD");
    QHash<QString, QRectF> node_rects;
    int content_height = 0;
};

struct MermaidSequenceLayout {
    QHash<QString, QRectF> participant_rects;
    QHash<QString, double> lifeline_x;
    int content_height = 0;
};

inline constexpr int kMermaidSequenceFirstMessageY = 102;
inline constexpr int kMermaidSequenceMessageStep = 48;
inline constexpr int kMermaidSequenceMargin = 18;

QSizeF mermaid_flowchart_node_size(const QString& label, const MermaidTextWidth& text_width);
MermaidFlowchartLayout layout_mermaid_flowchart(const ParsedMermaidFlowchart& chart, int width,
                                                const MermaidTextWidth& text_width);
MermaidSequenceLayout layout_mermaid_sequence(const ParsedMermaidSequence& sequence, int width,
                                              const MermaidTextWidth& text_width);
