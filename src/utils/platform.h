#pragma once
// Operating-system tests, the shell-preference vocabulary and the platform
// descriptor the server receives in the X-Client-Platform header.
#include "utils/json.h"

#include <QList>
#include <QString>

// One choice of the shell-preference menu; labels are shown untranslated.
struct ShellOption {
    QString value;
    QString label;

    bool operator==(const ShellOption&) const = default;
};

bool is_macos();
bool is_windows();
// True under a debugger, or when ZENTROVA_DEV_MODE=1 (set by the IDE run
// configurations of the project).
bool is_dev_mode();

// The running system's name as the platform reports it: "Windows", "Darwin",
// "Linux", ...
QString current_system_name();

// The default shell of `system` ("Windows", "Darwin", "Linux", any case,
// surrounding blanks ignored); the running system when `system` is empty.
QString get_default_shell_preference(const QString& system = {});
// `shell` trimmed, or the system's default when that is empty. Unknown names
// are kept as they are.
QString normalize_shell_preference(const QString& shell, const QString& system = {});
QList<ShellOption> get_shell_options(const QString& system = {});

// system, release, version, arch, qt_version, shell, detected_shell.
Json get_platform_descriptor(const QString& shell_preference = {});
// The descriptor as one line of JSON (", " and ": " separators) with
// non-ASCII characters kept.
QString get_platform_header(const QString& shell_preference = {});

// The larger of min_value and the smaller of value and max_value: when the
// bounds cross, min_value wins.
template <typename T>
constexpr T clamp(T value, T min_value, T max_value)
{
    const T upper = value < max_value ? value : max_value;
    return min_value > upper ? min_value : upper;
}
