#include "skedra/render/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pytext/float_repr.h"

namespace skedra {

namespace {

std::string fixed_two_decimals_trimmed(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  return text;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Writes `value`'s sign and `hundredths` (its magnitude in hundredths) with
// two decimals at most, trailing zeros dropped; a whole number keeps ".0"
// when `point_on_whole`, else loses the point.
void append_hundredths(std::string& out, double value, long long hundredths, bool point_on_whole) {
  char text[32];
  char* end = text;
  if (value < 0) *end++ = '-';
  end = std::to_chars(end, text + sizeof text, hundredths / 100).ptr;
  auto cents = static_cast<int>(hundredths % 100);
  if (cents != 0 || point_on_whole) {
    *end++ = '.';
    *end++ = static_cast<char>('0' + cents / 10);
    if (cents % 10 != 0) *end++ = static_cast<char>('0' + cents % 10);
  }
  out.append(text, static_cast<std::size_t>(end - text));
}

}  // namespace

std::string format_float(double value) {
  // Between 1e-4 and 1e16 the shortest round-trip text is written positionally
  // by both to_chars and Python's repr; only whole values need the ".0". This
  // path carries nearly every coordinate of a drawing.
  double magnitude = std::fabs(value);
  if (magnitude >= 1e-4 && magnitude < 1e12 && std::round(value * 100.0) / 100.0 == value) {
    // Two decimals at most (most coordinates): written from the hundredths.
    std::string out;
    append_hundredths(out, value, static_cast<long long>(std::round(magnitude * 100.0)), true);
    return out;
  }
  if (magnitude >= 1e-4 && magnitude < 1e16) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    if (ec == std::errc() && text.find('e') == std::string_view::npos) {
      std::string out(text);
      if (text.find('.') == std::string_view::npos) out += ".0";
      return out;
    }
  }
  return pytext::float_repr(value);
}

std::string round_coord(double value) {
  // Correctly rounded from the double's exact value, like Python's round().
  std::string text = fixed_two_decimals_trimmed(value);
  if (text == "-0") return "0";
  return text;
}

void append_trimmed_number(std::string& out, double value) {
  // Between these bounds the shortest text is positional and two decimals
  // are far wider apart than neighbouring doubles, so a value equal to its
  // hundredths rounded has that many decimals at most.
  double magnitude = std::fabs(value);
  if (!(magnitude >= 1e-4 && magnitude < 1e12)) {
    out += round_svg_coords(format_float(value));
    return;
  }
  double hundredths = std::round(value * 100.0);
  bool exact = hundredths / 100.0 == value;
  // The value in hundredths, rounded from its exact value, ties to even (as
  // the shortest text read back and rounded would be): the product's error
  // is exact by fma, so the fraction is compared with a half exactly.
  double scaled = magnitude * 100.0;
  double below = std::floor(scaled);
  double fraction = scaled - below;
  auto whole = static_cast<long long>(below);
  if (fraction == 0.5) {
    double error = std::fma(magnitude, 100.0, -scaled);
    if (error > 0 || (error == 0 && whole % 2 == 1)) ++whole;
  } else if (fraction > 0.5) {
    ++whole;
  }
  // Two decimals at most keep their shortest text (a whole value keeps its
  // ".0"); longer ones lose trailing zeros and, when whole, the point.
  append_hundredths(out, value, whole, exact);
}

bool has_long_decimals(std::string_view text) {
  for (std::size_t i = text.find('.'); i != std::string_view::npos && i + 3 < text.size(); i = text.find('.', i + 1)) {
    if (i > 0 && is_digit(text[i - 1]) && is_digit(text[i + 1]) && is_digit(text[i + 2]) && is_digit(text[i + 3])) {
      return true;
    }
  }
  return false;
}

std::string round_svg_coords(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_digit(text[i])) {
      out += text[i++];
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i < text.size() && text[i] == '.') {
      std::size_t fraction_start = i + 1;
      std::size_t j = fraction_start;
      while (j < text.size() && is_digit(text[j])) ++j;
      if (j - fraction_start >= 3) {
        double value = 0.0;
        std::from_chars(text.data() + start, text.data() + j, value);
        out += fixed_two_decimals_trimmed(value);
        i = j;
        continue;
      }
    }
    out.append(text.substr(start, i - start));
  }
  return out;
}

}  // namespace skedra
