#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "skedra/cli/cli.h"
#include "skedra/cli/png_support.h"
#include "skedra/icons/icon_registry.h"

namespace {

// An installed tool reads the icons installed beside it
// (PREFIX/share/zentrova/assets/skedra-icons) rather than the build tree's
// folder built in; SKEDRA_ICON_DIR still names another.
void use_installed_icons() {
  if (const char* env = std::getenv(skedra::kIconDirectoryEnv); env && *env) return;
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return;
  const std::filesystem::path icons =
      (program.parent_path() / ".." / "share" / "zentrova" / "assets" / "skedra-icons").lexically_normal();
  if (std::filesystem::is_directory(icons, error)) skedra::set_icon_directory(icons);
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  use_installed_icons();
  skedra::install_png_support();
  std::vector<std::string> args(argv + 1, argv + argc);
  return skedra::run_cli(args, std::cin, std::cout, std::cerr);
}
