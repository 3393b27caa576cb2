/*
 * Reads the server's integration records and catalogue entries, loose JSON objects, into texts and
 * choices for integration cards, dialogs and pickers. Every reader goes through member and
 * scalar_text, so a missing key, a non-object record and a JSON null all read as empty text, while
 * numbers and booleans read as their JSON text. Keys are compared only after
 * _canonical_integration_key, which trims, lowercases and maps the four legacy database keys to
 * current ones; catalogue lookups, display names and the database check build on it. Modes,
 * statuses and times are normalised likewise before matching the fixed tables here.
 */
#include "models/integration_records.h"

#include "pytext/casefold.h"
#include "utils/i18n.h"
#include "utils/translation.h"
#include "utils/translation_marker.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <utility>

namespace integration_records {

namespace {

// Maps a legacy integration key to its current key and to the name shown when the catalogue has
// none.
struct LegacyKey {
    const char* legacy;
    const char* canonical;
    const char* display_name;
};

constexpr LegacyKey kLegacyKeys[] = {
    {"db_postgres", "postgresql", "PostgreSQL"},
    {"db_mysql", "mysql", "MySQL"},
    {"db_oracle", "oracle", "Oracle Database"},
    {"db_mssql", "mssql", "Microsoft SQL Server"},
};

// The value under key, or a static null when the record is not an object or lacks the key; a null
// that is present comes back as that null, which callers read like a missing key.
const Json& member(const Json& record, const char* key)
{
    static const Json missing;
    if (!record.is_object()) {
        return missing;
    }
    const auto found = record.find(key);
    return found == record.end() ? missing : *found;
}

// Texts come back unchanged, null as empty, anything else as its JSON text: 42 reads "42", true
// reads "true" and an object its serialised form.
QString scalar_text(const Json& value)
{
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>());
    }
    if (value.is_null()) {
        return {};
    }
    return QString::fromStdString(value.dump());
}

// Case-insensitive ordering key for names, used by offered_catalog.
QString folded(const QString& text)
{
    return QString::fromStdString(pytext::casefold(text.toStdString()));
}

// Rank in the catalogue order: service 0, database 1, logs 2, custom 3, and any other text 4,
// after all of them.
int category_rank(const QString& category)
{
    static const QStringList order{QStringLiteral("service"), QStringLiteral("database"), QStringLiteral("logs"),
                                   QStringLiteral("custom")};
    const qsizetype at = order.indexOf(category);
    return at < 0 ? int(order.size()) : int(at);
}

// A status the tables above do not name, as cards and pickers show it: the
// server's own word in capitalised words, except the failure every service
// can report, which reads in the interface language.
QString other_status_text(const QString& status)
{
    // "error" is the one word given a translation; any other, e.g. "rate_limited", reads "Rate
    // Limited".
    if (status == QLatin1String("error")) {
        return _("Error");
    }
    return capitalised_words(status);
}

}  // namespace

// --- reading values ---------------------------------------------------------

QString text_of(const Json& record, const char* key, const QString& fallback)
{
    // An empty value, whether missing, null or the empty text, gives fallback; a text of blanks is
    // not empty and comes back unchanged, so callers that need it trim afterwards.
    const QString value = scalar_text(member(record, key));
    return value.isEmpty() ? fallback : value;
}

QStringList text_list_of(const Json& record, const char* key)
{
    // A non-array member gives an empty list; entries are kept one for one, so a null entry
    // becomes an empty text rather than being dropped.
    const Json& value = member(record, key);
    QStringList list;
    if (value.is_array()) {
        for (const Json& entry : value) {
            list << scalar_text(entry);
        }
    }
    return list;
}

Json object_of(const Json& record, const char* key)
{
    const Json& value = member(record, key);
    // Returned by value, so callers always get an object to read from, empty when the member is
    // missing or not an object.
    return value.is_object() ? value : Json::object();
}

bool is_enabled(const Json& record)
{
    // A record that does not mention enabled counts as enabled, while an explicit null counts as
    // disabled; numbers, texts, arrays and objects count when non-zero or non-empty.
    if (!record.is_object() || !record.contains("enabled")) {
        return true;
    }
    const Json& value = record["enabled"];
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_null()) return false;
    if (value.is_number()) return value.get<double>() != 0.0;
    if (value.is_string()) return !value.get<std::string>().empty();
    return !value.empty();
}

bool flag_of(const Json& record, const char* key, bool fallback)
{
    const Json& value = member(record, key);
    // Only booleans and numbers decide; a text such as "yes", or a null, leaves fallback.
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0.0;
    return fallback;
}

