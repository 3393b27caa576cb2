/*
 * Builds the rows of the Integrations page, and the chat-examples line for one row, from the
 * server's catalogue, connection and project-integration lists. project_integration_rows resolves
 * each integration's connection through project_integration_connection. It finds the matching
 * catalogue entry by canonical key and copies the integration record, adding display fields with
 * defaults where data is missing. Input is read leniently: a non-array list, a non-object record
 * or a wrongly typed field counts as absent and is never an error. Ids are compared as text, so 12
 * and "12" match.
 */
#include "core/projects/project_integration_rows.h"

#include "utils/translation.h"

#include <QHash>
#include <QStringList>

namespace {

// Caps the quoted prompts in the examples line; later prompts are dropped.
constexpr int kExampleCount = 3;

// Returns empty for a non-object record, a missing key or a non-string value, so callers cannot
// tell these apart from an empty string.
QString text_of(const Json& record, const char* key)
{
    if (!record.is_object()) {
        return {};
    }
    const auto it = record.find(key);
    return it != record.end() && it->is_string() ? toQString(it->get<std::string>()) : QString();
}

// Returns the first entry whose integration_key has the same canonical form, so "db_postgres"
// finds an entry keyed "PostgreSQL", since both become "postgresql". Returns null when the key is
// empty or nothing matches.
Json catalog_item(const Json& catalog, const QString& key)
{
    if (!catalog.is_array() || key.isEmpty()) {
        return nullptr;
    }
    const QString wanted = canonical_integration_key(key);
    for (const Json& item : catalog) {
        if (canonical_integration_key(text_of(item, "integration_key")) == wanted) {
            return item;
        }
    }
    return nullptr;
}

Json member_or_null(const Json& record, const char* key)
{
    // A missing member comes back as JSON null, which json_id_text and text_of both turn into
    // empty text.
    return record.is_object() && record.contains(key) ? record.at(key) : Json();
}

} // namespace

QString json_id_text(const Json& value)
{
    if (value.is_string()) {
        return toQString(value.get<std::string>());
    }
    if (value.is_number_integer()) {
        return QString::number(value.get<qint64>());
    }
    if (value.is_number()) {
        return QString::number(value.get<double>());
    }
    return {};
}

QString canonical_integration_key(const QString& key)
{
    static const QHash<QString, QString> kAliases = {
        {QStringLiteral("db_postgres"), QStringLiteral("postgresql")},
        {QStringLiteral("db_mysql"), QStringLiteral("mysql")},
        {QStringLiteral("db_oracle"), QStringLiteral("oracle")},
        {QStringLiteral("db_mssql"), QStringLiteral("mssql")},
    };
    // Trims and lower-cases before the alias lookup, so " DB_MySQL " becomes "mysql". Unknown keys
    // come back in their trimmed lower-case form.
    const QString canonical = key.trimmed().toLower();
    return kAliases.value(canonical, canonical);
}

Json project_integration_connection(const Json& connection_id, const Json& connections, const Json& integrations)
{
    const QString id = json_id_text(connection_id);
    // An empty id never matches, so records that also lack an id are not picked up.
    if (id.isEmpty()) {
        return nullptr;
    }
    // Searches the user's own connections first, so they win over embedded summaries.
    if (connections.is_array()) {
        for (const Json& connection : connections) {
            if (json_id_text(member_or_null(connection, "id")) == id) {
                return connection;
            }
        }
    }
    if (integrations.is_array()) {
        for (const Json& integration : integrations) {
            const Json embedded = member_or_null(integration, "connection");
            // Searches every integration, not only the one being resolved, and accepts only an
            // object summary.
            if (json_id_text(member_or_null(integration, "connection_id")) == id && embedded.is_object()) {
                return embedded;
            }
        }
    }
    return nullptr;
}

Json project_integration_rows(const Json& catalog, const Json& connections, const Json& integrations)
{
    // Always returns an array, empty when integrations is not one.
    Json rows = Json::array();
    if (!integrations.is_array()) {
        return rows;
    }
    for (const Json& integration : integrations) {
        if (!integration.is_object()) {
            continue;
        }
        const Json connection =
            project_integration_connection(member_or_null(integration, "connection_id"), connections, integrations);
        const QString key = text_of(connection, "integration_key");
        const Json item = catalog_item(catalog, key);
        // Starts from the whole server record, so fields such as connection_id stay on the row for
        // integration_examples_text.
        Json row = integration;
        // Stores the connection's raw key, not the canonical one; the value is null when no
        // connection resolved.
        row["integration_key"] = member_or_null(connection, "integration_key");
        QString service = text_of(item, "name");
        // Falls back from the catalogue name to the raw key, then to the literal "Integration".
        if (service.isEmpty()) {
            service = key.isEmpty() ? QStringLiteral("Integration") : key;
        }
        row["service_name"] = toStd(service);
        const QString display = text_of(connection, "display_name");
        // When no connection resolves, the row shows "Managed" and "unverified".
        row["display_name"] = toStd(display.isEmpty() ? QStringLiteral("Managed") : display);
        const QString status = text_of(connection, "connection_status");
        row["connection_status"] = toStd(status.isEmpty() ? QStringLiteral("unverified") : status);
        row["last_validated_at"] = member_or_null(connection, "last_validated_at");
        row["last_success_at"] = member_or_null(connection, "last_success_at");
        rows.push_back(std::move(row));
    }
    return rows;
}

QString integration_examples_text(const Json& row, const Json& catalog, const Json& connections,
                                  const Json& integrations)
{
    const Json connection =
        project_integration_connection(member_or_null(row, "connection_id"), connections, integrations);
    const Json item = catalog_item(catalog, text_of(connection, "integration_key"));
    QStringList examples;
    const Json prompts = member_or_null(item, "example_prompts");
    if (prompts.is_array()) {
        for (const Json& prompt : prompts) {
            // Non-string prompts are skipped and do not count toward the cap.
            if (prompt.is_string() && examples.size() < kExampleCount) {
                examples << QStringLiteral("\u201C") + toQString(prompt.get<std::string>()) + QStringLiteral("\u201D");
            }
        }
    }
    // Also reached when the row's connection does not resolve or its service has no string
    // prompts.
    if (examples.isEmpty()) {
        return _(QStringLiteral("Select a project connection to see ready-to-use chat examples."));
    }
    // Each prompt is wrapped in curly quotes and the prompts are joined with a spaced middle dot,
    // so prompts a and b give "Try in chat: “a”  ·  “b”".
    return format_named(_(QStringLiteral("Try in chat: {examples}")),
                        {{QStringLiteral("examples"), examples.join(QStringLiteral("  \u00B7  "))}});
}
