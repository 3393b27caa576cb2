#pragma once

// Font-free text measurement: widths from fixed per-character ratios of the
// font size, heights from a fixed line height. Layouts size boxes with it and
// the writers wrap labels with it, so both agree on every line.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "skedra/layout/layout_types.h"

namespace skedra {

inline constexpr double kDefaultMeasureFontSize = 16.0;
inline constexpr double kLineHeightFactor = 1.4;

// Width of one code point as a factor of the font size.
double char_width_factor(char32_t code_point);

// Width of one line: every icon token counts 1.5 x font size + 5, the other
// characters by their factors.
double line_width(std::string_view text, double font_size);

// Width of one line drawn as written in a bold face, without icons: every
// character by its bold factor.
double bold_char_width_factor(char32_t code_point);
double bold_line_width(std::string_view text, double font_size);

// Width of one line drawn as written, without icons: every character by its
// factor.
double plain_line_width(std::string_view text, double font_size);

// Greedy word wrap at whitespace; a word wider than max_width stays whole on
// its own line. A line that already fits comes back unchanged.
std::vector<std::string> wrap_line(std::string_view text, double font_size, double max_width);

// Cuts a label into lines at line feeds and the break tags "<br>", "<br/>"
// and "<br />"; the empty text is one empty line.
std::vector<std::string> split_label_lines(std::string_view text);

// Length of the break tag or line feed starting at `at`, 0 when none does.
std::size_t label_break_length(std::string_view text, std::size_t at);

// Calls `visit(line)` for each line split_label_lines gives, as views into
// `text`, without copying them.
template <typename Visit>
void for_each_label_line(std::string_view text, Visit&& visit)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (std::size_t length = label_break_length(text, i)) {
            visit(text.substr(start, i - start));
            i += length;
            start = i;
        } else {
            ++i;
        }
    }
    visit(text.substr(start));
}

// True when the text holds one of the break tags above.
bool has_break_tag(std::string_view text);

// Removes Markdown emphasis markers in one left-to-right pass, keeping the
// enclosed text; nested markers inside a removed pair stay.
std::string strip_emphasis(std::string_view text);

class TextMeasurer {
public:
    explicit TextMeasurer(double default_font_size = kDefaultMeasureFontSize)
        : default_font_size_(default_font_size)
    {
    }

    double default_font_size() const { return default_font_size_; }

    // Size of a text that may hold line breaks and Markdown emphasis. The
    // font family is accepted for callers that pass one; the estimate does
    // not depend on it. Lines are wrapped only when max_width is above 0.
    TextSize measure(std::string_view text, std::optional<double> font_size = std::nullopt,
                     std::string_view font_family = {}, double max_width = 0.0) const;

    // measure as the layouts' MeasureFn.
    MeasureFn measure_fn() const;

private:
    double default_font_size_;
};

}  // namespace skedra
