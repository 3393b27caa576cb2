#pragma once
// The text pipeline in front of the chat's diagram view: a Mermaid block as
// written is turned into the text that the renderer and the canvas's own
// parsers read. C4 diagrams, which the renderer does not draw, become
// flowcharts, and flowchart edges with an inline label ("A -- yes --> B")
// take the pipe form. The block's own text is never changed by the caller.
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// CR LF and lone CR become LF.
QString mermaid_unify_line_ends(const QString& text);

// C4 conversion, then inline-label edges rewritten.
QString _normalize_mermaid_source(const QString& text);

// A flowchart for a C4 diagram; any other text, and a C4 text without one
// known call, comes back unchanged.
QString _convert_c4_mermaid_to_flowchart(const QString& text);

// The arguments of a C4 call (the text between its parentheses): quotes
// group and are dropped, brackets nest, commas at depth zero split.
QStringList _split_c4_args(const QString& text);

// A flowchart node identifier made from any text ("node" when nothing is left).
QString _mermaid_identifier(const QString& text);

// One escaped line of label text, cut to `limit` characters with an ellipsis.
QString _mermaid_label(const QString& text, std::optional<int> limit = std::nullopt);

using C4AliasMap = QHash<QString, QString>;

std::optional<QString> _c4_node_line(const QString& name, const QStringList& args, C4AliasMap& aliases);
std::optional<QString> _c4_boundary_line(const QStringList& args, C4AliasMap& aliases);
std::optional<QString> _c4_relation_line(const QString& name, const QStringList& args, const C4AliasMap& aliases);

// True when a line of the text is an init directive ("%%{init: ...").
bool mermaid_has_init_directive(const QString& text);
