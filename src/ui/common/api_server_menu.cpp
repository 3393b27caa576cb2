/*
 * Builds the API server menu and maps between menu choices, stored profiles and shown text. Every
 * function reads the build settings from ApiEnvironment::current() and leaves normalising and
 * address resolution to the api_server_profiles functions.
 */
#include "ui/common/api_server_menu.h"

#include "api/api_environment.h"
#include "api/api_server_profiles.h"
#include "ui/components/selector_menu.h"
#include "utils/config.h"
#include "utils/translation.h"

#include <QVariant>

// "env" first, then the fixed servers in the order api_server_options() gives them.
QStringList api_server_menu_profiles()
{
    QStringList profiles{API_SERVER_PROFILE_ENV};
    for (const ApiServerOption& option : api_server_options()) {
        profiles << option.profile;
    }
    return profiles;
}

// Normalises first, so any spelling that normalize_api_server_profile maps to a fixed server gets
// that server's label.
QString api_server_menu_label(const QString& profile)
{
    const QString normalized = normalize_api_server_profile(profile);
    if (normalized == API_SERVER_PROFILE_LOCAL) {
        return _(QStringLiteral("Local backend"));
    }
    if (normalized == API_SERVER_PROFILE_DEV) {
        return _(QStringLiteral("Cloud dev"));
    }
    if (normalized == API_SERVER_PROFILE_PROD) {
        return _(QStringLiteral("Cloud prod"));
    }
    return _(QStringLiteral("Build default"));
}

QString api_server_profile_for_choice(const QString& choice)
{
    const Config build = ApiEnvironment::current().build_settings();
    // When the build forbids overrides, every choice stores "env".
    if (!api_server_override_allowed(build.app_env)) {
        return API_SERVER_PROFILE_ENV;
    }
    const QString profile = normalize_api_server_profile(choice);
    if (profile != API_SERVER_PROFILE_ENV) {
        return profile;
    }
    // Resolved as if nothing were stored: the stored choice is what the
    // user is leaving.
    return resolve_api_server_profile(build.app_env, build.api_base_url, std::nullopt);
}

QString current_api_server_profile()
{
    const Config build = ApiEnvironment::current().build_settings();
    const ApiEnvironment& environment = ApiEnvironment::current();
    // server_profile is a callable that may be empty; an empty callable counts as nothing stored.
    const std::optional<QString> stored = environment.server_profile ? environment.server_profile() : std::nullopt;
    return resolve_api_server_profile(build.app_env, build.api_base_url, stored);
}

QString api_server_choice_text(const QString& profile)
{
    const Config build = ApiEnvironment::current().build_settings();
    // The address shown is the one the profile would resolve to with the build's settings.
    const QString normalized = normalize_api_server_profile(profile);
    return api_server_menu_label(normalized) + QStringLiteral(" - ")
        + resolve_api_base_url(build.app_env, build.api_base_url, normalized);
}

SelectorMenu* make_api_server_menu(QWidget* parent)
{
    QVariantList items;
    for (const QString& profile : api_server_menu_profiles()) {
        items.append(profile);
    }
    // The items are the profile strings themselves, and only the label function translates them.
    return new SelectorMenu(items, [](const QVariant& item) { return api_server_menu_label(item.toString()); },
                            parent);
}
