#pragma once
// The records the server and the desktop exchange about connected services:
// catalog items (`McpCatalogItem`) with their wizard fields, the user's saved
// connections (`McpConnectionRecord`), and the vocabularies that give them
// meaning (integration keys with their legacy `db_*` aliases, connection
// modes, auth types, connection statuses).
//
// Records stay the JSON objects the server sent (no typed copy) and are
// passed on unchanged; every reader goes through the rules below so that the
// dialogs, the cards and the desktop actions read them alike. A key that is
// missing, null or empty takes its default, except `enabled`, which reads
// true when missing but false when null.
#include "utils/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace integration_records {

// --- reading values ---------------------------------------------------------

// A text member: the string, a number or boolean as its JSON text; missing,
// null or empty gives `fallback`.
QString text_of(const Json& record, const char* key, const QString& fallback = {});
// A list of texts (non-text entries written as JSON); anything else gives an empty list.
QStringList text_list_of(const Json& record, const char* key);
// An object member, else an empty object.
Json object_of(const Json& record, const char* key);
// `enabled` of connections, scenarios and project links: missing reads
// true, JSON null false, anything else by its truth.
bool is_enabled(const Json& record);
// A boolean member with `fallback` when missing or null.
bool flag_of(const Json& record, const char* key, bool fallback);

// --- integration keys, modes, names ------------------------------------------

// Trimmed and lower-cased, legacy keys (`db_postgres`, ...) replaced by their
// canonical key; a missing key gives empty text.
QString _canonical_integration_key(const Json& key);
QString _canonical_integration_key(const QString& key);
// "PostgreSQL" for `db_postgres` etc.; empty for every other key.
QString legacy_display_name(const QString& key);
bool is_database_key(const QString& canonical_key);

// A catalog item's mode: `connection_mode`, else `kind`, else standard_http,
// trimmed and lower-cased. A missing item (null) gives standard_http.
QString _catalog_mode(const Json& item);
// A connection's mode: `connection_metadata.connection_mode` when non-blank,
// else `kind` (standard_mcp reading as custom_mcp), else standard_http.
QString _connection_mode(const Json& record);
bool is_mcp_mode(const QString& mode);

// The catalog item whose canonical key equals the record's, else null.
Json catalog_item_for(const Json& catalog, const QString& integration_key);
// The service's name of a connection: the catalog item's `name`, else the
// legacy display name, else the key in capitalised words ("Custom Http").
QString service_display_name(const Json& catalog, const QString& integration_key);
// "rate_limited" -> "Rate Limited".
QString capitalised_words(const QString& value);

// --- catalog items -------------------------------------------------------------

// `auth_modes` in catalog order; none listed gives ["none"].
QStringList auth_modes(const Json& item);
// What the auth picker shows for a mode; the mode itself is what is stored
// and sent.
QString auth_mode_label(const QString& mode);
// What lists show for a scenario's action code ("call_tool" reads "Call a
// tool"); a code of the user's own shows as it is.
QString action_label(const QString& action);
// The catalog's menu group and its label ("Services", "Databases", ...).
QString catalog_category(const Json& item);
QString catalog_category_label(const QString& category);
// Items grouped service, database, logs, custom, then the rest, and by
// case-folded name within a group; items whose mode is `managed` dropped.
Json offered_catalog(const Json& catalog);

// One extra input of a connection or project form.
struct WizardField {
    QString key;  // trimmed; empty: no input
    QString label;
    QString type;  // trimmed, lower case; "text" when missing
    QStringList options;
    std::optional<Json> default_value;
    QString placeholder;
    bool required = false;

    bool is_select() const { return type == QLatin1String("select"); }
};

// `wizard.<list_name>` ("connection_fields", "project_default_fields");
// entries that are not objects are skipped.
QList<WizardField> wizard_fields(const Json& item, const char* list_name);
// A field's caption: its label (else its key) in the interface language.
QString wizard_field_caption(const WizardField& field);

// --- connection lists ----------------------------------------------------------

enum class ConnectionSurface {
    SettingsPage,        // drops hidden and managed connections
    ConnectionDialog,    // drops hidden and managed connections
    ProjectIntegration,  // drops hidden connections only
};
Json listed_connections(const Json& connections, ConnectionSurface surface);
// The first connection whose `id`, read as text, equals `id`; else null.
Json connection_by_id(const Json& connections, const QString& id);

// --- statuses ------------------------------------------------------------------

struct StatusDisplay {
    QString text;   // empty: show nothing
    QString color;  // "#RRGGBB"; empty: the default colour
};

// The stored status, trimmed and lower-cased (empty when missing).
QString status_of(const Json& record);
// The card's badge: "Paused" for a disabled record, then "Unavailable" when
// execution is not available, then the status (`status` when
// `connection_status` is missing; a missing one reads unverified).
StatusDisplay card_status(const Json& record);
// The connection dialog's footer for a status (empty: no text).
StatusDisplay dialog_status(const QString& status);
// The connection picker's text: "Disabled" for a disabled record.
QString picker_status(const Json& record);

// --- times ---------------------------------------------------------------------

// `last_validated_at` of now (or `when`): UTC, ISO 8601, a six-digit fraction
// of the second unless it is zero, offset "+00:00".
QString format_validated_at(const QDateTime& when = QDateTime::currentDateTimeUtc());
// An ISO 8601 time; a trailing "Z" reads as "+00:00", a time without offset
// as local time. Invalid when it does not parse.
QDateTime parse_record_time(const QString& text);
// "2026-03-05 14:07" in local time (connection dialog and picker).
QString dialog_time(const QString& stored);
// "05 Mar, 14:07" in local time, English month (cards).
QString card_time(const QString& stored);

}  // namespace integration_records
