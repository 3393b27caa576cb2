/*
 * Turns a Mermaid block into the text the renderer reads. When the first non-blank line names a C4
 * kind, the diagram is rebuilt line by line as a top-down flowchart: calls become nodes, subgraphs
 * and edges, a closing brace ends a subgraph, and comments and the title survive as comments.
 * _normalize_mermaid_source runs that conversion first and then rewrites each "A -- label --> B"
 * line into the pipe form. During conversion, node and boundary calls fill the alias map, and
 * relation calls then read it for their endpoints. Labels are whitespace-collapsed, HTML-escaped
 * and cut to a limit.
 */
#include "services/diagram/mermaid_source.h"

#include <QRegularExpression>
#include <QSet>

namespace {

// Cap for each detail line of a C4 node: a longer text keeps 95 characters and gains an ellipsis,
// so it is 96 long in all.
constexpr int kDetailLabelLimit = 96;
// Cap for a relation's label, cut the same way as detail lines (79 characters and an ellipsis).
constexpr int kRelationLabelLimit = 80;

// The word boundary keeps "C4ContextX" from counting as a header; case is ignored, so "c4context"
// counts.
const QRegularExpression kC4Header(QStringLiteral(R"(^\s*C4(?:Context|Container|Component|Dynamic|Deployment)\b)"),
                                   QRegularExpression::CaseInsensitiveOption);

// One whole trimmed line as one call: the name, then everything up to the last ")" as argument
// text, then an optional "{" and ";". Example: `System_Boundary(b1, "Bank") {` gives the name
// System_Boundary and the argument text `b1, "Bank"`.
const QRegularExpression kC4Call(QStringLiteral(R"(^([A-Za-z_][A-Za-z0-9_]*)\s*\((.*)\)\s*\{?\s*;?$)"));

const QRegularExpression kTitleLine(QStringLiteral(R"(^title )"), QRegularExpression::CaseInsensitiveOption);

// Each run of characters outside letters, digits and "_:.+-" becomes a single "_" in an
// identifier.
const QRegularExpression kNotIdentifier(QStringLiteral(R"([^A-Za-z0-9_:.+\-]+)"));

// Left part and label the shortest that fit; the right part the rest, less
// one trailing ";".
const QRegularExpression kInlineLabelEdge(
    QStringLiteral(R"(^([ \t]*)(.+?)[ \t]+--[ \t]+(.+?)[ \t]+-->[ \t]+(.+?)(?:[ \t]*;[ \t]*)?$)"));

// Multiline, so "^" matches at the start of any line, not only the first; blanks are allowed
// before "%%" and around "init".
const QRegularExpression kInitDirective(QStringLiteral(R"(^\s*%%\{\s*init\s*:)"),
                                        QRegularExpression::MultilineOption);

const QSet<QString> kBoundaryCalls = {"Boundary", "System_Boundary", "Container_Boundary", "Enterprise_Boundary"};

const QSet<QString> kElementCalls = {"Person",         "Person_Ext",    "System",         "System_Ext",
                                     "SystemDb",       "SystemQueue",   "Container",      "Container_Ext",
                                     "ContainerDb",    "ContainerQueue", "Component",     "Component_Ext",
                                     "ComponentDb",    "ComponentQueue"};

const QSet<QString> kRelationCalls = {"Rel",   "BiRel", "Rel_U",    "Rel_D",
                                      "Rel_L", "Rel_R", "Rel_Back", "Rel_Neighbor"};

const QString kIndent = QStringLiteral("    ");

// Strips every leading and trailing `c`; "__a_b__" gives "a_b". Text made only of `c` gives an
// empty string.
QString trim_char(const QString& text, QChar c)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == c) {
        ++begin;
    }
    while (end > begin && text[end - 1] == c) {
        --end;
    }
    return text.mid(begin, end - begin);
}

QString html_escape_with_quotes(const QString& text)
{
    // toHtmlEscaped handles &, <, > and the double quote; the single quote is then replaced by its
    // hex reference too.
    return text.toHtmlEscaped().replace(u'\'', QLatin1String("&#x27;"));
}

bool is_blank(const QString& text)
{
    return text.trimmed().isEmpty();
}

QString alias_identifier(const QString& argument, const C4AliasMap& aliases)
{
    // An alias that no node or boundary declared still maps to the identifier such a declaration
    // would produce, so a relation written before its node lines up with it.
    const QString alias = argument.trimmed();
    return aliases.value(alias, _mermaid_identifier(alias));
}

