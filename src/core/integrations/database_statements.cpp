#include "core/integrations/database_statements.h"

#include "pytext/casefold.h"

#include <QHash>
#include <QSet>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace {

const QStringList kReadPrefixes{QStringLiteral("select "), QStringLiteral("with "), QStringLiteral("show "),
                                QStringLiteral("describe "), QStringLiteral("desc "), QStringLiteral("explain ")};

// Whole words that no read needs. "into" catches SELECT ... INTO newtable
// (PostgreSQL creates a table) and INTO OUTFILE/DUMPFILE (MySQL writes a
// file on the server).
const QRegularExpression& write_words()
{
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

QString text_value(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()).trimmed() : QString();
}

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

bool is_name_start(QChar c)
{
    return c.isLetter() || c == u'_';
}

bool is_name_char(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// The index just past the literal or comment that starts at `i`, or `i`
// when none starts there.
qsizetype skip_quoted(const QString& sql, qsizetype i)
{
    const qsizetype n = sql.size();
    const QChar c = sql[i];
    if (c == u'\'' || c == u'"' || c == u'`') {
        qsizetype j = i + 1;
        while (j < n) {
            if (sql[j] == u'\\' && c == u'\'' ) {
                // MySQL escapes quotes with a backslash; in PostgreSQL a
                // backslash is an ordinary character, and skipping one
                // character too many can only make a placeholder invisible,
                // which then fails as an unknown parameter.
                j += 2;
                continue;
            }
            if (sql[j] == c) {
                if (j + 1 < n && sql[j + 1] == c) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        return n;
    }
    if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
        const qsizetype end = sql.indexOf(u'\n', i);
        return end < 0 ? n : end + 1;
    }
    if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
        const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
        return end < 0 ? n : end + 2;
    }
    if (c == u'$' && (i == 0 || !is_name_char(sql[i - 1]))) {
        // PostgreSQL's dollar quoting: $tag$ ... $tag$.
        qsizetype j = i + 1;
        while (j < n && (sql[j].isLetterOrNumber() || sql[j] == u'_')) {
            ++j;
        }
        if (j < n && sql[j] == u'$' && (j == i + 1 || !sql[i + 1].isDigit())) {
            const QString tag = sql.mid(i, j - i + 1);
            const qsizetype end = sql.indexOf(tag, j + 1);
            return end < 0 ? n : end + tag.size();
        }
    }
    return i;
}

}  // namespace

QString canonical_database_provider(const QString& integration_key)
{
    const QString key = integration_key.trimmed().toLower();
    static const QHash<QString, QString> legacy{{QStringLiteral("db_postgres"), QStringLiteral("postgresql")},
                                                {QStringLiteral("db_mysql"), QStringLiteral("mysql")},
                                                {QStringLiteral("db_oracle"), QStringLiteral("oracle")},
                                                {QStringLiteral("db_mssql"), QStringLiteral("mssql")}};
    return legacy.value(key, key);
}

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
                if (it.key().rfind("__", 0) != 0) {
                    statement.binds[it.key()] = it.value();
                }
            }
        }
        return statement;
    }

    const QString schema = database_default_schema(provider, database_config);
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
        QString table = parameters.is_object() ? text_setting(parameters, "table") : QString();
        if (table.isEmpty()) {
            table = text_setting(database_config, "table");
        }
        table = validate_identifier(table, QStringLiteral("table"));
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
    return text;
}

