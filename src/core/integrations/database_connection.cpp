/*
 * Turns a DatabaseTarget into the DatabaseConnectionSpec that Qt's SQL drivers open. The spec
 * holds the driver (QPSQL, QMYSQL, QOCI or QODBC), the database name or ODBC connection string,
 * connect options carrying the login timeout, the login, and a URL-like description with the
 * password masked. odbc_driver_for picks native or ODBC from the driver setting, while parse_port
 * and the ODBC quoting helpers check each value as it is written. Any bad value throws
 * DatabaseValueError, with its wording chosen by DatabaseWording.
 */
#include "core/integrations/database_connection.h"

#include "core/integrations/database_statements.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QUrl>

namespace {

// ODBC drivers used when the setting names none: SQL Server's for an empty setting, and the other
// two for a plain "odbc" on MySQL and PostgreSQL.
const QString kDefaultSqlServerOdbcDriver = QStringLiteral("ODBC Driver 18 for SQL Server");
const QString kDefaultPostgresOdbcDriver = QStringLiteral("PostgreSQL Unicode");
const QString kDefaultMysqlOdbcDriver = QStringLiteral("MariaDB Unicode");

// `driver` values that mean the provider's native client; they include the
// client library names that connections saved by other tools carry.
const QSet<QString>& native_driver_names(const QString& provider)
{
    // The empty string is in each set, so a missing driver setting means the native client; the
    // setting is lower-cased before it is compared.
    static const QSet<QString> postgres{QString(),           QStringLiteral("native"),  QStringLiteral("libpq"),
                                        QStringLiteral("qpsql"), QStringLiteral("psycopg"), QStringLiteral("psycopg2"),
                                        QStringLiteral("pg8000"), QStringLiteral("asyncpg")};
    static const QSet<QString> mysql{QString(),
                                     QStringLiteral("native"),
                                     QStringLiteral("qmysql"),
                                     QStringLiteral("qmariadb"),
                                     QStringLiteral("mariadb"),
                                     QStringLiteral("mysqlclient"),
                                     QStringLiteral("mysqldb"),
                                     QStringLiteral("pymysql"),
                                     QStringLiteral("mysqlconnector"),
                                     QStringLiteral("mysql-connector")};
    static const QSet<QString> oracle{QString(), QStringLiteral("native"), QStringLiteral("qoci"),
                                      QStringLiteral("oracledb"), QStringLiteral("cx_oracle")};
    // Any other provider, SQL Server included, has no native names; odbc_driver_for handles mssql
    // before asking.
    static const QSet<QString> none;
    if (provider == QLatin1String("postgresql")) return postgres;
    if (provider == QLatin1String("mysql")) return mysql;
    if (provider == QLatin1String("oracle")) return oracle;
    return none;
}

// The ODBC driver name the setting asks for, or nothing for the native
// client: "odbc" takes the provider's usual ODBC driver, "odbc:NAME" names
// one. SQL Server has no native client here, so any value names its ODBC
// driver.
std::optional<QString> odbc_driver_for(const DatabaseTarget& target, DatabaseWording wording)
{
    // The setting keeps its case for use as a driver name; only the comparisons use the
    // lower-cased copy.
    const QString setting = target.driver.trimmed();
    if (target.provider == QLatin1String("mssql")) {
        // On SQL Server any value, even "odbc" or "native", is taken verbatim as the driver name.
        return setting.isEmpty() ? kDefaultSqlServerOdbcDriver : setting;
    }
    const QString folded = setting.toLower();
    if (native_driver_names(target.provider).contains(folded)) {
        return std::nullopt;
    }
    if (folded == QLatin1String("odbc")) {
        return target.provider == QLatin1String("mysql") ? kDefaultMysqlOdbcDriver : kDefaultPostgresOdbcDriver;
    }
    // Trace: " ODBC: My Driver " trims to "ODBC: My Driver", its lower-cased copy starts with
    // "odbc:", and the result is "My Driver". A bare "odbc:" has no name and falls through to the
    // error.
    if (folded.startsWith(QLatin1String("odbc:")) && !setting.mid(5).trimmed().isEmpty()) {
        return setting.mid(5).trimmed();
    }
    // Connection tests get capitalised messages and other callers lower-case ones, matching the
    // provider and host errors below.
    const QString text = wording == DatabaseWording::ConnectionTest ? QStringLiteral("Unsupported database driver: %1")
                                                                     : QStringLiteral("unsupported database driver: %1");
    throw DatabaseValueError(text.arg(setting));
}

// An empty port gives -1, which later means no port is written. Otherwise only a whole number from
// 1 to 65535 passes, so "0", "70000" and "5432x" throw.
int parse_port(const QString& text)
{
    if (text.isEmpty()) {
        return -1;
    }
    bool ok = false;
    const int port = text.toInt(&ok);
    if (!ok || port < 1 || port > 65535) {
        throw DatabaseValueError(QStringLiteral("invalid port: %1").arg(text));
    }
    return port;
}

QString odbc_pair(const QString& key, const QString& value)
{
    return key + u'=' + odbc_value(value);
}

// A value written without braces. Not every ODBC driver reads braces around
// every keyword (the PostgreSQL one only around the password), so a value
// that would need them is refused rather than let it end its pair early and
// start another.
QString odbc_plain(const QString& key, const QString& value, const QString& field)
{
    static const QRegularExpression special(QStringLiteral("[;{}=]"));
    if (value.contains(special)) {
        throw DatabaseValueError(QStringLiteral("%1 cannot contain ';', '=', '{' or '}' over ODBC").arg(field));
    }
    return key + u'=' + value;
}

}  // namespace

