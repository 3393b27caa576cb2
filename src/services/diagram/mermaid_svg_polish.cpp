/*
 * Rewrites the renderer's SVG text with regular expressions so that Qt's SVG renderer draws it
 * close to how a browser would. _polish_mermaid_svg runs six passes in a fixed order, each taking
 * the whole document as text and returning it with some tags rewritten while every other stretch
 * is copied as it was. The passes split colours that carry an alpha into an opaque colour plus an
 * opacity, complete property groups from the style sheet, turn each tspan line into its own text
 * element, restyle label backgrounds in the chat's colours, replace marker references with inline
 * shapes, and move centred text down to a baseline Qt can place. No state is shared between passes
 * apart from the constant patterns; the order matters because later passes read what earlier ones
 * wrote.
 */
#include "services/diagram/mermaid_svg_polish.h"

#include <QColor>
#include <QHash>
#include <QLineF>
#include <QList>
#include <QPointF>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace {

// Qt has no dominant-baseline: a text meant to be centred on its y is drawn
// with its alphabetic baseline there instead. For the fonts in use the
// middle of the glyphs sits about this many ems above the baseline.
constexpr double kCentralBaselineEm = 0.35;
// Font size for text outside edge labels, and the size used for "em" wherever no element size is
// known.
constexpr double kDefaultFontSize = 16.0;
// Edge-label text size; it matches the font-size="12" that the edge-label pass adds to texts
// without one.
constexpr double kEdgeLabelFontSize = 12.0;

// Content is matched lazily up to the first "</text>", and DotMatchesEverything lets an element
// span several lines.
const QRegularExpression kTextElement(QStringLiteral(R"(<text\b([^>]*)>(.*?)</text>)"),
                                      QRegularExpression::DotMatchesEverythingOption);
// The captured attributes keep their leading blank, so a tag can be rebuilt as "<text" +
// attributes + ">".
const QRegularExpression kTextStartTag(QStringLiteral(R"(<text\b([^>]*)>)"));
// Captures each tspan's attributes and its content up to the next "</tspan>".
const QRegularExpression kTspanElement(QStringLiteral(R"(<tspan\b([^>]*)>(.*?)</tspan>)"),
                                       QRegularExpression::DotMatchesEverythingOption);
const QRegularExpression kTspanStart(QStringLiteral(R"(<tspan\b)"));
// Matches only when the class value is exactly "edge-label", because the quote must follow at
// once.
const QRegularExpression kEdgeLabelGroup(QStringLiteral(R"re(<g\s+class="edge-label")re"));
// State and ER writers draw a label's background inside the group of its line.
const QRegularExpression kLabelledLineGroup(QStringLiteral(R"re(<g\s+class="(?:edge|er-relationship)")re"));
// Matches open and self-closing rect tags alike; kSelfClosingRect below tells the two apart.
const QRegularExpression kRectStartTag(QStringLiteral(R"(<rect\b[^>]*>)"));
const QRegularExpression kSelfClosingRect(QStringLiteral(R"(<rect\b[^>]*/>)"));
const QRegularExpression kMarkerElement(QStringLiteral(R"(<marker\b([^>]*)>(.*?)</marker>)"),
                                        QRegularExpression::DotMatchesEverythingOption);
