#pragma once
// What a project allows before one of its chat actions on a connected
// service runs: the call must name a saved connection (one that brings its
// own address and credentials instead is refused), the connection must be
// added to the project and enabled there, the action must be among the
// actions its allowed scenarios name (when the link names any), and the
// link's approval mode decides whether the user is asked first: "auto"
// never, "confirm_writes" for anything but a read, "always_confirm" always.
// The database action only reads (the database enforces it), so it counts
// as a read.
#include "utils/json.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

struct IntegrationApprovalRequest {
    QString project_id;
    QString tool_name;   // run_desktop_http_action, run_desktop_db_action, run_desktop_mcp_action
    Json arguments;      // the call's parsed arguments
};

struct ProjectIntegrationGate {
    // The project's links (the server's project-integration list).
    std::function<QCoro::Task<Json>(QString project_id)> list_links;
    // Asks the user; true when the action may run.
    std::function<QCoro::Task<bool>(QString question, QString details)> confirm;

    // The refusal text, or nothing when the action may run.
    QCoro::Task<std::optional<QString>> check(IntegrationApprovalRequest request) const;

    // The action a call asks for, as links and scenarios name it.
    static QString action_of(const QString& tool_name, const Json& arguments);
    // Whether the link's approval mode wants the user asked for `action`.
    static bool needs_confirmation(const QString& approval_mode, const QString& tool_name, const QString& action);
};
