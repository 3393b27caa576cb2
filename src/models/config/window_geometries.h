#pragma once
// One saved window position and size in config.json.
#include "core/config/config_schema.h"

struct WindowGeometries {
    int x = 100;
    int y = 100;
    int width = 800;
    int height = 600;
    bool maximized = false;

    bool operator==(const WindowGeometries&) const = default;

    static const ConfigSchema<WindowGeometries>& schema();
};
