#pragma once
// The scenario list of one saved connection: lists its scenarios and adds,
// edits (through the scenario editor) and deletes them, each change going
// to the server at once. Which scenarios a project may use is chosen per
// project in the project integration dialog.
#include "ui/integrations/ui_form_mcp_scenarios.h"
#include "utils/json.h"

#include <QCoroTask>

#include <functional>
#include <optional>

class FormMcpScenarios : public UIFormMcpScenarios {
    Q_OBJECT
public:
    // Runs the scenario editor for (connection, scenario or none); tests
    // replace it.
    using EditorRunner = std::function<void(QWidget* parent, const Json& connection, std::optional<Json> scenario)>;

    FormMcpScenarios(QWidget* parent, Json connection, EditorRunner run_editor = {});

    QCoro::Task<void> _load();
    QCoro::Task<void> _delete_selected();
    void _add_scenario();
    void _edit_selected();
    std::optional<Json> _selected() const;
    const Json& scenarios() const { return scenarios_; }

private:
    void _fill();
    void _sync_actions();
    void _defer_warning(const QString& title, const QString& text);
    void schedule_load();

    Json connection_;
    Json scenarios_ = Json::array();
    EditorRunner run_editor_;
};
