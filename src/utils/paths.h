#pragma once
// The two roots every file path starts from: the resources folder for
// read-only assets, the per-user folder for the user's state.
#include <QString>

// Absolute path of an installed resource such as "assets/styles/app_styles.qss".
QString resource_path(const QString& rel_path);
// The per-user folder "Zentrova" (created on demand), or a file inside it.
QString user_config_path(const QString& filename = {});
// Where config.json, app_settings.json and project_info.json live.
QString universal_config_path(const QString& filename = {});
