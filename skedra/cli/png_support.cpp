/*
 * Lets the program rasterise SVG to PNG through a module loaded with dlopen on first use.
 * install_png_support registers a closure over a shared LazyModule. Its first rasterize call runs
 * load exactly once, even across threads, trying each candidate path. load keeps the first module
 * that exports the entry symbol and records why earlier ones failed. Without SKEDRA_HAVE_RSVG
 * nothing is registered.
 */
#include "skedra/cli/png_support.h"

#include "skedra/skedra.h"

#ifdef SKEDRA_HAVE_RSVG
#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <vector>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "skedra/cli/rsvg/rsvg_module.h"
#endif

namespace skedra {

#ifdef SKEDRA_HAVE_RSVG
namespace {

constexpr const char* kModuleName = "skedra-png.so";

std::string program_folder() {
  std::array<char, 4096> buffer{};
  ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  // Empty when /proc/self/exe cannot be read; the candidate names then carry no folder.
  if (length <= 0) return {};
  return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(length)))
      .parent_path()
      .string();
}

std::vector<std::string> candidate_paths(const std::string& module_path) {
  if (!module_path.empty()) return {module_path};
  const std::filesystem::path folder = program_folder();
  return {(folder / kModuleName).string(), (folder / ".." / "lib" / "skedra" / kModuleName).string()};
}

// Loads the module once; the handle stays open for the life of the process.
class LazyModule {
 public:
  explicit LazyModule(std::string module_path) : module_path_(std::move(module_path)) {}

  std::string rasterize(std::string_view svg) {
    std::call_once(loaded_, [this] { load(); });
    // A failed load is never retried: call_once has already run, so every later call throws the
    // same message.
    if (rasterize_ == nullptr) {
      throw std::runtime_error("Error: PNG output requires librsvg, which could not be loaded (" + failure_ +
                               "); use SVG output instead");
    }
    return rasterize_(svg);
  }

 private:
  void load() {
    for (const std::string& path : candidate_paths(module_path_)) {
      void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle == nullptr) {
        const char* reason = ::dlerror();
        // A module that exists but cannot load (a library of its own is
        // missing) explains more than the next candidate's absence.
        if (failure_.empty() || std::filesystem::exists(path)) failure_ = reason ? reason : path;
        continue;
      }
      auto entry = reinterpret_cast<SkedraPngEntry>(::dlsym(handle, kSkedraPngEntryName));
      // A library lacking the entry symbol is closed and the search goes on to the next path.
      if (entry == nullptr) {
        failure_ = path + " is not a skedra PNG module";
        ::dlclose(handle);
        continue;
      }
      rasterize_ = entry();
      return;
    }
  }

  std::string module_path_;
  std::once_flag loaded_;
  PngRasterizeFunction rasterize_ = nullptr;
  std::string failure_;
};

}  // namespace
#endif

void install_png_support(const std::string& module_path) {
#ifdef SKEDRA_HAVE_RSVG
  // Copies of the installed callable share one LazyModule, and so one load and one handle.
  auto module = std::make_shared<LazyModule>(module_path);
  install_svg_rasterizer([module](std::string_view svg) { return module->rasterize(svg); });
#else
  (void)module_path;
#endif
}

}  // namespace skedra
