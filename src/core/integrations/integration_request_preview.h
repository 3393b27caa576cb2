#pragma once
// What a desktop integration action is about to do, as the approval before
// it sees it: worked out after the saved settings were filled in and before
// anything reaches the service, so the question is about what will be sent
// rather than what the action is called.
#include "utils/json.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

struct IntegrationRequestPreview {
    QString action;   // the action or MCP tool, as links and scenarios name it
    QString service;  // the connection's display name
    QString method;   // the HTTP method sent; empty for MCP and database actions
    QString address;  // where the action goes, without credentials or query
    // False when the call names a saved connection that this desktop could
    // not load: it then runs with the address and credentials it carries.
    bool saved_connection_used = true;
    Json parameters = Json::object();
};

// Asked once per action before the service is reached; a text refuses the
// action with it. It may also raise CancelledError when whoever asked for
// the action is gone.
using IntegrationApproval = std::function<QCoro::Task<std::optional<QString>>(IntegrationRequestPreview)>;