// --- integration keys, modes, names ------------------------------------------

QString _canonical_integration_key(const QString& key)
{
    // Example: " DB_Postgres " becomes "postgresql"; a key not in the legacy table comes back
    // trimmed and lowercased, e.g. "GitHub" becomes "github".
    const QString lowered = key.trimmed().toLower();
    for (const LegacyKey& entry : kLegacyKeys) {
        if (lowered == QLatin1String(entry.legacy)) {
            return QString::fromLatin1(entry.canonical);
        }
    }
    return lowered;
}

QString _canonical_integration_key(const Json& key)
{
    // Lets keys held as JSON be canonicalised directly; a numeric key turns into its digits, a
    // null into the empty text.
    return _canonical_integration_key(scalar_text(key));
}

QString legacy_display_name(const QString& key)
{
    // Only legacy keys have a name here: "db_mysql" gives "MySQL", while the canonical "mysql"
    // gives the empty text.
    const QString lowered = key.trimmed().toLower();
    for (const LegacyKey& entry : kLegacyKeys) {
        if (lowered == QLatin1String(entry.legacy)) {
            return QString::fromLatin1(entry.display_name);
        }
    }
    return {};
}

// Expects a canonical key; a legacy key such as "db_oracle" is recognised only after passing
// through _canonical_integration_key.
bool is_database_key(const QString& canonical_key)
{
    for (const LegacyKey& entry : kLegacyKeys) {
        if (canonical_key == QLatin1String(entry.canonical)) {
            return true;
        }
    }
    return false;
}

QString _catalog_mode(const Json& item)
{
    // connection_mode wins over kind, and with neither the mode is standard_http; a stated mode is
    // lowercased for the comparisons elsewhere.
    QString mode = text_of(item, "connection_mode").trimmed();
    if (mode.isEmpty()) {
        mode = text_of(item, "kind").trimmed();
    }
    return mode.isEmpty() ? QStringLiteral("standard_http") : mode.toLower();
}

QString _connection_mode(const Json& record)
{
    // The mode stated in connection_metadata wins; otherwise the record's kind is used, with
    // standard_mcp reported as custom_mcp, and standard_http when there is no kind.
    const QString stated = text_of(object_of(record, "connection_metadata"), "connection_mode").trimmed().toLower();
    if (!stated.isEmpty()) {
        return stated;
    }
    const QString kind = text_of(record, "kind").trimmed().toLower();
    if (kind == QLatin1String("standard_mcp")) {
        return QStringLiteral("custom_mcp");
    }
    return kind.isEmpty() ? QStringLiteral("standard_http") : kind;
}

bool is_mcp_mode(const QString& mode)
{
    // Both spellings count, since a catalogue item can carry standard_mcp while _connection_mode
    // reports custom_mcp for records.
    return mode == QLatin1String("custom_mcp") || mode == QLatin1String("standard_mcp");
}

Json catalog_item_for(const Json& catalog, const QString& integration_key)
{
    // Both sides are canonicalised, so a legacy key finds the catalogue item stored under its
    // current key; an empty key or a catalogue that is not an array finds nothing.
    const QString wanted = _canonical_integration_key(integration_key);
    if (catalog.is_array() && !wanted.isEmpty()) {
        for (const Json& item : catalog) {
            if (item.is_object() && _canonical_integration_key(member(item, "integration_key")) == wanted) {
                return item;
            }
        }
    }
    // Callers can pass the null result straight to text_of and the other readers, which read it as
    // empty.
    return nullptr;
}

QString capitalised_words(const QString& value)
{
    // Underscores become spaces and each word gets one capital: "AUTH_FAILED" reads "Auth Failed".
    // Repeated underscores leave empty words, which the join keeps as repeated spaces.
    QStringList words = QString(value).replace(u'_', u' ').split(u' ');
    for (QString& word : words) {
        if (!word.isEmpty()) {
            word = word.left(1).toUpper() + word.mid(1).toLower();
        }
    }
    return words.join(u' ');
}

QString service_display_name(const Json& catalog, const QString& integration_key)
{
    // Name order: the catalogue's name, then the legacy display name, then the trimmed key in
    // capitalised words, e.g. "custom_crm" reads "Custom Crm".
    const QString name = text_of(catalog_item_for(catalog, integration_key), "name");
    if (!name.isEmpty()) {
        return name;
    }
    const QString legacy = legacy_display_name(integration_key);
    return legacy.isEmpty() ? capitalised_words(integration_key.trimmed()) : legacy;
}

