/*
 * Runs an assistant's database action on this desktop and returns its rows, or a refusal or
 * failure, as an IntegrationActionResult. run_desktop_db_action parses the call, hydrates the
 * connection, and merges settings with merge_database_config, where the saved connection alone
 * decides where the server is. It then caps rows with database_row_limit and composes, validates,
 * binds and judges the statement before any connection is opened. After the user approves, the
 * query runs on the database pool, with one retry once the user has allowed what the database
 * could not vouch for as only reading. A refusal leaves the connection's status as it is; a
 * failure reports the connection as faulty.
 */
#include "core/integrations/database_action.h"

#include "core/integrations/database_connection.h"
#include "core/integrations/database_read_gate.h"
#include "core/integrations/database_session.h"
#include "core/integrations/database_statements.h"
#include "core/message_handler/frontend_tool_runner.h"
#include "utils/async/run_on_pool.h"
#include "utils/json_text.h"
#include "utils/logger.h"
#include "utils/translation.h"

namespace {

// The row cap's default and upper bound, handed to _safe_int in database_row_limit together with a
// lower bound of 1.
constexpr qint64 kDefaultRows = 100;
constexpr qint64 kMaxRows = 1000;
// The time-out in seconds, handed to _safe_int with bounds 5 and 120. It serves both as the
// connect time-out and as the query time-out.
constexpr qint64 kDefaultTimeoutSeconds = 30;
constexpr qint64 kMinTimeoutSeconds = 5;
constexpr qint64 kMaxTimeoutSeconds = 120;

// Settings that say where the server is and how to reach it. merge_database_config takes these
// only from the location source, and erases any that source lacks, so a value in the parameters is
// dropped.
const char* const kLocationKeys[] = {"host", "port", "driver", "ssl_mode", "trust_server_certificate"};
// Credentials, copied from the top level of the connection config over any nested or parameter
// value.
const char* const kLoginKeys[] = {"username", "password", "basic_username", "basic_password", "bearer_token"};

// Strings come back unquoted and null comes back empty; anything else comes back as its JSON text,
// so 5432 becomes "5432" and true becomes "true".
QString text_of(const Json& value)
{
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>());
    }
    if (value.is_null()) {
        return {};
    }
    return QString::fromStdString(value.dump());
}

QString setting(const Json& settings, const char* key)
{
    return settings.is_object() && settings.contains(key) ? text_of(settings[key]).trimmed() : QString();
}

// Absent or non-object settings are false. Text is trimmed and lowercased, so "Yes " and "ON"
// count as true, while "0" and "no" count as false.
bool truthy_setting(const Json& settings, const char* key)
{
    if (!settings.is_object() || !settings.contains(key)) {
        return false;
    }
    const Json& value = settings[key];
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    const QString text = text_of(value).trimmed().toLower();
    return text == QLatin1String("true") || text == QLatin1String("yes") || text == QLatin1String("1") ||
           text == QLatin1String("on");
}

// Only null and "" count as empty. A numeric 0 does not, which is why database_row_limit checks
// zero separately.
bool empty_value(const Json& value)
{
    return value.is_null() || (value.is_string() && value.get<std::string>().empty());
}

// Later calls overwrite earlier members. Null values and empty keys are skipped, so a null can
// never blank out a value copied before it.
void copy_members(Json& into, const Json& from)
{
    if (!from.is_object()) {
        return;
    }
    for (auto it = from.begin(); it != from.end(); ++it) {
        if (!it.key().empty() && !it.value().is_null()) {
            into[it.key()] = it.value();
        }
    }
}

// Works on its own copy. It hides only the secret keys that are present, for the log line, and
// leaves the settings passed to the query untouched.
Json masked(Json settings)
{
    for (const char* key : {"password", "basic_password", "bearer_token"}) {
        if (settings.contains(key)) {
            settings[key] = "***";
        }
    }
    return settings;
}

// With ensure_ascii off, non-ASCII text in results and logs stays readable rather than escaped.
QString json_result(const Json& value)
{
    JsonTextOptions options;
    options.ensure_ascii = false;
    return jsonText(value, options);
}

}  // namespace

