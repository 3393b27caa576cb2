/*
 * Judges, for Oracle and SQL Server, whether each name a parsed statement uses is an object whose
 * reading runs no code of the database's users, asking the caller's catalogue lookup one schema
 * and name at a time. catalog_reads_refusal walks the statement's paths and turns each into
 * lookups, through OracleResolver (which tries the current schema, then PUBLIC, and follows
 * synonyms) or through sql_server_lookup. Both pass every object found to catalog_object_refusal.
 * A Verdict carries each answer back, the first refusal ends the walk and comes back as text, and
 * an empty result lets the statement run.
 */
#include "core/integrations/database_catalog.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace {

// Synonyms of synonyms are followed this far; a longer chain (or a loop)
// is refused rather than judged.
constexpr int kMaxSynonymDepth = 8;

// Appended to every refusal catalog_reads_refusal returns, either directly or through refused(),
// so each message ends by saying what may be read.
const QString kOnlyReads = QStringLiteral(
    "; only tables and the database's own tables and views can be read here");

// Oracle object types that live in a namespace of their own: a statement's
// name never means them, so they neither allow nor refuse it.
const QSet<QString> kOracleOtherNamespaces{"INDEX",         "INDEX PARTITION", "INDEX SUBPARTITION", "LOB",
                                           "LOB PARTITION", "LOB SUBPARTITION", "PACKAGE BODY",     "TYPE BODY",
                                           "TRIGGER",       "DATABASE LINK",   "CLUSTER",            "DIMENSION"};

// Words for sys.all_objects type codes in refusals; a code missing here is shown as "an object of
// type XX". Being listed grants nothing: only U, and the shipped V, S, U and IT, pass
// catalog_object_refusal.
const QHash<QString, QString> kSqlServerKinds{
    {"U", "a table"},
    {"V", "a view"},
    {"SN", "a synonym"},
    {"IF", "a table-valued function"},
    {"TF", "a table-valued function"},
    {"FT", "a table-valued function (CLR)"},
    {"FN", "a function"},
    {"FS", "a function (CLR)"},
    {"AF", "an aggregate function (CLR)"},
    {"SO", "a sequence"},
    {"P", "a procedure"},
    {"PC", "a procedure (CLR)"},
    {"X", "an extended procedure"},
    {"S", "a system table"},
    {"IT", "an internal table"},
    {"TT", "a table type"}};

// Owner and name as they are written in SQL, e.g. HR.EMPLOYEES; without an owner, the bare name.
QString shown(const QString& owner, const QString& name)
{
    return owner.isEmpty() ? name : owner + u'.' + name;
}

// The type in lower case with its article, for a message: PACKAGE gives "a package", INDEXTYPE
// gives "an indextype".
QString oracle_kind(const QString& type)
{
    const QString lowered = type.toLower();
    static const QRegularExpression vowel(QStringLiteral("^[aeiou]"));
    return (lowered.contains(vowel) ? QStringLiteral("an ") : QStringLiteral("a ")) + lowered;
}

// The outcome of looking one name up.
struct Verdict {
    // Allowed is the default, so a default-built Verdict ({}) means every object found passed.
    enum Kind { Allowed, NotFound, Refused };
    Kind kind = Allowed;
    QString text;  // why (Refused), or what was not found (NotFound)
};

// Looks names up the way Oracle resolves them, following synonyms to their targets. It holds the
// lookup by reference, so it must not outlive the CatalogLookup it was given.
class OracleResolver
{
public:
    OracleResolver(const QString& current_schema, const CatalogLookup& lookup)
        : current_schema_(current_schema), lookup_(lookup)
    {
    }

