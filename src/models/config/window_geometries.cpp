/*
 * Declares how one window's saved geometry is read from and written to config.json: the keys x, y,
 * width, height and maximized map to the struct's fields, in a schema built once, on its first
 * call.
 */
#include "models/config/window_geometries.h"

const ConfigSchema<WindowGeometries>& WindowGeometries::schema()
{
    static const ConfigSchema<WindowGeometries> schema = ConfigSchema<WindowGeometries>()
                                                             .field("x", &WindowGeometries::x)
                                                             .field("y", &WindowGeometries::y)
                                                             .field("width", &WindowGeometries::width)
                                                             .field("height", &WindowGeometries::height)
                                                             .field("maximized", &WindowGeometries::maximized);
    return schema;
}
