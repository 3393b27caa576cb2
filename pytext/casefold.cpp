/*
 * Folds the case of UTF-8 text. All-ASCII input is lowered byte by byte. Other input is decoded to
 * code points, each one is folded by casefold_append, and the result is re-encoded. Outside ASCII,
 * the foldings come from a table searched by code point.
 */
#include "pytext/casefold.h"

#include "pytext/unicode_tables.h"
#include "pytext/utf8.h"

#include <algorithm>

namespace pytext {

void casefold_append(std::u32string& out, char32_t code_point)
{
    // ASCII folds only A to Z and needs no table search: 'Q' (0x51) becomes 'q' (0x71).
    if (code_point < 0x80) {
        const bool upper = code_point >= 'A' && code_point <= 'Z';
        out.push_back(upper ? code_point + ('a' - 'A') : code_point);
        return;
    }
    const auto* begin = detail::kCaseFoldTable;
    const auto* end = begin + detail::kCaseFoldTableSize;
    // The binary search relies on the table being sorted by code_point.
    const auto* entry = std::lower_bound(
        begin, end, code_point,
        [](const detail::CaseFoldEntry& e, char32_t cp) { return e.code_point < cp; });
    if (entry == end || entry->code_point != code_point) {
        out.push_back(code_point);
        return;
    }
    for (std::uint32_t folded : entry->folded) {
        // A 0 ends the entry's folded list, so a one-point folding pushes only one value.
        if (folded == 0) break;
        out.push_back(folded);
    }
}

std::string casefold(std::string_view text)
{
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        }
        return out;
    }
    std::u32string folded;
    folded.reserve(text.size());
    for (char32_t cp : utf8_decode(text)) casefold_append(folded, cp);
    return utf8_encode(folded);
}

}  // namespace pytext
