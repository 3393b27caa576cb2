#include "core/integrations/database_read_gate.h"

#include "core/integrations/database_session.h"
#include "utils/translation.h"
#include "utils/json.h"

#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

// PostgreSQL vouches for what it marks, but a mark is only what a
// function's author declared. So the gate trusts the marks of the server's
// own functions (pg_catalog's, made when the cluster was initialised) and
// reads what every other function runs.

namespace {

// Rounds of functions whose bodies lead to further functions; a chain
// longer than this is not followed and is asked about instead.
constexpr int kMaxRounds = 16;

// pg_catalog's volatile functions that act on nothing but their own answer
// (system and bernoulli are the TABLESAMPLE methods, named like calls).
const QSet<QString> kHarmlessVolatile{"random", "clock_timestamp", "gen_random_uuid", "timeofday", "system",
                                      "bernoulli"};

// pg_catalog functions marked stable that read relations chosen at run
// time (a view named in a text, or every view of a schema or database) or
// run SQL given as text, or the input function of a type named as text
// (and so a domain's CHECK). What they reach cannot be told from the
// statement.
const QSet<QString> kReadsChosenAtRunTime{
    "table_to_xml",      "table_to_xmlschema",  "table_to_xml_and_xmlschema",  "schema_to_xml",
    "schema_to_xmlschema", "schema_to_xml_and_xmlschema", "database_to_xml", "database_to_xmlschema",
    "database_to_xml_and_xmlschema", "query_to_xml", "query_to_xmlschema", "query_to_xml_and_xmlschema",
    "cursor_to_xml",     "cursor_to_xmlschema", "ts_stat",                     "ts_rewrite",
    "pg_input_is_valid", "pg_input_error_info"};

// Key words that apply operators the text does not spell: IN, BETWEEN,
// LIKE and their kin compare with =, <, ~~ and the like; sorting, grouping,
// DISTINCT, set operations, joins, window partitions, GREATEST/LEAST and
// min/max apply the operator classes of the types involved.
const QSet<QString> kComparingWords{"in",    "between", "like",   "ilike",     "similar", "case",  "nullif",
                                    "distinct", "greatest", "least", "any",     "all",     "some",  "join",
                                    "using", "natural", "order",  "group",     "union",   "intersect", "except",
                                    "partition", "over", "min",   "max",       "unique",  "is"};
const QStringList kComparisonOperators{"=",  "<>",  "<",   ">",    "<=", ">=", "~~", "!~~",
                                       "~~*", "!~~*", "~", "!~",   "~*", "!~*"};

// What a statement may call in PostgreSQL: functions by name (every
// overload; an unqualified name in every schema of the search path, where
// the server looks it up), the functions behind operators of any schema, and
// whatever the rules of named views and the row security policies of named
// tables use, through views of views. Besides, what the server calls without
// the function being named: the function of a cast to a named type (or a
// type a view uses, or a domain's base type), of any implicit cast (applied
// to fit arguments, naming nothing), the CHECK constraints of domains the
// statement casts to or hands to or gets from its functions, and the
// support functions of aggregates (which take no volatility of their own).
// Where an implicit cast may apply cannot be told from the names (a UNION
// fits its branches to each other's types), so every implicit cast is
// judged for every statement that names anything, and so is every cast to
// json or jsonb (to_json and its kin apply them). The domains judged
// include those of the columns of composite types reached (every table's
// row type is one: jsonb_populate_record(null::orders, ...)). Names are
// compared as the server's own name type, which cuts them to 63 bytes as
// the server cuts identifiers. Besides the names, a round may ask for the
// dependencies of functions found before (kind 'd': what a function's body,
// when written BEGIN ATOMIC, and its parameter defaults use), and for the
// operators and support functions of every btree and hash operator class
// (kind 'k': what sorting, grouping, IN lists and joins apply where the
// text spells no operator).
const QString kPostgresReached = QStringLiteral(
    "WITH RECURSIVE wanted AS ("
    " SELECT e->>0 AS kind, (e->>1)::pg_catalog.name AS nsp, (e->>2)::pg_catalog.name AS name, e->>2 AS text"
    " FROM pg_catalog.json_array_elements(CAST(? AS pg_catalog.json)) AS e),"
    " parts AS ("
    " SELECT r.oid AS obj, r.ev_class AS rel, 'pg_catalog.pg_rewrite'::pg_catalog.regclass AS cls"
    " FROM pg_catalog.pg_rewrite r"
    " UNION ALL SELECT p.oid, p.polrelid, 'pg_catalog.pg_policy'::pg_catalog.regclass FROM pg_catalog.pg_policy p),"
    " rels(oid) AS ("
    " SELECT c.oid FROM pg_catalog.pg_class c JOIN wanted w ON w.kind = 'n' AND c.relname = w.name"
    " UNION SELECT d.refobjid FROM rels JOIN parts ON parts.rel = rels.oid"
    " JOIN pg_catalog.pg_depend d ON d.classid = parts.cls AND d.objid = parts.obj"
    " AND d.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass),"
    " used AS ("
    " SELECT d.refclassid, d.refobjid FROM rels JOIN parts ON parts.rel = rels.oid"
    " JOIN pg_catalog.pg_depend d ON d.classid = parts.cls AND d.objid = parts.obj"
    " UNION SELECT d.refclassid, d.refobjid FROM wanted w JOIN pg_catalog.pg_depend d ON w.kind = 'd'"
    " AND d.classid = 'pg_catalog.pg_proc'::pg_catalog.regclass AND d.objid = w.text::pg_catalog.oid),"
    " sorting(oid) AS ("
    " SELECT p.amproc::pg_catalog.oid FROM pg_catalog.pg_amproc p"
    " JOIN pg_catalog.pg_opfamily f ON f.oid = p.amprocfamily JOIN pg_catalog.pg_am am ON am.oid = f.opfmethod"
    " WHERE am.amname IN ('btree', 'hash') AND EXISTS (SELECT 1 FROM wanted WHERE kind = 'k')"
    " UNION SELECT o.oprcode::pg_catalog.oid FROM pg_catalog.pg_amop a"
    " JOIN pg_catalog.pg_operator o ON o.oid = a.amopopr JOIN pg_catalog.pg_am am ON am.oid = a.amopmethod"
    " WHERE am.amname IN ('btree', 'hash') AND EXISTS (SELECT 1 FROM wanted WHERE kind = 'k')),"
    " functions(oid) AS ("
    " SELECT p.oid FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace"
    " JOIN wanted w ON w.kind = 'n' AND p.proname = w.name"
    " AND (n.nspname = w.nsp OR (w.nsp IS NULL AND n.nspname = ANY (pg_catalog.current_schemas(true))))"
    " UNION SELECT o.oprcode::pg_catalog.oid FROM pg_catalog.pg_operator o"
    " JOIN wanted w ON w.kind = 'o' AND o.oprname = w.name"
    " UNION SELECT refobjid FROM used WHERE refclassid = 'pg_catalog.pg_proc'::pg_catalog.regclass"
    " UNION SELECT o.oprcode::pg_catalog.oid FROM used JOIN pg_catalog.pg_operator o ON o.oid = used.refobjid"
    " WHERE used.refclassid = 'pg_catalog.pg_operator'::pg_catalog.regclass"
    " UNION SELECT oid FROM sorting),"
    " cast_targets(oid) AS ("
    " SELECT t.oid FROM pg_catalog.pg_type t JOIN pg_catalog.pg_namespace n ON n.oid = t.typnamespace"
    " JOIN wanted w ON w.kind = 'n' AND t.typname = w.name"
    " AND (n.nspname = w.nsp OR (w.nsp IS NULL AND n.nspname = ANY (pg_catalog.current_schemas(true))))"
    " UNION SELECT refobjid FROM used WHERE refclassid = 'pg_catalog.pg_type'::pg_catalog.regclass"
    " UNION SELECT t.typbasetype FROM cast_targets c JOIN pg_catalog.pg_type t ON t.oid = c.oid"
    " WHERE t.typbasetype <> 0),"
    " checked_types(oid) AS ("
    " SELECT oid FROM cast_targets"
    " UNION SELECT a.t FROM functions f JOIN pg_catalog.pg_proc p ON p.oid = f.oid"
    " CROSS JOIN LATERAL pg_catalog.unnest(p.proargtypes::pg_catalog.oid[] || p.prorettype) AS a(t)"
    " UNION SELECT v.t FROM checked_types c JOIN pg_catalog.pg_type t ON t.oid = c.oid"
    " CROSS JOIN LATERAL (SELECT t.typbasetype UNION ALL SELECT t.typelem UNION ALL SELECT a.atttypid"
    " FROM pg_catalog.pg_attribute a WHERE t.typrelid <> 0 AND a.attrelid = t.typrelid AND a.attnum > 0"
    " AND NOT a.attisdropped) AS v(t) WHERE v.t <> 0),"
    " checks AS ("
    " SELECT d.refclassid, d.refobjid FROM pg_catalog.pg_constraint con"
    " JOIN checked_types c ON c.oid = con.contypid"
    " JOIN pg_catalog.pg_depend d ON d.classid = 'pg_catalog.pg_constraint'::pg_catalog.regclass"
    " AND d.objid = con.oid),"
    " reached(oid) AS ("
    " SELECT oid FROM functions"
    " UNION SELECT c.castfunc FROM pg_catalog.pg_cast c WHERE c.castfunc <> 0"
    " AND (c.castcontext = 'i' OR c.casttarget IN (SELECT oid FROM cast_targets)"
    " OR c.casttarget IN ('pg_catalog.json'::pg_catalog.regtype, 'pg_catalog.jsonb'::pg_catalog.regtype))"
    " UNION SELECT refobjid FROM checks WHERE refclassid = 'pg_catalog.pg_proc'::pg_catalog.regclass"
    " UNION SELECT o.oprcode::pg_catalog.oid FROM checks JOIN pg_catalog.pg_operator o ON o.oid = checks.refobjid"
    " WHERE checks.refclassid = 'pg_catalog.pg_operator'::pg_catalog.regclass),"
    " everything(oid) AS ("
    " SELECT oid FROM reached"
    " UNION SELECT v.f FROM reached r JOIN pg_catalog.pg_aggregate a ON a.aggfnoid = r.oid"
    " CROSS JOIN LATERAL (VALUES (a.aggtransfn::pg_catalog.oid), (a.aggfinalfn::pg_catalog.oid),"
    " (a.aggcombinefn::pg_catalog.oid), (a.aggserialfn::pg_catalog.oid), (a.aggdeserialfn::pg_catalog.oid),"
    " (a.aggmtransfn::pg_catalog.oid), (a.aggminvtransfn::pg_catalog.oid), (a.aggmfinalfn::pg_catalog.oid))"
    " AS v(f) WHERE v.f <> 0)"
    " SELECT DISTINCT p.oid, n.nspname, p.proname, p.provolatile, l.lanname,"
    " n.nspname = 'pg_catalog' AND p.oid < 16384 AS builtin, p.prosrc"
    " FROM everything f JOIN pg_catalog.pg_proc p ON p.oid = f.oid"
    " JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace JOIN pg_catalog.pg_language l ON l.oid = p.prolang"
    " ORDER BY 2, 3");

// Every run of operator characters and each part of it: PostgreSQL splits
// some runs ("=-" is "=" then "-").
QStringList operator_names(const QStringList& runs)
{
    QStringList names;
    for (const QString& run : runs) {
        const qsizetype longest = std::min<qsizetype>(run.size(), 63);
        for (qsizetype from = 0; from < run.size(); ++from) {
            for (qsizetype length = 1; length <= longest && from + length <= run.size(); ++length) {
                const QString part = run.mid(from, length);
                if (!names.contains(part)) names << part;
            }
        }
    }
    return names;
}

// What one round asks the catalogue for.
struct Round {
    Json wanted = Json::array();
    QSet<QString> asked;  // "kind:nsp.name", not to ask twice

