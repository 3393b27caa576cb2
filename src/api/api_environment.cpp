/*
 * Supplies the default environment: the build config, no server profile, the locale "en_US", the
 * platform's default shell, and a remember_user that does nothing.
 */
#include "api/api_environment.h"

#include "utils/platform.h"

ApiEnvironment ApiEnvironment::defaults()
{
    ApiEnvironment environment;
    environment.build_settings = [] { return initialize_config(); };
    environment.server_profile = [] { return std::optional<QString>(); };
    environment.locale = [] { return QStringLiteral("en_US"); };
    environment.shell_preference = [] { return get_default_shell_preference(); };
    environment.remember_user = [](const QString&, const QString&) {};
    return environment;
}

ApiEnvironment& ApiEnvironment::current()
{
    // Built once on first call; the reference is not const, so callers can replace its functions
    // in place.
    static ApiEnvironment environment = defaults();
    return environment;
}
