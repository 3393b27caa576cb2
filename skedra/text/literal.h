#pragma once

#include <string>
#include <string_view>

namespace skedra {

// A text quoted the way the diagram tools' messages quote user input.
std::string literal(std::string_view text);

}  // namespace skedra
