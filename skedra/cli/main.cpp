#include <iostream>
#include <string>
#include <vector>

#include "skedra/cli/cli.h"
#include "skedra/cli/png_support.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  skedra::install_png_support();
  std::vector<std::string> args(argv + 1, argv + argc);
  return skedra::run_cli(args, std::cin, std::cout, std::cerr);
}
