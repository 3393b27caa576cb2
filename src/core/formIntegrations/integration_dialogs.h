#pragma once
// The one place the integration dialogs are opened from: the chat (the
// welcome card's setup button), the project settings' Integrations page and
// the settings dialog's Integrations page call these, each running its
// dialog modally and returning when it closes.
#include "utils/json.h"

#include <QString>

#include <optional>

class QWidget;

// Adds a connection (optionally of one catalog service) or edits the
// connection `connection_id`; the stored record when the user saved it.
std::optional<Json> open_connection_dialog(QWidget* parent, std::optional<QString> integration_key = std::nullopt,
                                           std::optional<QString> connection_id = std::nullopt);

// The scenarios (saved actions) of one connection record, as listed.
void open_scenarios_dialog(QWidget* parent, const Json& connection);

// Adds a connection to a project, or edits the project's link `link` (a
// record of the project-integration list); the catalog and the connections
// are loaded by the dialog. True when something was saved.
bool open_project_integration_dialog(QWidget* parent, const QString& project_id,
                                     std::optional<Json> link = std::nullopt,
                                     std::optional<QString> initial_connection_id = std::nullopt);

// The same with the catalog, the connections and the project's links its
// caller already holds, so the dialog opens filled instead of loading them
// again.
bool open_project_integration_dialog(QWidget* parent, const QString& project_id, const Json& catalog,
                                     const Json& connections, const Json& project_links,
                                     std::optional<Json> link = std::nullopt);

// The question before an integration action that the project's approval
// mode wants confirmed; true when the user allowed it.
bool ask_integration_approval(QWidget* parent, const QString& question, const QString& details);
