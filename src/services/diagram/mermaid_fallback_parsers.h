#pragma once
// The chat canvas's own readers for the two diagram kinds it can draw by
// itself when the renderer gives no SVG: a plain flowchart (nodes and single
// edges) and a plain sequence diagram (participants and messages). Anything
// beyond that subset makes a parse give nothing, and the canvas shows the
// source instead.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct ParsedMermaidFlowchartEdge {
    QString source;
    QString target;
    QString label;
};

struct ParsedMermaidFlowchart {
    // "TD", "TB", "BT", "LR" or "RL".
    QString direction;
    // Identifiers in order of first appearance, and each one's label.
    QStringList node_order;
    QHash<QString, QString> labels;
    QList<ParsedMermaidFlowchartEdge> edges;
};

struct ParsedMermaidSequenceMessage {
    QString source;
    QString target;
    // As written: "->>", "-->>", "->", "-->", "-)" or "--)".
    QString arrow;
    QString label;

    bool dashed() const { return arrow.startsWith(QLatin1String("--")); }
};

struct ParsedMermaidSequence {
    QHash<QString, QString> participants;
    QStringList order;
    QList<ParsedMermaidSequenceMessage> messages;
};

struct ParsedMermaidNode {
    QString id;
    QString label;
};

// Everything from the first "%%" on removed, then trimmed.
QString _strip_comment(const QString& line);
// Trimmed, and one pair of matching outer quotes removed.
QString _normalize_label(const QString& value);
std::optional<ParsedMermaidNode> _parse_node_token(const QString& token);
std::optional<ParsedMermaidFlowchart> _parse_flowchart(const QString& source);
std::optional<ParsedMermaidSequence> _parse_sequence(const QString& source);

// The flowchart's nodes grouped by level (longest path from a root, cycles
// cut by a pass limit), in node order, without empty levels.
QList<QStringList> mermaid_flowchart_levels(const ParsedMermaidFlowchart& chart);
