/*
 * Builds one scenario of a service connection and saves it to the server. The constructor keeps
 * the connection and the optional stored scenario, then fills the widgets once through
 * _load_state. It also wires the Save button to an asynchronous _save. _save asks build_payload
 * for either a JSON payload or a validation message, and sends a payload through
 * mcp_scenario_save. The dialog accepts only when that call returns without throwing. The
 * request-template fields are shown and sent only for custom_http or standard_http connections.
 * editing_ decides the title and whether the stored id goes back to the server.
 */
#include "core/formIntegrations/form_mcp_scenario_editor.h"

#include "api/mcp_endpoints.h"
#include "models/integration_records.h"
#include "services/ui/dialog_service.h"
#include "ui/components/default_button.h"
#include "utils/async/spawn.h"
#include "utils/json_text.h"
#include "utils/translation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

#include <variant>

namespace ir = integration_records;

namespace {

// _load_state uses a method's index in this list as the combo's index, so the combo's items are
// taken to be in this order. A method not found here selects the first item.
const QStringList kMethods = {QStringLiteral("GET"), QStringLiteral("POST"), QStringLiteral("PUT"),
                              QStringLiteral("PATCH"), QStringLiteral("DELETE")};

// Non-objects and empty objects both show as "{}", so each text box always starts with an object's
// text. Non-ASCII characters are kept as they are, not escaped.
QString pretty(const Json& value)
{
    if (!value.is_object() || value.empty()) {
        return QStringLiteral("{}");
    }
    JsonTextOptions options;
    options.indent = 2;
    options.ensure_ascii = false;
    return jsonText(value, options);
}

// A JSON object field: empty text reads {}; else the message for the label.
std::variant<Json, QString> object_field(const QString& text, const QString& label)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return Json::object();
    }
    // With exceptions turned off, bad text yields a discarded value instead of throwing. Valid
    // JSON of the wrong kind, such as "[1]", passes this check and fails the next one, giving for
    // example "Body: must be a JSON object".
    Json parsed = Json::parse(trimmed.toStdString(), nullptr, false);
    if (parsed.is_discarded()) {
        return label + QStringLiteral(": ") + _("invalid JSON");
    }
    if (!parsed.is_object()) {
        return label + QStringLiteral(": ") + _("must be a JSON object");
    }
    return parsed;
}

// `enabled` and `require_preview`: missing reads true, null false.
bool flag(const Json& record, const char* key)
{
    // Only an explicit false or null reads as off. Any other non-boolean value, such as 0 or "no",
    // reads as true.
    if (!record.is_object() || !record.contains(key)) return true;
    const Json& value = record[key];
    return value.is_boolean() ? value.get<bool>() : !value.is_null();
}

}  // namespace

// The initializers depend on declaration order: editing_ reads scenario_, so it must stay declared
// after it. A missing or non-object scenario becomes {}, which makes editing_ false.
FormMcpScenarioEditor::FormMcpScenarioEditor(QWidget* parent, Json connection, std::optional<Json> scenario)
    : UIFormMcpScenarioEditor(parent),
      connection_(connection.is_object() ? std::move(connection) : Json::object()),
      scenario_(scenario && scenario->is_object() ? *scenario : Json::object()),
      editing_(!scenario_.empty())
{
    connect(save_button, &DefaultButton::clicked, this, [this] {
        // Clicks during a save in flight are ignored, so one click sends one request.
        if (save_button->isLoading()) return;
        spawn(this, [this]() -> QCoro::Task<> { co_await _save(); }, QStringLiteral("Saving a scenario"));
    });
    connect(advanced_checkbox, &QCheckBox::toggled, this, [this] { _sync_advanced_visibility(); });
    _load_state();
}

QString FormMcpScenarioEditor::_connection_mode() const
{
    return ir::_connection_mode(connection_);
}

bool FormMcpScenarioEditor::is_http() const
{
    const QString mode = _connection_mode();
    return mode == QLatin1String("custom_http") || mode == QLatin1String("standard_http");
}