PositionalStatement bind_positionally(const DatabaseStatement& statement)
{
    PositionalStatement out;
    const QString& sql = statement.sql;
    const qsizetype n = sql.size();
    bool bare_question_mark = false;
    qsizetype i = 0;
    while (i < n) {
        const qsizetype skipped = skip_quoted(sql, i);
        if (skipped != i) {
            out.sql += QStringView(sql).mid(i, skipped - i);
            i = skipped;
            continue;
        }
        const QChar c = sql[i];
        if (c == u':' && i + 1 < n && sql[i + 1] == u':') {
            out.sql += QStringLiteral("::");
            i += 2;
            continue;
        }
        if (c == u':' && i + 1 < n && is_name_start(sql[i + 1])) {
            qsizetype j = i + 1;
            while (j < n && (sql[j].isLetterOrNumber() || sql[j] == u'_')) {
                ++j;
            }
            const std::string name = sql.mid(i + 1, j - i - 1).toStdString();
            if (!statement.binds.contains(name)) {
                throw DatabaseValueError(
                    QStringLiteral("a value is required for bind parameter '%1'").arg(QString::fromStdString(name)));
            }
            out.values.append(variant_of(statement.binds[name]));
            out.sql += u'?';
            i = j;
            continue;
        }
        if (c == u'?') {
            bare_question_mark = true;
        }
        out.sql += c;
        ++i;
    }
    if (bare_question_mark && !out.values.isEmpty()) {
        // The drivers would take the "?" for one more placeholder and shift
        // every value after it.
        throw DatabaseValueError(QStringLiteral("a statement with bind parameters cannot use '?' outside quotes"));
    }
    return out;
}

SqlDialect sql_dialect_of(const QString& provider)
{
    if (provider == QLatin1String("mysql")) return SqlDialect::Mysql;
    if (provider == QLatin1String("oracle")) return SqlDialect::Oracle;
    if (provider == QLatin1String("mssql")) return SqlDialect::SqlServer;
    return SqlDialect::Postgres;
}

namespace {

const QString kUnreadable = QStringLiteral("the statement cannot be read with certainty (%1); only reads are allowed");

struct SqlToken {
    enum Kind { Name, Dot, Open, Operator, Other };
    Kind kind = Other;
    QString text;
    // A name as the statement spells it, before folding.
    QString written;
};

bool ascii_letter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool starts_name(QChar c)
{
    return ascii_letter(c) || c == u'_' || (c.unicode() >= 0x80 && c.isLetter());
}

bool continues_name(QChar c, SqlDialect dialect)
{
    return starts_name(c) || c.isDigit() || c == u'$' || (c.unicode() >= 0x80 && c.isLetterOrNumber()) ||
           (c == u'#' && (dialect == SqlDialect::Oracle || dialect == SqlDialect::SqlServer));
}

bool operator_char(QChar c)
{
    return QStringView(u"+-*/<>=~!@#%^&|`?").contains(c);
}

// ASCII letters only, as the databases fold unquoted names (non-ASCII
// letters keep their case in a UTF-8 database).
QString fold(const QString& name, SqlDialect dialect)
{
    QString folded = name;
    for (QChar& c : folded) {
        if (!ascii_letter(c)) continue;
        c = dialect == SqlDialect::Oracle ? c.toUpper() : c.toLower();
    }
    return folded;
}

class SqlLexer
{
public:
    SqlLexer(const QString& sql, SqlDialect dialect, bool backslash_escapes)
        : sql_(sql), dialect_(dialect), backslash_escapes_(backslash_escapes)
    {
    }