// The precedence is "database" members, then "defaults", then the call's parameters, then the
// location keys, then the top-level credentials. For example, parameters {"host":"x","max_rows":5}
// with a saved host "db1" give host "db1" and keep max_rows 5. With no host in the location
// source, host is erased.
Json merge_database_config(const Json& connection_config, const Json& parameters, const std::optional<Json>& saved_config)
{
    const Json config = connection_config.is_object() ? connection_config : Json::object();
    Json settings = Json::object();
    copy_members(settings, config.value("database", Json()));
    copy_members(settings, config.value("defaults", Json()));
    copy_members(settings, parameters);

    // Where the server is: the user's saved connection decides when there is
    // one; the assistant's parameters never do.
    Json location = Json::object();
    if (saved_config && saved_config->is_object()) {
        copy_members(location, saved_config->value("database", Json()));
        copy_members(location, saved_config->value("defaults", Json()));
    } else {
        copy_members(location, config.value("database", Json()));
        copy_members(location, config.value("defaults", Json()));
    }
    for (const char* key : kLocationKeys) {
        if (location.contains(key)) {
            settings[key] = location[key];
        } else {
            settings.erase(key);
        }
    }

    for (const char* key : kLoginKeys) {
        if (config.contains(key) && !config[key].is_null()) {
            settings[key] = config[key];
        }
    }
    // Basic-auth credentials fill in only a missing or empty plain one. For example, username ""
    // with basic_username "ann" gives username "ann", while a non-empty username stays.
    for (const auto& [plain, basic] : {std::pair{"username", "basic_username"}, std::pair{"password", "basic_password"}}) {
        if (empty_value(settings.value(plain, Json())) && !empty_value(settings.value(basic, Json()))) {
            settings[plain] = settings[basic];
        }
    }
    return settings;
}

// The settings' max_rows wins unless it is null, "" or 0; in that case the parameters' value is
// used. Whatever remains goes to _safe_int with default 100 and bounds 1 and 1000.
qint64 database_row_limit(const Json& settings, const Json& parameters)
{
    Json value = settings.value("max_rows", Json());
    const bool unset = empty_value(value) || (value.is_number() && value.get<double>() == 0);
    if (unset && parameters.is_object()) {
        value = parameters.value("max_rows", Json());
    }
    return FrontendToolRunner::_safe_int(value, kDefaultRows, 1, kMaxRows);
}

