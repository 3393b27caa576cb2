#pragma once
// Which backend the client talks to: the build's configured URL, or, outside
// production builds, one of three fixed servers chosen in the settings.
#include <QList>
#include <QString>

#include <optional>

inline const QString API_SERVER_PROFILE_ENV = QStringLiteral("env");
inline const QString API_SERVER_PROFILE_LOCAL = QStringLiteral("local");
inline const QString API_SERVER_PROFILE_DEV = QStringLiteral("dev");
inline const QString API_SERVER_PROFILE_PROD = QStringLiteral("prod");

inline const QString LOCAL_API_BASE_URL = QStringLiteral("http://127.0.0.1:8000");
inline const QString CLOUD_DEV_API_BASE_URL = QStringLiteral("https://dev-api.ostrel.ai");
inline const QString PROD_API_BASE_URL = QStringLiteral("https://api.ostrel.ai");

struct ApiServerOption
{
    QString profile;
    QString label; // English; the settings dialog translates it
    QString base_url;
};

// The value trimmed and lower-cased when it names a profile, else "env".
QString normalize_api_server_profile(const std::optional<QString>& value);
// False for production builds ("production" or "prod", any case, blanks ignored).
bool api_server_override_allowed(const std::optional<QString>& app_env);
// The fixed server a configured URL names, else "env".
QString infer_api_server_profile(const QString& url);
// The effective profile from the build's environment and URL and the
// settings' stored profile (nullopt: no settings, or no stored profile).
QString resolve_api_server_profile(const QString& app_env, const QString& api_base_url,
                                   const std::optional<QString>& settings_profile);
// The base URL of the effective profile, without trailing "/".
QString resolve_api_base_url(const QString& app_env, const QString& api_base_url,
                             const std::optional<QString>& settings_profile);
// "local", "dev" and "prod" with their labels and URLs, in that order.
QList<ApiServerOption> api_server_options();
QString api_server_profile_label(const std::optional<QString>& profile);
