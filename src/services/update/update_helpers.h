#pragma once
// The helpers that swap an installation the running program cannot replace
// itself (a Linux AppImage, a macOS disk image): staging the new AppImage
// beside the current one, the helper scripts, and their detached start.
// A helper waits for this process to end, swaps the installation, starts the
// new build with the update arguments and rolls back unless the new build
// writes its health marker in time.
#include <QString>
#include <QStringList>

#include <utility>

// How long a helper waits, in one-second steps.
struct HelperLimits
{
    int exit_wait_seconds = 120;   // for the old process to end
    int health_wait_seconds = 120; // for the new build's marker
};

// The script texts (LF line ends, one final line end).
QString linux_helper_script(const HelperLimits& limits = {});
QString macos_helper_script(const HelperLimits& limits = {});

// Test hook: the limits written into launched helpers.
void set_helper_limits_for_tests(const HelperLimits& limits);

// A fresh marker path in the health folder for `version`.
QString new_health_marker_path(const QString& version);
// The helpers' shared log in the per-user folder.
QString update_helper_log_path();

// Writes `text` as a new owner-only script in the helpers' folder.
QString write_helper_script(const QString& prefix, const QString& text);
// Starts `/bin/sh script arguments...` in a session of its own with no file
// descriptors of ours; the helper's process id. Throws std::runtime_error.
qint64 start_detached_helper(const QString& script, const QStringList& arguments);

// Copies the download beside the running AppImage and verifies the copy;
// (current AppImage, staged AppImage). Throws std::runtime_error.
std::pair<QString, QString> stage_linux_appimage(const QString& downloaded_path, const QString& version,
                                                 qint64 expected_size, const QString& expected_sha256);
// Starts the Linux helper; its process id.
qint64 launch_linux_appimage_helper(const QString& current_appimage, const QString& staged_appimage,
                                    const QString& version);

// The .app folder the executable (default: this one) runs from.
QString current_macos_app_bundle(const QString& executable = {});
// Starts the macOS disk-image helper; its process id.
qint64 launch_macos_dmg_helper(const QString& dmg_path, const QString& version, const QString& app_bundle = {});
