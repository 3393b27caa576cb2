#pragma once
// str.splitlines() on UTF-8 text: breaks at \n, \r\n, \r, \v, \f, \x1c,
// \x1d, \x1e, U+0085, U+2028 and U+2029; a final break adds no empty line.
#include <string>
#include <string_view>
#include <vector>

namespace pytext {

std::vector<std::string> splitlines(std::string_view text, bool keepends = false);

}  // namespace pytext
