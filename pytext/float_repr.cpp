/*
 * Reproduces Python's float repr. std::to_chars gives the shortest round-trip digits in scientific
 * form. These are split into a sign, a digit string and a decimal exponent. They are then written
 * either in exponent form or as plain decimals with the point moved into place.
 */
#include "pytext/float_repr.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace pytext {
namespace {

// Python switches to exponent form when the decimal exponent is below -4 or
// at least 16 (repr(1e16) == "1e+16", repr(1e15) == "1000000000000000.0").
constexpr int kMinPlainExponent = -4;
constexpr int kMaxPlainExponent = 15;

}  // namespace

std::string float_repr(double value)
{
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

    // Scientific form of the shortest round-trip digits: "-d.ddde+XX".
    char buffer[64];
    // With no precision given, scientific to_chars yields the shortest digits that read back
    // exactly, e.g. 1234.5 gives "1.2345e+03".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));

    const bool negative = text.front() == '-';
    const std::size_t e_pos = text.find('e');
    std::string digits;
    // digits keeps the mantissa without its sign or point: "1.2345" becomes "12345".
    for (char c : text.substr(negative ? 1 : 0, e_pos - (negative ? 1 : 0))) {
        if (c != '.') digits.push_back(c);
    }
    const int exponent = std::atoi(std::string(text.substr(e_pos + 1)).c_str());

    std::string out = negative ? "-" : "";
    // Exponent form pads the exponent to two digits: 1.5e-7 gives "1.5e-07".
    if (exponent < kMinPlainExponent || exponent > kMaxPlainExponent) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += exponent < 0 ? "e-" : "e+";
        const int magnitude = std::abs(exponent);
        if (magnitude < 10) out += '0';
        out += std::to_string(magnitude);
        return out;
    }

    // Position of the decimal point counted from the first digit.
    const int point = exponent + 1;
    const int count = static_cast<int>(digits.size());
    // Example: 0.00123 has exponent -3, so point is -2 and the result is "0." plus two zeros plus
    // "123".
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= count) {
        out += digits;
        out.append(static_cast<std::size_t>(point - count), '0');
        out += ".0";
    } else {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits, static_cast<std::size_t>(point));
    }
    return out;
}

}  // namespace pytext
