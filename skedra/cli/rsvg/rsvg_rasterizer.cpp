// glib's headers must come before anything that defines a `signals` macro.
#include <librsvg/rsvg.h>
#include <cairo.h>

#include "skedra/cli/rsvg/rsvg_rasterizer.h"

#include <cmath>
#include <memory>
#include <stdexcept>

namespace skedra {

namespace {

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
