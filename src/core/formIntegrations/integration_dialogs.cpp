/*
 * Opens each integration dialog modally through the dialog service and turns what happened inside
 * it into a return value. The connection and the prefilled project dialogs report a save through
 * their `saved` signal. A lambda catches that signal into a local, and the local is read once
 * `execDialog` has returned. The approval question is a Yes/No message box.
 */
#include "core/formIntegrations/integration_dialogs.h"

#include "core/formIntegrations/form_mcp_connections.h"
#include "core/formIntegrations/form_mcp_scenarios.h"
#include "core/formIntegrations/form_project_integration.h"
#include "services/ui/dialog_service.h"
#include "utils/translation.h"

std::optional<Json> open_connection_dialog(QWidget* parent, std::optional<QString> integration_key,
                                           std::optional<QString> connection_id)
{
    FormMcpConnections dialog(parent, std::move(integration_key), std::move(connection_id));
    std::optional<Json> stored;
    // Each `saved` overwrites the previous value, so only the last record emitted is returned; the
    // optional stays empty when the user closes without saving.
    QObject::connect(&dialog, &FormMcpConnections::saved, &dialog, [&stored](const Json& record) { stored = record; });
    DialogService::instance().execDialog(dialog);
    return stored;
}

void open_scenarios_dialog(QWidget* parent, const Json& connection)
{
    FormMcpScenarios dialog(parent, connection);
    DialogService::instance().execDialog(dialog);
}

bool open_project_integration_dialog(QWidget* parent, const QString& project_id, std::optional<Json> link,
                                     std::optional<QString> initial_connection_id)
{
    // Hands over to the form's own opener, which loads the catalog and the connections itself.
    return FormProjectIntegration::open_for_project(parent, project_id, std::move(link),
                                                    std::move(initial_connection_id));
}

bool open_project_integration_dialog(QWidget* parent, const QString& project_id, const Json& catalog,
                                     const Json& connections, const Json& project_links, std::optional<Json> link)
{
    FormProjectIntegration dialog(parent, project_id, catalog, connections, std::move(link));
    // The project's links are passed after construction, before the dialog runs.
    dialog.set_project_links(project_links);
    bool stored = false;
    // The signal's payload is ignored; one emission is enough to report a save.
    QObject::connect(&dialog, &FormProjectIntegration::saved, &dialog, [&stored] { stored = true; });
    DialogService::instance().execDialog(dialog);
    return stored;
}

bool ask_integration_approval(QWidget* parent, const QString& question, const QString& details)
{
    QString text = question;
    // Blank details, or details that trim to an empty JSON object, are left out. For example, "
    // {} " trims to "{}" and adds nothing, while "{\"id\":1}" is appended after an empty line.
    if (!details.trimmed().isEmpty() && details.trimmed() != QLatin1String("{}")) {
        text += QStringLiteral("\n\n") + details;
    }
    // No is the default button, and any result other than Yes counts as a refusal.
    return DialogService::instance().messageBox(parent, QMessageBox::Question, _("Integration action"), text,
                                                QMessageBox::Yes | QMessageBox::No,
                                                QMessageBox::No) == QMessageBox::Yes;
}
