#pragma once
// What a project allows before one of its chat actions on a connected
// service runs. First, before the action starts (`admit`): the call must
// name a saved connection (one that brings its own address and credentials
// instead is refused), the connection must be added to the project and
// enabled there, and the action must be among the actions its allowed
// scenarios name (when the link names any). Then, once the action knows what
// it will send (`approve`), the approval mode decides whether the user is
// asked: "always_confirm" always; "confirm_writes" for anything but a read;
// "auto" not for what the link trusts: a call that does no more than its
// action's name says, and that is no destructive action the link left
// unselected (those are asked like under "confirm_writes"). The mode is the
// strictest of the connection's links and of the connection's scenarios for
// the action ("inherit" takes the link's).
//
// A call is a read only when everything about it says read; whatever
// cannot be judged counts as a change. An HTTP request is a read only as a
// GET or HEAD without a body, with every method override it carries
// (headers, query, body) naming a read, and DELETE or an override the body
// names unreadably is destructive, whatever the action is called. An MCP
// tool is a read only where its server's tool list marks it readOnlyHint
// true (and not destructiveHint true) and its name is a read's without a
// word of change after the read word; a tool listed without that mark, or
// not listed, or on a server whose list cannot be read, is a change. Action
// names are compared with case and surrounding blanks ignored. The database
// action only reads: its read-only transaction refuses writes, and a
// statement that may reach what the database cannot vouch for as only
// reading (database_read_gate.h) is asked for in every mode. A
// call whose saved connection this desktop cannot load runs on the address
// and credentials it carries, so it is asked for in every mode. A call asked
// for from Telegram, where nobody at the desktop can answer, is refused
// wherever a question would be asked.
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
    IntegrationCallOrigin origin = IntegrationCallOrigin::DesktopChat;
};

// A call the project admitted, with the approval its links ask for.
struct IntegrationAdmission {
    QString tool_name;
    QString approval_mode;  // the strictest mode among the connection's links and the action's scenarios
    // Every link names the action among its allowed actions (a link that
    // allows everything names none).
    bool explicitly_allowed = false;
    IntegrationCallOrigin origin = IntegrationCallOrigin::DesktopChat;
};

struct ProjectIntegrationGate {
    // The project's links (the server's project-integration list).
    std::function<QCoro::Task<Json>(QString project_id)> list_links;
    // The connection's scenarios (the server's scenario list); without it
    // the scenarios have no say.
    std::function<QCoro::Task<Json>(QString connection_id)> list_scenarios;
    // Asks the user; true when the action may run.
    std::function<QCoro::Task<bool>(QString question, QString details)> confirm;

    // The refusal text, or the admission when the project allows the call.
    QCoro::Task<std::variant<QString, IntegrationAdmission>> admit(IntegrationApprovalRequest request) const;
    // The refusal text, or nothing when the action may run (asking the user
    // where the approval mode wants it).
    QCoro::Task<std::optional<QString>> approve(IntegrationAdmission admission, IntegrationRequestPreview preview) const;

    // The action a call asks for, as links and scenarios name it.
    static QString action_of(const QString& tool_name, const Json& arguments);
    // Whether the admission's approval wants the user asked before `preview`.
    static bool needs_confirmation(const IntegrationAdmission& admission, const IntegrationRequestPreview& preview);
    // The question and its details as the user reads them.
    static std::pair<QString, QString> question_of(const IntegrationRequestPreview& preview);
};