QCoro::Task<IntegrationActionResult> run_desktop_db_action(QString project_id, Json call, ConnectionHydrator hydrate,
                                                           IntegrationApproval approve)
{
    // A connection_config that is present, non-null and not an object is rejected before hydration
    // and reported as a failure.
    const Json arguments = FrontendToolRunner::_parse_arguments(call);
    if (arguments.contains("connection_config") && !arguments["connection_config"].is_null() &&
        !arguments["connection_config"].is_object()) {
        log_warning(QStringLiteral("Desktop database action rejected: invalid connection_config"),
                    {{QStringLiteral("project_id"), project_id},
                     {QStringLiteral("type"), QString::fromLatin1(arguments["connection_config"].type_name())}});
        co_return IntegrationActionResult::failure(_("The integration action could not be completed because the connection is misconfigured."));
    }
    // The hydrated config feeds every later step. Whether saved_config is set decides where the
    // location comes from, what the preview says, and whether a bad spec is a failure or a
    // refusal.
    const HydratedConnection hydrated = co_await hydrate(arguments);

    const QString integration_key = text_of(arguments.value("integration_key", Json()));
    QString display_name = text_of(arguments.value("display_name", Json())).trimmed();
    // The name falls back to the integration key, then to "database". It appears in every message
    // prefix and log line.
    if (display_name.isEmpty()) {
        display_name = integration_key.isEmpty() ? QStringLiteral("database") : integration_key;
    }
    const QString failure_prefix = QStringLiteral("Database action failed for %1: ").arg(display_name);
    QString action_name = text_of(arguments.value("action_name", Json())).trimmed();
    if (action_name.isEmpty()) {
        action_name = QStringLiteral("read_query");
    }
    // Non-object parameters are replaced with an empty object, so the lookups in the merge and the
    // row limit stay safe.
    const Json parameters = arguments.value("parameters", Json()).is_object() ? arguments["parameters"] : Json::object();

    const QString provider = canonical_database_provider(integration_key);
    const Json settings = merge_database_config(hydrated.config, parameters, hydrated.saved_config);
    const Json request = hydrated.config.value("database_request", Json());
    // A mode given in database_request takes priority; otherwise the lowercased action name is
    // used, so "Read_Query" becomes "read_query".
    QString mode = request.is_object() ? text_of(request.value("mode", Json())).trimmed().toLower() : QString();
    if (mode.isEmpty()) {
        mode = action_name.toLower();
    }
    const qint64 max_rows = database_row_limit(settings, parameters);
    const int timeout =
        int(FrontendToolRunner::_safe_int(settings.value("timeout_seconds", Json()), kDefaultTimeoutSeconds,
                                          kMinTimeoutSeconds, kMaxTimeoutSeconds));

    // Composing, read-only validation, positional binding and judging all happen before the
    // database is opened. Any DatabaseValueError raised here is a refusal.
    PositionalStatement statement;
    std::optional<SqlNames> names;
    try {
        DatabaseStatement composed = database_query_for_action(
            provider, mode, request.is_object() ? request : Json::object(), parameters, settings, max_rows);
        composed.sql = validate_read_only_sql(composed.sql);
        const SqlDialect dialect = sql_dialect_of(provider);
        statement = bind_positionally(composed, dialect);
        // The text judged is the text sent. What it may reach is judged by
        // what the database says of it, once connected.
        names = judge_statement_text(statement.sql, dialect);
    } catch (const DatabaseValueError& error) {
        // The assistant's statement is turned down before the database is
        // opened: that says nothing of the connection, so no activity is
        // reported and its status stays as it is.
        co_return IntegrationActionResult::refusal(failure_prefix + QString::fromStdString(error.what()));
    }
    // Building the spec turns the merged settings into a connection description. Its description
    // is what the preview and the log show as the address.
    DatabaseConnectionSpec spec;
    try {
        DatabaseTarget target;
        target.provider = provider;
        target.host = setting(settings, "host");
        target.port = setting(settings, "port");
        target.database = setting(settings, "database");
        target.driver = setting(settings, "driver");
        // ssl_mode is set only when present and non-null; otherwise the target keeps its own
        // default.
        if (settings.contains("ssl_mode") && !settings["ssl_mode"].is_null()) {
            target.ssl_mode = text_of(settings["ssl_mode"]);
        }
        target.username = text_of(settings.value("username", Json()));
        target.password = text_of(settings.value("password", Json()));
        // A string such as "yes" is accepted here, not only a JSON boolean.
        target.trust_server_certificate = truthy_setting(settings, "trust_server_certificate");
        target.connect_timeout_seconds = timeout;
        spec = compose_database_connection(target, DatabaseWording::Action);
    } catch (const DatabaseValueError& error) {
        const QString text = failure_prefix + QString::fromStdString(error.what());
        // A saved connection shaped these settings, so a bad spec means the connection itself is
        // faulty and the result is a failure.
        if (hydrated.saved_config) {
            co_return IntegrationActionResult::failure(text);
        }
        // Composed from the call's own settings alone: the saved connection
        // had no say (none named, or this desktop could not load it), so
        // the call is refused and the connection's status stays as it is.
        if (text_of(arguments.value("connection_id", Json())).trimmed().isEmpty()) {
            co_return IntegrationActionResult::refusal(text);
        }
        co_return IntegrationActionResult::refusal(
            text + QStringLiteral(" (this desktop could not load the saved connection)"));
    }

    // What the question shows: the call as it will go out, and (once the
    // database was asked) what it could not vouch for.
    const auto preview_of = [&](const QStringList& unvouched) {
        IntegrationRequestPreview preview;
        preview.action = action_name;
        preview.service = display_name;
        preview.address = spec.description;
        preview.saved_connection_used = hydrated.saved_config.has_value();
        preview.parameters = parameters;
        preview.unvouched = unvouched;
        return preview;
    };
    // The first question comes before any contact with the database and carries no unvouched
    // items. A refusal text from approve ends the action as a refusal.
    if (approve) {
        IntegrationRequestPreview preview = preview_of({});
        QCoro::Task<std::optional<QString>> asking = approve(std::move(preview));
        if (const std::optional<QString> refusal = co_await std::move(asking)) {
            co_return IntegrationActionResult::refusal(*refusal);
        }
    }

    log_info(QStringLiteral("Desktop database action request"),
             {{QStringLiteral("project_id"), project_id},
              {QStringLiteral("service"), display_name},
              {QStringLiteral("action"), action_name},
              {QStringLiteral("mode"), mode},
              {QStringLiteral("integration_key"), provider},
              {QStringLiteral("config"), json_result(masked(settings))},
              {QStringLiteral("connection"), spec.description},
              {QStringLiteral("sql"), statement.sql}});

    // State carried across attempts. failure or result ends the loop, write_refused picks refusal
    // over failure, and consented grows with what the user allowed.
    QString failure;
    bool write_refused = false;
    std::optional<DatabaseQueryResult> result;
    QStringList consented;
    // At most twice: a run that stops before the statement for what the
    // database cannot vouch for, then, once the user allowed exactly that,
    // the run itself (which stops again if the database now shows more).
    for (int attempt = 0; attempt < 2 && !result && failure.isEmpty(); ++attempt) {
        QStringList unvouched;
        try {
            // Started in a statement of its own: g++ 12 destroys the
            // temporaries of a co_await expression twice.
            QCoro::Task<DatabaseQueryResult> job =
                runOnPool(database_pool(), [spec, statement, max_rows, timeout, names, consented] {
                    return execute_read_only_query(spec, statement, max_rows, timeout, names, consented);
                });
            result = co_await std::move(job);
        } catch (const DatabaseNeedsConsent& error) {
            unvouched = error.unvouched();
        } catch (const DatabaseDriverMissing& error) {
            failure = QStringLiteral("the database driver for %1 is missing on this desktop (%2)")
                          .arg(provider, QString::fromStdString(error.what()));
        } catch (const DatabaseWriteRefused& error) {
            failure = error.kind() + QStringLiteral(": ") + QString::fromStdString(error.what());
            write_refused = true;
        } catch (const DatabaseError& error) {
            failure = error.kind() + QStringLiteral(": ") + QString::fromStdString(error.what());
        } catch (const std::exception& error) {
            failure = QStringLiteral("DatabaseError: ") + QString::fromStdString(error.what());
        }
        // No consent is needed, so the run either produced a result or set failure, and the loop
        // condition ends the loop.
        if (unvouched.isEmpty()) continue;
        // Asked outside the handler: a coroutine may not await in one.
        const QString items = unvouched.join(QStringLiteral("; "));
        log_warning(QStringLiteral("Desktop database action needs the user's consent"),
                    {{QStringLiteral("project_id"), project_id},
                     {QStringLiteral("service"), display_name},
                     {QStringLiteral("unvouched"), items}});
        // Consent is refused without asking when there is no approver, or when a second run still
        // finds unvouched items.
        if (!approve || attempt > 0) {
            co_return IntegrationActionResult::refusal(
                failure_prefix +
                QStringLiteral("StatementError: the statement may call %1, which the database cannot vouch for as "
                               "only reading; it was not run%2")
                    .arg(items, attempt > 0 ? QStringLiteral(" (the database changed while the user was asked)")
                                            : QStringLiteral(" (nobody could be asked to allow it)")));
        }
        // The second question shows the same call together with the items the database could not
        // vouch for.
        IntegrationRequestPreview preview = preview_of(unvouched);
        QCoro::Task<std::optional<QString>> asking = approve(std::move(preview));
        if (const std::optional<QString> refusal = co_await std::move(asking)) {
            co_return IntegrationActionResult::refusal(*refusal);
        }
        // The allowed items are passed to the next run, which skips exactly those.
        consented += unvouched;
    }
    // Reaching this point without a result means a run set failure, since a consent stop on the
    // last attempt has already returned.
    if (!result) {
        log_warning(QStringLiteral("Desktop database action failed"),
                    {{QStringLiteral("project_id"), project_id},
                     {QStringLiteral("service"), display_name},
                     {QStringLiteral("action"), action_name},
                     {QStringLiteral("error"), failure}});
        // A refusal due to writing comes from the statement, not from the connection, and so is
        // returned as a refusal.
        if (write_refused) {
            // The statement was turned down for what it is (read-only
            // transaction, permission, what its functions do): the
            // connection is fine and its status stays.
            co_return IntegrationActionResult::refusal(failure_prefix + failure);
        }
        co_return IntegrationActionResult::failure(failure_prefix + failure);
    }
    log_info(QStringLiteral("Desktop database action success"),
             {{QStringLiteral("project_id"), project_id},
              {QStringLiteral("service"), display_name},
              {QStringLiteral("action"), action_name},
              {QStringLiteral("mode"), mode},
              {QStringLiteral("row_count"), QString::number(result->row_count)}});
    // The success text names the service and action, followed by the result's JSON with non-ASCII
    // text kept as is.
    co_return IntegrationActionResult::success(QStringLiteral("Результат %1 / %2: %3").arg(display_name, action_name, json_result(result->to_json())));
}
