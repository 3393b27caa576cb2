#pragma once
// What a project allows before one of its chat actions on a connected
// service runs. First, before the action starts (`admit`): the call must
// name a saved connection (one that brings its own address and credentials
// instead is refused), the connection must be added to the project and
// enabled there, and the action must be among the actions its allowed
// scenarios name (when the link names any). Then, once the action knows what
// it will send (`approve`), the link's approval mode decides whether the
// user is asked: "auto" never, "confirm_writes" for anything but a read,
// "always_confirm" always. A read is judged by what is sent as well as by
// the name: an HTTP method other than GET, HEAD or OPTIONS is a change
// whatever the action is called; the database action only reads (the
// database enforces it). A call whose saved connection this desktop cannot
// load runs on the address and credentials it carries, so it is asked for
// in every mode.
#include "core/integrations/integration_request_preview.h"
#include "utils/json.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

struct IntegrationApprovalRequest {
    QString project_id;
    QString tool_name;   // run_desktop_http_action, run_desktop_db_action, run_desktop_mcp_action
    Json arguments;      // the call's parsed arguments
};

// A call the project admitted, with the approval its links ask for.
struct IntegrationAdmission {
    QString tool_name;
    QString approval_mode;  // the strictest mode among the connection's links
};

struct ProjectIntegrationGate {
    // The project's links (the server's project-integration list).
    std::function<QCoro::Task<Json>(QString project_id)> list_links;
    // Asks the user; true when the action may run.
    std::function<QCoro::Task<bool>(QString question, QString details)> confirm;

    // The refusal text, or the admission when the project allows the call.
    QCoro::Task<std::variant<QString, IntegrationAdmission>> admit(IntegrationApprovalRequest request) const;
    // The refusal text, or nothing when the action may run (asking the user
    // where the approval mode wants it).
    QCoro::Task<std::optional<QString>> approve(IntegrationAdmission admission, IntegrationRequestPreview preview) const;

    // The action a call asks for, as links and scenarios name it.
    static QString action_of(const QString& tool_name, const Json& arguments);
    // Whether the approval mode wants the user asked before `preview`.
    static bool needs_confirmation(const QString& approval_mode, const QString& tool_name,
                                   const IntegrationRequestPreview& preview);
    // The question and its details as the user reads them.
    static std::pair<QString, QString> question_of(const IntegrationRequestPreview& preview);
};