    QList<SqlToken> tokens()
    {
        QList<SqlToken> out;
        const qsizetype n = sql_.size();
        qsizetype i = 0;
        while (i < n) {
            const QChar c = sql_[i];
            const QChar next = i + 1 < n ? sql_[i + 1] : QChar();
            if (c.isSpace()) {
                ++i;
            } else if (line_comment_at(i)) {
                i = line_end(i);
            } else if (c == u'/' && next == u'*') {
                i = comment_end(i);
            } else if (c == u'*' && next == u'/' && dialect_ == SqlDialect::Mysql) {
                i += 2;  // the end of an executable comment read as code
            } else if (c == u'\'' && dialect_ == SqlDialect::Oracle && prefixed_by(out, i, u"q")) {
                out.removeLast();
                i = oracle_quote_end(i);
            } else if (c == u'\'' && dialect_ == SqlDialect::Oracle && prefixed_by(out, i, u"nq")) {
                out.removeLast();
                i = oracle_quote_end(i);
            } else if (c == u'\'') {
                // E'...' always takes backslash escapes; a plain literal does
                // where the server's settings say so.
                const bool escape_prefix = dialect_ == SqlDialect::Postgres && prefixed_by(out, i, u"e");
                if (escape_prefix) out.removeLast();
                i = literal_end(i, u'\'', backslash_escapes_ || escape_prefix);
            } else if ((c == u'u' || c == u'U') && next == u'&' && i + 2 < n &&
                       (sql_[i + 2] == u'"' || sql_[i + 2] == u'\'')) {
                if (sql_[i + 2] == u'"') throw DatabaseValueError(kUnreadable.arg(QStringLiteral("U&\"...\" name")));
                i = literal_end(i + 2, u'\'', false);
            } else if (c == u'"' && dialect_ == SqlDialect::Mysql) {
                // A literal, or a name under ANSI_QUOTES: either way nothing
                // inside is code.
                i = literal_end(i, u'"', backslash_escapes_);
            } else if (c == u'"' || (c == u'`' && dialect_ == SqlDialect::Mysql) ||
                       (c == u'[' && dialect_ == SqlDialect::SqlServer)) {
                const QChar close = c == u'[' ? u']' : c;
                const qsizetype end = literal_end(i, close, false);
                QString name = sql_.mid(i + 1, end - i - 2);
                name.replace(QString(2, close), QString(close));
                out.append({SqlToken::Name, name, name});
                last_name_end_ = end;
                i = end;
            } else if (c == u'$' && dialect_ == SqlDialect::Postgres && dollar_tag_end(i) > i) {
                const qsizetype tag_end = dollar_tag_end(i);
                const QString tag = sql_.mid(i, tag_end - i);
                const qsizetype close = sql_.indexOf(tag, tag_end);
                if (close < 0) throw DatabaseValueError(kUnreadable.arg(QStringLiteral("unterminated $ quote")));
                i = close + tag.size();
            } else if (starts_name(c)) {
                qsizetype j = i + 1;
                while (j < n && continues_name(sql_[j], dialect_)) ++j;
                out.append({SqlToken::Name, fold(sql_.mid(i, j - i), dialect_), sql_.mid(i, j - i)});
                last_name_end_ = j;
                i = j;
            } else if (c.isDigit() || (c == u'.' && next.isDigit())) {
                i = number_end(i);
                out.append({SqlToken::Other, QString()});
            } else if (c == u'.') {
                out.append({SqlToken::Dot, QStringLiteral(".")});
                ++i;
            } else if (c == u'(') {
                out.append({SqlToken::Open, QStringLiteral("(")});
                ++i;
            } else if (operator_char(c)) {
                qsizetype j = i;
                while (j < n && operator_char(sql_[j]) && !line_comment_at(j) &&
                       sql_.mid(j, 2) != QLatin1String("/*")) {
                    ++j;
                }
                if (j == i) ++j;
                out.append({SqlToken::Operator, sql_.mid(i, j - i)});
                i = j;
            } else {
                out.append({SqlToken::Other, QString(c)});
                ++i;
            }
        }
        return out;
    }

private:
    // Whether the name token just before `i`, touching it, is `prefix`.
    bool prefixed_by(const QList<SqlToken>& out, qsizetype i, QStringView prefix) const
    {
        return !out.isEmpty() && out.last().kind == SqlToken::Name && last_name_end_ == i &&
               out.last().text.compare(prefix, Qt::CaseInsensitive) == 0;
    }

    // Oracle's q'<...>' literal: the character after the quote opens it and
    // its mirror, followed by a quote, closes it.
    qsizetype oracle_quote_end(qsizetype i) const
    {
        if (i + 1 >= sql_.size()) throw DatabaseValueError(kUnreadable.arg(QStringLiteral("unterminated quote")));
        const QChar open = sql_[i + 1];
        const QChar close = open == u'[' ? u']' : open == u'{' ? u'}' : open == u'<' ? u'>' : open == u'(' ? u')' : open;
        for (qsizetype j = i + 2; j + 1 < sql_.size(); ++j) {
            if (sql_[j] == close && sql_[j + 1] == u'\'') return j + 2;
        }
        throw DatabaseValueError(kUnreadable.arg(QStringLiteral("unterminated quote")));
    }

