/*
 * Produces Python's repr of a UTF-8 string. str_repr decodes the text, picks the quote character
 * and escapes each code point. For non-ASCII code points it asks is_printable, which searches a
 * sorted table of non-printable ranges.
 */
#include "pytext/str_repr.h"

#include "pytext/unicode_tables.h"
#include "pytext/utf8.h"

#include <algorithm>

namespace pytext {
namespace {

void append_hex(std::string& out, char prefix, char32_t value, int width)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    out += '\\';
    out += prefix;
    for (int shift = (width - 1) * 4; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

}  // namespace

bool is_printable(char32_t code_point)
{
    if (code_point >= 0x20 && code_point < 0x7F) return true;
    const auto* begin = detail::kNonPrintableRanges;
    const auto* end = begin + detail::kNonPrintableRangesSize;
    // First range whose last code point is not below code_point.
    const auto* range = std::lower_bound(
        begin, end, code_point,
        [](const detail::CodePointRange& r, char32_t cp) { return r.last < cp; });
    // Either no range ends at or after code_point, or code_point lies before the first range that
    // does; in both cases it is in no range.
    return range == end || code_point < range->first;
}

std::string str_repr(std::string_view text)
{
    const std::u32string code_points = utf8_decode(text);
    const bool has_single = code_points.find(U'\'') != std::u32string::npos;
    const bool has_double = code_points.find(U'"') != std::u32string::npos;
    // Double quotes are used only when the text has a single quote and no double quote; with both,
    // single quotes are used and escaped.
    const char32_t quote = has_single && !has_double ? U'"' : U'\'';

    std::string out;
    out.reserve(text.size() + 2);
    out += static_cast<char>(quote);
    for (char32_t cp : code_points) {
        if (cp == quote || cp == U'\\') {
            out += '\\';
            out += static_cast<char>(cp);
        } else if (cp == U'\t') {
            out += "\\t";
        } else if (cp == U'\n') {
            out += "\\n";
        } else if (cp == U'\r') {
            out += "\\r";
        } else if (cp < 0x20 || cp == 0x7F) {
            append_hex(out, 'x', cp, 2);
        } else if (cp < 0x7F || is_printable(cp)) {
            utf8_append(out, cp);
        } else if (cp <= 0xFF) {
            append_hex(out, 'x', cp, 2);
        } else if (cp <= 0xFFFF) {
            append_hex(out, 'u', cp, 4);
        } else {
            append_hex(out, 'U', cp, 8);
        }
    }
    out += static_cast<char>(quote);
    return out;
}

}  // namespace pytext