// The attribute part is lazy, so a trailing "/" falls into the third group and records that the
// element is self-closing.
const QRegularExpression kMarkedElement(QStringLiteral(R"(<(path|line|polyline|polygon)\b([^>]*?)(/?)>)"));
// Accepts url(#id), url('#id') and url("#id"), with blanks inside the parentheses, and captures
// the id.
const QRegularExpression kMarkerUrl(QStringLiteral(R"re(url\(\s*['"]?#([^'")\s]+)['"]?\s*\))re"));
// Each match is either a command letter (group 1) or a number (group 2); commas and blanks between
// them are skipped. Example: "M10,20L30-5" yields M, 10, 20, L, 30, -5.
const QRegularExpression kPathToken(
    QStringLiteral(R"(([MmLlHhVvCcSsQqTtAaZz])|([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?))"));
// Groups: "/" of a closing tag, the name, the attributes, and "/" of a self-closing tag. A name
// must start with a letter, so "<!--" and "<!DOCTYPE" never match.
const QRegularExpression kAnyTag(QStringLiteral(R"(<(/?)([A-Za-z][\w:.-]*)([^>]*?)(/?)>)"));
const QRegularExpression kNumber(QStringLiteral(R"([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)"));

QRegularExpression attribute_pattern(const QString& name)
{
    // The blank required before the name keeps "stroke" from matching "stroke-width" or
    // "data-stroke". Group 2 holds the value together with its quotes.
    return QRegularExpression(QStringLiteral(R"re((\s%1\s*=\s*)("[^"]*"|'[^']*'))re")
                                  .arg(QRegularExpression::escape(name)));
}

// Only the first occurrence is read; the value comes back without its quotes and with character
// references left as written.
std::optional<QString> attribute(const QString& tag, const QString& name)
{
    const QRegularExpressionMatch match = attribute_pattern(name).match(tag);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QString quoted = match.captured(2);
    return quoted.mid(1, quoted.size() - 2);
}

QString without_attribute(QString tag, const QString& name)
{
    // Removes every occurrence together with the blank in front of it, so no double spaces are
    // left behind.
    const QRegularExpression pattern(QStringLiteral(R"re(\s+%1\s*=\s*("[^"]*"|'[^']*'))re")
                                         .arg(QRegularExpression::escape(name)));
    return tag.remove(pattern);
}

// Changes only an existing attribute and returns the tag untouched when the attribute is absent;
// callers add missing attributes themselves. The value is written in double quotes as given,
// without escaping.
QString with_first_attribute(const QString& tag, const QString& name, const QString& value)
{
    const QRegularExpressionMatch match = attribute_pattern(name).match(tag);
    if (!match.hasMatch()) {
        return tag;
    }
    return tag.left(match.capturedStart(2)) + u'"' + value + u'"' + tag.mid(match.capturedEnd(2));
}

// The quote a character reference stands for, or none.
QChar referenced_quote(QStringView reference)
{
    // Named references are compared case-sensitively, hex ones ignoring case, so "&#X22;" counts
    // as a quote as well.
    if (reference == u"&quot;" || reference == u"&#34;" || reference.compare(u"&#x22;", Qt::CaseInsensitive) == 0) {
        return u'"';
    }
    if (reference == u"&apos;" || reference == u"&#39;" || reference.compare(u"&#x27;", Qt::CaseInsensitive) == 0) {
        return u'\'';
    }
    return {};
}

// A declaration list ("fill: x; font-family: &quot;A&amp;B&quot;") as the
// document holds it, cut at the ";" between declarations only: not at the
// ";" that ends a character reference, nor inside quotes or parentheses.
QStringList split_declarations(const QString& text)
{
    // Used only where a "&" is seen, and anchored at that offset, so an "&" that starts no
    // reference stays an ordinary character.
    static const QRegularExpression reference(QStringLiteral(R"(&(?:#[0-9]+|#[xX][0-9A-Fa-f]+|[A-Za-z][A-Za-z0-9]*);)"));
    QStringList declarations;
    qsizetype start = 0;
    int depth = 0;
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        if (c == u'&') {
            const QRegularExpressionMatch match =
                reference.match(text, i, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
            if (match.hasMatch()) {
                // The whole reference is skipped, so its closing ";" never splits. A reference to
                // a quote then acts as that quote: `font-family: &quot;A;B&quot;` stays one
                // declaration.
                i = match.capturedEnd() - 1;
                c = referenced_quote(match.capturedView());
                if (c.isNull()) {
                    continue;
                }
            }
        }
        if (!quote.isNull()) {
            if (c == quote) {
                quote = QChar();
            }
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')' && depth > 0) {
            --depth;
        } else if (c == u';' && depth == 0) {
            declarations.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    // The last piece is always added, even when empty: "fill: x;" gives ["fill: x", ""]. Callers
    // drop pieces that have no colon.
    declarations.append(text.mid(start));
    return declarations;
}

// A leading number of a length text ("12", "12px", "-0.6em"); em counts in
// `font_size`.
std::optional<double> length_value(const QString& text, double font_size = kDefaultFontSize)
{
    // The number must start the trimmed text: "auto" or "x12" gives nothing.
    const QRegularExpressionMatch match = kNumber.match(text.trimmed());
    if (!match.hasMatch() || match.capturedStart() != 0) {
        return std::nullopt;
    }
    const double value = match.captured().toDouble();
    // Examples: "12px" gives 12, and "-0.6em" with a 12 px font gives -7.2. Other units, "%"
    // included, keep the bare number.
    return text.trimmed().endsWith(QLatin1String("em")) ? value * font_size : value;
}

QString number_text(double value)
{
    // Rounds to two decimals; a result of -0 is printed as "0". Example: 7.2049 gives "7.2".
    const double rounded = std::round(value * 100.0) / 100.0;
    return QString::number(rounded == 0.0 ? 0.0 : rounded, 'g', 12);
}

double font_size_of(const QString& attributes, double fallback)
{
    // The font-size attribute wins, then a font-size in the style attribute, then `fallback`. An
    // "em" size counts against the 16 px default, so "1.5em" gives 24.
    if (const auto size = attribute(attributes, QStringLiteral("font-size"))) {
        if (const auto value = length_value(*size)) {
            return *value;
        }
    }
    if (const auto style = attribute(attributes, QStringLiteral("style"))) {
        static const QRegularExpression style_size(QStringLiteral(R"(font-size\s*:\s*([^;]+))"));
        const QRegularExpressionMatch match = style_size.match(*style);
        if (match.hasMatch()) {
            if (const auto value = length_value(match.captured(1))) {
                return *value;
            }
        }
    }
    return fallback;
}

bool centred_on_y(const QString& attributes)
{
    const auto baseline = attribute(attributes, QStringLiteral("dominant-baseline"));
    // Both "central" and "middle" are treated as centring the glyphs on the y.
    return baseline && (baseline->trimmed() == QLatin1String("central") || baseline->trimmed() == QLatin1String("middle"));
}

// [start, end) of every group whose start tag `group` matches: from its
// start tag to the first "</g>" after it.
QList<std::pair<qsizetype, qsizetype>> group_stretches(const QString& svg, const QRegularExpression& group)
{
    QList<std::pair<qsizetype, qsizetype>> stretches;
    auto it = group.globalMatch(svg);
    // `covered` is the end of the last stretch; a matching start tag inside it is skipped, so
    // stretches never overlap.
    qsizetype covered = 0;
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedStart() < covered) {
            continue;
        }
        const qsizetype close = svg.indexOf(QLatin1String("</g>"), match.capturedEnd());
        // A group without a "</g>" runs to the end of the document; +4 is the length of "</g>".
        const qsizetype end = close < 0 ? svg.size() : close + 4;
        stretches.append({match.capturedStart(), end});
        covered = end;
    }
    return stretches;
}

QList<std::pair<qsizetype, qsizetype>> edge_label_stretches(const QString& svg)
{
    return group_stretches(svg, kEdgeLabelGroup);
}

// A label background in the chat's colour, without a border, rounded and all
// but opaque: the line it sits on must not show through its text.
QString restyled_label_background(const QString& rect, const MermaidLabelColors& colors)
{
    // The chat's background replaces the writer's colour with its alpha.
    QString tag = with_first_attribute(rect, QStringLiteral("fill"), colors.background);
    // Dropped only when the rect had a fill of its own: the writer's opacity would otherwise fade
    // the chat's colour.
    if (attribute(rect, QStringLiteral("fill"))) {
        tag = without_attribute(tag, QStringLiteral("fill-opacity"));
    }
    tag = with_first_attribute(tag, QStringLiteral("stroke"), QStringLiteral("none"));
    // Only a self-closing rect without its own rx gets the rounding and near-opacity. chopped(2)
    // removes "/>", so `<rect width="10"/>` becomes `<rect width="10" rx="4" ry="4" opacity="0.94"
    // />`.
    if (kSelfClosingRect.match(tag).hasMatch() && !attribute(tag, QStringLiteral("rx"))) {
        tag = tag.chopped(2).trimmed() + QStringLiteral(" rx=\"4\" ry=\"4\" opacity=\"0.94\" />");
    }
    return tag;
}

// `group` with every rect restyled as a label background.
QString with_label_backgrounds(const QString& group, const MermaidLabelColors& colors)
{
    QString restyled;
    qsizetype done = 0;
    // Text between rects is copied unchanged; only the rect tags themselves are rewritten.
    auto rects = kRectStartTag.globalMatch(group);
    while (rects.hasNext()) {
        const QRegularExpressionMatch rect = rects.next();
        restyled += QStringView(group).mid(done, rect.capturedStart() - done);
        restyled += restyled_label_background(rect.captured(), colors);
        done = rect.capturedEnd();
    }
    restyled += QStringView(group).mid(done);
    return restyled;
}

bool inside(const QList<std::pair<qsizetype, qsizetype>>& stretches, qsizetype position)
{
    // Stretches are half-open, so a position equal to a stretch's end lies outside it.
    return std::any_of(stretches.begin(), stretches.end(),
                       [position](const auto& s) { return position >= s.first && position < s.second; });
}

// One text element per non-empty tspan of `attributes`/`content`; empty when
// no tspan had content.
QStringList split_text_element(const QString& attributes, const QString& content, double default_font_size)
{
    const double font_size = font_size_of(attributes, default_font_size);
    // For a centred element the 0.35 em shift is added to every line here, which is why
    // dominant-baseline is then removed and the later baseline pass leaves these elements alone.
    const double shift = centred_on_y(attributes) ? kCentralBaselineEm * font_size : 0.0;
    const std::optional<QString> text_x = attribute(attributes, QStringLiteral("x"));
    // The element's y is the starting point for relative steps; when it is missing or does not
    // read, the start is 0.
    double y = length_value(attribute(attributes, QStringLiteral("y")).value_or(QString()), font_size).value_or(0.0);

    QString base = QStringLiteral("<text") + attributes;
    // These are dropped from the element because each line gets its own place. xml:space goes as
    // well, since each line's text is simplified.
    for (const char* name : {"x", "y", "dx", "dy", "dominant-baseline", "xml:space"}) {
        base = without_attribute(base, QString::fromLatin1(name));
    }
    QStringList elements;
    auto it = kTspanElement.globalMatch(content);
    while (it.hasNext()) {
        const QRegularExpressionMatch tspan = it.next();
        QString tspan_attributes = tspan.captured(1);
        const auto absolute_y = attribute(tspan_attributes, QStringLiteral("y"));
        const auto relative_y = attribute(tspan_attributes, QStringLiteral("dy"));
        // An absolute y resets the running position before its own dy is added.
        if (absolute_y) {
            y = length_value(*absolute_y, font_size).value_or(y);
        }
        if (relative_y) {
            y += length_value(*relative_y, font_size).value_or(0.0);
        }
        // Empty tspans are skipped only after their y and dy have moved the running position, so
        // blank lines still take up space.
        const QString line = tspan.captured(2).simplified();
        if (line.isEmpty()) {
            continue;
        }
        // Lines placed by relative steps get their absolute place; a line
        // without its own x keeps the element's.
        if (relative_y || shift != 0.0) {
            // Example: element y="20", central, 16 px (shift 5.6), tspans dy="-0.6em" then
            // dy="1.2em". The running y goes 20 − 9.6 = 10.4, then 10.4 + 19.2 = 29.6, so the
            // lines get y="16" and y="35.2".
            tspan_attributes = without_attribute(without_attribute(tspan_attributes, QStringLiteral("dy")),
                                                 QStringLiteral("y"));
            tspan_attributes += QStringLiteral(" y=\"%1\"").arg(number_text(y + shift));
        }
        if (!attribute(tspan_attributes, QStringLiteral("x")) && text_x) {
            tspan_attributes += QStringLiteral(" x=\"%1\"").arg(*text_x);
        }
        // Trimming avoids a doubled blank when the tspan had attributes with leading spaces.
        tspan_attributes = tspan_attributes.trimmed();
        QString element = base;
        if (!tspan_attributes.isEmpty()) {
            element += u' ' + tspan_attributes;
        }
        // The line keeps any inner markup. The rest of the element's own attributes (class, fill,
        // font and so on) come from `base`.
        elements.append(element + u'>' + line + QLatin1String("</text>"));
    }
    // An empty result tells the caller to keep the original element.
    return elements;
}

// ---- Paths: where they start and end, and in which direction.

struct PathEnds {
    // Directions are unnormalised vectors: start_direction points away from the start along the
    // path, end_direction is the way the path travels as it arrives at the end.
    QPointF start;
    QPointF start_direction;
    QPointF end;
    QPointF end_direction;
};

bool is_zero(const QPointF& v)
{
    // A tolerance of 1e-9 in each coordinate counts as zero.
    return std::abs(v.x()) < 1e-9 && std::abs(v.y()) < 1e-9;
}

QPointF first_nonzero(std::initializer_list<QPointF> candidates)
{
    // A curve whose first control point sits on its end point has no tangent there; the next
    // candidate gives the direction instead. Returns the zero vector only when every candidate is
    // zero.
    for (const QPointF& c : candidates) {
        if (!is_zero(c)) {
            return c;
        }
    }
    return {};
}

class PathWalker {
public:
    void segment(const QPointF& to, const QPointF& direction_out, const QPointF& direction_in)
    {
        // A zero-length step with no incoming direction only moves the pen, so "L" back to the
        // current point does not set an end with a zero direction.
        if (is_zero(to - current_) && is_zero(direction_in)) {
            current_ = to;
            return;
        }
        if (!ends_) {
            // The first drawn segment fixes the start point and start direction; every later one
            // moves only the end.
            ends_ = PathEnds{current_, direction_out, to, direction_in};
        }
        ends_->end = to;
        ends_->end_direction = direction_in;
        current_ = to;
    }
    void move(const QPointF& to)
    {
        current_ = to;
        subpath_start_ = to;
        // Recorded only until the first drawn segment, so it holds the last move before anything
        // was drawn.
        if (!ends_) {
            first_move_ = to;
        }
    }
    QPointF current() const { return current_; }
    QPointF subpath_start() const { return subpath_start_; }
    std::optional<PathEnds> ends() const
    {
        if (ends_) {
            return ends_;
        }
        if (first_move_) {
            // A path made only of moves gets both ends at that point with zero directions; a
            // marker placed there then faces angle 0.
            return PathEnds{*first_move_, {}, *first_move_, {}};
        }
        return std::nullopt;
    }

private:
    QPointF current_;
    QPointF subpath_start_;
    std::optional<QPointF> first_move_;
    std::optional<PathEnds> ends_;
};

std::optional<PathEnds> path_ends(const QString& d)
{
    PathWalker walker;
    QChar command;
    QList<double> numbers;
    QPointF last_control;
    QChar last_command;

    auto run = [&](QChar cmd, const QList<double>& n) -> void {
        const bool relative = cmd.isLower();
        const QChar upper = cmd.toUpper();
        // Lower-case commands count from the current point; `from` is read before the step, so it
        // is the segment's start.
        const QPointF origin = relative ? walker.current() : QPointF();
        auto point = [&](int i) { return origin + QPointF(n[i], n[i + 1]); };
        const QPointF from = walker.current();
        // last_command is stored in upper case, so these flags hold for relative and absolute
        // forms alike.
        const bool smooth_cubic = last_command == u'C' || last_command == u'S';
        const bool smooth_quad = last_command == u'Q' || last_command == u'T';
        switch (upper.unicode()) {
        case u'M':
            walker.move(point(0));
            break;
        case u'L': {
            const QPointF to = point(0);
            walker.segment(to, to - from, to - from);
            break;
        }
        case u'H': {
            const QPointF to(relative ? from.x() + n[0] : n[0], from.y());
            walker.segment(to, to - from, to - from);
            break;
        }
        case u'V': {
            const QPointF to(from.x(), relative ? from.y() + n[0] : n[0]);
            walker.segment(to, to - from, to - from);
            break;
        }
        case u'C': {
            const QPointF c1 = point(0), c2 = point(2), to = point(4);
            walker.segment(to, first_nonzero({c1 - from, c2 - from, to - from}),
                           first_nonzero({to - c2, to - c1, to - from}));
            last_control = c2;
            break;
        }
        case u'S': {
            // S reflects the previous control point through the current point when it follows C or
            // S; otherwise its first control is the current point.
            const QPointF c1 = smooth_cubic ? 2 * from - last_control : from;
            const QPointF c2 = point(0), to = point(2);
            walker.segment(to, first_nonzero({c1 - from, c2 - from, to - from}),
                           first_nonzero({to - c2, to - c1, to - from}));
            last_control = c2;
            break;
        }
        case u'Q': {
            const QPointF c = point(0), to = point(2);
            walker.segment(to, first_nonzero({c - from, to - from}), first_nonzero({to - c, to - from}));
            last_control = c;
            break;
        }
        case u'T': {
            // The reflected point is stored as the last control, so a run of T commands keeps
            // reflecting. Example: from (10,0) after Q with control (5,5) gives control (15,-5).
            const QPointF c = smooth_quad ? 2 * from - last_control : from;
            const QPointF to = point(0);
            walker.segment(to, first_nonzero({c - from, to - from}), first_nonzero({to - c, to - from}));
            last_control = c;
            break;
        }
        case u'A': {
            // The chord stands in for the arc's tangents.
            const QPointF to = point(5);
            // The arc's end point is its sixth and seventh numbers, indexes 5 and 6.
            walker.segment(to, to - from, to - from);
            break;
        }
        case u'Z': {
            const QPointF to = walker.subpath_start();
            walker.segment(to, to - from, to - from);
            // After a close, the pen sits at the subpath's start, which a following relative
            // command counts from.
            walker.move(to);
            break;
        }
        default:
            break;
        }
        last_command = upper;
    };

    // Returns false when the path cannot be read: numbers before any command, an unknown letter, a
    // number count that is not a positive multiple of the arity, or numbers after Z. The caller
    // then gives up on the whole path.
    auto flush = [&]() -> bool {
        if (command.isNull()) {
            return numbers.isEmpty();
        }
        static const QHash<QChar, int> arity = {{u'M', 2}, {u'L', 2}, {u'H', 1}, {u'V', 1}, {u'C', 6},
                                                {u'S', 4}, {u'Q', 4}, {u'T', 2}, {u'A', 7}, {u'Z', 0}};
        const int count = arity.value(command.toUpper(), -1);
        if (count < 0) {
            return false;
        }
        if (count == 0) {
            run(command, {});
            return numbers.isEmpty();
        }
        // Repeated argument sets run the command again: "L 1 2 3 4" draws two lines.
        if (numbers.isEmpty() || numbers.size() % count != 0) {
            return false;
        }
        QChar current = command;
        for (qsizetype i = 0; i < numbers.size(); i += count) {
            run(current, numbers.mid(i, count));
            // Pairs after a move are lines.
            if (current == u'M') {
                current = u'L';
            } else if (current == u'm') {
                current = u'l';
            }
        }
        return true;
    };

    auto it = kPathToken.globalMatch(d);
    while (it.hasNext()) {
        const QRegularExpressionMatch token = it.next();
        if (!token.captured(1).isEmpty()) {
            // Each new command letter first runs the numbers gathered for the previous one.
            if (!flush()) {
                return std::nullopt;
            }
            command = token.captured(1).at(0);
            numbers.clear();
        } else {
            numbers.append(token.captured(2).toDouble());
        }
    }
    if (!flush()) {
        return std::nullopt;
    }
    // Example: "M0 0 C10 0 20 10 20 20" gives start (0,0) leaving along (10,0) and end (20,20)
    // arriving along (0,10).
    return walker.ends();
}

std::optional<PathEnds> polyline_ends(const QString& points_text)
{
    QList<double> numbers;
    auto it = kNumber.globalMatch(points_text);
    while (it.hasNext()) {
        numbers.append(it.next().captured().toDouble());
    }
    // Fewer than four numbers is less than two points, so there is no segment to place a marker
    // on.
    if (numbers.size() < 4) {
        return std::nullopt;
    }
    // The points become "M x y x y …", which the path reader treats as a move followed by lines;
    // an odd count of numbers makes that path unreadable and yields nothing.
    QString d = QStringLiteral("M");
    for (const double n : numbers) {
        d += u' ' + QString::number(n, 'g', 12);
    }
    return path_ends(d);
}

std::optional<PathEnds> element_ends(const QString& name, const QString& attributes)
{
    auto number = [&](const char* key) {
        // A missing or unreadable coordinate counts as 0.
        return length_value(attribute(attributes, QString::fromLatin1(key)).value_or(QStringLiteral("0"))).value_or(0);
    };
    if (name == QLatin1String("path")) {
        return path_ends(attribute(attributes, QStringLiteral("d")).value_or(QString()));
    }
    if (name == QLatin1String("line")) {
        const QPointF a(number("x1"), number("y1"));
        const QPointF b(number("x2"), number("y2"));
        // Both ends of a line face the same way, from the first point towards the second.
        return PathEnds{a, b - a, b, b - a};
    }
    // Polylines and polygons are both walked through their listed points.
    return polyline_ends(attribute(attributes, QStringLiteral("points")).value_or(QString()));
}

// ---- Markers.

struct Marker {
    QString content;
    // refX and refY are the marker point that lands on the path's end.
    double ref_x = 0;
    double ref_y = 0;
    // Scales stay 1 when the marker has no usable viewBox.
    double scale_x = 1;
    double scale_y = 1;
    // True unless markerUnits is userSpaceOnUse; the shape is then also scaled by the line's
    // stroke width.
    bool stroke_width_units = true;
    // Either "auto", "auto-start-reverse" or an angle as written; it defaults to "0".
    QString orient;
};

// Declared here because read_markers needs it before the body below.
QString with_inline_paint(const QString& content);

QHash<QString, Marker> read_markers(const QString& svg)
{
    QHash<QString, Marker> markers;
    auto it = kMarkerElement.globalMatch(svg);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString attributes = match.captured(1);
        const auto id = attribute(attributes, QStringLiteral("id"));
        // A marker without an id cannot be referenced and is skipped; a repeated id replaces the
        // earlier marker.
        if (!id) {
            continue;
        }
        auto value = [&](const char* key, double fallback) {
            return length_value(attribute(attributes, QString::fromLatin1(key)).value_or(QString())).value_or(fallback);
        };
        Marker marker;
        marker.content = with_inline_paint(match.captured(2).trimmed());
        marker.ref_x = value("refX", 0);
        marker.ref_y = value("refY", 0);
        // Width and height default to 3, the SVG defaults.
        const double width = value("markerWidth", 3);
        const double height = value("markerHeight", 3);
        QList<double> view_box;
        auto numbers = kNumber.globalMatch(attribute(attributes, QStringLiteral("viewBox")).value_or(QString()));
        while (numbers.hasNext()) {
            view_box.append(numbers.next().captured().toDouble());
        }
        if (view_box.size() == 4 && view_box[2] > 0 && view_box[3] > 0) {
            // preserveAspectRatio's default: one scale that fits both sides.
            const double uniform = std::min(width / view_box[2], height / view_box[3]);
            marker.scale_x = uniform;
            marker.scale_y = uniform;
        }
        marker.stroke_width_units =
            attribute(attributes, QStringLiteral("markerUnits")).value_or(QString()) != QLatin1String("userSpaceOnUse");
        marker.orient = attribute(attributes, QStringLiteral("orient")).value_or(QStringLiteral("0")).trimmed();
        markers.insert(*id, marker);
    }
    return markers;
}

double angle_of(const QPointF& direction)
{
    // Degrees measured from the +x axis; because SVG's y axis points down, (0, 10) gives 90, a
    // turn clockwise on screen.
    return is_zero(direction) ? 0.0 : std::atan2(direction.y(), direction.x()) * 180.0 / M_PI;
}

std::optional<QString> marker_reference(const QString& attributes, const QString& property)
{
    // The attribute wins; only when it is missing is a declaration in the style attribute read.
    std::optional<QString> value = attribute(attributes, property);
    if (!value) {
        if (const auto style = attribute(attributes, QStringLiteral("style"))) {
            const QRegularExpression in_style(QStringLiteral(R"(%1\s*:\s*([^;]+))").arg(property));
            const QRegularExpressionMatch match = in_style.match(*style);
            if (match.hasMatch()) {
                value = match.captured(1);
            }
        }
    }
    if (!value) {
        return std::nullopt;
    }
    const QRegularExpressionMatch url = kMarkerUrl.match(*value);
    // Only a url(#id) value names a marker; "none" or anything else gives nothing.
    return url.hasMatch() ? std::optional<QString>(url.captured(1)) : std::nullopt;
}

QString without_marker_properties(QString attributes)
{
    for (const char* property : {"marker-start", "marker-end", "marker-mid"}) {
        attributes = without_attribute(attributes, QString::fromLatin1(property));
    }
    if (const auto style = attribute(attributes, QStringLiteral("style"))) {
        QString cleaned = *style;
        // The "marker" shorthand is removed from the style along with the three long forms, and
        // the inlined shapes take their place.
        static const QRegularExpression marker_in_style(QStringLiteral(R"(marker(?:-start|-end|-mid)?\s*:[^;]*;?)"));
        cleaned.remove(marker_in_style);
        attributes = with_first_attribute(attributes, QStringLiteral("style"), cleaned.trimmed());
    }
    return attributes;
}

QString without_trailing_blanks(QString text)
{
    // Used before appending attributes to a tag, so a self-closing slash or its spacing is not
    // split from the tag's end.
    while (!text.isEmpty() && text.back().isSpace()) {
        text.chop(1);
    }
    return text;
}

// The marker's paint as inline style as well: drawn inside the line's
// group, the shapes would otherwise take that group's style sheet rules
// (".edge path { fill: none }") in a browser, which ranks them above
// presentation attributes.
QString with_inline_paint(const QString& content)
{
    QString out;
    qsizetype copied = 0;
    auto it = kAnyTag.globalMatch(content);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString attributes = match.captured(3);
        // Closing tags are skipped, and so are tags that already have a style attribute, whose own
        // declarations are left alone.
        if (!match.captured(1).isEmpty() || attribute(attributes, QStringLiteral("style"))) {
            continue;
        }
        QStringList declarations;
        for (const char* name : {"fill", "stroke"}) {
            if (const auto value = attribute(attributes, QString::fromLatin1(name))) {
                declarations.append(QStringLiteral("%1:%2").arg(QString::fromLatin1(name), *value));
            }
        }
        if (declarations.isEmpty()) {
            continue;
        }
        out += QStringView(content).mid(copied, match.capturedStart() - copied);
        // Example: `<path d="M0 0" fill="#333"/>` becomes `<path d="M0 0" fill="#333"
        // style="fill:#333"/>`.
        out += u'<' + match.captured(2) + without_trailing_blanks(attributes) +
               QStringLiteral(" style=\"%1\"").arg(declarations.join(u';')) + match.captured(4) + u'>';
        copied = match.capturedEnd();
    }
    out += QStringView(content).mid(copied);
    return out;
}

QString marker_shape(const Marker& marker, const QPointF& at, const QPointF& direction, bool at_start,
                     double stroke_width, const std::optional<QString>& element_transform)
{
    double angle = 0.0;
    // auto follows the path's direction at that end; auto-start-reverse turns the start marker
    // round by 180 degrees; any other value is read as a fixed angle.
    if (marker.orient == QLatin1String("auto")) {
        angle = angle_of(direction);
    } else if (marker.orient == QLatin1String("auto-start-reverse")) {
        angle = angle_of(direction) + (at_start ? 180.0 : 0.0);
    } else {
        angle = length_value(marker.orient).value_or(0.0);
    }
    const double units = marker.stroke_width_units ? stroke_width : 1.0;
    // Example: refX 5, refY 5, scale 1, stroke 2, at (100,50) facing (0,10) gives
    // "translate(100,50) rotate(90) scale(2,2) translate(-5,-5)": the ref point is moved to the
    // origin, scaled, turned and placed on the end.
    QString transform = QStringLiteral("translate(%1,%2) rotate(%3) scale(%4,%5) translate(%6,%7)")
                            .arg(number_text(at.x()), number_text(at.y()), number_text(angle),
                                 QString::number(marker.scale_x * units, 'g', 6),
                                 QString::number(marker.scale_y * units, 'g', 6), number_text(-marker.ref_x),
                                 number_text(-marker.ref_y));
    if (element_transform) {
        // The element's own transform goes in front, so the shape lies in the same space as the
        // element's coordinates.
        transform = *element_transform + u' ' + transform;
    }
    return QStringLiteral("<g class=\"marker-shape\" transform=\"%1\">%2</g>").arg(transform, marker.content);
}

// ---- Style sheet rules, as far as the renderers write them: ".class tag",
// ".class > tag", "tag.class", "tag" and ".class".

struct CssRule {
    // Set for ".a b" and ".a > b": a child combinator is matched like a descendant one.
    QString ancestor_class;
    QString tag;
    QString own_class;
    // Declarations in sheet order; a selector list shares one copy per rule.
    QList<std::pair<QString, QString>> declarations;
};

const QRegularExpression kStyleElement(QStringLiteral(R"(<style\b[^>]*>(.*?)</style>)"),
                                       QRegularExpression::DotMatchesEverythingOption);
// Only a double-quoted class attribute is read.
const QRegularExpression kClassAttribute(QStringLiteral(R"re(\sclass\s*=\s*"([^"]*)")re"));

// Stroke properties completed together whenever a shape sets any one of them itself.
const QStringList kStrokeGroup = {"stroke", "stroke-width", "stroke-dasharray", "stroke-linecap", "stroke-linejoin",
                                  "stroke-opacity"};
// Qt keeps text-anchor with the font properties: an element that sets only
// its anchor loses the style sheet's font size too.
const QStringList kFontGroup = {"font-family", "font-size", "font-weight", "font-style", "text-anchor"};
// Elements that get the stroke group; text elements get the font group instead.
const QStringList kShapeTags = {"path", "line", "polyline", "polygon", "rect", "circle", "ellipse"};

std::optional<CssRule> parse_selector(QString selector)
{
    // Example: ".edge > path" becomes ".edge path", giving ancestor class "edge" and tag "path".
    selector.replace(u'>', u' ');
    const QStringList parts = selector.split(QRegularExpression(QStringLiteral(R"(\s+)")), Qt::SkipEmptyParts);
    // Selectors with more than two parts are not handled and yield no rule.
    if (parts.isEmpty() || parts.size() > 2) {
        return std::nullopt;
    }
    CssRule rule;
    if (parts.size() == 2) {
        // The ancestor part must be exactly one class such as ".edge".
        if (!parts[0].startsWith(u'.') || parts[0].count(u'.') != 1) {
            return std::nullopt;
        }
        rule.ancestor_class = parts[0].mid(1);
    }
    const QStringList last = parts.last().split(u'.');
    // The last part is "tag", "tag.class" or ".class", the last giving an empty tag that matches
    // every element; two classes on one part yield no rule.
    if (last.size() > 2) {
        return std::nullopt;
    }
    rule.tag = last[0];
    if (last.size() == 2) {
        rule.own_class = last[1];
    }
    return rule;
}

QList<CssRule> read_css_rules(const QString& svg)
{
    QList<CssRule> rules;
    auto styles = kStyleElement.globalMatch(svg);
    while (styles.hasNext()) {
        QString sheet = styles.next().captured(1);
        // A sheet may hold its child combinator escaped as "&gt;"; it is read as ">".
        sheet.replace(QLatin1String("&gt;"), QLatin1String(">"));
        // Splitting on "}" gives one piece per flat rule; a piece without "{" is skipped.
        for (const QString& block : sheet.split(u'}')) {
            const qsizetype open = block.indexOf(u'{');
            if (open < 0) {
                continue;
            }
            QList<std::pair<QString, QString>> declarations;
            for (const QString& declaration : split_declarations(block.mid(open + 1))) {
                const qsizetype colon = declaration.indexOf(u':');
                // A colon at position 0 means no property name, so such a declaration is dropped.
                if (colon > 0) {
                    declarations.append({declaration.left(colon).trimmed(), declaration.mid(colon + 1).trimmed()});
                }
            }
            for (const QString& selector : block.left(open).split(u',')) {
                if (auto rule = parse_selector(selector.trimmed())) {
                    rule->declarations = declarations;
                    rules.append(*rule);
                }
            }
        }
    }
    return rules;
}

bool sets_property(const QString& attributes, const QString& property)
{
    if (attribute(attributes, property)) {
        return true;
    }
    const auto style = attribute(attributes, QStringLiteral("style"));
    // The style must set the property at its start or right after a ";", so "stroke" is not found
    // inside "stroke-width".
    return style && QRegularExpression(QStringLiteral(R"((^|;)\s*%1\s*:)").arg(QRegularExpression::escape(property)))
                        .match(*style)
                        .hasMatch();
}

// The missing properties of `group` from the rules that match the element,
// when the element sets one of the group itself; later rules win.
QString completed_group(const QString& attributes, const QString& tag, const QStringList& classes,
                        const QSet<QString>& ancestor_classes, const QList<CssRule>& rules, const QStringList& group)
{
    // An element that sets nothing from the group gets nothing added, and the sheet still applies
    // to it as a whole.
    const bool sets_any = std::any_of(group.begin(), group.end(),
                                      [&](const QString& p) { return sets_property(attributes, p); });
    if (!sets_any) {
        return {};
    }
    QList<std::pair<QString, QString>> missing;
    for (const CssRule& rule : rules) {
        // Every condition the rule states must hold; empty ones match anything.
        const bool matches = (rule.tag.isEmpty() || rule.tag == tag) &&
                             (rule.own_class.isEmpty() || classes.contains(rule.own_class)) &&
                             (rule.ancestor_class.isEmpty() || ancestor_classes.contains(rule.ancestor_class));
        if (!matches) {
            continue;
        }
        for (const auto& [name, value] : rule.declarations) {
            if (!group.contains(name) || sets_property(attributes, name)) {
                continue;
            }
            auto same = std::find_if(missing.begin(), missing.end(), [&](const auto& m) { return m.first == name; });
            // Later rules overwrite earlier values for the same property, by sheet order alone.
            if (same != missing.end()) {
                same->second = value;
            } else {
                missing.append({name, value});
            }
        }
    }
    QString added;
    for (const auto& [name, value] : missing) {
        // Example: rule ".edge path { stroke: #888; stroke-width: 2 }" and `<path
        // stroke-dasharray="3">` inside `<g class="edge">` adds ` stroke="#888" stroke-width="2"`.
        // A double quote in a value becomes "&quot;".
        added += QStringLiteral(" %1=\"%2\"").arg(name, QString(value).replace(u'"', QLatin1String("&quot;")));
    }
    return added;
}

// ---- Colours with an alpha. Qt's SVG renderer reads none of rgba(), an
// alpha inside rgb() or hsl() at all and paints what it cannot read black.

// The paint properties that take a colour, each with its opacity property.
const QList<std::pair<QString, QString>> kColourProperties = {
    {QStringLiteral("fill"), QStringLiteral("fill-opacity")},
    {QStringLiteral("stroke"), QStringLiteral("stroke-opacity")},
    {QStringLiteral("stop-color"), QStringLiteral("stop-opacity")},
};

struct SplitColour {
    QString colour;  // "#rrggbb"
    double alpha = 1.0;
};

double colour_component(const QString& text, double full_scale)
{
    // A percentage counts against `full_scale`, and the result is clamped: for 255, "50%" gives
    // 127.5 and "300" gives 255.
    const double value = text.endsWith(u'%') ? text.chopped(1).toDouble() * full_scale / 100.0 : text.toDouble();
    return std::clamp(value, 0.0, full_scale);
}

// A colour Qt cannot read as its opaque colour and alpha; nothing for any
// other value (names, "#..." and three-part rgb() are read as they are).
std::optional<SplitColour> split_colour(const QString& value)
{
    static const QRegularExpression function(QStringLiteral(R"(^\s*(rgba?|hsla?)\(([^()]*)\)\s*$)"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression separators(QStringLiteral(R"([\s,/]+)"));
    const QRegularExpressionMatch match = function.match(value);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QString name = match.captured(1).toLower();
    const QStringList parts = match.captured(2).split(separators, Qt::SkipEmptyParts);
    // rgb() with three parts is left alone for Qt. rgba() with three parts, and hsl() with three,
    // are still converted, with alpha 1.
    if (parts.size() < 3 || parts.size() > 4 || (name == QLatin1String("rgb") && parts.size() == 3)) {
        return std::nullopt;
    }
    SplitColour split;
    // Parts may be separated by commas, blanks or "/", so "rgba(0 0 0 / 40%)" gives alpha 0.4.
    if (parts.size() == 4) {
        split.alpha = colour_component(parts[3], 1.0);
    }
    QColor colour;
    if (name.startsWith(QLatin1String("rgb"))) {
        colour = QColor::fromRgbF(float(colour_component(parts[0], 255.0) / 255.0),
                                  float(colour_component(parts[1], 255.0) / 255.0),
                                  float(colour_component(parts[2], 255.0) / 255.0));
    } else {
        QString hue = parts[0];
        hue.remove(QLatin1String("deg"));
        // The hue is folded into 0 to 360: -30 gives 330.
        const double degrees = std::fmod(std::fmod(hue.toDouble(), 360.0) + 360.0, 360.0);
        colour = QColor::fromHslF(float(degrees / 360.0), float(colour_component(parts[1], 100.0) / 100.0),
                                  float(colour_component(parts[2], 100.0) / 100.0));
    }
    // name() gives "#rrggbb". Example: "rgba(255, 0, 0, 0.5)" gives "#ff0000" with alpha 0.5.
    split.colour = colour.name();
    return split;
}

// An opacity value ("0.5" or "50%"); `fallback` when it does not read.
double opacity_value(const std::optional<QString>& text, double fallback = 1.0)
{
    if (!text) {
        return fallback;
    }
    const QString trimmed = text->trimmed();
    bool ok = false;
    const double value = trimmed.endsWith(u'%') ? trimmed.chopped(1).toDouble(&ok) / 100.0 : trimmed.toDouble(&ok);
    // "50%" gives 0.5; values are clamped to 0 to 1; text that does not read gives `fallback`.
    return ok ? std::clamp(value, 0.0, 1.0) : fallback;
}

QString opacity_text(double opacity)
{
    // Clamped and rounded to three decimals.
    return QString::number(std::round(std::clamp(opacity, 0.0, 1.0) * 1000.0) / 1000.0, 'g', 12);
}

// One declaration list ("fill: x; stroke: y") in order, as the style
// attribute and the style sheet's rules hold it.
class Declarations {
public:
    explicit Declarations(const QString& text)
    {
        for (const QString& declaration : split_declarations(text)) {
            const qsizetype colon = declaration.indexOf(u':');
            if (colon > 0) {
                items_.append({declaration.left(colon).trimmed(), declaration.mid(colon + 1).trimmed()});
            }
        }
    }
    // With a name repeated, the first declaration's value is the one read.
    std::optional<QString> value(const QString& name) const
    {
        for (const auto& [key, value] : items_) {
            if (key == name) {
                return value;
            }
        }
        return std::nullopt;
    }
    // Replaces the value in place, or appends the declaration after `after`.
    void set(const QString& name, const QString& value, const QString& after = {})
    {
        for (auto& item : items_) {
            if (item.first == name) {
                item.second = value;
                return;
            }
        }
        const auto anchor = std::find_if(items_.begin(), items_.end(), [&](const auto& i) { return i.first == after; });
        // With `after` empty or not present, the declaration goes to the end.
        items_.insert(anchor == items_.end() ? items_.end() : anchor + 1, {name, value});
    }
    QString text() const
    {
        QStringList joined;
        for (const auto& [key, value] : items_) {
            joined.append(key + QStringLiteral(": ") + value);
        }
        // Declarations are joined with "; " and no trailing ";".
        return joined.join(QStringLiteral("; "));
    }

private:
    QList<std::pair<QString, QString>> items_;
};

// The rule's translucent colours split; false when it held none.
bool split_colours_of(Declarations& declarations)
{
    bool changed = false;
    for (const auto& [property, opacity] : kColourProperties) {
        const auto split = split_colour(declarations.value(property).value_or(QString()));
        if (!split) {
            continue;
        }
        // The alpha multiplies any opacity the rule already sets. Example: "fill: rgba(0,0,0,0.5);
        // fill-opacity: 0.5" becomes "fill: #000000; fill-opacity: 0.25".
        const double base = opacity_value(declarations.value(opacity));
        declarations.set(property, split->colour);
        declarations.set(opacity, opacity_text(base * split->alpha), property);
        changed = true;
    }
    return changed;
}

// An element's attributes with its translucent colours split. The style
// attribute outranks presentation attributes, so an alpha goes into the
// opacity that really applies: the style's when it sets one.
QString with_split_colours(QString attributes)
{
    const std::optional<QString> style_text = attribute(attributes, QStringLiteral("style"));
    Declarations style(style_text.value_or(QString()));
    bool style_changed = false;
    for (const auto& [property, opacity] : kColourProperties) {
        const std::optional<QString> attribute_opacity = attribute(attributes, opacity);
        if (const auto split = split_colour(style.value(property).value_or(QString()))) {
            // The base opacity is the style's own, or else the attribute's, or else 1; written
            // into the style, the product outranks the attribute.
            const double base = opacity_value(style.value(opacity), opacity_value(attribute_opacity));
            style.set(property, split->colour);
            style.set(opacity, opacity_text(base * split->alpha), property);
            style_changed = true;
        }
        const auto split = split_colour(attribute(attributes, property).value_or(QString()));
        if (!split) {
            continue;
        }
        // The attribute's colour is replaced even when the style's colour is the one drawn.
        attributes = with_first_attribute(attributes, property, split->colour);
        if (style.value(property)) {
            continue;  // the style's colour is the one drawn
        }
        // An opacity set in the style applies rather than the attribute's, so the alpha is
        // multiplied into it.
        if (const auto style_opacity = style.value(opacity)) {
            style.set(opacity, opacity_text(opacity_value(style_opacity) * split->alpha));
            style_changed = true;
        } else if (attribute_opacity) {
            attributes =
                with_first_attribute(attributes, opacity, opacity_text(opacity_value(attribute_opacity) * split->alpha));
        } else {
            // The new opacity goes before any trailing blanks. Example: `
            // fill="rgba(0,0,255,0.25)"` becomes ` fill="#0000ff" fill-opacity="0.25"`.
            const QString kept = without_trailing_blanks(attributes);
            attributes = kept + QStringLiteral(" %1=\"%2\"").arg(opacity, opacity_text(split->alpha)) +
                         attributes.mid(kept.size());
        }
    }
    if (style_changed) {
        // The style attribute is rewritten only when it changed, so untouched declarations keep
        // their original spacing otherwise.
        attributes = with_first_attribute(attributes, QStringLiteral("style"), style.text());
    }
    return attributes;
}

QString with_split_colours_in_sheet(const QString& sheet)
{
    // Matches only innermost blocks, since the body may contain no braces.
    static const QRegularExpression block(QStringLiteral(R"(\{([^{}]*)\})"));
    QString out;
    qsizetype copied = 0;
    auto it = block.globalMatch(sheet);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        Declarations declarations(match.captured(1));
        if (!split_colours_of(declarations)) {
            continue;
        }
        out += QStringView(sheet).mid(copied, match.capturedStart(1) - copied);
        // Only blocks that held a translucent colour are rewritten, as " declarations; ".
        out += u' ' + declarations.text() + QStringLiteral("; ");
        copied = match.capturedEnd(1);
    }
    out += QStringView(sheet).mid(copied);
    return out;
}

} // namespace

QString _polish_mermaid_svg(const QString& svg, const MermaidLabelColors& colors)
{
    // Colours go first so the values later copied from the style sheet are already ones Qt can
    // read.
    QString polished = mermaid_split_translucent_colours(svg);
    polished = mermaid_complete_css_groups(polished);
    // Before the edge-label pass, so the fill and font-size it adds reach every split line.
    polished = mermaid_split_multiline_text(polished);
    polished = mermaid_restyle_edge_labels(polished, colors);
    polished = mermaid_inline_markers(polished);
    // Last: lines split earlier already carry their shift and no longer say central, so they are
    // not moved twice.
    return mermaid_settle_central_baselines(polished);
}

QString mermaid_split_translucent_colours(const QString& svg)
{
    QString out;
    qsizetype copied = 0;
    auto it = kAnyTag.globalMatch(svg);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // Closing tags are skipped, as is any match inside a style sheet already rewritten.
        if (!match.captured(1).isEmpty() || match.capturedStart() < copied) {
            continue;
        }
        const QString attributes = match.captured(3);
        QString replacement = u'<' + match.captured(2) + with_split_colours(attributes) + match.captured(4) + u'>';
        qsizetype end = match.capturedEnd();
        // A style element's sheet text, up to "</style>", is rewritten together with its start
        // tag; the closing tag itself is copied later.
        if (match.captured(2) == QLatin1String("style") && match.captured(4).isEmpty()) {
            const qsizetype close = svg.indexOf(QLatin1String("</style>"), end);
            if (close >= 0) {
                replacement += with_split_colours_in_sheet(svg.mid(end, close - end));
                end = close;
            }
        }
        // An unchanged tag is left for the bulk copy.
        if (replacement == QStringView(svg).mid(match.capturedStart(), end - match.capturedStart())) {
            continue;
        }
        out += QStringView(svg).mid(copied, match.capturedStart() - copied);
        out += replacement;
        copied = end;
    }
    out += QStringView(svg).mid(copied);
    return out;
}

QString mermaid_complete_css_groups(const QString& svg)
{
    const QList<CssRule> rules = read_css_rules(svg);
    // Without rules there is nothing to complete, and the document comes back as it was.
    if (rules.isEmpty()) {
        return svg;
    }
    QString out;
    qsizetype copied = 0;
    // One class list per open element: a non-self-closing start tag pushes its classes and a
    // closing tag pops the last one.
    QList<QStringList> open_classes;
    auto it = kAnyTag.globalMatch(svg);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (!match.captured(1).isEmpty()) {
            if (!open_classes.isEmpty()) {
                open_classes.removeLast();
            }
            continue;
        }
        const QString tag = match.captured(2);
        const QString attributes = match.captured(3);
        const QRegularExpressionMatch class_match = kClassAttribute.match(attributes);
        const QStringList classes =
            class_match.hasMatch() ? class_match.captured(1).split(u' ', Qt::SkipEmptyParts) : QStringList();
        QString added;
        if (kShapeTags.contains(tag) || tag == QLatin1String("text")) {
            // Ancestors are the classes of every element still open; the element's own classes are
            // pushed only after this check.
            QSet<QString> ancestors;
            for (const QStringList& level : open_classes) {
                for (const QString& c : level) {
                    ancestors.insert(c);
                }
            }
            const QStringList& group = tag == QLatin1String("text") ? kFontGroup : kStrokeGroup;
            added = completed_group(attributes, tag, classes, ancestors, rules, group);
        }
        if (match.captured(4).isEmpty()) {
            open_classes.append(classes);
        }
        if (added.isEmpty()) {
            continue;
        }
        out += QStringView(svg).mid(copied, match.capturedStart() - copied);
        // The tag is rebuilt with the added attributes before its self-closing slash.
        out += u'<' + tag + without_trailing_blanks(attributes) + added + match.captured(4) + u'>';
        copied = match.capturedEnd();
    }
    out += QStringView(svg).mid(copied);
    return out;
}

QString mermaid_split_multiline_text(const QString& svg)
{
    const auto labels = edge_label_stretches(svg);
    QString out;
    qsizetype copied = 0;
    auto it = kTextElement.globalMatch(svg);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (!match.captured(2).contains(kTspanStart)) {
            continue;
        }
        // A text starting inside an edge-label group measures "em" against 12 px, any other
        // against 16 px.
        const double font_size = inside(labels, match.capturedStart()) ? kEdgeLabelFontSize : kDefaultFontSize;
        const QStringList elements = split_text_element(match.captured(1), match.captured(2), font_size);
        // A text whose tspans are all blank stays as it was.
        if (elements.isEmpty()) {
            continue;
        }
        out += QStringView(svg).mid(copied, match.capturedStart() - copied);
        // The split elements replace the original in place, one per line.
        out += elements.join(QLatin1String("\n      "));
        copied = match.capturedEnd();
    }
    out += QStringView(svg).mid(copied);
    return out;
}

namespace {

// Edge-label groups (flowcharts): their backgrounds and texts in the chat's
// colours.
QString restyle_edge_label_groups(const QString& svg, const MermaidLabelColors& colors)
{
    QString out;
    qsizetype copied = 0;
    // Stretches come from the document after the plate pass, and each is restyled as a whole.
    for (const auto& [start, end] : edge_label_stretches(svg)) {
        const QString restyled = with_label_backgrounds(svg.mid(start, end - start), colors);

        QString final_group;
        qsizetype done = 0;
        auto texts = kTextStartTag.globalMatch(restyled);
        while (texts.hasNext()) {
            const QRegularExpressionMatch text = texts.next();
            QString attributes = text.captured(1);
            // Fill and size are added only where the start tag lacks the attribute; a value set in
            // the style attribute does not count.
            if (!attribute(attributes, QStringLiteral("fill"))) {
                attributes += QStringLiteral(" fill=\"%1\"").arg(colors.text);
            }
            if (!attribute(attributes, QStringLiteral("font-size"))) {
                attributes += QStringLiteral(" font-size=\"12\"");
            }
            final_group += QStringView(restyled).mid(done, text.capturedStart() - done);
            final_group += QStringLiteral("<text") + attributes + u'>';
            done = text.capturedEnd();
        }
        final_group += QStringView(restyled).mid(done);

        out += QStringView(svg).mid(copied, start - copied);
        out += final_group;
        copied = end;
    }
    out += QStringView(svg).mid(copied);
    return out;
}

} // namespace

QString mermaid_restyle_edge_labels(const QString& svg, const MermaidLabelColors& colors)
{
    // The lines of state and ER diagrams carry their labels' backgrounds
    // (their texts keep the writer's colours and sizes); the lines' own
    // paths are no rects, so only the backgrounds change.
    QString with_plates;
    qsizetype plates_copied = 0;
    // kLabelledLineGroup needs the class to be exactly "edge" or "er-relationship", so
    // "edge-label" groups are left for the next step.
    for (const auto& [start, end] : group_stretches(svg, kLabelledLineGroup)) {
        with_plates += QStringView(svg).mid(plates_copied, start - plates_copied);
        with_plates += with_label_backgrounds(svg.mid(start, end - start), colors);
        plates_copied = end;
    }
    with_plates += QStringView(svg).mid(plates_copied);
    return restyle_edge_label_groups(with_plates, colors);
}

QString mermaid_inline_markers(const QString& svg)
{
    const QHash<QString, Marker> markers = read_markers(svg);
    if (markers.isEmpty()) {
        return svg;
    }
    QString out;
    qsizetype copied = 0;
    auto it = kMarkedElement.globalMatch(svg);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // A match inside text already copied, such as a path within an element just handled, is
        // skipped.
        if (match.capturedStart() < copied) {
            continue;
        }
        const QString attributes = match.captured(2);
        const auto start_id = marker_reference(attributes, QStringLiteral("marker-start"));
        const auto end_id = marker_reference(attributes, QStringLiteral("marker-end"));
        const bool known_start = start_id && markers.contains(*start_id);
        const bool known_end = end_id && markers.contains(*end_id);
        // Elements that reference no known marker keep their marker properties untouched.
        if (!known_start && !known_end) {
            continue;
        }
        const std::optional<PathEnds> ends = element_ends(match.captured(1), attributes);
        // An element whose geometry does not read keeps its marker references.
        if (!ends) {
            continue;
        }
        // The shapes follow the element, so they paint over it and share
        // its parent's transform.
        qsizetype element_end = match.capturedEnd();
        if (match.captured(3).isEmpty()) {
            const QString closing = QStringLiteral("</%1>").arg(match.captured(1));
            const qsizetype close = svg.indexOf(closing, element_end);
            // Without its closing tag the element is left unchanged.
            if (close < 0) {
                continue;
            }
            element_end = close + closing.size();
        }
        // Only the stroke-width attribute counts; a width set in the style attribute, or one not
        // read, counts as 1.
        const double stroke_width =
            length_value(attribute(attributes, QStringLiteral("stroke-width")).value_or(QStringLiteral("1"))).value_or(1);
        const auto transform = attribute(attributes, QStringLiteral("transform"));
        QString shapes;
        if (known_start) {
            shapes += marker_shape(markers[*start_id], ends->start, ends->start_direction, true, stroke_width,
                                   transform);
        }
        if (known_end) {
            shapes += marker_shape(markers[*end_id], ends->end, ends->end_direction, false, stroke_width, transform);
        }
        out += QStringView(svg).mid(copied, match.capturedStart() - copied);
        // The element is rebuilt without its marker properties; its content up to the end is
        // copied unchanged, and the shapes follow.
        out += u'<' + match.captured(1) + without_marker_properties(attributes) + match.captured(3) + u'>';
        out += QStringView(svg).mid(match.capturedEnd(), element_end - match.capturedEnd());
        out += shapes;
        copied = element_end;
    }
    out += QStringView(svg).mid(copied);
    return out;
}

QString mermaid_settle_central_baselines(const QString& svg)
{
    QString out;
    qsizetype copied = 0;
    auto it = kTextStartTag.globalMatch(svg);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString attributes = match.captured(1);
        // Only text elements centred on their y are moved.
        if (!centred_on_y(attributes)) {
            continue;
        }
        const double font_size = font_size_of(attributes, kDefaultFontSize);
        const double y = length_value(attribute(attributes, QStringLiteral("y")).value_or(QStringLiteral("0")), font_size)
                             .value_or(0.0);
        QString settled = without_attribute(attributes, QStringLiteral("dominant-baseline"));
        settled = without_attribute(settled, QStringLiteral("y"));
        // Example: a 16 px text with y="20" moves to y="25.6"; one without a y lands at 5.6.
        settled += QStringLiteral(" y=\"%1\"").arg(number_text(y + kCentralBaselineEm * font_size));
        out += QStringView(svg).mid(copied, match.capturedStart() - copied);
        out += QStringLiteral("<text") + settled + u'>';
        copied = match.capturedEnd();
    }
    out += QStringView(svg).mid(copied);
    return out;
}
