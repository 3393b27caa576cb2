/*
 * Reads a statement's text into the names, operators and dotted paths it uses, judges what the
 * text alone can show, and passes the rest to each dialect's catalogue step once connected.
 * sql_names runs add_names and add_paths over every reading of the text and merges their results
 * into one SqlNames, skipping entries already present. judge_statement_text is the step before
 * connecting: on SQL Server it first demands a single SELECT, and on Oracle and SQL Server it
 * refuses any call outside the built-in lists. unvouched_reads is the step after connecting and
 * dispatches by provider.
 */
#include "core/integrations/database_read_gate.h"

#include "core/integrations/database_session.h"
#include "core/integrations/database_statements.h"

#include <QSet>
#include <QSqlError>

namespace {

// Collects each operator run once, and each name token as an SqlName: called when "(" follows,
// with the qualifier taken from "q." just before it. The schema is set only when the name is both
// qualified and called, so "s.f(" gives schema s while "t.c" gives qualifier t and no schema.
// Equality covers all four fields, so the same name used as a column and as a call is kept twice.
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
        SqlName name{QString(), token.text, called, QString()};
        if (qualified) name.qualifier = tokens[i - 2].text;
        if (called && qualified) name.schema = name.qualifier;
        if (!out.names.contains(name)) out.names.append(std::move(name));
    }
}

// Compares the text as written, ignoring case, so a key word matches however the dialect folds
// names.
bool is_word(const SqlToken& token, QLatin1StringView word)
{
    return token.kind == SqlToken::Name && token.written.compare(word, Qt::CaseInsensitive) == 0;
}

// True only for a one-character Other token equal to c, so "))" or "," inside a longer token never
// matches.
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

// Keeps one Level per open parenthesis: selected once a SELECT was seen at that depth, from_clause
// while inside its FROM clause, expects_relation while the next name is a relation. Every name
// token, key words included, becomes an SqlPath marked relation or not, except FROM, JOIN or APPLY
// when they start a relation and a single name defined by WITH ... AS (. Example: "SELECT * FROM
// a, b WHERE x" gives relation paths a and b, and WHERE ends the clause.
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
            // The outer level is reset before append because append may move the list's storage,
            // after which `level` must not be touched.
            level.expects_relation = false;
            levels.append(inner);
            continue;
        }
        if (is_other(token, u')')) {
            // The outermost level is never popped, so an unmatched ")" leaves the root level in
            // place.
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
            // The name was joined to the operator in the path, so it is stepped over.
            ++i;
            continue;
        }
        // Any other token that is not a name, such as a literal or "*", ends the wait for a
        // relation.
        if (token.kind != SqlToken::Name) {
            level.expects_relation = false;
            continue;
        }
        const QString word = token.written.toLower();
        // LATERAL and ONLY are skipped while the expectation stays set, so the name after them is
        // still read as the relation.
        if (level.expects_relation && (word == QLatin1String("lateral") || word == QLatin1String("only"))) continue;
        // (SELECT ...), (WITH ...) and (VALUES ...) read no relation of their own.
        if (word == QLatin1String("select") || word == QLatin1String("with") || word == QLatin1String("values")) {
            level.expects_relation = false;
        }
        // While a relation is awaited, the name is taken as that relation whatever it spells, and
        // the clause words below are not consulted.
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
        // Trace of "db..t": at db the next two tokens are dots, so an empty part is added and j
        // moves one; then dot and t add "t", giving parts db, "", t.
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
        // Read after the last part, so "s.f(" yields a called path with parts s and f.
        path.called = j + 1 < tokens.size() && tokens[j + 1].kind == SqlToken::Open;
        // WITH name AS (...) and , name AS (...): a relation the statement
        // defines itself.
        const bool opens_definition = i >= 1 && (is_word(tokens[i - 1], QLatin1StringView("with")) ||
                                                 is_other(tokens[i - 1], u','));
        level.expects_relation = false;
        i = j;
        // A single name after WITH or a comma and followed by AS ( goes to defined, not to paths.
        // Example: "WITH x AS (SELECT 1) SELECT * FROM x" records x as defined, and x again as a
        // relation path at FROM.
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
    // Every reading the server may make counts: what any of them calls is
    // judged.
    SqlNames names;
    // Names from all readings land in one SqlNames, so a call seen by any reading is judged.
    for (const SqlReading& reading : sql_readings(sql, dialect)) {
        add_names(reading, names);
        add_paths(reading, dialect, names);
    }
    return names;
}

// Walks names in the order they were first seen and returns the first called one that is not
// allowed. A schema-qualified call never counts as built in, so "dbo.len(" returns "dbo.len" even
// on SQL Server. Lists are matched on the lowered name; dialects other than the three named use
// only keywords and common.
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
        // The returned text keeps the name's stored spelling, not the lowered form used for
        // lookup.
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

SqlNames judge_statement_text(const QString& sql, SqlDialect dialect)
{
    // The single-SELECT check runs before names are read, so a batch is refused by it ahead of any
    // call check.
    if (dialect == SqlDialect::SqlServer) check_single_select(sql);
    SqlNames names = sql_names(sql, dialect);
    // Where the database keeps no record to rely on, only built-in
    // functions pass, and once connected its catalogue must show every
    // relation read to be a table or one of its own.
    if (dialect == SqlDialect::Oracle || dialect == SqlDialect::SqlServer) check_calls_are_builtin(names, dialect);
    return names;
}

// PostgreSQL and MySQL return their lists; the Oracle and SQL Server checks either throw
// DatabaseWriteRefused or return, leaving the list empty.
QStringList unvouched_reads(QSqlDatabase& db, const QString& provider, const SqlNames& names)
{
    if (provider == QLatin1String("postgresql")) return postgres_unvouched(db, names);
    if (provider == QLatin1String("mysql")) return mysql_unvouched(db, names);
    if (provider == QLatin1String("oracle")) check_oracle_catalogue(db, names);
    if (provider == QLatin1String("mssql")) check_sql_server_catalogue(db, names);
    return {};
}

QString database_error_text(const QSqlError& error)
{
    // simplified collapses runs of whitespace, so multi-line server messages become one line;
    // driver text is used only when the server's is empty, and a fixed text when both are.
    QString text = error.databaseText().simplified();
    if (text.isEmpty()) text = error.driverText().simplified();
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

void refuse_unasked_functions(const QSqlError& error)
{
    // Thrown as a write refusal with the code StatementError, so a statement whose functions
    // cannot be judged is handled like one that changes data.
    throw DatabaseWriteRefused(
        QStringLiteral("StatementError"),
        QStringLiteral("the database could not be asked what the statement's functions do (%1); only reads are "
                       "allowed")
            .arg(database_error_text(error)));
}