void FormMcpScenarioEditor::_load_state()
{
    // The title falls back from display_name to integration_key, then to "Connection".
    const QString name = ir::text_of(connection_, "display_name", ir::text_of(connection_, "integration_key", _("Connection")));
    title_label->setText(format_named(editing_ ? _("Edit scenario for {name}") : _("Add scenario for {name}"),
                                      {{"name", name}}));
    // The list reads as the rest of the program names actions; the item
    // keeps the action's own name, which is what is saved.
    for (const QString& action : ir::text_list_of(connection_, "capabilities")) {
        action_input->addItem(ir::action_label(action), action);
    }
    name_input->setText(ir::text_of(scenario_, "name"));
    key_input->setText(ir::text_of(scenario_, "scenario_key"));
    description_input->setPlainText(ir::text_of(scenario_, "description"));
    const QString stored_action = ir::text_of(scenario_, "action_name");
    // An empty stored action skips the lookup. A stored action that is not among the capabilities
    // shows as typed text, and chosen_action then returns it unchanged.
    const int stored_index = stored_action.isEmpty() ? -1 : action_input->findData(stored_action);
    if (stored_index >= 0) {
        action_input->setCurrentIndex(stored_index);
    } else {
        action_input->setEditText(stored_action);
    }
    runtime_inputs_input->setText(ir::text_list_of(scenario_, "runtime_inputs").join(QStringLiteral(", ")));
    fixed_values_input->setPlainText(pretty(ir::object_of(scenario_, "fixed_values")));
    context_bindings_input->setPlainText(pretty(ir::object_of(scenario_, "context_bindings")));
    const Json request = ir::object_of(ir::object_of(scenario_, "scenario_metadata"), "http_request");
    query_template_input->setPlainText(pretty(ir::object_of(request, "query_template")));
    body_template_input->setPlainText(pretty(ir::object_of(request, "body_template")));
    const QString method = ir::text_of(request, "method", QStringLiteral("GET")).toUpper();
    // The method is upper-cased first, so a stored "post" selects POST.
    http_method_combo->setCurrentIndex(std::max(0, int(kMethods.indexOf(method))));
    path_template_input->setText(ir::text_of(request, "path_template"));
    result_path_input->setText(ir::text_of(request, "result_path"));
    // A missing mode reads "inherit". Data that no item holds gives -1, which is clamped to the
    // first item.
    const int mode_index =
        confirmation_mode_combo->findData(ir::text_of(scenario_, "confirmation_mode", QStringLiteral("inherit")));
    confirmation_mode_combo->setCurrentIndex(std::max(0, mode_index));
    enabled_checkbox->setChecked(flag(scenario_, "enabled"));
    require_preview_checkbox->setChecked(flag(scenario_, "require_preview"));

    // Non-HTTP connections hide these fields, and build_payload leaves http_request out for them.
    const bool http = is_http();
    for (QWidget* widget : std::initializer_list<QWidget*>{
             http_method_label, http_method_combo, path_template_label, path_template_input, query_template_label,
             query_template_input, body_template_label, body_template_input, result_path_label, result_path_input}) {
        widget->setVisible(http);
    }
    // The advanced section starts collapsed even when stored defaults exist. Their values are
    // still loaded and saved.
    advanced_checkbox->setChecked(false);
    _sync_advanced_visibility();
}

void FormMcpScenarioEditor::_sync_advanced_visibility()
{
    const bool shown = advanced_checkbox->isChecked();
    for (QWidget* widget : std::initializer_list<QWidget*>{fixed_values_label, fixed_values_input,
                                                           context_bindings_label, context_bindings_input}) {
        widget->setVisible(shown);
    }
}

QString FormMcpScenarioEditor::chosen_action() const
{
    // A listed action shows its label; anything else typed is an action
    // name as it stands.
    const QString text = action_input->currentText().trimmed();
    // The match is exact and case-sensitive against the labels. A label typed with different case
    // is therefore taken as a raw action name.
    const int index = action_input->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    return index >= 0 ? action_input->itemData(index).toString() : text;
}

