/*
 * Turns the build's environment, its configured base URL and a stored settings profile into one
 * effective profile and base URL. resolve_api_base_url calls resolve_api_server_profile, which
 * first checks whether an override is allowed at all, then prefers a valid stored profile, then
 * infers a profile from the configured URL. Only the "env" outcome falls back to the configured
 * URL itself. Profile strings are compared after trimming and lower-casing, and URLs are compared
 * after also losing their trailing slashes.
 */
#include "api/api_server_profiles.h"

#include "utils/translation_marker.h"

namespace {

// A second spelling of the local server, so that a configured "localhost" URL also maps to the
// local profile; it is written in lower case because it is compared with a lower-cased value.
const QString kLocalhostApiBaseUrl = QStringLiteral("http://localhost:8000");

QString withoutTrailingSlashes(QString url)
{
    while (url.endsWith(u'/')) {
        url.chop(1);
    }
    return url;
}

bool isSupportedProfile(const QString& value)
{
    return value == API_SERVER_PROFILE_ENV || value == API_SERVER_PROFILE_LOCAL
           || value == API_SERVER_PROFILE_DEV || value == API_SERVER_PROFILE_PROD;
}

QString fixedBaseUrl(const QString& profile)
{
    if (profile == API_SERVER_PROFILE_LOCAL) {
        return LOCAL_API_BASE_URL;
    }
    if (profile == API_SERVER_PROFILE_DEV) {
        return CLOUD_DEV_API_BASE_URL;
    }
    if (profile == API_SERVER_PROFILE_PROD) {
        return PROD_API_BASE_URL;
    }
    // Any other profile, "env" included, gives an empty URL; resolve_api_base_url only calls this
    // for profiles other than "env".
    return {};
}

} // namespace

QString normalize_api_server_profile(const std::optional<QString>& value)
{
    if (!value) {
        return API_SERVER_PROFILE_ENV;
    }
    const QString normalized = value->trimmed().toLower();
    // Unknown or empty text counts as "env", so a stale stored value falls back to the build's URL
    // instead of failing.
    return isSupportedProfile(normalized) ? normalized : API_SERVER_PROFILE_ENV;
}

bool api_server_override_allowed(const std::optional<QString>& app_env)
{
    // No environment at all counts as a non-production build, so the override is allowed.
    if (!app_env) {
        return true;
    }
    const QString env = app_env->trimmed().toLower();
    return env != QLatin1String("production") && env != QLatin1String("prod");
}

QString infer_api_server_profile(const QString& url)
{
    const QString normalized = withoutTrailingSlashes(url.trimmed().toLower());
    if (normalized == LOCAL_API_BASE_URL.toLower() || normalized == kLocalhostApiBaseUrl) {
        return API_SERVER_PROFILE_LOCAL;
    }
    if (normalized == CLOUD_DEV_API_BASE_URL.toLower()) {
        return API_SERVER_PROFILE_DEV;
    }
    if (normalized == PROD_API_BASE_URL.toLower()) {
        return API_SERVER_PROFILE_PROD;
    }
    return API_SERVER_PROFILE_ENV;
}

QString resolve_api_server_profile(const QString& app_env, const QString& api_base_url,
                                   const std::optional<QString>& settings_profile)
{
    // In a production build both the stored profile and the URL are ignored, and the result is
    // always "env".
    if (!api_server_override_allowed(app_env)) {
        return API_SERVER_PROFILE_ENV;
    }
    const QString chosen = normalize_api_server_profile(settings_profile);
    if (chosen != API_SERVER_PROFILE_ENV) {
        return chosen;
    }
    // With no usable stored profile, a configured URL that equals one of the fixed servers still
    // reports that server's profile.
    return infer_api_server_profile(api_base_url);
}

QString resolve_api_base_url(const QString& app_env, const QString& api_base_url,
                             const std::optional<QString>& settings_profile)
{
    const QString profile = resolve_api_server_profile(app_env, api_base_url, settings_profile);
    if (profile != API_SERVER_PROFILE_ENV) {
        return fixedBaseUrl(profile);
    }
    // An empty configured URL falls back to the local server.
    const QString configured = api_base_url.isEmpty() ? LOCAL_API_BASE_URL : api_base_url;
    return withoutTrailingSlashes(configured);
}

QList<ApiServerOption> api_server_options()
{
    return {
        {API_SERVER_PROFILE_LOCAL, N_(QStringLiteral("Local backend")), LOCAL_API_BASE_URL},
        {API_SERVER_PROFILE_DEV, N_(QStringLiteral("Cloud dev")), CLOUD_DEV_API_BASE_URL},
        {API_SERVER_PROFILE_PROD, N_(QStringLiteral("Cloud prod")), PROD_API_BASE_URL},
    };
}

QString api_server_profile_label(const std::optional<QString>& profile)
{
    const QString normalized = normalize_api_server_profile(profile);
    // A linear search over the three options; "env" matches none of them and gets the
    // build-default label.
    for (const ApiServerOption& option : api_server_options()) {
        if (option.profile == normalized) {
            return option.label;
        }
    }
    return N_(QStringLiteral("Build default"));
}