    void add(const char* kind, const QString& nsp, const QString& name)
    {
        const QString key = QString::fromLatin1(kind) + u':' + nsp + u'.' + name;
        if (asked.contains(key)) return;
        asked.insert(key);
        wanted.push_back(Json::array({kind, nsp.isEmpty() ? Json() : Json(nsp.toStdString()), name.toStdString()}));
    }
};

void add_names(Round& round, const SqlNames& names)
{
    bool compares = false;
    for (const SqlName& name : names.names) {
        round.add("n", name.schema, name.name);
        compares = compares || kComparingWords.contains(name.name.toLower());
    }
    QStringList operators = operator_names(names.operators);
    if (compares) {
        operators += kComparisonOperators;
        round.add("k", QString(), QStringLiteral("sort"));
    }
    for (const QString& op : operators) round.add("o", QString(), op);
}

QString marked_volatile(const QString& function)
{
    return format_named(_("{function} (marked volatile: it may change data or act outside the transaction)"),
                        {{QStringLiteral("function"), function}});
}

// Why a function of someone other than the server cannot be vouched for
// from its body, or nothing when its body's names are to be judged (added
// to `next`).
std::optional<QString> judge_body(const QString& language, const QString& source, SqlNames& next)
{
    if (language != QLatin1String("sql") && language != QLatin1String("plpgsql")) {
        return format_named(_("written in {language}, which this desktop cannot read"), {{QStringLiteral("language"), language}});
    }
    QList<SqlReading> readings;
    try {
        readings = sql_readings(source, SqlDialect::Postgres);
    } catch (const DatabaseValueError&) {
        return _("its body cannot be read with certainty");
    }
    for (const SqlReading& reading : readings) {
        for (const SqlToken& token : reading) {
            // PL/pgSQL's EXECUTE runs a text built at run time.
            if (token.kind == SqlToken::Name && !token.quoted && token.text == QLatin1String("execute")) {
                return _("runs SQL built at run time (EXECUTE)");
            }
        }
    }
    const SqlNames body = sql_names(source, SqlDialect::Postgres);
    next.names += body.names;
    next.operators += body.operators;
    return std::nullopt;
}

}  // namespace

