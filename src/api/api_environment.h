#pragma once
// What the server client reads of settings owned elsewhere, behind
// replaceable functions: the build settings, the user's chosen API server
// and shell, and the interface language. Each is read anew for every request.
#include "utils/config.h"

#include <QString>

#include <functional>
#include <optional>

struct ApiEnvironment
{
    std::function<Config()> build_settings;
    // The application settings' `api_server_profile`; none without settings.
    std::function<std::optional<QString>()> server_profile;
    // The interface language, e.g. "en_US"; may throw.
    std::function<QString()> locale;
    // The saved shell preference; empty means the platform's default.
    std::function<QString()> shell_preference;
    // Keeps the signed-in user's e-mail and avatar in memory after a profile
    // or avatar reply.
    std::function<void(const QString& email, const QString& avatar)> remember_user;

    // The environment in use; starts with the defaults.
    static ApiEnvironment& current();
    static ApiEnvironment defaults();
};
