/*
 * Converts between UTF-8 bytes and code points. utf8_decode walks the input once: shape_of tells
 * it, from each lead byte, how long the sequence must be and which second bytes are allowed. A bad
 * lead gives one U+FFFD, and so does a sequence cut short, with decoding resuming at the first
 * byte that did not fit. utf8_append writes one code point as one to four bytes, and utf8_encode
 * applies it to a whole string.
 */
#include "pytext/utf8.h"

namespace pytext {
namespace {

struct SequenceShape {
    int length;                // bytes in the whole sequence, 0 for a bad lead
    // E0 needs A0..BF, so the overlong E0 80 80 is rejected; ED stops at 9F, which excludes the
    // surrogates D800..DFFF; F4 stops at 8F, which keeps results at or below U+10FFFF.
    unsigned char second_min;  // allowed range of the second byte: it rules out
    unsigned char second_max;  // overlong forms, surrogates and > U+10FFFF
};

SequenceShape shape_of(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    // C0, C1, F5..FF and stray continuation bytes 80..BF never lead, so each becomes one
    // replacement character.
    return {0, 0, 0};
}

}  // namespace

std::u32string utf8_decode(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        const SequenceShape shape = shape_of(lead);
        if (shape.length == 0) {
            out.push_back(kReplacementCharacter);
            ++i;
            continue;
        }
        // Masks off the length marker: a 3-byte lead uses 0xFF >> 4 = 0x0F, so E2 contributes 0x2.
        char32_t code_point = lead & (0xFF >> (shape.length + 1));
        std::size_t consumed = 1;
        bool complete = true;
        for (int k = 1; k < shape.length; ++k) {
            // On a missing or out-of-range byte, the bytes taken so far make one U+FFFD, and the
            // offending byte is read again as a new lead: E2 82 41 gives U+FFFD then 'A'.
            if (i + consumed >= text.size()) {
                complete = false;
                break;
            }
            const auto byte = static_cast<unsigned char>(text[i + consumed]);
            const unsigned char min = k == 1 ? shape.second_min : 0x80;
            const unsigned char max = k == 1 ? shape.second_max : 0xBF;
            if (byte < min || byte > max) {
                complete = false;
                break;
            }
            code_point = (code_point << 6) | (byte & 0x3F);
            ++consumed;
        }
        out.push_back(complete ? code_point : kReplacementCharacter);
        i += consumed;
    }
    return out;
}

void utf8_append(std::string& out, char32_t cp)
{
    // The length follows from the value: U+20AC is below 0x10000 and gives E2 82 AC.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string utf8_encode(std::u32string_view code_points)
{
    std::string out;
    // One byte per code point is the least the result can take, so ASCII text needs no regrowth.
    out.reserve(code_points.size());
    for (char32_t cp : code_points) utf8_append(out, cp);
    return out;
}

}  // namespace pytext
