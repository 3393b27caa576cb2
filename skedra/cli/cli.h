#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace skedra {

// The `skedra` command line: `args` without the program name. Reads the
// source from `in` when no input file is given and writes to `out` when no
// output file is given. Gives the exit status: 0 success, 1 rendering error
// or no PNG support, 2 usage, input or output error.
int run_cli(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
            std::ostream& err);

}  // namespace skedra
