/*
 * Decodes character references in two layers. decode_html_references scans for "&" and lets
 * decode_one read either a numeric reference, mapped through the replacement and drop tables, or a
 * run of name characters. That run is looked up in the sorted named-reference table, falling back
 * to its longest named prefix. decode_entities then turns the diagram's own "#NN;" codes into
 * characters and passes the result through xml_safe_text.
 */
#include "skedra/parser/html_entities.h"

#include <algorithm>

#include "skedra/parser/html_entity_table.h"
#include "skedra/text/utf8.h"
#include "skedra/text/xml_chars.h"

namespace skedra {
namespace {

constexpr std::size_t kMaxNameLength = 32;  // code points, as HTML5 caps the lookahead
constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr char32_t kBeyondRange = 0x110000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Called only on characters that passed is_hex_digit. OR-ing with 0x20 lowercases A-F, so both
// cases map to 10-15.
int hex_value(char c)
{
    if (is_digit(c))
        return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// Uses a binary search, so kNamedReferences must be sorted by name in string_view order.
const std::string_view* find_named(std::string_view name)
{
    const auto& table = html_entities::kNamedReferences;
    auto it = std::lower_bound(table.begin(), table.end(), name,
                               [](const html_entities::NamedReference& r, std::string_view n) { return r.name < n; });
    if (it != table.end() && it->name == name)
        return &it->value;
    return nullptr;
}

// Reads the digits of a numeric reference; saturates above the Unicode range
// so any number of digits is safe.
char32_t read_number(std::string_view digits, int base)
{
    char32_t value = 0;
    for (char c : digits) {
        // Checking after every digit keeps value at most 0x10FFFF before the next multiply by 16,
        // well inside char32_t.
        value = value * base + static_cast<char32_t>(base == 16 ? hex_value(c) : c - '0');
        if (value > kMaxCodePoint)
            return kBeyondRange;
    }
    return value;
}

// The replacement table is checked first. Then surrogates and out-of-range codes become the
// replacement character, and codes in the sorted dropped table produce nothing.
void append_numeric_reference(std::string& out, char32_t code)
{
    for (const auto& replacement : html_entities::kNumericReplacements) {
        if (replacement.code == code) {
            out.append(replacement.value);
            return;
        }
    }
    if ((code >= 0xD800 && code <= 0xDFFF) || code > kMaxCodePoint) {
        append_utf8(out, kReplacementChar);
        return;
    }
    const auto& dropped = html_entities::kDroppedCodePoints;
    if (std::binary_search(dropped.begin(), dropped.end(), code))
        return;
    append_utf8(out, code);
}

bool ends_named_run(char c)
{
    return c == '\t' || c == '\n' || c == '\f' || c == ' ' || c == '<' || c == '&' || c == '#' || c == ';';
}

// Decodes the reference whose "&" is at `amp`; returns how many bytes after
// the "&" it used (0 when none).
std::size_t decode_one(std::string_view text, std::size_t amp, std::string& out)
{
    std::size_t at = amp + 1;
    if (at < text.size() && text[at] == '#') {
        std::size_t digits_begin = at + 1;
        int base = 10;
        if (digits_begin < text.size() && (text[digits_begin] == 'x' || text[digits_begin] == 'X')) {
            base = 16;
            ++digits_begin;
        }
        std::size_t end = digits_begin;
        while (end < text.size() && (base == 16 ? is_hex_digit(text[end]) : is_digit(text[end])))
            ++end;
        // "&#" or "&#x" without digits is not a reference, and the caller keeps the "&" as text.
        if (end == digits_begin)
            return 0;
        append_numeric_reference(out, read_number(text.substr(digits_begin, end - digits_begin), base));
        if (end < text.size() && text[end] == ';')
            ++end;
        // The ";" is optional, so "&#65x" becomes "A" followed by "x".
        return end - amp - 1;
    }

    // A run of up to 32 characters that cannot end a name, then an optional ";".
    std::size_t end = at;
    std::size_t count = 0;
    while (end < text.size() && count < kMaxNameLength && !ends_named_run(text[end])) {
        decode_code_point(text, end);
        ++count;
    }
    if (count == 0)
        return 0;
    if (end < text.size() && text[end] == ';')
        ++end;
    const std::string_view run = text.substr(at, end - at);
    if (const std::string_view* value = find_named(run)) {
        out.append(*value);
        return run.size();
    }
    // The longest prefix that is a name of its own (only legacy names
    // without ";" can be), the rest kept as text.
    for (std::size_t length = run.size() - 1; length >= 2; --length) {
        if (const std::string_view* value = find_named(run.substr(0, length))) {
            out.append(*value);
            out.append(run.substr(length));
            return run.size();
        }
    }
    return 0;
}

}  // namespace

std::string decode_html_references(std::string_view text)
{
    if (text.find('&') == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] != '&') {
            out += text[at++];
            continue;
        }
        std::size_t used = decode_one(text, at, out);
        // An "&" that starts no reference is copied as is, and scanning resumes right after it.
        if (used == 0) {
            out += '&';
            ++at;
        } else {
            at += 1 + used;
        }
    }
    return out;
}

// Runs after HTML decoding, so "&#35;65;" first becomes "#65;" and then "A".
std::string decode_entities(std::string_view text)
{
    const std::string html = decode_html_references(text);
    std::string out;
    out.reserve(html.size());
    std::size_t at = 0;
    while (at < html.size()) {
        if (html[at] == '#') {
            std::size_t end = at + 1;
            while (end < html.size() && is_digit(html[end]))
                ++end;
            // Needs at least one digit and a closing ";". Otherwise the "#" is copied and scanning
            // goes on from the next byte.
            if (end > at + 1 && end < html.size() && html[end] == ';') {
                const char32_t code = read_number(std::string_view(html).substr(at + 1, end - at - 1), 10);
                const bool is_character = code <= kMaxCodePoint && !(code >= 0xD800 && code <= 0xDFFF);
                if (is_character) {
                    append_utf8(out, code);
                    at = end + 1;
                    continue;
                }
            }
        }
        out += html[at++];
    }
    return xml_safe_text(out);
}

}  // namespace skedra