// --- catalog items -------------------------------------------------------------

QStringList auth_modes(const Json& item)
{
    QStringList modes;
    // Blank entries are dropped and the rest trimmed; an item listing no usable mode offers "none"
    // alone.
    for (const QString& mode : text_list_of(item, "auth_modes")) {
        if (!mode.trimmed().isEmpty()) {
            modes << mode.trimmed();
        }
    }
    return modes.isEmpty() ? QStringList{QStringLiteral("none")} : modes;
}

QString auth_mode_label(const QString& mode)
{
    // The protocol's own word stays in brackets where it is the one the
    // service's documentation uses.
    static const std::pair<const char*, const char*> kKnownModes[] = {
        {"none", N_("No authorization")},
        {"basic", N_("Username and password (basic)")},
        {"bearer", N_("Token (bearer)")},
    };
    // Matched exactly, without trimming or lowercasing, unlike action_label; an unknown mode is
    // shown as its own word.
    for (const auto& [code, label] : kKnownModes) {
        if (mode == QLatin1String(code)) {
            return _(QString::fromLatin1(label));
        }
    }
    return mode;
}

QString action_label(const QString& action)
{
    static const std::pair<const char*, const char*> kKnownActions[] = {
        {"request", N_("HTTP request")},
        {"read", N_("Read")},
        {"comment", N_("Comment")},
        {"create_issue", N_("Create an issue")},
        {"search_issues", N_("Search issues")},
        {"update_pull_request", N_("Update a pull request")},
        {"update_merge_request", N_("Update a merge request")},
        {"create_page", N_("Create a page")},
        {"update_page", N_("Update a page")},
        {"read_layout", N_("Read a layout")},
        {"call_tool", N_("Call a tool")},
        {"list_tools", N_("List tools")},
        {"read_query", N_("Read-only query")},
        {"list_tables", N_("List tables")},
    };
    // Matching uses the trimmed, lowercased code, but an unknown action is returned as the caller
    // gave it.
    const QString code = action.trimmed().toLower();
    for (const auto& [known, label] : kKnownActions) {
        if (code == QLatin1String(known)) {
            return _(QString::fromLatin1(label));
        }
    }
    return action;
}

QString catalog_category(const Json& item)
{
    // A missing or empty category reads as service; a category of only blanks trims to the empty
    // text, which ranks last and is labelled Services.
    return text_of(item, "category", QStringLiteral("service")).trimmed().toLower();
}

QString catalog_category_label(const QString& category)
{
    // Any category not named here, service and unknown ones included, is labelled Services.
    if (category == QLatin1String("database")) return _("Databases");
    if (category == QLatin1String("logs")) return _("Logs");
    if (category == QLatin1String("custom")) return _("Custom");
    return _("Services");
}

Json offered_catalog(const Json& catalog)
{
    std::vector<Json> items;
    if (catalog.is_array()) {
        for (const Json& item : catalog) {
            // Managed items are never offered.
            if (item.is_object() && _catalog_mode(item) != QLatin1String("managed")) {
                items.push_back(item);
            }
        }
    }
    const auto name_of = [](const Json& item) {
        // Sort name: the casefolded name, or the integration key when the item has no name.
        return folded(text_of(item, "name", text_of(item, "integration_key")));
    };
    // Stable, so items of the same category whose folded names are equal keep the catalogue's
    // order.
    std::stable_sort(items.begin(), items.end(), [&](const Json& a, const Json& b) {
        const int rank_a = category_rank(catalog_category(a));
        const int rank_b = category_rank(catalog_category(b));
        if (rank_a != rank_b) return rank_a < rank_b;
        return name_of(a) < name_of(b);
    });
    Json list = Json::array();
    for (Json& item : items) {
        list.push_back(std::move(item));
    }
    return list;
}