std::variant<Json, QString> FormMcpScenarioEditor::build_payload() const
{
    const QString name = name_input->text().trimmed();
    const QString key = key_input->text().trimmed();
    if (name.isEmpty() || key.isEmpty()) {
        return _("Scenario name and key are required");
    }
    // The indexes follow fields: 0 defaults, 1 bindings, 2 query, 3 body. All four are parsed even
    // when the HTTP fields are hidden, and the first failure's message is returned.
    Json parsed[4];
    const std::pair<QPlainTextEdit*, QString> fields[4] = {{fixed_values_input, _("Scenario defaults")},
                                                           {context_bindings_input, _("Context bindings")},
                                                           {query_template_input, _("Query params")},
                                                           {body_template_input, _("Body")}};
    for (int i = 0; i < 4; ++i) {
        auto result = object_field(fields[i].first->toPlainText(), fields[i].second);
        if (auto* message = std::get_if<QString>(&result)) {
            return *message;
        }
        parsed[i] = std::get<Json>(result);
    }
    Json metadata = Json::object();
    if (is_http()) {
        const QString path = path_template_input->text().trimmed();
        if (path.isEmpty()) {
            return _("Path template is required");
        }
        // The method is taken from the combo's text as shown, not from kMethods.
        metadata["http_request"] = {{"method", http_method_combo->currentText().toStdString()},
                                    {"path_template", path.toStdString()},
                                    {"query_template", parsed[2]},
                                    {"body_template", parsed[3]},
                                    {"result_path", result_path_input->text().trimmed().toStdString()}};
    }
    Json inputs = Json::array();
    // Blank pieces are dropped. For example, "a, ,b" gives ["a","b"].
    for (const QString& piece : runtime_inputs_input->text().split(u',')) {
        if (!piece.trimmed().isEmpty()) inputs.push_back(piece.trimmed().toStdString());
    }
    const QString description = description_input->toPlainText().trimmed();
    const QString action = chosen_action();
    // An empty description is sent as null. An empty action falls back to the scenario key, and
    // sort_order is always 0.
    Json payload = {{"connection_id", ir::text_of(connection_, "id").toStdString()},
                    {"scenario_key", key.toStdString()},
                    {"name", name.toStdString()},
                    {"description", description.isEmpty() ? Json() : Json(description.toStdString())},
                    {"action_name", (action.isEmpty() ? key : action).toStdString()},
                    {"enabled", enabled_checkbox->isChecked()},
                    {"sort_order", 0},
                    {"fixed_values", parsed[0]},
                    {"context_bindings", parsed[1]},
                    {"runtime_inputs", inputs},
                    {"confirmation_mode", confirmation_mode_combo->currentData().toString().toStdString()},
                    {"require_preview", require_preview_checkbox->isChecked()},
                    {"scenario_metadata", metadata}};
    // A new scenario goes without an id. A stored null id is left out as well.
    if (editing_ && scenario_.contains("id") && !scenario_["id"].is_null()) {
        payload["id"] = scenario_["id"];
    }
    return payload;
}

QCoro::Task<void> FormMcpScenarioEditor::_save()
{
    const std::variant<Json, QString> built = build_payload();
    if (const auto* message = std::get_if<QString>(&built)) {
        DialogService::instance().messageBox(this, QMessageBox::Warning, _("Validation"), *message, QMessageBox::Ok,
                                             QMessageBox::Ok);
        co_return;
    }
    // The dialog may be destroyed while the request is awaited, so every later step checks self
    // first.
    QPointer<FormMcpScenarioEditor> self = this;
    save_button->setLoading(true);
    QString failure;
    try {
        QCoro::Task<Json> request = mcp_scenario_save(std::get<Json>(built));
        co_await std::move(request);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self) co_return;
    // Loading ends before either outcome, so a failed save leaves the button usable for a retry.
    save_button->setLoading(false);
    if (failure.isEmpty()) {
        accept();
    } else {
        _defer_warning(_("Error"), failure);
    }
}

// The warning is queued to run after the coroutine step returns to the event loop. self is checked
// again, because the dialog may be gone by then.
void FormMcpScenarioEditor::_defer_warning(const QString& title, const QString& text)
{
    QPointer<FormMcpScenarioEditor> self = this;
    QTimer::singleShot(0, this, [self, title, text] {
        if (self) {
            DialogService::instance().messageBox(self, QMessageBox::Warning, title, text, QMessageBox::Ok,
                                                 QMessageBox::Ok);
        }
    });
}
