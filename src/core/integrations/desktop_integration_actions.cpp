/*
 * Fills in an action's settings by laying the call's inline connection settings over a saved
 * connection found through the environment's connection list. It also refuses calls whose address
 * is another origin than the saved connection's `server_url`. Two origins match when scheme,
 * lowercased host and port are equal, with a missing port taken from the scheme. Before that
 * comparison, the Figma and GitHub web hosts are swapped for the configured API base. The
 * environment is held by value, so hydration and the origin check both use the same list function
 * and API bases.
 */
#include "core/integrations/desktop_integration_actions.h"

#include "api/mcp_endpoints.h"
#include "models/integration_records.h"
#include "utils/config.h"
#include "utils/logger.h"
#include "utils/translation.h"

#include <QUrl>

namespace {

struct Origin {
    QString scheme;
    QString host;
    int port = -1;

    bool operator==(const Origin&) const = default;
    QString text() const
    {
        const bool default_port = (scheme == QLatin1String("https") && port == 443) ||
                                  (scheme == QLatin1String("http") && port == 80);
        return scheme + QStringLiteral("://") + host + (default_port ? QString() : QStringLiteral(":%1").arg(port));
    }
};

std::optional<Origin> origin_of(const QString& address)
{
    // Surrounding whitespace is trimmed so a pasted address with spaces still parses.
    const QUrl url(address.trimmed());
    const QString scheme = url.scheme().toLower();
    // A URL with no host yields nothing, and so does any scheme but http and https. A bare
    // `example.com` with no scheme has no host, so it yields nothing too.
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return std::nullopt;
    }
    return Origin{scheme, url.host().toLower(), url.port(scheme == QLatin1String("https") ? 443 : 80)};
}

bool is_web_host(const QString& host, const char* site)
{
    return host == QLatin1String(site) || host == QStringLiteral("www.") + QLatin1String(site);
}

}  // namespace

IntegrationEnvironment IntegrationEnvironment::from_config()
{
    IntegrationEnvironment environment;
    // The list is fetched anew on every call; no result is kept.
    environment.list_connections = [] { return mcp_connection_list(); };
    const Config& config = initialize_config();
    environment.figma_api_base = config.figma_api_base_url;
    environment.github_api_base = config.github_api_base_url;
    return environment;
}

DesktopIntegrationActions::DesktopIntegrationActions(IntegrationEnvironment environment)
    : environment_(std::move(environment))
{
}

QString DesktopIntegrationActions::misconfigured_connection_text()
{
    return _("The integration action could not be completed because the connection is misconfigured.");
}

QCoro::Task<HydratedSettings> DesktopIntegrationActions::_hydrate_integration_config(DesktopActionArguments arguments)
{
    HydratedSettings settings;
    // A `connection_config` that is not an object is dropped, so config stays the empty object it
    // starts as.
    if (arguments.connection_config.is_object()) {
        settings.config = arguments.connection_config;
    }
    // Without an id or a list function, saved_connection stays null, and foreign_service_refusal
    // then lets any address through.
    if (arguments.connection_id.isEmpty() || !environment_.list_connections) {
        co_return settings;
    }
    Json connections;
    try {
        // A list that throws is only logged, and the action goes on with the inline settings
        // alone.
        connections = co_await environment_.list_connections();
    } catch (const std::exception& error) {
        log_warning(QStringLiteral("Unable to load private integration credential"),
                    {{QStringLiteral("connection_id"), arguments.connection_id},
                     {QStringLiteral("error"), QString::fromUtf8(error.what())}});
        co_return settings;
    }
    const Json saved = integration_records::connection_by_id(connections, arguments.connection_id);
    if (saved.is_null()) {
        log_warning(QStringLiteral("Private integration credential is unavailable to the current user"),
                    {{QStringLiteral("connection_id"), arguments.connection_id}});
        co_return settings;
    }
    // A shallow merge: each inline top-level key replaces the saved one whole. Saved `{timeout:10,
    // headers:{a}}` with inline `{headers:{b}}` gives `{timeout:10, headers:{b}}`.
    Json merged = integration_records::object_of(saved, "connection_config");
    for (auto it = settings.config.begin(); it != settings.config.end(); ++it) {
        merged[it.key()] = it.value();
    }
    settings.config = std::move(merged);
    // saved_connection is set only on this path, which marks that saved credentials are in play.
    settings.saved_connection = saved;
    co_return settings;
}

std::optional<QString> DesktopIntegrationActions::foreign_service_refusal(const HydratedSettings& settings,
                                                                          const QString& integration_key,
                                                                          const QString& address,
                                                                          const QString& action_label,
                                                                          const QString& display_name) const
{
    // With no saved record, no saved credentials can leave, so any address is allowed.
    if (settings.saved_connection.is_null()) {
        return std::nullopt;
    }
    // A service's web address and its API's address are one service.
    const QString key = integration_records::_canonical_integration_key(integration_key);
    const auto normalised = [&](std::optional<Origin> origin) {
        if (!origin) return origin;
        if (key == QLatin1String("figma") && is_web_host(origin->host, "figma.com")) {
            return origin_of(environment_.figma_api_base);
        }
        if (key == QLatin1String("github") && is_web_host(origin->host, "github.com")) {
            return origin_of(environment_.github_api_base);
        }
        return origin;
    };
    const std::optional<Origin> saved =
        normalised(origin_of(integration_records::text_of(settings.saved_connection, "server_url")));
    const std::optional<Origin> wanted = normalised(origin_of(address));
    // Both origins must parse and be equal. If either is null the call is refused, even when both
    // are null.
    if (saved && wanted && *saved == *wanted) {
        return std::nullopt;
    }
    const QString target = wanted ? wanted->text() : QStringLiteral("an address that is not http or https");
    const QString own = saved ? saved->text() : QStringLiteral("no web address");
    return QStringLiteral("%1 refused for %2: the call names %3, but the saved connection's service is %4. "
                          "Saved credentials are only sent to their own service; use the connection's own "
                          "address.")
        .arg(action_label, display_name, target, own);
}