QList<WizardField> wizard_fields(const Json& item, const char* list_name)
{
    QList<WizardField> fields;
    // The fields live under wizard.<list_name>; a missing wizard or list gives none, and entries
    // that are not objects are skipped.
    const Json wizard = object_of(item, "wizard");
    const Json& entries = member(wizard, list_name);
    if (!entries.is_array()) {
        return fields;
    }
    for (const Json& entry : entries) {
        if (!entry.is_object()) {
            continue;
        }
        WizardField field;
        field.key = text_of(entry, "key").trimmed();
        // The label falls back to the key, so every field has a caption.
        field.label = text_of(entry, "label", field.key);
        field.type = text_of(entry, "type", QStringLiteral("text")).trimmed().toLower();
        // A type of only blanks trims to nothing and becomes text as well.
        if (field.type.isEmpty()) {
            field.type = QStringLiteral("text");
        }
        field.options = text_list_of(entry, "options");
        // A null default counts as no default, leaving default_value as constructed.
        if (entry.contains("default") && !entry["default"].is_null()) {
            field.default_value = entry["default"];
        }
        field.placeholder = text_of(entry, "placeholder");
        field.required = flag_of(entry, "required", false);
        fields << field;
    }
    return fields;
}

QString wizard_field_caption(const WizardField& field)
{
    // The catalog writes its field labels in English; these are the ones its
    // services use, so that the catalogue carries them.
    [[maybe_unused]] static const char* const kCatalogLabels[] = {
        N_("Host"), N_("Port"), N_("Database"), N_("Schema"), N_("Owner"), N_("Project key"),
    };
    // The array above exists only to put those labels into the translation catalogue; the label,
    // or the key when it is empty, is what gets translated.
    return _(field.label.isEmpty() ? field.key : field.label);
}

// --- connection lists ----------------------------------------------------------

Json listed_connections(const Json& connections, ConnectionSurface surface)
{
    // Order follows connections; records that are not objects are skipped.
    Json list = Json::array();
    if (!connections.is_array()) {
        return list;
    }
    for (const Json& record : connections) {
        if (!record.is_object()) {
            continue;
        }
        // Hidden connections are left out on every surface.
        if (flag_of(object_of(record, "connection_metadata"), "hidden", false)) {
            continue;
        }
        // Managed connections are listed only on the project integration surface.
        if (surface != ConnectionSurface::ProjectIntegration && _connection_mode(record) == QLatin1String("managed")) {
            continue;
        }
        list.push_back(record);
    }
    return list;
}

Json connection_by_id(const Json& connections, const QString& id)
{
    if (connections.is_array() && !id.isEmpty()) {
        for (const Json& record : connections) {
            // Ids are compared as text, so a numeric id 7 matches "7"; an empty id never matches.
            if (record.is_object() && scalar_text(member(record, "id")) == id) {
                return record;
            }
        }
    }
    return nullptr;
}

// --- statuses ------------------------------------------------------------------

QString status_of(const Json& record)
{
    // Empty when connection_status is missing or null.
    return text_of(record, "connection_status").trimmed().toLower();
}

StatusDisplay card_status(const Json& record)
{
    // Order matters: a paused record reads Paused and an unavailable one Unavailable whatever
    // their status word.
    if (!is_enabled(record)) {
        return {_("Paused"), QStringLiteral("#929299")};
    }
    // A missing execution_available counts as available.
    if (!flag_of(record, "execution_available", true)) {
        return {_("Unavailable"), QStringLiteral("#E7A95E")};
    }
    // connection_status first, then the record's status field, then unverified.
    QString status = status_of(record);
    if (status.isEmpty()) {
        status = text_of(record, "status").trimmed().toLower();
    }
    if (status.isEmpty()) {
        status = QStringLiteral("unverified");
    }
    if (status == QLatin1String("connected")) return {_("Connected"), QStringLiteral("#6FD49B")};
    if (status == QLatin1String("ready")) return {_("Ready"), QStringLiteral("#6FD49B")};
    if (status == QLatin1String("auth_failed")) return {_("Auth failed"), QStringLiteral("#FF7A85")};
    if (status == QLatin1String("unreachable")) return {_("Unreachable"), QStringLiteral("#FF7A85")};
    if (status == QLatin1String("invalid_response")) return {_("Invalid response"), QStringLiteral("#E7A95E")};
    if (status == QLatin1String("unverified")) return {_("Not tested"), QStringLiteral("#E7A95E")};
    // Any other word is shown through other_status_text, in grey.
    return {other_status_text(status), QStringLiteral("#929299")};
}

StatusDisplay dialog_status(const QString& raw_status)
{
    const QString status = raw_status.trimmed().toLower();
    if (status == QLatin1String("connected")) return {_("Connection verified"), QStringLiteral("#75D69C")};
    if (status == QLatin1String("auth_failed")) return {_("Authentication failed"), QStringLiteral("#FF8B8B")};
    if (status == QLatin1String("unreachable")) return {_("Service unreachable"), QStringLiteral("#FF8B8B")};
    if (status == QLatin1String("invalid_response")) return {_("Unexpected response"), QStringLiteral("#FF8B8B")};
    // Not tested comes without a colour, and any other status gives an empty text and colour.
    if (status == QLatin1String("unverified")) return {_("Not tested"), {}};
    return {};
}

