#include "pytext/splitlines.h"

namespace pytext {
namespace {

// Length in bytes of the line break starting at `pos`, 0 when there is none.
// Byte tests are enough: UTF-8 lead bytes never occur inside a sequence.
std::size_t line_break_length(std::string_view text, std::size_t pos)
{
    const auto byte = static_cast<unsigned char>(text[pos]);
    const auto next = [&](std::size_t offset) {
        return pos + offset < text.size() ? static_cast<unsigned char>(text[pos + offset]) : 0;
    };
    switch (byte) {
    case '\n':
    case '\v':
    case '\f':
    case 0x1C:
    case 0x1D:
    case 0x1E:
        return 1;
    case '\r':
        return next(1) == '\n' ? 2 : 1;
    case 0xC2:  // U+0085 NEXT LINE
        return next(1) == 0x85 ? 2 : 0;
    case 0xE2:  // U+2028 LINE SEPARATOR, U+2029 PARAGRAPH SEPARATOR
        return next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9) ? 3 : 0;
    default:
        return 0;
    }
}

}  // namespace

std::vector<std::string> splitlines(std::string_view text, bool keepends)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t length = line_break_length(text, pos);
        if (length == 0) {
            ++pos;
            continue;
        }
        const std::size_t end = keepends ? pos + length : pos;
        lines.emplace_back(text.substr(start, end - start));
        pos += length;
        start = pos;
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

}  // namespace pytext