    // "--", and in MySQL "#"; MySQL takes "--" for a comment only before a
    // blank ("1--1" is 1 - -1).
    bool line_comment_at(qsizetype i) const
    {
        if (dialect_ == SqlDialect::Mysql && sql_[i] == u'#') return true;
        if (sql_[i] != u'-' || i + 1 >= sql_.size() || sql_[i + 1] != u'-') return false;
        return dialect_ != SqlDialect::Mysql || i + 2 >= sql_.size() || sql_[i + 2].isSpace() ||
               sql_[i + 2].unicode() < 0x20;
    }

    // A line comment ends at a carriage return as well.
    qsizetype line_end(qsizetype i) const
    {
        for (qsizetype j = i; j < sql_.size(); ++j) {
            if (sql_[j] == u'\n' || sql_[j] == u'\r') return j + 1;
        }
        return sql_.size();
    }

    // PostgreSQL nests block comments; MySQL runs what /*! and /*M! hold.
    qsizetype comment_end(qsizetype i) const
    {
        if (dialect_ == SqlDialect::Mysql && (sql_.mid(i, 3) == QLatin1String("/*!") ||
                                              sql_.mid(i, 4).compare(QLatin1String("/*m!"), Qt::CaseInsensitive) == 0)) {
            qsizetype j = i + (sql_[i + 2] == u'!' ? 3 : 4);
            while (j < sql_.size() && sql_[j].isDigit()) ++j;  // a version number
            return j;
        }
        int depth = 0;
        for (qsizetype j = i; j + 1 < sql_.size(); ++j) {
            if (sql_[j] == u'/' && sql_[j + 1] == u'*') {
                if (dialect_ == SqlDialect::Postgres || depth == 0) ++depth;
                ++j;
            } else if (sql_[j] == u'*' && sql_[j + 1] == u'/') {
                if (--depth == 0) return j + 2;
                ++j;
            }
        }
        throw DatabaseValueError(kUnreadable.arg(QStringLiteral("unterminated comment")));
    }

    // Past the closing quote; a doubled quote stands for itself.
    qsizetype literal_end(qsizetype i, QChar close, bool backslash) const
    {
        for (qsizetype j = i + 1; j < sql_.size(); ++j) {
            if (backslash && sql_[j] == u'\\') {
                ++j;
            } else if (sql_[j] == close) {
                if (j + 1 < sql_.size() && sql_[j + 1] == close) {
                    ++j;
                } else {
                    return j + 1;
                }
            }
        }
        throw DatabaseValueError(kUnreadable.arg(QStringLiteral("unterminated quote")));
    }

    // The end of "$tag$" at `i`, else `i` ($1 is a parameter, a$b a name).
    qsizetype dollar_tag_end(qsizetype i) const
    {
        if (i > 0 && continues_name(sql_[i - 1], dialect_)) return i;
        qsizetype j = i + 1;
        if (j < sql_.size() && sql_[j].isDigit()) return i;
        while (j < sql_.size() && (starts_name(sql_[j]) || sql_[j].isDigit())) ++j;
        return j < sql_.size() && sql_[j] == u'$' ? j + 1 : i;
    }

    // Digits, a fraction and an exponent; letters after them start a name
    // ("1or f()" is "1 or f()").
    qsizetype number_end(qsizetype i) const
    {
        qsizetype j = i;
        while (j < sql_.size() && sql_[j].isDigit()) ++j;
        if (j < sql_.size() && sql_[j] == u'.') {
            ++j;
            while (j < sql_.size() && sql_[j].isDigit()) ++j;
        }
        if (j + 1 < sql_.size() && (sql_[j] == u'e' || sql_[j] == u'E') &&
            (sql_[j + 1].isDigit() || ((sql_[j + 1] == u'+' || sql_[j + 1] == u'-') && j + 2 < sql_.size() &&
                                       sql_[j + 2].isDigit()))) {
            j += 2;
            while (j < sql_.size() && sql_[j].isDigit()) ++j;
        }
        return j;
    }

