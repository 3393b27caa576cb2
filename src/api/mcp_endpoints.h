#pragma once
// Service connections, project integrations and scenarios of the
// integrations subsystem. Records are passed through as the caller built them.
#include "utils/json.h"

#include <QCoroTask>
#include <QString>

QCoro::Task<Json> mcp_catalog();
QCoro::Task<Json> mcp_connection_list();
QCoro::Task<Json> mcp_connection_save(Json payload);
// `error` null when the action succeeded.
QCoro::Task<Json> mcp_connection_activity(Json connection_id, bool succeeded, Json error);
QCoro::Task<Json> mcp_connection_delete(Json connection_id);
QCoro::Task<Json> mcp_project_integration_list(QString project_id);
QCoro::Task<Json> mcp_project_integration_save(Json payload);
QCoro::Task<Json> mcp_project_integration_delete(Json project_integration_id);
QCoro::Task<Json> mcp_scenario_list(Json connection_id);
QCoro::Task<Json> mcp_scenario_save(Json payload);
QCoro::Task<Json> mcp_scenario_delete(Json scenario_id);