    // An empty owner: the current schema's object, else a PUBLIC synonym.
    Verdict resolve(const QString& owner, const QString& name, int depth = 0)
    {
        QList<CatalogObject> objects;
        if (owner.isEmpty()) {
            // Only objects in the namespace a statement's name can mean are counted. A schema that
            // holds only an index of that name falls through to PUBLIC, as if it held nothing.
            objects = in_namespace(lookup_(current_schema_, name));
            if (objects.isEmpty()) objects = in_namespace(lookup_(QStringLiteral("PUBLIC"), name));
        } else {
            objects = in_namespace(lookup_(owner, name));
        }
        if (objects.isEmpty()) return {Verdict::NotFound, shown(owner, name)};
        // Every object under the name must pass. One refusal decides the answer, and an object
        // that passes only moves on to the next.
        for (const CatalogObject& object : objects) {
            const QString self = shown(object.owner, object.name);
            if (object.type != QLatin1String("SYNONYM")) {
                if (const auto refusal = catalog_object_refusal(SqlDialect::Oracle, object)) {
                    return {Verdict::Refused, *refusal};
                }
                continue;
            }
            const QString target = shown(object.target_owner, object.target_name);
            // A target over a database link is refused without looking further, since it lies
            // outside this catalogue.
            if (!object.target_link.isEmpty()) {
                return {Verdict::Refused, QStringLiteral("%1 is a synonym of %2@%3, on another database")
                                              .arg(self, target, object.target_link)};
            }
            // Depth counts the synonyms already followed. A chain of eight synonyms is followed
            // and a ninth is refused, and a loop such as A to B to A ends here instead of
            // recursing forever. An empty target name is refused too.
            if (depth >= kMaxSynonymDepth || object.target_name.isEmpty()) {
                return {Verdict::Refused,
                        QStringLiteral("%1 leads through more synonyms than can be followed").arg(self)};
            }
            // The target is resolved under its own owner, and its message is nested in this
            // synonym's, e.g. "PUBLIC.X is a synonym of HR.T: HR.T is a view, and reading it runs
            // ...".
            const Verdict reached = resolve(object.target_owner, object.target_name, depth + 1);
            // A target that is not found stays NotFound, so catalog_reads_refusal can still refuse
            // it as a relation and ignore it as any other name.
            if (reached.kind == Verdict::NotFound) {
                return {Verdict::NotFound, QStringLiteral("%1 (a synonym of %2)").arg(self, reached.text)};
            }
            if (reached.kind == Verdict::Refused) {
                return {Verdict::Refused, QStringLiteral("%1 is a synonym of %2: %3").arg(self, target, reached.text)};
            }
        }
        return {};
    }

private:
    // Drops indexes, triggers, bodies and the other kinds in kOracleOtherNamespaces. These share a
    // name with a table without being what the statement reads.
    static QList<CatalogObject> in_namespace(const QList<CatalogObject>& found)
    {
        QList<CatalogObject> kept;
        for (const CatalogObject& object : found) {
            if (!kOracleOtherNamespaces.contains(object.type)) kept << object;
        }
        return kept;
    }

    QString current_schema_;
    const CatalogLookup& lookup_;
};

// SQL Server names are not followed further: a synonym found here is refused by
// catalog_object_refusal as type SN, whatever its target.
Verdict sql_server_lookup(const CatalogLookup& lookup, const QString& schema, const QString& name)
{
    const QList<CatalogObject> objects = lookup(schema, name);
    if (objects.isEmpty()) return {Verdict::NotFound, shown(schema, name)};
    for (const CatalogObject& object : objects) {
        if (const auto refusal = catalog_object_refusal(SqlDialect::SqlServer, object)) {
            return {Verdict::Refused, *refusal};
        }
    }
    return {};
}

// Wraps an object's refusal as the statement's, e.g. "the statement may run code of the database's
// users: dbo.f is a function, not a table; only tables ...".
QString refused(const QString& why)
{
    return QStringLiteral("the statement may run code of the database's users: %1%2").arg(why, kOnlyReads);
}

}  // namespace

// The checks run in order: code the catalogue says runs on read, then each computed column, then
// the object's type. The first that fails is the answer.
std::optional<QString> catalog_object_refusal(SqlDialect dialect, const CatalogObject& object)
{
    const QString self = shown(object.owner, object.name);
    if (!object.runs_code.isEmpty()) {
        return QStringLiteral("reading %1 runs %2").arg(self, object.runs_code);
    }
    // A computed column runs on every row read, so its definition may call only built-in
    // functions. A blank definition cannot be checked and is refused outright.
    for (const QString& definition : object.computed) {
        if (definition.trimmed().isEmpty()) {
            return QStringLiteral("%1 has a computed column whose definition this account may not see").arg(self);
        }
        // Only a DatabaseValueError becomes a refusal; any other exception leaves this function.
        try {
            check_calls_are_builtin(sql_names(definition, dialect), dialect);
        } catch (const DatabaseValueError& error) {
            return QStringLiteral("%1 has a computed column that cannot be judged (%2)")
                .arg(self, QString::fromUtf8(error.what()));
        }
    }
    if (dialect == SqlDialect::Oracle) {
        // Materialized views pass because their rows are stored; a view passes only when Oracle
        // maintains it.
        if (object.type == QLatin1String("TABLE") || object.type == QLatin1String("MATERIALIZED VIEW")) return {};
        if (object.maintained && object.type == QLatin1String("VIEW")) return {};
        if (object.type == QLatin1String("VIEW")) {
            return QStringLiteral("%1 is a view, and reading it runs whatever its definition calls").arg(self);
        }
        return QStringLiteral("%1 is %2, not a table").arg(self, oracle_kind(object.type));
    }
    // The SQL Server code is trimmed and upper-cased, so a padded code such as "U " still matches.
    // Oracle's type is compared as given.
    const QString type = object.type.trimmed().toUpper();
    if (type == QLatin1String("U")) return {};
    static const QSet<QString> shipped_relations{"V", "S", "U", "IT"};
    // Shipped views and tables (V, S, U, IT) pass. A user's view is refused below, and any other
    // code, e.g. P, gives "dbo.p is a procedure, not a table".
    if (object.maintained && shipped_relations.contains(type)) return {};
    if (type == QLatin1String("V")) {
        return QStringLiteral("%1 is a view, and reading it runs whatever its definition calls").arg(self);
    }
    return QStringLiteral("%1 is %2, not a table")
        .arg(self, kSqlServerKinds.value(type, QStringLiteral("an object of type %1").arg(type)));
}

