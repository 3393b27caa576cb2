#pragma once

#include <string>
#include <string_view>

// The entry of the PNG plug-in module (skedra-png.so), which the tool loads
// with dlopen only when PNG output is asked for. The module and the tool are
// built together, so the function it hands out may use C++ types.
using PngRasterizeFunction = std::string (*)(std::string_view svg);
using SkedraPngEntry = PngRasterizeFunction (*)();
inline constexpr const char* kSkedraPngEntryName = "skedra_png_rasterizer";
