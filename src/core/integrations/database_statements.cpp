/*
 * Turns a database action into SQL with named bind values, screens free-form SQL, and rewrites
 * named placeholders into positional ones. database_query_for_action either takes the caller's SQL
 * for read_query or builds catalogue and table queries per provider, always with named binds.
 * validate_read_only_sql refuses text that does not start like a read or that contains write,
 * admin or server-effect words. bind_positionally finds the placeholders through sql_readings,
 * replaces each with "?" and lines the values up in the same order, producing the
 * PositionalStatement the session runs. Provider keys are normalised by
 * canonical_database_provider and mapped to a parser dialect by sql_dialect_of.
 */
#include "core/integrations/database_statements.h"

#include "pytext/casefold.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace {

// Matched against case-folded text whose whitespace has been collapsed, so "SELECT\n  *" becomes
// "select *" and passes. The trailing space means "selectx" and a bare "select" with nothing after
// it do not pass.
const QStringList kReadPrefixes{QStringLiteral("select "), QStringLiteral("with "), QStringLiteral("show "),
                                QStringLiteral("describe "), QStringLiteral("desc "), QStringLiteral("explain ")};

// Whole words that no read needs. "into" catches SELECT ... INTO newtable
// (PostgreSQL creates a table) and INTO OUTFILE/DUMPFILE (MySQL writes a
// file on the server).
const QRegularExpression& write_words()
{
    // Word boundaries keep "inserted_at" from matching while "insert" does. The pattern scans the
    // whole text, string literals and quoted names included, so a literal such as 'update' is
    // refused as well.
    static const QRegularExpression pattern(
        QStringLiteral("\\b(insert|update|delete|drop|alter|truncate|create|grant|revoke|merge|call|execute|exec|"
                       "copy|into)\\b"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Server functions whose effect a read-only transaction neither stops nor
// rolls back (PostgreSQL runs them there without complaint): ending other
// sessions, reloading the configuration, resetting statistics, backups and
// replication slots that outlive the query, files read or written on the
// server, and queries sent elsewhere. The functions that run text as SQL
// are here too, since the text they run can be spelt so that no word of it
// shows; so are names spelt with Unicode escapes (U&"..."), which can hide
// any of them.
const QRegularExpression& server_effect_calls()
{
    // Matched against case-folded text, so spelling case does not matter. The \w suffixes cover
    // whole families, such as pg_stat_reset_shared, and the final alternative matches any U&"
    // opening.
    static const QRegularExpression pattern(
        QStringLiteral("\\b(pg_terminate_backend|pg_cancel_backend|pg_reload_conf|pg_rotate_logfile\\w*|pg_promote|"
                       "pg_switch_wal|pg_switch_xlog|pg_create_restore_point|pg_start_backup|pg_stop_backup|"
                       "pg_backup_start|pg_backup_stop|pg_wal_replay_\\w+|pg_xlog_replay_\\w+|pg_stat_reset\\w*|"
                       "pg_create_\\w*replication_slot|pg_copy_\\w*replication_slot|pg_drop_replication_slot|"
                       "pg_replication_slot_advance|pg_replication_origin_\\w+|pg_logical_emit_message|"
                       "pg_file_\\w+|lo_import|lo_export|dblink\\w*|query_to_xml\\w*)\\b|\\bu&\""),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// A missing key or a null gives an empty string, and strings are trimmed. Any other JSON value
// comes back as its dump, so {"schema": 5} gives "5".
QString text_setting(const Json& config, const char* key)
{
    if (!config.is_object() || !config.contains(key)) {
        return {};
    }
    const Json& value = config[key];
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>()).trimmed();
    }
    if (value.is_null()) {
        return {};
    }
    return QString::fromStdString(value.dump());
}

// Any value that is not a string gives an empty string.
QString text_value(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()).trimmed() : QString();
}

// JSON null becomes an invalid QVariant, which binds as SQL NULL; arrays and objects are bound as
// their JSON text.
QVariant variant_of(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::string:
        return QString::fromStdString(value.get<std::string>());
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
        return QVariant::fromValue<qlonglong>(value.get<qint64>());
    case Json::value_t::number_unsigned:
        return QVariant::fromValue<qulonglong>(value.get<quint64>());
    case Json::value_t::number_float:
        return value.get<double>();
    case Json::value_t::null:
        return QVariant();
    default:
        return QString::fromStdString(value.dump());
    }
}

}  // namespace