// Braces the value and doubles each closing brace, so "a}b;c" becomes "{a}}b;c}" and the ';' stays
// part of the value.
QString odbc_value(const QString& value)
{
    QString escaped = value;
    escaped.replace(u'}', QStringLiteral("}}"));
    return u'{' + escaped + u'}';
}

// Percent-encodes everything but letters, digits and -._~, then writes spaces as '+'. "my db"
// becomes "my+db", while a literal '+' stays %2B, so the two cannot be confused.
QString form_encode(const QString& value)
{
    QByteArray encoded = QUrl::toPercentEncoding(value);
    encoded.replace("%20", "+");
    return QString::fromLatin1(encoded);
}

// The six sslmode names that libpq accepts; callers lower-case the value before asking.
bool is_postgres_ssl_mode(const QString& value)
{
    static const QSet<QString> modes{QStringLiteral("disable"),   QStringLiteral("allow"),
                                     QStringLiteral("prefer"),    QStringLiteral("require"),
                                     QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
    return modes.contains(value);
}

DatabaseConnectionSpec compose_database_connection(const DatabaseTarget& target, DatabaseWording wording)
{
    const bool test = wording == DatabaseWording::ConnectionTest;
    const QString provider = target.provider;
    static const QSet<QString> providers{QStringLiteral("postgresql"), QStringLiteral("mysql"),
                                         QStringLiteral("oracle"), QStringLiteral("mssql")};
    if (!providers.contains(provider)) {
        throw DatabaseValueError(
            (test ? QStringLiteral("Unsupported database provider: %1") : QStringLiteral("unsupported database provider: %1"))
                .arg(provider));
    }
    DatabaseConnectionSpec spec;
    spec.provider = provider;
    spec.host = target.host.trimmed();
    // The host is trimmed and required. The port and database are only trimmed, and an empty
    // database stays empty.
    if (spec.host.isEmpty()) {
        throw DatabaseValueError(test ? QStringLiteral("Database host is required") : QStringLiteral("host is required"));
    }
    const QString port_text = target.port.trimmed();
    spec.port = parse_port(port_text);
    const QString database = target.database.trimmed();

    // libpq reads any words after the host as further options, so the TLS
    // mode is one of its names or nothing.
    QString ssl_mode;
    if (provider == QLatin1String("postgresql")) {
        // A null ssl_mode (never set) becomes "prefer". An empty but set one stays empty and adds
        // no sslmode at all. Anything else must be one of the six modes after lower-casing, and
        // the error quotes it as given.
        ssl_mode = target.ssl_mode.isNull() ? QStringLiteral("prefer") : target.ssl_mode.trimmed().toLower();
        if (!ssl_mode.isEmpty() && !is_postgres_ssl_mode(ssl_mode)) {
            throw DatabaseValueError(QStringLiteral("unsupported ssl_mode: %1").arg(target.ssl_mode.trimmed()));
        }
    }
    const int timeout = target.connect_timeout_seconds;
    const std::optional<QString> odbc_driver = odbc_driver_for(target, wording);

    // Query options of the description only; they never reach the driver.
    QStringList url_options;
    if (odbc_driver) {
        spec.qt_driver = QStringLiteral("QODBC");
        QStringList parts{odbc_pair(QStringLiteral("DRIVER"), *odbc_driver)};
        if (provider == QLatin1String("mssql")) {
            // SQL Server writes the port after a comma, e.g. SERVER=db.local,1433.
            const QString server = spec.port > 0 ? QStringLiteral("%1,%2").arg(spec.host).arg(spec.port) : spec.host;
            parts << odbc_plain(QStringLiteral("SERVER"), server, QStringLiteral("host"));
        } else if (provider == QLatin1String("oracle")) {
            const QString port = spec.port > 0 ? QStringLiteral(":%1").arg(spec.port) : QString();
            // Oracle over ODBC gets an Easy Connect name, //host:port/service, in DBQ, so the
            // DATABASE pair below is left out for it.
            parts << odbc_plain(QStringLiteral("DBQ"), QStringLiteral("//%1%2/%3").arg(spec.host, port, database),
                                QStringLiteral("database"));
        } else {
            parts << odbc_plain(QStringLiteral("SERVER"), spec.host, QStringLiteral("host"));
            if (spec.port > 0) {
                parts << QStringLiteral("PORT=%1").arg(spec.port);
            }
        }
        if (!database.isEmpty() && provider != QLatin1String("oracle")) {
            parts << odbc_plain(QStringLiteral("DATABASE"), database, QStringLiteral("database"));
        }
        // Qt's ODBC driver appends a user name and password unquoted, so
        // they go into the string here; the password braced, since ";" and
        // "}" are common in passwords.
        if (!target.username.isEmpty()) {
            parts << odbc_plain(QStringLiteral("UID"), target.username, QStringLiteral("username"));
        }
        if (!target.password.isEmpty()) {
            parts << odbc_pair(QStringLiteral("PWD"), target.password);
        }
        if (provider == QLatin1String("postgresql") && !ssl_mode.isEmpty()) {
            parts << QStringLiteral("SSLmode=") + ssl_mode;
        }
        if (provider == QLatin1String("mssql")) {
            // The server's certificate is checked unless the connection says
            // to trust it.
            parts << QStringLiteral("Encrypt=yes")
                  << QStringLiteral("TrustServerCertificate=%1")
                         .arg(target.trust_server_certificate ? QStringLiteral("yes") : QStringLiteral("no"));
            // The trust setting is repeated in the description, so it shows how the server's
            // certificate is treated.
            url_options << QStringLiteral("TrustServerCertificate=%1")
                               .arg(target.trust_server_certificate ? QStringLiteral("yes") : QStringLiteral("no"));
        }
        // The pairs are joined with ';' into the one connection string given as the database name,
        // e.g. DRIVER={ODBC Driver 18 for SQL
        // Server};SERVER=h,1433;DATABASE=sales;UID=reader;PWD={...};Encrypt=yes;TrustServerCertificate=no.
        spec.database_name = parts.join(u';');
        // The login timeout, in seconds, is passed through Qt's connect options.
        spec.connect_options = QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(timeout);
        // The driver comes first among the description's options, encoded as form_encode does:
        // driver=ODBC+Driver+18+for+SQL+Server.
        url_options.prepend(QStringLiteral("driver=") + form_encode(*odbc_driver));
    } else if (provider == QLatin1String("postgresql")) {
        spec.qt_driver = QStringLiteral("QPSQL");
        spec.database_name = database;
        // Native PostgreSQL options are joined with ';'. sslmode is left out when the mode is
        // empty.
        QStringList options{QStringLiteral("connect_timeout=%1").arg(timeout)};
        if (!ssl_mode.isEmpty()) {
            options << QStringLiteral("sslmode=") + ssl_mode;
            url_options << QStringLiteral("sslmode=") + ssl_mode;
        }
        spec.connect_options = options.join(u';');
    } else if (provider == QLatin1String("mysql")) {
        spec.qt_driver = QStringLiteral("QMYSQL");
        spec.database_name = database;
        spec.connect_options = QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1").arg(timeout);
    } else {
        spec.qt_driver = QStringLiteral("QOCI");
        // Qt's Oracle driver takes an Easy Connect name as the database.
        const QString port = spec.port > 0 ? QStringLiteral(":%1").arg(spec.port) : QString();
        // Trace: host db.local, port "1521" and database ORCL give //db.local:1521/ORCL; with no
        // port, //db.local/ORCL.
        spec.database_name = QStringLiteral("//%1%2/%3").arg(spec.host, port, database);
        url_options << QStringLiteral("service_name=") + form_encode(database);
    }
    // The login is set on the spec only when spec.odbc() is false; on ODBC it is already in the
    // connection string.
    if (!spec.odbc()) {
        spec.user_name = target.username;
        spec.password = target.password;
    }

    // Only the user name appears in the description. A set password shows as ***, and a password
    // without a user gives ":***@".
    QString credentials;
    if (!target.username.isEmpty() || !target.password.isEmpty()) {
        credentials = form_encode(target.username) + (target.password.isEmpty() ? QString() : QStringLiteral(":***")) +
                      u'@';
    }
    const QString scheme = odbc_driver ? provider + QStringLiteral("+odbc") : provider;
    // Oracle's database is a service name, so it goes in the query as service_name instead of in
    // the path.
    const QString path = provider == QLatin1String("oracle") ? QString() : u'/' + form_encode(database);
    spec.description = QStringLiteral("%1://%2%3%4%5")
                           .arg(scheme, credentials, spec.host,
                                spec.port > 0 ? QStringLiteral(":%1").arg(spec.port) : QString(), path);
    if (!url_options.isEmpty()) {
        spec.description += u'?' + url_options.join(u'&');
    }
    return spec;
}