    const QString& sql_;
    SqlDialect dialect_;
    bool backslash_escapes_;
    qsizetype last_name_end_ = -1;
};

void add_names(const QList<SqlToken>& tokens, SqlNames& out)
{
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const SqlToken& token = tokens[i];
        if (token.kind == SqlToken::Operator) {
            if (!out.operators.contains(token.text)) out.operators.append(token.text);
            continue;
        }
        if (token.kind != SqlToken::Name) continue;
        const bool called = i + 1 < tokens.size() && tokens[i + 1].kind == SqlToken::Open;
        const bool qualified = i >= 2 && tokens[i - 1].kind == SqlToken::Dot && tokens[i - 2].kind == SqlToken::Name;
        SqlName name{QString(), token.text, called};
        if (qualified) name.qualifier = tokens[i - 2].text;
        if (called && qualified) name.schema = name.qualifier;
        if (!out.names.contains(name)) out.names.append(std::move(name));
    }
}

bool is_word(const SqlToken& token, QLatin1StringView word)
{
    return token.kind == SqlToken::Name && token.written.compare(word, Qt::CaseInsensitive) == 0;
}

bool is_other(const SqlToken& token, QChar c)
{
    return token.kind == SqlToken::Other && token.text.size() == 1 && token.text[0] == c;
}

// Where the relations of a FROM clause stand: the clause begins at FROM
// after a SELECT of the same parentheses (so EXTRACT(YEAR FROM d) is none),
// a relation follows FROM, JOIN, APPLY or a comma of the clause, and the
// clause ends at the first of these words or the closing parenthesis.
const QSet<QString> kFromClauseEnds{"where", "group",  "order", "having", "union", "intersect", "except",
                                    "minus", "connect", "start", "window", "fetch", "offset", "limit",
                                    "for",   "model",  "option", "qualify", "into", "select"};

void add_paths(const QList<SqlToken>& tokens, SqlDialect dialect, SqlNames& out)
{
    struct Level {
        bool selected = false;
        bool from_clause = false;
        bool expects_relation = false;
    };
    QList<Level> levels(1);
    const auto spelt = [dialect](const SqlToken& token) {
        // SQL Server compares names by the database's collation, which may
        // tell case; the other dialects fold unquoted names.
        return dialect == SqlDialect::SqlServer ? token.written : token.text;
    };
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const SqlToken& token = tokens[i];
        Level& level = levels.last();
        if (token.kind == SqlToken::Open) {
            Level inner;
            // FROM (a JOIN b): the parentheses hold relations too.
            inner.from_clause = inner.expects_relation = level.expects_relation;
            level.expects_relation = false;
            levels.append(inner);
            continue;
        }
        if (is_other(token, u')')) {
            if (levels.size() > 1) levels.removeLast();
            continue;
        }
        if (is_other(token, u',')) {
            if (level.from_clause) level.expects_relation = true;
            continue;
        }
        if (token.kind == SqlToken::Operator && level.expects_relation && i + 1 < tokens.size() &&
            tokens[i + 1].kind == SqlToken::Name) {
            // SQL Server's ##global temporary tables, which another session
            // made: a relation whose name the catalogue will not know.
            SqlPath path{{token.text + spelt(tokens[i + 1])}, true, false};
            if (!out.paths.contains(path)) out.paths.append(std::move(path));
            level.expects_relation = false;
            ++i;
            continue;
        }
        if (token.kind != SqlToken::Name) {
            level.expects_relation = false;
            continue;
        }
        const QString word = token.written.toLower();
        if (level.expects_relation && (word == QLatin1String("lateral") || word == QLatin1String("only"))) continue;
        // (SELECT ...), (WITH ...) and (VALUES ...) read no relation of their own.
        if (word == QLatin1String("select") || word == QLatin1String("with") || word == QLatin1String("values")) {
            level.expects_relation = false;
        }
        const bool relation = level.expects_relation;
        if (!relation) {
            if (word == QLatin1String("select")) {
                level.selected = true;
                level.from_clause = false;
            } else if (word == QLatin1String("from") && level.selected) {
                level.from_clause = level.expects_relation = true;
                continue;
            } else if ((word == QLatin1String("join") || word == QLatin1String("apply")) && level.from_clause) {
                level.expects_relation = true;
                continue;
            } else if (kFromClauseEnds.contains(word)) {
                level.from_clause = false;
            }
        }
        // The whole dotted name: "s.t", "db..t" (a part left empty).
        SqlPath path{{spelt(token)}, relation, false};
        qsizetype j = i;
        while (j + 1 < tokens.size() && tokens[j + 1].kind == SqlToken::Dot) {
            if (j + 2 < tokens.size() && tokens[j + 2].kind == SqlToken::Name) {
                path.parts << spelt(tokens[j + 2]);
                j += 2;
            } else if (j + 2 < tokens.size() && tokens[j + 2].kind == SqlToken::Dot) {
                path.parts << QString();
                j += 1;
            } else {
                break;
            }
        }
        path.called = j + 1 < tokens.size() && tokens[j + 1].kind == SqlToken::Open;
        // WITH name AS (...) and , name AS (...): a relation the statement
        // defines itself.
        const bool opens_definition = i >= 1 && (is_word(tokens[i - 1], QLatin1StringView("with")) ||
                                                 is_other(tokens[i - 1], u','));
        level.expects_relation = false;
        i = j;
        if (path.parts.size() == 1 && opens_definition && j + 2 < tokens.size() &&
            is_word(tokens[j + 1], QLatin1StringView("as")) && tokens[j + 2].kind == SqlToken::Open) {
            if (!out.defined.contains(path.parts[0])) out.defined << path.parts[0];
            continue;
        }
        if (!out.paths.contains(path)) out.paths.append(std::move(path));
    }
}

}  // namespace

