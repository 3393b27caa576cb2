/*
 * Decodes UTF-8 one code point at a time and builds the whitespace, word-character and trimming
 * helpers on that one decoder, so every helper reads malformed input the same way. Each malformed
 * or truncated sequence costs exactly one byte and yields U+FFFD. That lets the walkers always
 * advance and lets a backward reading agree with the forward one.
 */
#include "skedra/text/utf8.h"

#include "pytext/utf8.h"

namespace skedra {

// Precondition: at < text.size(). Every rejection advances by one byte only, so the following
// bytes are read again as leads. For E2 82 41 this gives U+FFFD, then U+FFFD again (0x82 is no
// lead), then 'A'.
char32_t decode_code_point(std::string_view text, std::size_t& at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    int length = 0;
    char32_t value = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        ++at;
        return kReplacementChar;
    }
    if (at + length > text.size()) {
        ++at;
        return kReplacementChar;
    }
    for (int i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[at + i]);
        if ((byte & 0xC0) != 0x80) {
            ++at;
            return kReplacementChar;
        }
        value = (value << 6) | (byte & 0x3F);
    }
    // These are the smallest values each length may encode; anything below is an overlong form.
    // For example, C0 80 decodes to 0, which is below 0x80, and is rejected. Surrogates and values
    // past U+10FFFF, such as F4 90 80 80, are rejected too.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++at;
        return kReplacementChar;
    }
    at += length;
    return value;
}

void append_utf8(std::string& out, char32_t c) { pytext::utf8_append(out, c); }

bool is_unicode_space(char32_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

std::vector<std::string> split_whitespace(std::string_view text)
{
    std::vector<std::string> words;
    std::string current;
    bool in_word = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = at;
        const char32_t c = decode_code_point(text, at);
        if (is_unicode_space(c)) {
            if (in_word)
                words.push_back(std::move(current));
            current.clear();
            in_word = false;
        } else {
            // Copies the code point's own bytes rather than a re-encoding, so malformed bytes stay
            // in the word unchanged. Empty or all-space text yields no words.
            current.append(text.substr(start, at - start));
            in_word = true;
        }
    }
    if (in_word)
        words.push_back(std::move(current));
    return words;
}

}  // namespace skedra

namespace skedra {

bool is_word_char(char32_t c)
{
    // Checks run from ASCII to the excluded blocks; whatever passes them all, letters of any
    // script included, counts as a word character.
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (is_unicode_space(c) || c == kReplacementChar)
        return false;
    // Latin-1 punctuation and symbols, general punctuation, CJK punctuation
    // and the full-width forms' punctuation are no word characters.
    if ((c >= 0x80 && c <= 0xBF && c != 0xAA && c != 0xB5 && c != 0xBA) || c == 0xD7 || c == 0xF7)
        return false;
    if ((c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFF0F))
        return false;
    if (c >= 0x1F000 && c <= 0x1FAFF)  // emoji and pictographs
        return false;
    return true;
}

char32_t code_point_before(std::string_view text, std::size_t at)
{
    if (at == 0)
        return 0;
    std::size_t start = at - 1;
    // Steps back over at most three continuation bytes, then decodes forward. If that decoding
    // does not end exactly at `at`, U+FFFD is returned: for "a" followed by a stray 0x80 with at
    // 2, decoding from 0 stops at 1.
    while (start > 0 && at - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    std::size_t cursor = start;
    char32_t c = decode_code_point(text, cursor);
    if (cursor != at)
        return kReplacementChar;
    return c;
}

char32_t code_point_at(std::string_view text, std::size_t at)
{
    if (at >= text.size())
        return 0;
    return decode_code_point(text, at);
}

std::size_t skip_spaces(std::string_view text, std::size_t at)
{
    while (at < text.size()) {
        std::size_t next = at;
        // Decodes into a copy, so a non-space code point leaves `at` on its first byte.
        if (!is_unicode_space(decode_code_point(text, next)))
            break;
        at = next;
    }
    return at;
}

std::string_view trim_right(std::string_view text)
{
    // Walks back from the end, so that trimming costs the blanks it removes
    // and not the text before them: parsers trim pieces of one long line
    // once per separator. Decoding forward stops at every byte that is no
    // continuation byte, so the code point found backwards is the one the
    // forward reading sees.
    std::size_t end = text.size();
    while (end > 0) {
        const char32_t c = code_point_before(text, end);
        if (!is_unicode_space(c))
            break;
        // Only space code points are subtracted, all below U+10000, so three bytes is the longest
        // step; U+3000 (E3 80 80) moves end back by 3.
        end -= c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text)
{
    std::size_t begin = skip_spaces(text, 0);
    return trim_right(text.substr(begin));
}

}  // namespace skedra