QString canonical_database_provider(const QString& integration_key)
{
    // Trimmed and lower-cased first. Legacy keys map to provider names and every other key passes
    // through, so " DB_Postgres " gives "postgresql" while "mysql" stays "mysql".
    const QString key = integration_key.trimmed().toLower();
    static const QHash<QString, QString> legacy{{QStringLiteral("db_postgres"), QStringLiteral("postgresql")},
                                                {QStringLiteral("db_mysql"), QStringLiteral("mysql")},
                                                {QStringLiteral("db_oracle"), QStringLiteral("oracle")},
                                                {QStringLiteral("db_mssql"), QStringLiteral("mssql")}};
    return legacy.value(key, key);
}

// An explicit schema setting wins. Otherwise PostgreSQL falls back to public and SQL Server to
// dbo, and every other provider uses the configured database name, which may be empty.
QString database_default_schema(const QString& provider, const Json& database_config)
{
    const QString schema = text_setting(database_config, "schema");
    if (!schema.isEmpty()) {
        return schema;
    }
    if (provider == QLatin1String("postgresql")) {
        return QStringLiteral("public");
    }
    if (provider == QLatin1String("mssql")) {
        return QStringLiteral("dbo");
    }
    return text_setting(database_config, "database");
}

QString validate_identifier(const QString& value, const QString& field)
{
    // The first character must be a letter or underscore, then only letters, digits, _, $ and #.
    // "orders$2" passes, while "2x" and "a-b" throw. The trimmed value is returned.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$#]*$"));
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty()) {
        throw DatabaseValueError(QStringLiteral("%1 is required").arg(field));
    }
    if (!pattern.match(trimmed).hasMatch()) {
        throw DatabaseValueError(QStringLiteral("%1 contains unsupported characters").arg(field));
    }
    return trimmed;
}

namespace {

QString read_table_sql(const QString& provider, const QString& schema, const QString& table)
{
    // Both names passed validate_identifier, so quoting cannot be escaped.
    if (provider == QLatin1String("mysql")) {
        // MySQL uses backticks, SQL Server uses brackets and PostgreSQL uses double quotes. Every
        // form keeps the row limit as the :max_rows bind rather than spelling the number into the
        // text.
        const QString name = schema.isEmpty() ? QStringLiteral("`%1`").arg(table)
                                              : QStringLiteral("`%1`.`%2`").arg(schema, table);
        return QStringLiteral("SELECT * FROM %1 LIMIT :max_rows").arg(name);
    }
    if (provider == QLatin1String("mssql")) {
        const QString name = schema.isEmpty() ? QStringLiteral("[%1]").arg(table)
                                              : QStringLiteral("[%1].[%2]").arg(schema, table);
        return QStringLiteral("SELECT TOP (:max_rows) * FROM %1").arg(name);
    }
    if (provider == QLatin1String("oracle")) {
        // Unquoted, so that Oracle folds the names to upper case as it does
        // for the names it was given at creation.
        const QString name = schema.isEmpty() ? table : schema + u'.' + table;
        return QStringLiteral("SELECT * FROM %1 FETCH FIRST :max_rows ROWS ONLY").arg(name);
    }
    const QString name = schema.isEmpty() ? QStringLiteral("\"%1\"").arg(table)
                                          : QStringLiteral("\"%1\".\"%2\"").arg(schema, table);
    return QStringLiteral("SELECT * FROM %1 LIMIT :max_rows").arg(name);
}

QString inspect_schema_sql(const QString& provider)
{
    // On Oracle, a NULL :schema lists every owner the user can see. MySQL filters by the :database
    // bind, and the others filter by :schema.
    if (provider == QLatin1String("oracle")) {
        return QStringLiteral(
            "SELECT owner AS table_schema, table_name, column_name, data_type FROM all_tab_columns WHERE (:schema "
            "IS NULL OR owner = UPPER(:schema)) ORDER BY owner, table_name, column_id FETCH FIRST :max_rows ROWS "
            "ONLY");
    }
    if (provider == QLatin1String("mysql")) {
        return QStringLiteral(
            "SELECT table_schema, table_name, column_name, data_type FROM information_schema.columns WHERE "
            "table_schema = :database ORDER BY table_schema, table_name, ordinal_position LIMIT :max_rows");
    }
    if (provider == QLatin1String("mssql")) {
        // This query has no :max_rows, so the fetch limit in the session is all that bounds it;
        // unused binds are simply ignored by bind_positionally.
        return QStringLiteral(
            "SELECT TABLE_SCHEMA AS table_schema, TABLE_NAME AS table_name, COLUMN_NAME AS column_name, DATA_TYPE "
            "AS data_type FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = :schema ORDER BY TABLE_SCHEMA, "
            "TABLE_NAME, ORDINAL_POSITION");
    }
    return QStringLiteral(
        "SELECT table_schema, table_name, column_name, data_type FROM information_schema.columns WHERE "
        "table_schema = :schema ORDER BY table_schema, table_name, ordinal_position LIMIT :max_rows");
}

QString list_tables_sql(const QString& provider)
{
    if (provider == QLatin1String("oracle")) {
        return QStringLiteral(
            "SELECT owner AS table_schema, table_name, 'TABLE' AS table_type FROM all_tables WHERE (:schema IS "
            "NULL OR owner = UPPER(:schema)) ORDER BY owner, table_name FETCH FIRST :max_rows ROWS ONLY");
    }
    if (provider == QLatin1String("mysql")) {
        return QStringLiteral(
            "SELECT table_schema, table_name, table_type FROM information_schema.tables WHERE table_schema = "
            ":database ORDER BY table_schema, table_name LIMIT :max_rows");
    }
    if (provider == QLatin1String("mssql")) {
        return QStringLiteral(
            "SELECT TABLE_SCHEMA AS table_schema, TABLE_NAME AS table_name, TABLE_TYPE AS table_type FROM "
            "INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = :schema ORDER BY TABLE_SCHEMA, TABLE_NAME");
    }
    return QStringLiteral(
        "SELECT table_schema, table_name, table_type FROM information_schema.tables WHERE table_schema = :schema "
        "ORDER BY table_schema, table_name LIMIT :max_rows");
}

}  // namespace

