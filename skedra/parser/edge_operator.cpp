/*
 * Recognises and classifies edge operators in flowchart text. match_plain_operator finds the
 * length of a plain operator at a position by running a small backtracking matcher over ordered
 * patterns. match_labelled_operator and LabelledOperatorScanner find operators that carry an
 * inline label, such as "-- text -->"; the scanner takes the label end and closing from tables
 * built once per text. read_edge_operator turns operator text into an EdgeInfo, and
 * parse_edge_token combines these steps for one whole token and throws ParseError on failure. A
 * thread-local counter records the search work of all of them.
 */
#include "skedra/parser/edge_operator.h"

#include <array>
#include <functional>
#include <vector>

#include "skedra/parser/html_entities.h"
#include "skedra/parser/parse_error.h"
#include "pytext/str_repr.h"
#include "skedra/text/utf8.h"

namespace skedra {
namespace {

// Each match_from call, each label end that match_form tries and each scanner match adds one.
// operator_search_steps reads the counter, and nothing here resets it.
thread_local std::size_t search_steps = 0;

// A tiny backtracking matcher: the operator grammar is regular but its
// look-aheads and greedy runs must give the same first match a regular
// expression engine would, which decides how "===>B" or "~~~~B" tokenize.
struct Element {
    // literal and one_of consume exactly one byte. optional consumes chars[0] or nothing, trying
    // the byte first. run takes a greedy run of chars[0] of at least min bytes and gives bytes
    // back on failure. not_ahead consumes nothing and fails when the next byte is in chars.
    enum class Kind { literal, optional, run, one_of, not_ahead };
    Kind kind;
    std::string_view chars;
    int min = 0;
    bool word_too = false;  // not_ahead: also refuse a word character
};

using Pattern = std::vector<Element>;
using Continuation = std::function<bool(std::size_t)>;

Element lit(std::string_view c) { return {Element::Kind::literal, c}; }
Element opt(std::string_view c) { return {Element::Kind::optional, c}; }
Element run(std::string_view c, int min) { return {Element::Kind::run, c, min}; }
Element one_of(std::string_view chars) { return {Element::Kind::one_of, chars}; }
Element not_ahead(std::string_view chars, bool word_too = false) { return {Element::Kind::not_ahead, chars, 0, word_too}; }

// Works in continuation-passing style: once every element has matched, `next` receives the end
// position and may return false, which makes earlier elements backtrack. literal, optional and run
// use only chars[0].
bool match_from(const Pattern& pattern, std::size_t index, std::string_view text, std::size_t at,
                const Continuation& next)
{
    ++search_steps;
    if (index == pattern.size())
        return next(at);
    const Element& e = pattern[index];
    const bool has = at < text.size();
    switch (e.kind) {
    case Element::Kind::literal:
        return has && text[at] == e.chars[0] && match_from(pattern, index + 1, text, at + 1, next);
    case Element::Kind::optional:
        if (has && text[at] == e.chars[0] && match_from(pattern, index + 1, text, at + 1, next))
            return true;
        return match_from(pattern, index + 1, text, at, next);
    case Element::Kind::one_of:
        return has && e.chars.find(text[at]) != std::string_view::npos &&
               match_from(pattern, index + 1, text, at + 1, next);
    case Element::Kind::run: {
        std::size_t end = at;
        while (end < text.size() && text[end] == e.chars[0])
            ++end;
        // The longest run is tried first, then shorter ones down to min. stop is unsigned, so the
        // -1 test and the stop == 0 break keep the countdown from wrapping when at + min is 0.
        for (std::size_t stop = end; stop >= at + e.min && stop != static_cast<std::size_t>(-1); --stop) {
            if (match_from(pattern, index + 1, text, stop, next))
                return true;
            if (stop == 0)
                break;
        }
        return false;
    }
    case Element::Kind::not_ahead: {
        if (has && e.chars.find(text[at]) != std::string_view::npos)
            return false;
        if (e.word_too && is_word_char(code_point_at(text, at)))
            return false;
        return match_from(pattern, index + 1, text, at, next);
    }
    }
    return false;
}

// Patterns are tried in order, and the first one that matches at all wins, not the longest. After
// a space, "===>B" fails both "==>" patterns because "B" follows; the fourth pattern then
// backtracks to "==", giving length 2. "~~~~B" likewise yields "~~~".
const std::vector<Pattern>& plain_operator_patterns()
{
    // The last entry takes three or more dashes that have no ">", "-", "o", "x" or word character
    // after them.
    static const std::vector<Pattern> patterns{
        {opt("<"), lit("-"), run(".", 1), lit("-"), lit(">")},
        {opt("<"), lit("-"), run(".", 1), lit("-"), not_ahead(">")},
        {opt("<"), run("=", 2), lit(">")},
        {opt("<"), run("=", 2), not_ahead(">")},
        {run("~", 3)},
        {opt("<"), run("-", 2), lit(">")},
        {opt("<"), run("-", 2), one_of("ox")},
        {opt("<"), run("-", 2), lit("-"), not_ahead(">-ox", true)},
    };
    return patterns;
}

// The three labelled forms: their opening and the closing parts they accept.
struct LabelledForm {
    std::string_view opening;
    std::vector<Pattern> closings;  // tried in order
    std::string_view prefix;        // put before the closing to name the operator
};

// Each closing list puts its arrow variant first. The "-." prefix restores the opening's dash and
// dot, so "-. text .->" reads as "-..->".
const std::array<LabelledForm, 3>& labelled_forms()
{
    static const std::array<LabelledForm, 3> forms{{
        {"--", {{run("-", 2), one_of(">ox-")}}, ""},
        {"-.", {{lit("."), lit("-"), lit(">")}, {lit("."), lit("-")}}, "-."},
        {"==", {{lit("="), lit("="), lit(">")}, {lit("="), lit("=")}}, ""},
    }};
    return forms;
}

std::size_t whitespace_run_end(std::string_view text, std::size_t at) { return skip_spaces(text, at); }

// whole requires the closing part to end the text. For "-- yes --> B" at 0 the label starts at 3.
// Ends 4 and 5 have no whitespace after them, end 6 does, and "-->" matches at 7, giving length
// 10, label "yes" and operator "-->".
std::optional<LabelledOperator> match_form(const LabelledForm& form, std::string_view text, std::size_t at,
                                           bool whole)
{
    if (text.substr(at, form.opening.size()) != form.opening)
        return std::nullopt;
    const std::size_t after_opening = at + form.opening.size();
    const std::size_t label_begin = whitespace_run_end(text, after_opening);
    // The opening must be followed by whitespace and then at least one more character.
    if (label_begin == after_opening || label_begin >= text.size())
        return std::nullopt;
    // The shortest label (one or more code points) after which whitespace and
    // a closing part follow.
    std::size_t label_end = label_begin;
    decode_code_point(text, label_end);
    // Each step advances label_end by one code point, so the shortest label with whitespace and a
    // closing after it wins.
    for (; label_end < text.size(); decode_code_point(text, label_end)) {
        ++search_steps;
        const std::size_t closing_begin = whitespace_run_end(text, label_end);
        if (closing_begin == label_end)
            continue;
        for (const Pattern& closing : form.closings) {
            std::size_t closing_end = 0;
            // With whole set, the continuation refuses any end short of the text's end. The
            // closing pattern then backtracks, and when every closing fails the label grows.
            const bool ok = match_from(closing, 0, text, closing_begin, [&](std::size_t end) {
                if (whole && end != text.size())
                    return false;
                closing_end = end;
                return true;
            });
            if (ok) {
                LabelledOperator found;
                found.length = closing_end - at;
                found.label = text.substr(label_begin, label_end - label_begin);
                found.operator_text = std::string(form.prefix) +
                                      std::string(text.substr(closing_begin, closing_end - closing_begin));
                return found;
            }
        }
    }
    return std::nullopt;
}

// Also true for empty text, so callers check sizes before calling it.
bool all_of_char(std::string_view text, char c)
{
    return text.find_first_not_of(c) == std::string_view::npos;
}

}  // namespace

// Returns the operator's length, or 0. An operator may not follow a word character, and the
// continuation refuses an end that a word character follows, which forces a shorter match or the
// next pattern.
std::size_t match_plain_operator(std::string_view text, std::size_t at)
{
    if (at >= text.size() || is_word_char(code_point_before(text, at)))
        return 0;
    // Every operator opens with one of these: other places need no search.
    const char first = text[at];
    if (first != '<' && first != '-' && first != '=' && first != '~')
        return 0;
    for (const Pattern& pattern : plain_operator_patterns()) {
        std::size_t end = 0;
        const bool ok = match_from(pattern, 0, text, at, [&](std::size_t stop) {
            if (is_word_char(code_point_at(text, stop)))
                return false;
            end = stop;
            return true;
        });
        if (ok)
            return end - at;
    }
    return 0;
}

std::size_t operator_search_steps() { return search_steps; }

// Forms are tried in order, and the first one that yields a label wins.
std::optional<LabelledOperator> match_labelled_operator(std::string_view text, std::size_t at, bool whole)
{
    for (const LabelledForm& form : labelled_forms()) {
        if (auto found = match_form(form, text, at, whole))
            return found;
    }
    return std::nullopt;
}

// A leading "<" puts an arrow at the source. extra_length counts the characters beyond the
// shortest form of each kind.
std::optional<EdgeInfo> read_edge_operator(std::string_view op)
{
    EdgeInfo info;
    const bool reverse = !op.empty() && op.front() == '<';
    std::string_view body = reverse ? op.substr(1) : op;
    if (body.size() < 2)
        return std::nullopt;
    info.source_arrow = reverse ? ArrowType::arrow : ArrowType::none;

    // "-.->" has one dot and extra length 0, and "-..-" has two dots and extra length 1. "-."
    // alone and text ending in a dot are refused.
    if (body[0] == '-' && body[1] == '.') {
        // "-" then dots, ending "->" or "-".
        const bool arrow = body.size() >= 2 && body.substr(body.size() - 2) == "->";
        std::string_view dots = body.substr(1, body.size() - 1 - (arrow ? 2 : 1));
        if (dots.empty() || !all_of_char(dots, '.') || body.back() == '.' )
            return std::nullopt;
        if (!arrow && body.back() != '-')
            return std::nullopt;
        info.edge_type = arrow ? EdgeType::dotted_arrow : EdgeType::dotted;
        info.target_arrow = arrow ? ArrowType::arrow : ArrowType::none;
        info.extra_length = static_cast<int>(dots.size()) - 1;
        return info;
    }
    // At least two "=" with an optional final ">": "==>" has extra length 0 and "====" has extra
    // length 2.
    if (body[0] == '=') {
        const bool arrow = body.back() == '>';
        std::string_view equals = arrow ? body.substr(0, body.size() - 1) : body;
        if (equals.size() < 2 || !all_of_char(equals, '='))
            return std::nullopt;
        info.edge_type = arrow ? EdgeType::thick_arrow : EdgeType::thick;
        info.target_arrow = arrow ? ArrowType::arrow : ArrowType::none;
        info.extra_length = static_cast<int>(equals.size()) - 2;
        return info;
    }
    // Three or more "~" with no arrows at all, so a leading "<" loses its source arrow here.
    // "~~~~" has extra length 1.
    if (body[0] == '~') {
        if (body.size() < 3 || !all_of_char(body, '~'))
            return std::nullopt;
        info.edge_type = EdgeType::invisible;
        info.source_arrow = ArrowType::none;
        info.target_arrow = ArrowType::none;
        info.extra_length = static_cast<int>(body.size()) - 3;
        return info;
    }
    // Two or more "-", then ">", "o", "x" or one more "-".
    const std::string_view dashes = body.substr(0, body.size() - 1);
    if (dashes.size() < 2 || !all_of_char(dashes, '-'))
        return std::nullopt;
    info.extra_length = static_cast<int>(dashes.size()) - 2;
    switch (body.back()) {
    case '>':
        info.edge_type = EdgeType::arrow;
        info.target_arrow = ArrowType::arrow;
        return info;
    case 'o':
        info.edge_type = EdgeType::arrow;
        info.target_arrow = ArrowType::circle;
        return info;
    case 'x':
        info.edge_type = EdgeType::arrow;
        info.target_arrow = ArrowType::cross;
        return info;
    case '-':
        info.edge_type = EdgeType::open;
        info.target_arrow = ArrowType::none;
        return info;
    default:
        return std::nullopt;
    }
}

LabelledOperatorScanner::LabelledOperatorScanner(std::string_view text) : text_(text) {}

// The tables, made when a label is first looked for: most statements open
// no labelled operator and need none.
void LabelledOperatorScanner::build() const
{
    if (built_)
        return;
    built_ = true;
    const std::size_t n = text_.size();
    // Each table has n + 1 entries so that position n, the end of the text, is a sentinel with no
    // whitespace run and no dashes.
    space_run_end_.assign(n + 1, n);
    dash_run_.assign(n + 1, 0);
    // Filled backwards so each entry can reuse the one after it. space_run_end_[j] is where the
    // whitespace run starting at j ends, or j itself when j is not a space, and dash_run_[j]
    // counts the dashes starting at j.
    for (std::size_t j = n; j-- > 0;) {
        std::size_t next = j;
        const bool space = is_unicode_space(decode_code_point(text_, next));
        space_run_end_[j] = space ? space_run_end_[next] : j;
        dash_run_[j] = text_[j] == '-' ? dash_run_[j + 1] + 1 : 0;
    }
    // This pass needs both tables above because closing_end reads them. next_label_end_[form][j]
    // is the smallest k >= j where whitespace starts and a closing of that form follows the run,
    // or npos when there is none.
    for (int form = 0; form < 3; ++form) {
        auto& next_end = next_label_end_[static_cast<std::size_t>(form)];
        next_end.assign(n + 1, std::string_view::npos);
        for (std::size_t j = n; j-- > 0;) {
            const std::size_t run_end = space_run_end_[j];
            const bool ends_label = run_end != j && closing_end(form, run_end) != std::string_view::npos;
            next_end[j] = ends_label ? j : next_end[j + 1];
        }
    }
}

// End of the closing part of `form` starting at `at`, or npos; the same
// first match as the closing patterns of labelled_forms().
std::size_t LabelledOperatorScanner::closing_end(int form, std::size_t at) const
{
    const std::size_t n = text_.size();
    auto char_at = [&](std::size_t i) { return i < n ? text_[i] : '\0'; };
    switch (form) {
    case 0: {
        // Two or more "-", then ">", "o", "x" or one more "-".
        const std::size_t dashes = dash_run_[at];
        const char after = char_at(at + dashes);
        // The greedy dash run ends in ">", "o" or "x"; otherwise its own last dash serves as the
        // final "-". So "---" closes after three dashes, and "--" alone does not close.
        if (dashes >= 2 && (after == '>' || after == 'o' || after == 'x'))
            return at + dashes + 1;
        if (dashes >= 3)
            return at + dashes;
        return std::string_view::npos;
    }
    case 1:
    case 2: {
        // ".->" or ".-";  "==>" or "==".
        const char first = form == 1 ? '.' : '=';
        const char second = form == 1 ? '-' : '=';
        if (char_at(at) != first || char_at(at + 1) != second)
            return std::string_view::npos;
        // The arrow variant is preferred: "==>" ends at at + 3 and "==" at at + 2.
        return char_at(at + 2) == '>' ? at + 3 : at + 2;
    }
    default:
        return std::string_view::npos;
    }
}

// Searches like match_form without whole, but it reads the label end and the closing from the
// tables instead of trying each end. A form whose opening, whitespace or closing is missing passes
// on to the next form.
std::optional<LabelledOperator> LabelledOperatorScanner::match(std::size_t at) const
{
    ++search_steps;
    const auto& forms = labelled_forms();
    for (std::size_t form = 0; form < forms.size(); ++form) {
        if (text_.substr(at, forms[form].opening.size()) != forms[form].opening)
            continue;
        const std::size_t after_opening = at + forms[form].opening.size();
        // A label is set off from its opening by whitespace.
        std::size_t past_space = after_opening;
        // Checked before build, so an opening with no whitespace after it, as in "-->", builds no
        // tables.
        if (after_opening >= text_.size() || !is_unicode_space(decode_code_point(text_, past_space)))
            continue;
        build();
        const std::size_t label_begin = space_run_end_[after_opening];
        if (label_begin == after_opening || label_begin >= text_.size())
            continue;
        std::size_t first_end = label_begin;
        decode_code_point(text_, first_end);  // the label holds at least one character
        // first_end lies past the label's first code point, so the shortest label still holds one
        // character.
        const std::size_t label_end = next_label_end_[form][first_end];
        if (label_end == std::string_view::npos)
            continue;
        const std::size_t closing_begin = space_run_end_[label_end];
        const std::size_t end = closing_end(static_cast<int>(form), closing_begin);
        LabelledOperator found;
        found.length = end - at;
        found.label = text_.substr(label_begin, label_end - label_begin);
        found.operator_text =
            std::string(forms[form].prefix) + std::string(text_.substr(closing_begin, end - closing_begin));
        return found;
    }
    return std::nullopt;
}

// Tries three readings in turn: the pipe form, a labelled form spanning the whole token, then a
// plain operator. Whenever classification fails, it throws ParseError with the token's repr and
// `line`.
EdgeInfo parse_edge_token(std::string_view token, long line)
{
    // Always throws; the EdgeInfo return type lets each branch write return fail().
    auto fail = [&]() -> EdgeInfo {
        throw ParseError("Cannot parse edge operator: " + pytext::str_repr(token), line);
    };

    // Pipe form: an operator, then "|label|" closing the token.
    if (token.size() >= 2 && token.back() == '|') {
        // The opening "|" is the last one before the final one, so "-->|yes|" gives operator "-->"
        // and label "yes". The label is entity-decoded but not trimmed. A token with only a final
        // "|" falls through to the other readings.
        const std::size_t open = token.rfind('|', token.size() - 2);
        if (open != std::string_view::npos) {
            auto info = read_edge_operator(trim(token.substr(0, open)));
            if (!info)
                return fail();
            info->label = decode_entities(token.substr(open + 1, token.size() - open - 2));
            return *info;
        }
    }
    // whole is true, so the closing must end the token. The label is trimmed and then
    // entity-decoded.
    if (auto labelled = match_labelled_operator(token, 0, true)) {
        auto info = read_edge_operator(labelled->operator_text);
        if (!info)
            return fail();
        info->label = decode_entities(trim(labelled->label));
        return *info;
    }
    auto info = read_edge_operator(trim(token));
    if (!info)
        return fail();
    return *info;
}

}  // namespace skedra