QString picker_status(const Json& record)
{
    // Unlike card_status, a disabled record reads Disabled, execution_available is not consulted,
    // and there is no fallback to the status field.
    if (!is_enabled(record)) {
        return _("Disabled");
    }
    QString status = status_of(record);
    if (status.isEmpty()) {
        status = QStringLiteral("unverified");
    }
    if (status == QLatin1String("connected")) return _("Connected");
    if (status == QLatin1String("ready")) return _("Ready");
    if (status == QLatin1String("auth_failed")) return _("Auth failed");
    if (status == QLatin1String("unreachable")) return _("Unreachable");
    if (status == QLatin1String("invalid_response")) return _("Invalid response");
    if (status == QLatin1String("unverified")) return _("Not tested");
    return other_status_text(status);
}

// --- times ---------------------------------------------------------------------

QString format_validated_at(const QDateTime& when)
{
    // Written in UTC with an explicit +00:00 offset; milliseconds appear only when non-zero, as
    // six digits: 250 ms gives ".250000".
    const QDateTime utc = when.toUTC();
    QString text = utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    const int ms = utc.time().msec();
    if (ms != 0) {
        text += QStringLiteral(".%1").arg(ms * 1000, 6, 10, QLatin1Char('0'));
    }
    return text + QStringLiteral("+00:00");
}

QDateTime parse_record_time(const QString& raw)
{
    // Accepts a date, T or a space, HH:MM with optional seconds, an optional fraction after a
    // point or comma, and an optional Z, ±HH:MM or ±HHMM offset; case-insensitive, so a lowercase
    // t or z also passes.
    static const QRegularExpression shape(QStringLiteral(
        "^(\\d{4}-\\d{2}-\\d{2})[T ](\\d{2}:\\d{2}(?::\\d{2})?)(?:[.,](\\d+))?(Z|[+-]\\d{2}:?\\d{2})?$"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = shape.match(raw.trimmed());
    if (!match.hasMatch()) {
        return {};
    }
    const QDate date = QDate::fromString(match.captured(1), Qt::ISODate);
    QString clock = match.captured(2);
    // Seconds default to zero when only HH:MM is given.
    if (clock.size() == 5) {
        clock += QStringLiteral(":00");
    }
    QTime time = QTime::fromString(clock, QStringLiteral("HH:mm:ss"));
    // The pattern checks only the shape, so impossible values such as month 13 or hour 25 are
    // refused here.
    if (!date.isValid() || !time.isValid()) {
        return {};
    }
    const QString fraction = match.captured(3);
    if (!fraction.isEmpty()) {
        // The fraction is padded and cut to milliseconds: ".5" gives 500 ms, ".123456" gives 123
        // ms.
        time = time.addMSecs(QString(fraction + QStringLiteral("00")).left(3).toInt());
    }
    const QString offset = match.captured(4).toUpper();
    // Without an offset the time is taken as local time.
    if (offset.isEmpty()) {
        return QDateTime(date, time, Qt::LocalTime);
    }
    if (offset == QLatin1String("Z")) {
        return QDateTime(date, time, QTimeZone::utc());
    }
    const QString digits = QString(offset.mid(1)).remove(u':');
    // Offset in seconds: "+05:30" gives (5 × 60 + 30) × 60 = 19800, and a minus sign negates it.
    const int seconds = (digits.left(2).toInt() * 60 + digits.mid(2, 2).toInt()) * 60;
    return QDateTime(date, time, QTimeZone(offset.startsWith(u'-') ? -seconds : seconds));
}

QString dialog_time(const QString& stored)
{
    if (stored.isEmpty()) {
        return {};
    }
    const QDateTime parsed = parse_record_time(stored);
    // Shown in local time; text that cannot be read is shown as stored.
    return parsed.isValid() ? parsed.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : stored;
}

QString card_time(const QString& stored)
{
    if (stored.isEmpty()) {
        return {};
    }
    const QDateTime parsed = parse_record_time(stored);
    // Unreadable text is shown as stored, readable text in local time.
    if (!parsed.isValid()) {
        return stored;
    }
    // Month names in the interface language.
    return QLocale(i18n().current_locale()).toString(parsed.toLocalTime(), QStringLiteral("dd MMM, HH:mm"));
}

}  // namespace integration_records
