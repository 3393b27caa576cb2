/*
 * Estimates the size of label text without a font: each code point adds a width factor times the
 * font size, from a regular or a bold table, and icon tokens add a fixed width. measure removes
 * emphasis markers, splits the text at line feeds and break tags, wraps each line at spaces when a
 * width limit is given, and returns the widest line with a height of line count times line height.
 * measure_fn wraps a copy of the measurer in a callable.
 */
#include "skedra/measure/text_measurer.h"

#include <algorithm>
#include <array>

#include "skedra/icons/icon_registry.h"
#include "skedra/text/utf8.h"

namespace skedra {
namespace {

// An icon token counts 1.5 font sizes plus 5, so at font size 16 it adds 29 whatever its text.
constexpr double kIconWidthFactor = 1.5;
constexpr double kIconExtraWidth = 5.0;
// Factors are fractions of the font size: at size 14 a regular 'i' adds 4.9 and an 'a' adds 8.4.
constexpr double kFullWidth = 1.0;
constexpr double kNarrowWidth = 0.35;
constexpr double kWideWidth = 0.75;
constexpr double kNormalWidth = 0.6;
// A bold face is wider than the regular one and sets capitals and digits
// wider than small letters; the factors cover the broad sans-serif bolds a
// viewer falls back to, so a name never runs past a box sized by them.
constexpr double kBoldSpaceWidth = 0.35;
constexpr double kBoldNarrowWidth = 0.4;
constexpr double kBoldSlimWidth = 0.5;
constexpr double kBoldNormalWidth = 0.72;
constexpr double kBoldCapitalWidth = 0.82;
constexpr double kBoldWideWidth = 1.1;

struct Range {
    char32_t first;
    char32_t last;
};

// Inclusive bounds, tested one by one by in_ranges.
constexpr std::array<Range, 3> kCjkRanges{{{0x4E00, 0x9FFF}, {0x3400, 0x4DBF}, {0xF900, 0xFAFF}}};
constexpr std::array<Range, 12> kEmojiRanges{{
    {0x1F600, 0x1F64F},
    {0x1F300, 0x1F5FF},
    {0x1F680, 0x1F6FF},
    {0x1F900, 0x1F9FF},
    {0x1FA00, 0x1FA6F},
    {0x1FA70, 0x1FAFF},
    {0x2600, 0x26FF},
    {0x2700, 0x27BF},
    {0x2300, 0x23FF},
    {0x25A0, 0x25FF},
    {0x2139, 0x2139},
    {0x2190, 0x21FF},
}};

template <std::size_t N>
bool in_ranges(const std::array<Range, N>& ranges, char32_t c)
{
    return std::any_of(ranges.begin(), ranges.end(), [c](const Range& r) { return c >= r.first && c <= r.last; });
}

// Tried in this order at every position.
constexpr std::array<std::string_view, 5> kEmphasisMarkers{"***", "__", "**", "_", "*"};

constexpr std::array<std::string_view, 3> kBreakTags{"<br/>", "<br />", "<br>"};

}  // namespace

// Length of the break tag or line feed starting at `at`, 0 when none does.
std::size_t label_break_length(std::string_view text, std::size_t at)
{
    // `at` must lie inside `text`, because text[at] is read before any bounds check.
    if (text[at] == '\n')
        return 1;
    if (text[at] != '<')
        return 0;
    // substr stops at the end of the text, so a tag cut short there simply fails to match.
    for (std::string_view tag : kBreakTags) {
        if (text.substr(at, tag.size()) == tag)
            return tag.size();
    }
    return 0;
}

double char_width_factor(char32_t c)
{
    // The zero width joiner and the two variation selectors add nothing, so only the visible code
    // points of an emoji sequence count.
    if (c == 0x200D || c == 0xFE0E || c == 0xFE0F)
        return 0.0;
    if (in_ranges(kCjkRanges, c) || in_ranges(kEmojiRanges, c))
        return kFullWidth;
    switch (c) {
    case U'i': case U'l': case U't': case U'f': case U'j': case U'1': case U'!': case U'|': case U'.':
        return kNarrowWidth;
    case U'm': case U'w': case U'M': case U'W': case U'@':
        return kWideWidth;
    default:
        return kNormalWidth;
    }
}

double plain_line_width(std::string_view text, double font_size)
{
    double total = 0.0;
    for_each_code_point(text, [&](char32_t c) { total += char_width_factor(c) * font_size; });
    return total;
}

double bold_char_width_factor(char32_t c)
{
    if (c == 0x200D || c == 0xFE0E || c == 0xFE0F)
        return 0.0;
    if (in_ranges(kCjkRanges, c) || in_ranges(kEmojiRanges, c))
        return kFullWidth;
    // Handled before the switch: in the regular table a space falls to the default 0.6, here it
    // gets its own narrower factor.
    if (c == U' ')
        return kBoldSpaceWidth;
    switch (c) {
    case U'i': case U'l': case U'j': case U'I': case U'J': case U'.': case U',': case U':': case U';':
    case U'!': case U'|': case U'\'':
        return kBoldNarrowWidth;
    case U'f': case U'r': case U't':
        return kBoldSlimWidth;
    case U'm': case U'w': case U'M': case U'W': case U'@':
        return kBoldWideWidth;
    default:
        // At size 10, 'A' or '7' adds 8.2 and 'a' adds 7.2.
        return (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ? kBoldCapitalWidth : kBoldNormalWidth;
    }
}

double bold_line_width(std::string_view text, double font_size)
{
    double total = 0.0;
    for_each_code_point(text, [&](char32_t c) { total += bold_char_width_factor(c) * font_size; });
    return total;
}

double line_width(std::string_view text, double font_size)
{
    double total = 0.0;
    std::size_t last = 0;
    // Only the text between icon tokens is measured as characters; the token's own text never
    // counts.
    for (const auto& token : find_icon_tokens(text)) {
        total += plain_line_width(text.substr(last, token.begin - last), font_size);
        total += kIconWidthFactor * font_size + kIconExtraWidth;
        last = token.end;
    }
    return total + plain_line_width(text.substr(last), font_size);
}

std::vector<std::string> wrap_line(std::string_view text, double font_size, double max_width)
{
    // A line that already fits is returned unchanged, keeping its own spacing.
    if (line_width(text, font_size) <= max_width)
        return {std::string(text)};
    // Words are rejoined with single spaces, and a word wider than max_width is never split, so it
    // stays alone on a line that overflows.
    std::vector<std::string> words = split_whitespace(text);
    // Text that is empty or all whitespace comes back as one line, as given.
    if (words.empty())
        return {std::string(text)};
    std::vector<std::string> lines;
    std::string current = words.front();
    for (std::size_t i = 1; i < words.size(); ++i) {
        std::string candidate = current + " " + words[i];
        if (line_width(candidate, font_size) <= max_width) {
            current = std::move(candidate);
        } else {
            lines.push_back(std::move(current));
            current = words[i];
        }
    }
    lines.push_back(std::move(current));
    return lines;
}

std::vector<std::string> split_label_lines(std::string_view text)
{
    std::vector<std::string> lines;
    for_each_label_line(text, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

bool has_break_tag(std::string_view text)
{
    return std::any_of(kBreakTags.begin(), kBreakTags.end(),
                       [text](std::string_view tag) { return text.find(tag) != std::string_view::npos; });
}

// At each '*' or '_' the markers are tried longest first, and the first one that has a closing
// copy keeps only the text between the two copies. That text is not stripped again: "**_x_**"
// becomes "_x_". A marker with no closing copy falls back to shorter markers, and failing all of
// them the character is copied as it is.
std::string strip_emphasis(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        bool matched = false;
        if (text[i] == '*' || text[i] == '_') {
            for (std::string_view marker : kEmphasisMarkers) {
                if (text.substr(i, marker.size()) != marker)
                    continue;
                // The shortest non-empty enclosed text, never across a line feed.
                const std::size_t inner = i + marker.size();
                std::size_t close = std::string_view::npos;
                // Starting at inner + 1 keeps the enclosed text at least one character long, and
                // the scan stops at the first line feed.
                for (std::size_t j = inner + 1; j <= text.size() && text[j - 1] != '\n'; ++j) {
                    if (text.substr(j, marker.size()) == marker) {
                        close = j;
                        break;
                    }
                }
                if (close == std::string_view::npos)
                    continue;
                out.append(text.substr(inner, close - inner));
                i = close + marker.size();
                matched = true;
                break;
            }
        }
        if (!matched)
            out += text[i++];
    }
    return out;
}

// The unnamed third argument is ignored. Emphasis is removed before the split, so a marker pair
// spanning a line break stays as literal characters. A max_width of zero or less turns wrapping
// off.
TextSize TextMeasurer::measure(std::string_view text, std::optional<double> font_size, std::string_view,
                               double max_width) const
{
    const double size = font_size.value_or(default_font_size_);
    const std::string plain = strip_emphasis(text);
    std::vector<std::string> lines = split_label_lines(plain);
    if (max_width > 0.0) {
        std::vector<std::string> wrapped;
        for (const auto& line : lines) {
            for (auto& piece : wrap_line(line, size, max_width))
                wrapped.push_back(std::move(piece));
        }
        lines = std::move(wrapped);
    }
    double width = 0.0;
    for (const auto& line : lines)
        width = std::max(width, line_width(line, size));
    return {width, kLineHeightFactor * size * static_cast<double>(lines.size())};
}

MeasureFn TextMeasurer::measure_fn() const
{
    // The lambda holds its own copy of the measurer and always passes a font size, so
    // default_font_size_ is never used on this path.
    return [measurer = *this](const std::string& text, double font_size) {
        return measurer.measure(text, font_size);
    };
}

}  // namespace skedra
