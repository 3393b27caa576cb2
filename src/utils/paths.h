#pragma once
// The two roots every file path starts from: the resources folder for
// read-only assets, the per-user folder for the user's state.
//
// A run is "packaged" once the entry has named its resources folder
// (set_resources_folder); otherwise it is a development run, and assets, the
// .env file and the JSON config files come from the source root.
#include <QString>

// Absolute path of an installed resource such as "assets/styles/app_styles.qss".
// Remembered per rel_path; the file's existence is not checked.
QString resource_path(const QString& rel_path);
// The .env file of the build settings: resource_path(".env").
QString find_env_file();
// The per-user folder "Zentrova" (created with its parents on every call), or
// a file inside it. Throws std::runtime_error when the folder cannot be made.
QString user_config_path(const QString& filename = {});
// Where config.json, app_settings.json and project_info.json live: the
// per-user folder in a packaged build, the source root in a development run.
QString universal_config_path(const QString& filename = {});

// Names the installed resources folder; an empty text returns to a
// development run. Forgets every remembered resource path.
void set_resources_folder(const QString& folder);
// The installed resources folder, empty in a development run.
QString resources_folder();
bool is_packaged_build();
// The folder that holds the program's sources and its assets folder.
QString source_root();

// The installed resources folder the entry should use, judged from the
// executable's folder and the environment: ZENTROVA_RESOURCES_DIR when set;
// else "Resources" beside the executable's folder (an application bundle) or
// "share/zentrova" beside it (an installed tree), when it holds a .env file or
// an assets folder; else empty (a development run).
QString detect_resources_folder(const QString& executable_folder);

// Test hooks: point the per-user folder's parent (the "home" it is made in)
// and the source root somewhere else; empty texts restore the real ones.
void override_user_config_base_for_tests(const QString& base_folder);
void override_source_root_for_tests(const QString& folder);