SqlNames sql_names(const QString& sql, SqlDialect dialect)
{
    // The server reads the statement one of the two ways; a reading under
    // which the text does not even end is one the server would refuse, so
    // it hides nothing.
    SqlNames names;
    std::optional<DatabaseValueError> unreadable;
    int read = 0;
    for (const bool backslash_escapes : {false, true}) {
        try {
            const QList<SqlToken> tokens = SqlLexer(sql, dialect, backslash_escapes).tokens();
            add_names(tokens, names);
            add_paths(tokens, dialect, names);
            ++read;
        } catch (const DatabaseValueError& error) {
            unreadable = error;
        }
    }
    if (read == 0) throw *unreadable;
    return names;
}

std::optional<QString> first_unlisted_call(const SqlNames& names, SqlDialect dialect)
{
    // Key words a statement writes before "(".
    static const QSet<QString> keywords{
        "select", "from",  "where", "and",    "or",      "not",    "in",     "exists", "values", "as",
        "on",     "join",  "over",  "partition", "by",   "when",   "then",   "else",   "case",   "any",
        "all",    "some",  "union", "intersect", "except", "minus", "with",  "using",  "having", "filter",
        "within", "group", "order", "is",     "like",    "between", "distinct", "top", "escape", "offset",
        "fetch",  "limit", "returns", "lateral", "apply", "cross", "outer", "inner", "left", "right", "full"};
    // Built-in functions that only compute from their arguments.
    static const QSet<QString> common{
        "count", "sum",     "min",      "max",       "avg",     "upper",  "lower",   "trim",    "ltrim",
        "rtrim", "replace", "coalesce", "nullif",    "cast",    "abs",    "round",   "floor",   "ceiling",
        "power", "sqrt",    "sign",     "concat",    "row_number", "rank", "dense_rank", "ntile", "lag",
        "lead",  "first_value", "last_value", "stddev", "variance", "greatest", "least", "mod", "exp", "ln",
        "log",   "lpad",    "rpad",     "reverse",   "ascii",   "extract", "translate"};
    static const QSet<QString> oracle{"substr", "instr",  "length",   "nvl",          "nvl2",         "decode",
                                      "to_char", "to_date", "to_number", "to_timestamp", "trunc",    "ceil",
                                      "listagg", "initcap", "months_between", "add_months", "last_day", "regexp_like",
                                      "regexp_substr", "regexp_replace", "regexp_instr", "regexp_count", "chr",
                                      "median", "numtodsinterval", "numtoyminterval", "cardinality"};
    static const QSet<QString> sql_server{"len",     "substring", "charindex", "isnull",   "convert",   "try_cast",
                                          "try_convert", "left",  "right",     "datediff", "dateadd",   "datepart",
                                          "datename", "year",     "month",     "day",      "eomonth",   "iif",
                                          "string_agg", "format", "patindex",  "stuff",    "replicate", "space",
                                          "char",    "nchar",     "unicode",   "count_big", "stdev",    "var",
                                          "datefromparts", "stdevp", "varp", "concat_ws", "quotename"};
    static const QSet<QString> mysql{
        "if", "ifnull", "isnull", "substring", "substr", "mid", "length", "char_length", "character_length",
        "octet_length", "bit_length", "locate", "position", "instr", "left", "right", "lcase", "ucase", "concat_ws",
        "group_concat", "format", "field", "find_in_set", "elt", "strcmp", "repeat", "space", "hex", "unhex", "md5",
        "sha1", "sha2", "crc32", "to_base64", "from_base64", "char", "ord", "bin", "oct", "conv", "soundex", "quote",
        "regexp_replace", "regexp_substr", "regexp_instr", "regexp_like", "date", "time", "timestamp", "now",
        "curdate", "curtime", "current_date", "current_time", "current_timestamp", "localtime", "localtimestamp",
        "sysdate", "utc_date", "utc_time", "utc_timestamp", "year", "month", "day", "dayofmonth", "dayofweek",
        "dayofyear", "weekday", "week", "weekofyear", "yearweek", "quarter", "hour", "minute", "second",
        "microsecond", "dayname", "monthname", "date_format", "time_format", "str_to_date", "date_add", "date_sub",
        "adddate", "subdate", "addtime", "subtime", "datediff", "timediff", "timestampdiff", "timestampadd",
        "from_days", "to_days", "to_seconds", "unix_timestamp", "from_unixtime", "makedate", "maketime", "last_day",
        "period_add", "period_diff", "sec_to_time", "time_to_sec", "convert_tz", "truncate", "ceil", "rand", "pi",
        "degrees", "radians", "sin", "cos", "tan", "asin", "acos", "atan", "atan2", "cot", "log2", "log10",
        "json_extract", "json_unquote", "json_object", "json_array", "json_arrayagg", "json_objectagg",
        "json_contains", "json_length", "json_keys", "json_valid", "json_type", "json_value", "json_search",
        "bit_and", "bit_or", "bit_xor", "std", "stddev_pop", "stddev_samp", "var_pop", "var_samp", "cume_dist",
        "percent_rank", "nth_value", "database", "schema", "user", "current_user", "version", "uuid", "inet_aton",
        "inet_ntoa", "interval", "binary", "convert", "match", "against", "row", "charset", "collation",
        // Types a CAST or CONVERT names, and operators written as words.
        "decimal", "dec", "numeric", "datetime", "double", "float", "nchar", "div", "xor", "regexp", "rlike"};
    for (const SqlName& name : names.names) {
        if (!name.called) continue;
        const QString lowered = name.name.toLower();
        const bool builtin = name.schema.isEmpty() &&
                             (keywords.contains(lowered) || common.contains(lowered) ||
                              (dialect == SqlDialect::Oracle && oracle.contains(lowered)) ||
                              (dialect == SqlDialect::SqlServer && sql_server.contains(lowered)) ||
                              (dialect == SqlDialect::Mysql && mysql.contains(lowered)));
        if (!builtin) return name.schema.isEmpty() ? name.name : name.schema + u'.' + name.name;
    }
    return std::nullopt;
}

void check_calls_are_builtin(const SqlNames& names, SqlDialect dialect)
{
    if (const std::optional<QString> call = first_unlisted_call(names, dialect)) {
        throw DatabaseValueError(
            QStringLiteral("the statement calls %1, and this database keeps no record of what a function does "
                           "that a read could rely on; only built-in functions are allowed")
                .arg(*call));
    }
}
