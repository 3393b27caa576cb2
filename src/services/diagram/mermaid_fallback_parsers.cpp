/*
 * Parses a restricted flowchart and sequence-diagram syntax into plain structures and rejects the
 * whole source on any statement it cannot read. Both parsers start from comment-stripped,
 * non-blank lines, and the flowchart parser also splits those on semicolons. Nodes and
 * participants are recorded on first appearance, which fixes their order and label. The level
 * routine then ranks flowchart nodes by longest path for the layout.
 */
#include "services/diagram/mermaid_fallback_parsers.h"

#include "services/diagram/mermaid_source.h"

#include <QMap>
#include <QRegularExpression>

namespace {

// Characters allowed in node and participant ids, colon, dot, plus and dash included.
const QString kIdentifier = QStringLiteral(R"([A-Za-z0-9_:.+\-]+)");

const QRegularExpression kFlowchartHeader(QStringLiteral(R"(^(?:flowchart|graph)\s+(TD|TB|BT|LR|RL)$)"),
                                          QRegularExpression::CaseInsensitiveOption);
// The lazy left side splits at the first arrow, so "A-->|yes|B" gives A, -->, yes and B. In
// "A-->B-->C" the right side "B-->C" is no node token, so a chained edge rejects the chart.
const QRegularExpression kEdge(QStringLiteral(R"(^(.+?)\s*(<-->|-->|---|-\.->|==>)\s*(?:\|([^|]*)\|\s*)?(.+)$)"));
// Opening and closing brackets may be any mix of [, ( and {, so "A[Start]", "B((Round))" and
// "C{Choice}" all match.
const QRegularExpression kNodeToken(QStringLiteral(R"(^(%1)\s*(?:[\[({]+(.*?)[\])}]+)?\s*$)").arg(kIdentifier));

const QRegularExpression kParticipant(
    QStringLiteral(R"(^(?:participant|actor)\s+(%1)(?:\s+as\s+(.+?))?\s*;?$)").arg(kIdentifier),
    QRegularExpression::CaseInsensitiveOption);
// The source identifier is the shortest that fits, so "A-->>B" splits
// before the dashes although identifiers may hold "-".
const QRegularExpression kMessage(
    QStringLiteral(R"(^([A-Za-z0-9_:.+\-]+?)\s*(-->>|->>|-->|->|--\)|-\))\s*(%1)\s*:\s*(.+?)\s*;?$)").arg(kIdentifier));

// Compared with the lower-cased statement; "end" is matched exactly elsewhere, so an id such as
// endpoint still parses.
const QStringList kSkippedFlowchartStarts = {"subgraph", "classdef", "class ", "style ", "linkstyle ", "click "};
// Consulted only after the participant and message patterns fail, so "else" and "end" work as
// prefixes without catching a message line such as "end->>A: x".
const QStringList kSkippedSequenceStarts = {"activate ", "deactivate ", "note ", "loop ", "alt ", "else", "opt ",
                                            "par ",      "and ",        "rect ", "critical ", "break ", "end"};

bool starts_with_any(const QString& text, const QStringList& prefixes)
{
    const QString lower = text.toLower();
    return std::any_of(prefixes.begin(), prefixes.end(), [&](const QString& p) { return lower.startsWith(p); });
}

void enter_node(ParsedMermaidFlowchart& chart, const ParsedMermaidNode& node)
{
    // The first appearance fixes a node's label: after "A[Start]", a later "A[Other]" keeps Start.
    if (!chart.labels.contains(node.id)) {
        chart.node_order.append(node.id);
        chart.labels.insert(node.id, node.label);
    }
}

void enter_participant(ParsedMermaidSequence& sequence, const QString& id, const QString& label)
{
    // A participant met first in a message gets its id as label, and a later participant line
    // cannot rename it.
    if (!sequence.participants.contains(id)) {
        sequence.order.append(id);
        const QString normalized = _normalize_label(label);
        sequence.participants.insert(id, normalized.isEmpty() ? id : normalized);
    }
}

QStringList meaningful_lines(const QString& source)
{
    QStringList lines;
    for (const QString& line : mermaid_unify_line_ends(source).split(u'\n')) {
        const QString stripped = _strip_comment(line);
        if (!stripped.isEmpty()) {
            lines.append(stripped);
        }
    }
    return lines;
}

} // namespace

QString _strip_comment(const QString& line)
{
    const qsizetype comment = line.indexOf(QLatin1String("%%"));
    // Cuts at the first "%%" wherever it stands, inside a label too.
    return (comment < 0 ? line : line.left(comment)).trimmed();
}

QString _normalize_label(const QString& value)
{
    QString label = value.trimmed();
    // Only a pair of the same quote goes, so a text opened with one kind of quote and closed with
    // the other stays as written.
    if (label.size() >= 2 && (label.front() == u'"' || label.front() == u'\'') && label.back() == label.front()) {
        label = label.mid(1, label.size() - 2).trimmed();
    }
    return label;
}

