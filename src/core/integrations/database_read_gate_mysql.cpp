#include "core/integrations/database_read_gate.h"

#include "core/integrations/database_session.h"
#include "utils/translation.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

// MariaDB and MySQL keep no record a client can trust of what a function
// does: a stored function's characteristics (NO SQL, READS SQL DATA) are
// its author's word, and the server's own functions carry no mark at all.
// So a read calls no stored or loadable function, and only the built-ins
// listed as computing from their arguments, through the views it reads.

namespace {

// The names a statement reaches in MariaDB/MySQL: its own, and those of
// the definitions of the views it names, through views of views (a view
// calls its functions with the statement that reads it). A view whose
// definition this account cannot read cannot be judged.
SqlNames with_mysql_views(QSqlDatabase& db, const SqlNames& statement, QStringList& unvouched)
{
    struct View {
        QString schema;
        QString name;
        QString definition;
    };
    QSqlQuery listing(db);
    listing.setForwardOnly(true);
    if (!listing.exec(QStringLiteral("SELECT TABLE_SCHEMA, TABLE_NAME, VIEW_DEFINITION, DATABASE() "
                                     "FROM information_schema.VIEWS"))) {
        refuse_unasked_functions(listing.lastError());
    }
    QList<View> views;
    QString current;
    while (listing.next()) {
        views.push_back({listing.value(0).toString(), listing.value(1).toString(), listing.value(2).toString()});
        current = listing.value(3).toString();
    }
    SqlNames all = statement;
    QList<bool> read(views.size(), false);
    // The list grows while it is walked: each definition read adds its names.
    for (qsizetype i = 0; i < all.names.size(); ++i) {
        // A name of a view stands alone (the default database's) or follows
        // its database's name; after anything else it is a column.
        const SqlName name = all.names[i];
        const QString schema = name.qualifier.isEmpty() ? current : name.qualifier;
        for (qsizetype v = 0; v < views.size(); ++v) {
            const View& view = views[v];
            if (read[v] || view.name.compare(name.name, Qt::CaseInsensitive) != 0 ||
                view.schema.compare(schema, Qt::CaseInsensitive) != 0) {
                continue;
            }
            read[v] = true;
            const QString shown = view.schema + u'.' + view.name;
            if (view.definition.trimmed().isEmpty()) {
                unvouched << format_named(_("the view {view} (its definition is not shown to this account)"), {{QStringLiteral("view"), shown}});
                continue;
            }
            SqlNames used;
            try {
                used = sql_names(view.definition, SqlDialect::Mysql);
            } catch (const DatabaseValueError&) {
                unvouched << format_named(_("the view {view} (its definition cannot be read with certainty)"), {{QStringLiteral("view"), shown}});
                continue;
            }
            all.names += used.names;
            all.operators += used.operators;
        }
    }
    return all;
}

QStringList mysql_reads(QSqlDatabase& db, const SqlNames& statement)
{
    QStringList unvouched;
    const SqlNames names = with_mysql_views(db, statement, unvouched);
    const auto named = [&names](const QString& schema, const QString& function) {
        for (const SqlName& name : names.names) {
            if (name.name.compare(function, Qt::CaseInsensitive) != 0) continue;
            if (name.schema.isEmpty() || schema.isEmpty() || name.schema.compare(schema, Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
        return false;
    };
    QSqlQuery routines(db);
    routines.setForwardOnly(true);
    if (!routines.exec(QStringLiteral("SELECT ROUTINE_SCHEMA, ROUTINE_NAME FROM information_schema.ROUTINES "
                                      "WHERE ROUTINE_TYPE = 'FUNCTION'"))) {
        refuse_unasked_functions(routines.lastError());
    }
    while (routines.next()) {
        if (named(routines.value(0).toString(), routines.value(1).toString())) {
            unvouched << format_named(_("{function} (a stored function, whose effects the server keeps no record of)"),
                                          {{QStringLiteral("function"),
                                            routines.value(0).toString() + u'.' + routines.value(1).toString()}});
        }
    }
    // Loadable functions (a library's code run by the server) are listed
    // only to accounts that may read the mysql schema; elsewhere the
    // read-only transaction and the list above are what is left.
    QSqlQuery loadable(db);
    loadable.setForwardOnly(true);
    if (loadable.exec(QStringLiteral("SELECT name FROM mysql.func"))) {
        while (loadable.next()) {
            if (named(QString(), loadable.value(0).toString())) {
                unvouched << format_named(_("{function} (a loadable function: a library's code run by the server)"),
                                              {{QStringLiteral("function"), loadable.value(0).toString()}});
            }
        }
    }
    // Every other call must be a built-in function known to compute only
    // from its arguments: the server keeps no record a client can read of
    // which of its own functions act (named locks, waits on replication,
    // the functions plugins and components add).
    SqlNames rest = names;
    while (const std::optional<QString> call = first_unlisted_call(rest, SqlDialect::Mysql)) {
        const QString item = format_named(_("{function} (not one of the built-in functions known only to compute from their arguments)"),
                         {{QStringLiteral("function"), call->toLower()}});
        const bool stored = std::any_of(unvouched.begin(), unvouched.end(), [&](const QString& seen) {
            return seen.section(u' ', 0, 0).section(u'.', -1).compare(call->section(u'.', -1), Qt::CaseInsensitive) == 0;
        });
        if (!stored) unvouched << item;
        rest.names.erase(std::remove_if(rest.names.begin(), rest.names.end(),
                                        [&](const SqlName& name) {
                                            return name.called &&
                                                   (name.schema.isEmpty() ? name.name : name.schema + u'.' + name.name) == *call;
                                        }),
                         rest.names.end());
    }
    unvouched.removeDuplicates();
    return unvouched;
}

}  // namespace

QStringList mysql_unvouched(QSqlDatabase& db, const SqlNames& names)
{
    return mysql_reads(db, names);
}