std::optional<QString> convert_c4_call(const QString& name, const QString& argument_text, C4AliasMap& aliases)
{
    // The argument text is split once here; the call name picks the line builder, and an unknown
    // name yields nothing, so the caller drops that line.
    const QStringList args = _split_c4_args(argument_text);
    if (kBoundaryCalls.contains(name)) {
        return _c4_boundary_line(args, aliases);
    }
    if (kElementCalls.contains(name)) {
        return _c4_node_line(name, args, aliases);
    }
    if (kRelationCalls.contains(name)) {
        return _c4_relation_line(name, args, aliases);
    }
    return std::nullopt;
}

} // namespace

QString mermaid_unify_line_ends(const QString& text)
{
    // CR LF must go first: replacing lone CRs first would turn each CR LF into two line ends.
    QString unified = text;
    unified.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    unified.replace(u'\r', u'\n');
    return unified;
}

QString _normalize_mermaid_source(const QString& text)
{
    const QString converted = _convert_c4_mermaid_to_flowchart(text);
    // The C4 result is split into lines, so the edge rewrite below also sees the converted text.
    QStringList lines = mermaid_unify_line_ends(converted).split(u'\n');
    for (QString& line : lines) {
        const QRegularExpressionMatch match = kInlineLabelEdge.match(line);
        // Example: "  A -- yes --> B;" gives the indent "  ", then "A", "yes" and "B", and becomes
        // "  A -->|yes| B"; the trailing ";" is dropped.
        if (match.hasMatch()) {
            line = match.captured(1) + match.captured(2).trimmed() + QLatin1String(" -->|") +
                   match.captured(3).trimmed() + QLatin1String("| ") + match.captured(4).trimmed();
        }
    }
    return lines.join(u'\n');
}

QString _convert_c4_mermaid_to_flowchart(const QString& text)
{
    const QStringList lines = mermaid_unify_line_ends(text).split(u'\n');
    // Only the first non-blank line decides whether the text is C4; a C4 header further down does
    // not count.
    const auto first = std::find_if(lines.begin(), lines.end(), [](const QString& line) { return !is_blank(line); });
    if (first == lines.end() || !kC4Header.match(*first).hasMatch()) {
        // Not C4: the text comes back as given, with its original line ends.
        return text;
    }
    // Header lines are skipped in the loop, so this is the only diagram declaration in the output.
    QStringList output{QStringLiteral("flowchart TD")};
    C4AliasMap aliases;
    bool converted_any = false;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || kC4Header.match(line).hasMatch()) {
            continue;
        }
        // Comments and directives keep their raw line, indentation included.
        if (line.startsWith(QLatin1String("%%"))) {
            output.append(raw);
        } else if (line == QLatin1String("}")) {
            output.append(kIndent + QLatin1String("end"));
        } else if (kTitleLine.match(line).hasMatch()) {
            // The title line is kept only as a flowchart comment.
            output.append(kIndent + QLatin1String("%% ") + line);
        } else if (const QRegularExpressionMatch call = kC4Call.match(line); call.hasMatch()) {
            // A line that is not a call, or names no known call, is dropped from the output.
            if (const auto converted = convert_c4_call(call.captured(1), call.captured(2), aliases)) {
                output.append(*converted);
                converted_any = true;
            }
        }
    }
    // If no call converted, the original text is returned rather than an empty flowchart.
    return converted_any ? output.join(u'\n') : text;
}

// Example: `b1, "Bank, Inc", Rel(a, b)` gives ["b1", "Bank, Inc", "Rel(a, b)"]: the comma inside
// quotes and the one inside parentheses do not split.
QStringList _split_c4_args(const QString& text)
{
    QStringList args;
    QString current;
    QChar quote;
    bool escaped = false;
    int depth = 0;
    for (const QChar c : text) {
        if (!quote.isNull()) {
            // A backslash works only inside quotes: it is dropped and the next character is kept,
            // so `"a\"b"` gives `a"b`.
            if (escaped) {
                current += c;
                escaped = false;
            } else if (c == u'\\') {
                escaped = true;
            } else if (c == quote) {
                quote = QChar();
            } else {
                current += c;
            }
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'(' || c == u'[' || c == u'{') {
            ++depth;
            current += c;
        } else if (c == u')' || c == u']' || c == u'}') {
            // A stray closer never drives the depth below zero, so later top-level commas still
            // split.
            depth = std::max(0, depth - 1);
            current += c;
        } else if (c == u',' && depth == 0) {
            args.append(current.trimmed());
            current.clear();
        } else {
            current += c;
        }
    }
    // Non-blank text always yields a last argument, even an empty one: "a," gives ["a", ""]. Blank
    // text gives no arguments at all.
    if (!current.trimmed().isEmpty() || !is_blank(text)) {
        args.append(current.trimmed());
    }
    return args;
}

