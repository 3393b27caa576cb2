#pragma once
// The process-wide holder of app_settings.json: callers change
// app_settings in place and call save_settings().
#include "core/config/config_loader.h"
#include "models/config/app_settings_model.h"

#include <memory>

class SettingsManager {
public:
    // The one manager; the first call loads the file.
    static SettingsManager& instance();
    // Test hook: the next instance() makes a new manager (and reads again).
    static void reset_instance();

    AppSettingsModel app_settings;

    // Reads the file again and replaces app_settings.
    void load_settings();
    // Writes app_settings with indentation 4.
    void save_settings();

private:
    SettingsManager();

    ConfigLoader<AppSettingsModel> loader_;
};
