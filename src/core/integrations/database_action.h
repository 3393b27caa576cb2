#pragma once
// run_desktop_db_action: one read-only SQL statement on a database the user
// connected (PostgreSQL, MySQL/MariaDB, Oracle, SQL Server), either the
// assistant's own query with bound parameters or a canned request (list
// the tables, describe the columns, read a table), answered with the rows
// as JSON in one result text. The statement passes the read-only gate, then
// runs on a worker thread in a read-only transaction that is rolled back.
#include "core/integrations/integration_action_result.h"
#include "core/integrations/integration_request_preview.h"
#include "utils/json.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

// The settings an action runs with: the call's inline `connection_config`
// laid over the saved connection's, and the saved connection's own
// settings, when one was found, for what only the user may choose.
struct HydratedConnection {
    Json config = Json::object();
    std::optional<Json> saved_config;
};

using ConnectionHydrator = std::function<QCoro::Task<HydratedConnection>(Json arguments)>;

// The database settings: `database`, then `defaults`, then the call's
// parameters (non-empty keys, non-null values; later wins), then the
// stored login over all of them; an empty user name or password falls back
// to the basic_* pair. Where the server is (host, port, driver, TLS mode)
// never comes from the parameters: with a saved connection it is the saved
// connection's, else the inline settings'.
Json merge_database_config(const Json& connection_config, const Json& parameters,
                           const std::optional<Json>& saved_config = std::nullopt);

// `max_rows` of the settings, else of the parameters, clamped to 1..1000
// (100 when neither gives a whole number).
qint64 database_row_limit(const Json& settings, const Json& parameters);

// `approve`, when given, is asked once the statement passed the read-only
// gate and before the database is opened.
QCoro::Task<IntegrationActionResult> run_desktop_db_action(QString project_id, Json call, ConnectionHydrator hydrate,
                                                           IntegrationApproval approve = {});
