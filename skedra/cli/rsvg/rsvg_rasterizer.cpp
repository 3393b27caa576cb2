// glib's headers must come before anything that defines a `signals` macro.
#include <librsvg/rsvg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include "skedra/cli/rsvg/rsvg_rasterizer.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

namespace skedra {

namespace {

// Colour-emoji families that label font stacks name, and the generic family
// the system's configuration maps them to.
constexpr const char* kColourEmojiFamilies[] = {"Apple Color Emoji", "Segoe UI Emoji", "Noto Color Emoji",
                                                "Twemoji Mozilla", "emoji"};

std::string xml_escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// The families of the installed colour fonts, and the usual names of such
// families.
std::set<std::string> colour_font_families() {
  std::set<std::string> families(std::begin(kColourEmojiFamilies), std::end(kColourEmojiFamilies));
  FcConfig* system = FcInitLoadConfigAndFonts();
  if (system == nullptr) return families;
  FcPattern* colour = FcPatternCreate();
  FcPatternAddBool(colour, FC_COLOR, FcTrue);
  FcObjectSet* wanted = FcObjectSetBuild(FC_FAMILY, nullptr);
  if (FcFontSet* fonts = FcFontList(system, colour, wanted)) {
    for (int i = 0; i < fonts->nfont; ++i) {
      FcChar8* family = nullptr;
      for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n)
        families.insert(reinterpret_cast<const char*>(family));
    }
    FcFontSetDestroy(fonts);
  }
  FcObjectSetDestroy(wanted);
  FcPatternDestroy(colour);
  FcConfigDestroy(system);
  return families;
}

// librsvg draws text as outlines filled with the text's paint, so a colour
// emoji font gives only a flat silhouette, and one named in a label's font
// stack wins over the text face for every character it carries: digits and
// some punctuation then come out in the emoji font's wide cells ("v 1 . 0").
// Before the first document is read, the process's font configuration drops
// colour-font families from every requested font stack (ahead of the
// system's own rules, which would map them to the generic emoji family):
// text takes the stack's text face, and emoji, which no text face carries,
// still fall back to an emoji face.
void keep_colour_fonts_out_of_font_stacks() {
  std::string rules = "<?xml version=\"1.0\"?><fontconfig>";
  for (const std::string& family : colour_font_families()) {
    rules += "<match target=\"pattern\"><test qual=\"any\" name=\"family\"><string>" + xml_escaped(family) +
             "</string></test><edit name=\"family\" mode=\"delete\"/></match>";
  }
  rules += "</fontconfig>";
  FcConfig* config = FcConfigCreate();
  const bool loaded =
      FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(rules.c_str()), FcTrue) &&
      FcConfigParseAndLoad(config, nullptr, FcTrue) && FcConfigBuildFonts(config);
  // Without it labels still render, only with the faces described above.
  if (loaded) FcConfigSetCurrent(config);
  FcConfigDestroy(config);
}

struct GObjectDeleter {
  void operator()(void* object) const { g_object_unref(object); }
};
struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::string rasterize_svg_with_rsvg(std::string_view svg) {
  static std::once_flag fonts_configured;
  std::call_once(fonts_configured, keep_colour_fonts_out_of_font_stacks);
  GError* error = nullptr;
  std::unique_ptr<RsvgHandle, GObjectDeleter> handle(rsvg_handle_new_from_data(
      reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error));
  if (!handle) {
    std::string message = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    throw std::runtime_error("Cannot read the SVG for PNG output: " + message);
  }
  gdouble width = 0;
  gdouble height = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &width, &height)) {
    RsvgRectangle viewbox{};
    gboolean has_width = FALSE, has_height = FALSE, has_viewbox = FALSE;
    RsvgLength w{}, h{};
    rsvg_handle_get_intrinsic_dimensions(handle.get(), &has_width, &w, &has_height, &h,
                                         &has_viewbox, &viewbox);
    width = viewbox.width;
    height = viewbox.height;
  }
  int pixel_width = std::max(1, static_cast<int>(std::ceil(width)));
  int pixel_height = std::max(1, static_cast<int>(std::ceil(height)));
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixel_width, pixel_height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error("Cannot create a " + std::to_string(pixel_width) + "x" +
                             std::to_string(pixel_height) + " image for PNG output");
  }
  std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
  RsvgRectangle viewport{0, 0, width, height};
  if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error)) {
    std::string message = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    throw std::runtime_error("Cannot draw the SVG for PNG output: " + message);
  }
  cr.reset();
  std::string png;
  if (cairo_surface_write_to_png_stream(surface.get(), &append_bytes, &png) !=
      CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error("Cannot encode the PNG output");
  }
  return png;
}

}  // namespace skedra
