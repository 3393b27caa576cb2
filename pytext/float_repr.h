#pragma once
// The text Python's repr(float) gives: the shortest digits that read back to
// the same double, "1.0" rather than "1", exponent form outside 1e-4..1e16.
#include <string>

namespace pytext {

std::string float_repr(double value);

}  // namespace pytext
