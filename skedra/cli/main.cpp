#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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

// The tool renders once and exits: memory a render frees is kept for the
// rest of it rather than handed back to the system between its steps and
// faulted in again page by page (tens of thousands of faults for a chart
// of many thousand lines). Blocks up to the largest threshold the allocator
// takes come from the heap, where freed ones are reused.
void keep_freed_memory() {
#if defined(__GLIBC__)
  constexpr int kMappedFrom = 32 * 1024 * 1024;
  constexpr int kKeptUpTo = 1024 * 1024 * 1024;
  mallopt(M_MMAP_THRESHOLD, kMappedFrom);
  mallopt(M_TRIM_THRESHOLD, kKeptUpTo);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  keep_freed_memory();
  std::ios::sync_with_stdio(false);
  use_installed_icons();
  skedra::install_png_support();
  std::vector<std::string> args(argv + 1, argv + argc);
  return skedra::run_cli(args, std::cin, std::cout, std::cerr);
}
