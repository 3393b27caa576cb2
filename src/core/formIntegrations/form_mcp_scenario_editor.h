#pragma once
// The scenario editor: adds a scenario (a named, saved action) to one
// service connection or edits one, and saves it to the server. HTTP
// connections also give the request template. The dialog accepts after a
// successful save; every other way out leaves the server unchanged.
#include "ui/integrations/ui_form_mcp_scenario_editor.h"
#include "utils/json.h"

#include <QCoroTask>

#include <optional>
#include <variant>

class FormMcpScenarioEditor : public UIFormMcpScenarioEditor {
    Q_OBJECT
public:
    FormMcpScenarioEditor(QWidget* parent, Json connection, std::optional<Json> scenario = std::nullopt);

    QString _connection_mode() const;
    bool is_http() const;
    QCoro::Task<void> _save();
    // The payload of the form, or the validation message.
    std::variant<Json, QString> build_payload() const;
    // The action name of the action field: a listed action's own name
    // behind its label, or the text as typed.
    QString chosen_action() const;

private:
    void _load_state();
    void _sync_advanced_visibility();
    void _defer_warning(const QString& title, const QString& text);

    Json connection_;
    Json scenario_;
    bool editing_ = false;
};