DatabaseStatement database_query_for_action(const QString& provider, const QString& mode, const Json& request,
                                            const Json& parameters, const Json& database_config, qint64 max_rows)
{
    DatabaseStatement statement;
    // The SQL comes from parameters first and from the request otherwise. It is not screened here;
    // validate_read_only_sql does that separately.
    if (mode == QLatin1String("read_query")) {
        QString sql = parameters.is_object() ? text_value(parameters.value("sql", Json())) : QString();
        if (sql.isEmpty() && request.is_object()) {
            sql = text_value(request.value("sql", Json()));
        }
        if (sql.isEmpty()) {
            throw DatabaseValueError(QStringLiteral("read_query requires sql"));
        }
        statement.sql = sql;
        if (parameters.is_object()) {
            for (auto it = parameters.begin(); it != parameters.end(); ++it) {
                // This keeps every parameter whose key does not start with "__", the "sql" entry
                // included; only keys that appear as placeholders are used later.
                if (it.key().rfind("__", 0) != 0) {
                    statement.binds[it.key()] = it.value();
                }
            }
        }
        return statement;
    }

    const QString schema = database_default_schema(provider, database_config);
    // An empty schema is bound as JSON null, which variant_of turns into SQL NULL, so Oracle's "IS
    // NULL" branch lists every owner.
    statement.binds["schema"] = schema.isEmpty() ? Json() : Json(schema.toStdString());
    statement.binds["database"] = text_setting(database_config, "database").toStdString();
    // One row more than the limit, so that the fetch can tell whether a
    // further row exists.
    statement.binds["max_rows"] = max_rows + 1;
    if (mode == QLatin1String("inspect_schema")) {
        statement.sql = inspect_schema_sql(provider);
    } else if (mode == QLatin1String("list_tables")) {
        statement.sql = list_tables_sql(provider);
    } else if (mode == QLatin1String("read_table") || mode == QLatin1String("sample_table")) {
        // The table comes from the call's parameters, otherwise from the configuration, and either
        // way it must pass validate_identifier before being quoted into SQL.
        QString table = parameters.is_object() ? text_setting(parameters, "table") : QString();
        if (table.isEmpty()) {
            table = text_setting(database_config, "table");
        }
        table = validate_identifier(table, QStringLiteral("table"));
        // The schema is validated only when present; an empty schema yields an unqualified table
        // name.
        const QString checked_schema =
            schema.isEmpty() ? QString() : validate_identifier(schema, QStringLiteral("schema"));
        statement.sql = read_table_sql(provider, checked_schema, table);
    } else {
        throw DatabaseValueError(QStringLiteral("unsupported database action: %1").arg(mode));
    }
    return statement;
}