QString _mermaid_identifier(const QString& text)
{
    // Examples: "Order Service" gives "Order_Service", "(x)" gives "x", and "!!!" leaves nothing,
    // so it gives "node".
    QString identifier = text.trimmed();
    identifier.replace(kNotIdentifier, QStringLiteral("_"));
    identifier = trim_char(identifier, u'_');
    return identifier.isEmpty() ? QStringLiteral("node") : identifier;
}

QString _mermaid_label(const QString& text, std::optional<int> limit)
{
    // simplified() collapses every whitespace run to one space. With limit 5, "abcdefgh" becomes
    // "abcd…": limit minus one characters plus the ellipsis. The max(1, …) keeps at least one
    // character when the limit is 1 or less.
    QString label = text.simplified();
    if (limit && label.size() > *limit) {
        label = label.left(std::max(1, *limit - 1));
        while (label.endsWith(u' ')) {
            label.chop(1);
        }
        label += QChar(0x2026);
    }
    // "|" is replaced after escaping, since it delimits a label in the "-->|label|" edge form.
    return html_escape_with_quotes(label).replace(u'|', u'/');
}

std::optional<QString> _c4_node_line(const QString& name, const QStringList& args, C4AliasMap& aliases)
{
    // A call without an alias makes no node.
    if (args.isEmpty() || is_blank(args[0])) {
        return std::nullopt;
    }
    const QString alias = args[0].trimmed();
    const QString identifier = _mermaid_identifier(alias);
    aliases.insert(alias, identifier);
    // A missing or blank title falls back to the alias itself.
    const QString title = args.size() > 1 && !is_blank(args[1]) ? args[1] : alias;

    // Calls whose names start with Container or Component show the third and fourth arguments
    // under the title; the others show only the third.
    const bool technical = name.startsWith(QLatin1String("Container")) || name.startsWith(QLatin1String("Component"));
    const QList<int> detail_indexes = technical ? QList<int>{2, 3} : QList<int>{2};
    QStringList parts{_mermaid_label(title)};
    for (const int index : detail_indexes) {
        if (index < args.size() && !is_blank(args[index])) {
            parts.append(_mermaid_label(args[index], kDetailLabelLimit));
        }
    }
    const QString label = parts.join(QLatin1String("<br/>"));
    // Names ending in Db get the cylinder shape "[( )]" and names ending in Queue the rhombus "{
    // }"; every other name gets a plain box.
    if (name.endsWith(QLatin1String("Db"))) {
        return kIndent + identifier + QLatin1String("[(\"") + label + QLatin1String("\")]");
    }
    if (name.endsWith(QLatin1String("Queue"))) {
        return kIndent + identifier + QLatin1String("{\"") + label + QLatin1String("\"}");
    }
    return kIndent + identifier + QLatin1String("[\"") + label + QLatin1String("\"]");
}

std::optional<QString> _c4_boundary_line(const QStringList& args, C4AliasMap& aliases)
{
    if (args.isEmpty() || is_blank(args[0])) {
        return std::nullopt;
    }
    const QString alias = args[0].trimmed();
    const QString identifier = _mermaid_identifier(alias);
    aliases.insert(alias, identifier);
    const QString title = args.size() > 1 && !is_blank(args[1]) ? args[1] : alias;
    return kIndent + QLatin1String("subgraph ") + identifier + QLatin1String("[\"") + _mermaid_label(title) +
           QLatin1String("\"]");
}

std::optional<QString> _c4_relation_line(const QString& name, const QStringList& args, const C4AliasMap& aliases)
{
    // A relation needs both endpoints; extra arguments after the label are ignored.
    if (args.size() < 2) {
        return std::nullopt;
    }
    const QString source = alias_identifier(args[0], aliases);
    const QString target = alias_identifier(args[1], aliases);
    // Only BiRel draws both heads; every other relation call, Rel_Back included, points from the
    // first argument to the second.
    const QString arrow = name == QLatin1String("BiRel") ? QStringLiteral("<-->") : QStringLiteral("-->");
    const QString label = args.size() > 2 ? _mermaid_label(args[2], kRelationLabelLimit) : QString();
    if (!label.isEmpty()) {
        // The label stays in quotes inside the pipes. An empty or blank third argument leaves an
        // edge without a label.
        return kIndent + source + u' ' + arrow + QLatin1String("|\"") + label + QLatin1String("\"| ") + target;
    }
    return kIndent + source + u' ' + arrow + u' ' + target;
}

bool mermaid_has_init_directive(const QString& text)
{
    return kInitDirective.match(mermaid_unify_line_ends(text)).hasMatch();
}