QStringList postgres_unvouched(QSqlDatabase& db, const SqlNames& names)
{
    QStringList unvouched;
    QSet<qint64> seen;
    QSet<QString> asked;
    SqlNames pending = names;
    QList<qint64> expand;
    for (int round_number = 0;; ++round_number) {
        Round round;
        round.asked = asked;
        add_names(round, pending);
        for (const qint64 oid : expand) round.add("d", QString(), QString::number(oid));
        asked = round.asked;
        if (round.wanted.empty()) break;
        if (round_number == kMaxRounds) {
            unvouched << format_named(_("functions that call further functions deeper than {levels} levels"),
                                      {{QStringLiteral("levels"), QString::number(kMaxRounds)}});
            break;
        }
        pending = SqlNames();
        expand.clear();
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.prepare(kPostgresReached)) refuse_unasked_functions(query.lastError());
        query.addBindValue(QString::fromStdString(round.wanted.dump()));
        if (!query.exec()) refuse_unasked_functions(query.lastError());
        while (query.next()) {
            const qint64 oid = query.value(0).toLongLong();
            if (seen.contains(oid)) continue;
            seen.insert(oid);
            const QString shown = query.value(1).toString() + u'.' + query.value(2).toString();
            const bool volatile_mark = query.value(3).toString() == QLatin1String("v");
            const bool builtin = query.value(5).toBool();
            if (builtin) {
                const QString function = query.value(2).toString();
                if (volatile_mark && !kHarmlessVolatile.contains(function)) {
                    unvouched << marked_volatile(shown);
                } else if (kReadsChosenAtRunTime.contains(function)) {
                    unvouched << format_named(_("{function} (reads relations or runs SQL chosen at run time)"),
                                                  {{QStringLiteral("function"), shown}});
                }
                continue;
            }
            if (volatile_mark) {
                unvouched << marked_volatile(shown);
                continue;
            }
            if (const auto why = judge_body(query.value(4).toString(), query.value(6).toString(), pending)) {
                unvouched << format_named(_("{function} ({reason})"), {{QStringLiteral("function"), shown}, {QStringLiteral("reason"), *why}});
                continue;
            }
            // What its parameter defaults and a BEGIN ATOMIC body use.
            expand << oid;
        }
        if (query.lastError().isValid()) refuse_unasked_functions(query.lastError());
    }
    unvouched.removeDuplicates();
    return unvouched;
}
