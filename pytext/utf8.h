#pragma once
// UTF-8 <-> code points. Decoding never fails: each ill-formed subsequence
// (the maximal invalid prefix of a sequence) becomes one U+FFFD, which is what
// Python's bytes.decode("utf-8", "replace") produces.
#include <string>
#include <string_view>

namespace pytext {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

std::u32string utf8_decode(std::string_view text);
void utf8_append(std::string& out, char32_t code_point);
std::string utf8_encode(std::u32string_view code_points);

}  // namespace pytext
