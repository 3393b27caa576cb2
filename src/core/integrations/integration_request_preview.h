#pragma once
// What a desktop integration action is about to do, as the approval before
// it sees it: worked out after the saved settings were filled in and before
// anything reaches the service, so the question is about what will be sent
// rather than what the action is called.
#include "utils/json.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Where a call was asked for: in the desktop chat, where the user can be
// asked about it, or in a Telegram chat, away from the desktop.
enum class IntegrationCallOrigin { DesktopChat, Telegram };

struct IntegrationRequestPreview {
    QString action;   // the action or MCP tool, as links and scenarios name it
    QString service;  // the connection's display name
    // The HTTP method the service acts on: the one sent, or the one a method
    // override of the request names instead. Empty for MCP and database
    // actions.
    QString method;
    // The method on the wire when an override names another; else empty.
    QString sent_method;
    // The body an HTTP action sends, as text; empty when it sends none.
    QString body;
    // The body names a method override this desktop cannot read: it may ask
    // the service for any method.
    bool unreadable_override = false;
    // What the peer itself says the action does, as an MCP server's tool
    // list marks its tools: "read" where it vouches for a read, "write",
    // "destructive", or "unknown" where it says nothing or could not be
    // asked. An MCP tool is a change unless its server says "read"; empty
    // for HTTP and database actions, whose requests speak for themselves.
    QString reported_risk;
    // Where the action goes, without credentials; an HTTP action's query is
    // shown with the values of secret-looking names hidden.
    QString address;
    // False when the call names a saved connection that this desktop could
    // not load: it then runs with the address and credentials it carries.
    bool saved_connection_used = true;
    // What a database statement may reach that the database cannot vouch
    // for as only reading ("public.kick_others (marked volatile: ...)");
    // the user is asked about it under every approval mode.
    QStringList unvouched;
    Json parameters = Json::object();
};

// Asked once per action before the service is reached; a text refuses the
// action with it. It may also raise CancelledError when whoever asked for
// the action is gone.
using IntegrationApproval = std::function<QCoro::Task<std::optional<QString>>(IntegrationRequestPreview)>;