std::optional<QString> catalog_reads_refusal(SqlDialect dialect, const SqlNames& names, const QString& current_schema,
                                             const CatalogLookup& lookup)
{
    // Link names are caught from the statement's operators before any lookup is made.
    if (dialect == SqlDialect::Oracle) {
        for (const QString& op : names.operators) {
            if (op.contains(u'@')) {
                return QStringLiteral(
                    "the statement reads through a database link (name@link), from another database%1")
                    .arg(kOnlyReads);
            }
        }
    }
    // Built for either dialect; look_up uses it only for Oracle.
    OracleResolver oracle(current_schema, lookup);
    const auto look_up = [&](const QString& schema, const QString& name) {
        return dialect == SqlDialect::Oracle ? oracle.resolve(schema, name) : sql_server_lookup(lookup, schema, name);
    };
    // Pairs already looked up, so a name that many paths share is asked of the catalogue once.
    QSet<QPair<QString, QString>> judged;
    for (const SqlPath& path : names.paths) {
        const QString first = path.parts.value(0);
        if (path.relation) {
            // A relation of three parts, or one with an empty part, names another database or
            // server and is refused before any lookup.
            if (path.parts.size() > 2 || path.parts.contains(QString())) {
                return QStringLiteral("the statement reads %1, a relation of another database or server%2")
                    .arg(path.parts.join(u'.'), kOnlyReads);
            }
            // A relation the statement defines itself hides the catalogue's.
            if (path.parts.size() == 1 && names.defined.contains(first)) continue;
            // schema.table keeps its schema. A bare table goes with an empty schema, which Oracle
            // resolves in current_schema and then PUBLIC, and which SQL Server leaves to the
            // server.
            const QString schema = path.parts.size() == 2 ? first : QString();
            const QString name = path.parts.last();
            judged.insert({schema, name});
            const Verdict verdict = look_up(schema, name);
            if (verdict.kind == Verdict::Refused) return refused(verdict.text);
            // Unlike other names, a relation the catalogue does not show is refused, since what
            // reading it runs is unknown.
            if (verdict.kind == Verdict::NotFound) {
                return QStringLiteral(
                           "the statement reads %1, which the database's catalogue does not show to this account, "
                           "so what reading it runs cannot be judged%2")
                    .arg(verdict.text, kOnlyReads);
            }
        }
        // SQL Server reaches other databases and linked servers by longer
        // names anywhere (NEXT VALUE FOR db.dbo.counter); a name of three
        // parts or more passes only as schema.table.column.
        if (dialect == SqlDialect::SqlServer && !path.relation &&
            (path.parts.size() > 2 || path.parts.contains(QString()))) {
            // Trace: dbo.orders.id passes when dbo.orders is an allowed table. db.dbo.counter asks
            // for the object dbo in schema db, which is not an allowed object, so it is refused.
            const bool column_of_table = path.parts.size() == 3 && !path.parts.contains(QString()) &&
                                         look_up(first, path.parts[1]).kind == Verdict::Allowed;
            if (!column_of_table) {
                return QStringLiteral("the statement names %1, which may be an object of another database or "
                                      "server%2")
                    .arg(path.parts.join(u'.'), kOnlyReads);
            }
        }
        // Any other name is judged where the catalogue knows it: the first
        // part alone, and the first two as schema and object.
        QList<QPair<QString, QString>> candidates;
        // A path a.b yields the candidates a and a.b. Only Refused stops the statement here;
        // NotFound passes, since a column or alias is no catalogue object.
        if (!first.isEmpty()) candidates.append({QString(), first});
        if (path.parts.size() >= 2 && !first.isEmpty() && !path.parts[1].isEmpty()) {
            candidates.append({first, path.parts[1]});
        }
        for (const auto& candidate : candidates) {
            if (judged.contains(candidate)) continue;
            judged.insert(candidate);
            const Verdict verdict = look_up(candidate.first, candidate.second);
            if (verdict.kind == Verdict::Refused) return refused(verdict.text);
        }
    }
    return std::nullopt;
}
