/*
 * Maps an integration key to an icon asset path and then to a QIcon. integration_icon_path trims
 * and lower-cases the key, looks it up in a fixed table of file names, and prefixes the
 * integrations icon folder. integration_icon builds the icon from that path: the github.svg path
 * goes through ThemeIconProvider, and every other path is loaded through resource_path.
 */
#include "ui/integrations/integration_icon.h"

#include "services/ui/theme_icon_provider.h"
#include "utils/paths.h"

#include <QHash>

QString integration_icon_path(const QString& integration_key)
{
    // Several keys share one file, so db_postgres and postgresql both give postgresql.svg. The
    // static table is built once, on the first call.
    static const QHash<QString, QString> files{
        {QStringLiteral("jira"), QStringLiteral("jira.svg")},
        {QStringLiteral("confluence"), QStringLiteral("confluence.svg")},
        {QStringLiteral("figma"), QStringLiteral("figma.svg")},
        {QStringLiteral("github"), QStringLiteral("github.svg")},
        {QStringLiteral("gitlab"), QStringLiteral("gitlab.svg")},
        {QStringLiteral("postgresql"), QStringLiteral("postgresql.svg")},
        {QStringLiteral("db_postgres"), QStringLiteral("postgresql.svg")},
        {QStringLiteral("mysql"), QStringLiteral("mysql.svg")},
        {QStringLiteral("db_mysql"), QStringLiteral("mysql.svg")},
        {QStringLiteral("oracle"), QStringLiteral("oracle.svg")},
        {QStringLiteral("db_oracle"), QStringLiteral("oracle.svg")},
        {QStringLiteral("mssql"), QStringLiteral("mssql.svg")},
        {QStringLiteral("db_mssql"), QStringLiteral("mssql.svg")},
        {QStringLiteral("elasticsearch"), QStringLiteral("elasticsearch.svg")},
        {QStringLiteral("opensearch"), QStringLiteral("opensearch.svg")},
        {QStringLiteral("custom_http"), QStringLiteral("custom_http.svg")},
        {QStringLiteral("custom_mcp"), QStringLiteral("custom_mcp.svg")},
    };
    const QString key = integration_key.trimmed().toLower();
    // An empty or whitespace-only key is looked up as custom_mcp, and any key missing from the
    // table falls back to custom_mcp.svg, so the result always names a file from the table. For
    // example, "  Jira " gives assets/icons/integrations/jira.svg.
    return QStringLiteral("assets/icons/integrations/") +
           files.value(key.isEmpty() ? QStringLiteral("custom_mcp") : key, QStringLiteral("custom_mcp.svg"));
}

QIcon integration_icon(const QString& integration_key)
{
    const QString path = integration_icon_path(integration_key);
    // The check is on the path's file name, so every key that maps to github.svg takes this branch
    // and is built by the theme icon provider at size 64.
    if (path.endsWith(QLatin1String("/github.svg"))) {
        return ThemeIconProvider::icon(path, 64);
    }
    return QIcon(resource_path(path));
}