QString validate_read_only_sql(const QString& sql)
{
    QString text = sql.trimmed();
    if (text.isEmpty()) {
        throw DatabaseValueError(QStringLiteral("sql is required"));
    }
    // Trailing semicolons and spaces are dropped, so "SELECT 1 ;; " becomes "SELECT 1". Any
    // semicolon left, even one inside a string literal, is refused.
    while (!text.isEmpty() && (text.back() == u';' || text.back().isSpace())) {
        text.chop(1);
    }
    if (text.contains(u';')) {
        throw DatabaseValueError(QStringLiteral("only one SQL statement is allowed"));
    }
    const QString folded =
        QString::fromStdString(pytext::casefold(text.simplified().toStdString()));
    const bool reads = std::any_of(kReadPrefixes.begin(), kReadPrefixes.end(),
                                   [&](const QString& prefix) { return folded.startsWith(prefix); });
    if (!reads) {
        throw DatabaseValueError(QStringLiteral("only read-only SQL is allowed"));
    }
    if (write_words().match(folded).hasMatch() || server_effect_calls().match(folded).hasMatch()) {
        throw DatabaseValueError(QStringLiteral("write or admin SQL is not allowed"));
    }
    // Returns the trimmed text without its trailing semicolons, in its original case, not the
    // folded copy used for the checks.
    return text;
}

PositionalStatement bind_positionally(const DatabaseStatement& statement, SqlDialect dialect)
{
    const QString& sql = statement.sql;
    // sql_readings can return more than one reading of the same text. Every reading must put the
    // same number of placeholders at the same start offsets, otherwise their positions are
    // uncertain and the statement is refused.
    const QList<SqlReading> readings = sql_readings(sql, dialect, true);
    QList<SqlToken> placeholders;
    for (qsizetype r = 0; r < readings.size(); ++r) {
        QList<SqlToken> found;
        for (const SqlToken& token : readings[r]) {
            if (token.kind == SqlToken::Placeholder) found << token;
        }
        const bool same = r == 0 || (found.size() == placeholders.size() &&
                                     std::equal(found.begin(), found.end(), placeholders.begin(),
                                                [](const SqlToken& a, const SqlToken& b) { return a.begin == b.begin; }));
        if (!same) {
            throw DatabaseValueError(QStringLiteral(
                "the statement's bind parameters cannot be found with certainty (the server's settings decide "
                "whether a backslash ends a quote); only reads are allowed"));
        }
        placeholders = found;
    }
    PositionalStatement out;
    qsizetype copied = 0;
    // The text between placeholders is copied as is and each placeholder becomes "?" with its
    // value appended in order, so a name used twice adds two "?" and two copies of its value.
    for (const SqlToken& placeholder : placeholders) {
        const std::string name = placeholder.text.toStdString();
        if (!statement.binds.contains(name)) {
            throw DatabaseValueError(
                QStringLiteral("a value is required for bind parameter '%1'").arg(placeholder.text));
        }
        out.sql += QStringView(sql).mid(copied, placeholder.begin - copied);
        out.sql += u'?';
        out.values.append(variant_of(statement.binds[name]));
        copied = placeholder.end;
    }
    out.sql += QStringView(sql).mid(copied);
    // Counts every "?" in the rewritten text, only when there are values. "a = :a AND note = '?'"
    // gives two marks for one value and is refused.
    if (!out.values.isEmpty() && out.sql.count(u'?') != out.values.size()) {
        // The drivers would take the "?" for one more placeholder and shift
        // every value after it, or write their own marker into a literal.
        throw DatabaseValueError(QStringLiteral("a statement with bind parameters cannot use '?' anywhere else"));
    }
    return out;
}

SqlDialect sql_dialect_of(const QString& provider)
{
    // Any provider not listed, "postgresql" and unknown keys alike, is parsed as PostgreSQL.
    if (provider == QLatin1String("mysql")) return SqlDialect::Mysql;
    if (provider == QLatin1String("oracle")) return SqlDialect::Oracle;
    if (provider == QLatin1String("mssql")) return SqlDialect::SqlServer;
    return SqlDialect::Postgres;
}