std::optional<ParsedMermaidNode> _parse_node_token(const QString& token)
{
    QString text = token.trimmed();
    while (text.startsWith(u';')) {
        text.remove(0, 1);
    }
    while (text.endsWith(u';')) {
        text.chop(1);
    }
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const QRegularExpressionMatch match = kNodeToken.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QString id = match.captured(1);
    // Whether group 2 took part tells "A[]" (empty label) apart from a bare "A" (label A).
    const bool bracketed = match.capturedStart(2) >= 0;
    return ParsedMermaidNode{id, bracketed ? _normalize_label(match.captured(2)) : id};
}

std::optional<ParsedMermaidFlowchart> _parse_flowchart(const QString& source)
{
    QStringList statements;
    for (const QString& line : meaningful_lines(source)) {
        // Semicolons separate statements within a line as well as ending them, so "A-->B; B-->C"
        // yields two statements.
        for (const QString& part : line.split(u';')) {
            if (!part.trimmed().isEmpty()) {
                statements.append(part.trimmed());
            }
        }
    }
    if (statements.isEmpty()) {
        return std::nullopt;
    }
    const QRegularExpressionMatch header = kFlowchartHeader.match(statements.first());
    if (!header.hasMatch()) {
        return std::nullopt;
    }
    ParsedMermaidFlowchart chart;
    chart.direction = header.captured(1).toUpper();
    for (const QString& statement : statements.mid(1)) {
        // Subgraph, styling and click lines are skipped, so a subgraph's nodes end up in the flat
        // chart.
        if (starts_with_any(statement, kSkippedFlowchartStarts) || statement.toLower() == QLatin1String("end")) {
            continue;
        }
        if (const QRegularExpressionMatch edge = kEdge.match(statement); edge.hasMatch()) {
            const auto left = _parse_node_token(edge.captured(1));
            const auto right = _parse_node_token(edge.captured(4));
            if (!left || !right) {
                return std::nullopt;
            }
            enter_node(chart, *left);
            enter_node(chart, *right);
            chart.edges.append({left->id, right->id, _normalize_label(edge.captured(3))});
        } else if (const auto node = _parse_node_token(statement)) {
            enter_node(chart, *node);
        } else {
            return std::nullopt;
        }
    }
    // A header with no node statements gives nothing.
    if (chart.node_order.isEmpty()) {
        return std::nullopt;
    }
    return chart;
}

std::optional<ParsedMermaidSequence> _parse_sequence(const QString& source)
{
    const QStringList lines = meaningful_lines(source);
    // The first meaningful line must be exactly sequenceDiagram, in any letter case.
    if (lines.isEmpty() || lines.first().toLower() != QLatin1String("sequencediagram")) {
        return std::nullopt;
    }
    ParsedMermaidSequence sequence;
    for (const QString& line : lines.mid(1)) {
        if (const QRegularExpressionMatch participant = kParticipant.match(line); participant.hasMatch()) {
            enter_participant(sequence, participant.captured(1), participant.captured(2));
        } else if (const QRegularExpressionMatch message = kMessage.match(line); message.hasMatch()) {
            const QString label = _normalize_label(message.captured(4));
            // A label that normalizes to empty, such as a bare pair of quotes, rejects the whole
            // diagram.
            if (label.isEmpty()) {
                return std::nullopt;
            }
            enter_participant(sequence, message.captured(1), {});
            enter_participant(sequence, message.captured(3), {});
            sequence.messages.append({message.captured(1), message.captured(3), message.captured(2), label});
        } else if (!starts_with_any(line, kSkippedSequenceStarts)) {
            return std::nullopt;
        }
    }
    // At least one participant and one message are required.
    if (sequence.order.isEmpty() || sequence.messages.isEmpty()) {
        return std::nullopt;
    }
    return sequence;
}

QList<QStringList> mermaid_flowchart_levels(const ParsedMermaidFlowchart& chart)
{
    QHash<QString, int> level;
    for (const QString& id : chart.node_order) {
        level.insert(id, 0);
    }
    // Longest-path levels by relaxation; a cycle keeps raising its nodes,
    // and the pass limit is what ends it.
    const qsizetype passes = std::max<qsizetype>(1, chart.node_order.size());
    // Each pass relaxes every edge, and a pass that raises nothing ends the loop. Example: edges
    // A→B, B→C and A→C settle to 0, 1 and 2 in the first pass; the second changes nothing and
    // stops.
    for (qsizetype pass = 0; pass < passes; ++pass) {
        bool raised = false;
        for (const ParsedMermaidFlowchartEdge& edge : chart.edges) {
            // Self-loops are skipped, or the node would keep raising itself.
            if (edge.source == edge.target) {
                continue;
            }
            const int wanted = level.value(edge.source) + 1;
            if (level.value(edge.target) < wanted) {
                level[edge.target] = wanted;
                raised = true;
            }
        }
        if (!raised) {
            break;
        }
    }
    // For a cycle A→B, B→A, the two passes leave B at 3 and A at 4. The map keeps only the numbers
    // in use and returns the levels in ascending order, each in node order.
    QMap<int, QStringList> by_level;
    for (const QString& id : chart.node_order) {
        by_level[level.value(id)].append(id);
    }
    return by_level.values();
}
