/*
 * Filters text down to what XML 1.0 may carry. xml_safe_text builds a cleaned copy, while
 * xml_safe_view scans first and calls it only when something would change, so clean text costs no
 * allocation.
 */
#include "skedra/text/xml_chars.h"

#include "skedra/text/utf8.h"

namespace skedra {

bool is_xml_char(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

std::string xml_safe_text(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    auto plain = [](char byte) {
        const auto value = static_cast<unsigned char>(byte);
        return (value >= 0x20 && value < 0x80) || value == '\t' || value == '\n' || value == '\r';
    };
    std::size_t at = 0;
    while (at < text.size()) {
        // Runs of ASCII that XML allows are copied whole.
        const std::size_t run = at;
        while (at < text.size() && plain(text[at]))
            ++at;
        out.append(text.substr(run, at - run));
        if (at == text.size())
            break;
        const std::size_t start = at;
        const char32_t c = decode_code_point(text, at);
        // Forbidden code points, such as a 0x01 byte, are dropped without trace.
        if (!is_xml_char(c))
            continue;
        if (c == kReplacementChar)
            append_utf8(out, c);  // the original bytes may have been malformed
        else
            out.append(text.substr(start, at - start));
    }
    return out;
}

std::string_view xml_safe_view(std::string_view text, std::string& storage)
{
    std::size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        // Printable ASCII and DEL need no decoding; tab, LF and CR take the decode path and pass
        // as XML characters.
        if (byte >= 0x20 && byte < 0x80) {
            ++at;
            continue;
        }
        const std::size_t start = at;
        const char32_t c = decode_code_point(text, at);
        // A malformed byte decodes as U+FFFD too, but is one byte long.
        const bool malformed = c == kReplacementChar && at - start == 1;
        // A genuine U+FFFD is three bytes long and passes. The returned view points into `storage`
        // or into `text`, so both must outlive it.
        if (malformed || !is_xml_char(c)) {
            storage = xml_safe_text(text);
            return storage;
        }
    }
    return text;
}

}  // namespace skedra
