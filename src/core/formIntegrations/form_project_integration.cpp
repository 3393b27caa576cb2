/*
 * Builds and runs the dialog that links one saved connection to one project, or edits an existing
 * link. Connection lists and the catalog come in through the constructor or through _load_sources;
 * _populate_connections then resets the form for the chosen connection. Choosing a connection
 * rebuilds the catalog-driven default fields and starts _load_scenarios, which fills the checkable
 * scenario list and re-enables saving when it finishes. When editing, a Snapshot of the form taken
 * after the load is kept as the baseline, so a save with no change closes without a request. _save
 * validates the defaults, turns the checked scenarios into allowed actions and ids, and sends one
 * payload.
 */
#include "core/formIntegrations/form_project_integration.h"

#include "api/api_errors.h"
#include "api/mcp_endpoints.h"
#include "core/integrations/mcp_tools.h"
#include "core/integrations/scenario_risk.h"
#include "core/formIntegrations/form_mcp_connections.h"
#include "services/ui/dialog_service.h"
#include "ui/components/default_button.h"
#include "ui/integrations/integration_dialog_frame.h"
#include "ui/utils/fitted_tooltip.h"
#include "utils/async/spawn.h"
#include "utils/json_text.h"
#include "utils/translation.h"
#include "utils/translation_plural.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace ir = integration_records;

namespace {

// The server's refusal of a second link of one connection to one project.
const QString kLinkExistsCode = QStringLiteral("PROJECT_INTEGRATION_EXISTS");

// A scenario's risk as the approval will judge it: by its action's name,
// and for an MCP connection also by what the server's tool list (stored by
// the last connection test) says of the tool, which alone vouches for a
// read.
QString scenario_risk_on(const Json& connection, const Json& scenario)
{
    const QString action = ir::text_of(scenario, "action_name");
    const QString named = _scenario_risk(action);
    // Only MCP connections consult the tool list; any other mode keeps the risk derived from the
    // action name alone.
    if (!ir::is_mcp_mode(ir::_connection_mode(connection))) return named;
    const Json metadata = ir::object_of(ir::object_of(connection, "connection_config"), "service_metadata");
    const QString reported = mcp_tool_reported_risk(_resolve_mcp_tool_from_metadata(metadata, action.trimmed()));
    // Destructive from either source wins, so a tool the server marks destructive cannot be
    // downgraded by a harmless-looking action name.
    if (named == QLatin1String("destructive") || reported == QLatin1String("destructive")) {
        return QStringLiteral("destructive");
    }
    // Read needs both sources to agree; every other pairing falls to write, e.g. named read with
    // the tool not reported as read gives write.
    return named == QLatin1String("read") && reported == QLatin1String("read") ? named : QStringLiteral("write");
}

// Any risk other than read or destructive, including an empty one, gets the asks-before-changes
// label.
QString risk_label(const QString& risk)
{
    if (risk == QLatin1String("read")) return _("read-only");
    if (risk == QLatin1String("destructive")) return _("destructive, disabled by default");
    return _("asks before changes");
}

// Any mode other than always_confirm and auto, such as confirm_writes, gets the recommended text.
QString approval_hint(const QString& mode)
{
    if (mode == QLatin1String("always_confirm")) {
        return _("Every integration action shows a preview and waits for confirmation.");
    }
    if (mode == QLatin1String("auto")) {
        return _("Allowed actions run without confirmation. Destructive actions remain disabled unless explicitly "
                 "selected below.");
    }
    return _("Recommended: reading runs immediately; changes ask once unless you trust this integration.");
}

// Blank text is treated as an empty object, and nullopt means only that parsing failed; valid JSON
// that is not an object, e.g. [1], is returned as is, so callers check is_object themselves.
std::optional<Json> parse_defaults(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return Json::object();
    Json parsed = Json::parse(trimmed.toStdString(), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

// A value missing from the combo selects the first entry rather than leaving no selection.
void select_data(QComboBox* combo, const QString& value)
{
    const int index = combo->findData(value);
    combo->setCurrentIndex(index >= 0 ? index : 0);
}

// Identity prefers scenario_key, then name, then id; scenarios from the server that share an
// identity are shown once, e.g. two entries with scenario_key x keep only the first.
QString scenario_identity(const Json& scenario)
{
    QString identity = ir::text_of(scenario, "scenario_key").trimmed();
    if (identity.isEmpty()) identity = ir::text_of(scenario, "name").trimmed();
    if (identity.isEmpty()) identity = ir::text_of(scenario, "id");
    return identity;
}

// A reply that is not an array counts as no links, and links without a connection_id are ignored.
QSet<QString> linked_connection_ids(const Json& links)
{
    QSet<QString> ids;
    for (const Json& link : links.is_array() ? links : Json::array()) {
        const QString id = ir::text_of(link, "connection_id");
        if (!id.isEmpty()) ids.insert(id);
    }
    return ids;
}

}  // namespace

FormProjectIntegration::FormProjectIntegration(QWidget* parent, QString project_id, Json catalog, Json connections,
                                               std::optional<Json> project_integration,
                                               std::optional<QString> initial_connection_id,
                                               ConnectionCreator create_connection)
    : UIFormProjectIntegration(parent),
      project_id_(std::move(project_id)),
      catalog_(catalog.is_array() ? std::move(catalog) : Json::array()),
      connections_(ir::listed_connections(connections, ir::ConnectionSurface::ProjectIntegration)),
      link_(std::move(project_integration)),
      create_connection_(std::move(create_connection))
{
    // A link that is not a non-empty object is dropped, so the dialog behaves as adding a new
    // link.
    if (link_ && (!link_->is_object() || link_->empty())) {
        link_.reset();
    }
    // The edited link's connection takes precedence over initial_connection_id, which is used only
    // when adding.
    if (link_) {
        const QString id = ir::text_of(*link_, "connection_id");
        if (!id.isEmpty()) opened_connection_id_ = id;
    } else if (initial_connection_id && !initial_connection_id->isEmpty()) {
        opened_connection_id_ = initial_connection_id;
    }
    selected_connection_id_ = opened_connection_id_;
    // Without an injected creator the connections dialog runs modally, so _create_connection can
    // refetch the list right after it returns.
    if (!create_connection_) {
        create_connection_ = [](QWidget* owner) {
            FormMcpConnections dialog(owner);
            DialogService::instance().execDialog(dialog);
        };
    }
    // Widget signals are blocked in _populate_connections while values are reset programmatically;
    // these handlers see only user edits and the explicit calls made there.
    connect(connection_combo, &QComboBox::currentIndexChanged, this, [this] { _on_connection_changed(); });
    connect(enabled_checkbox, &QCheckBox::toggled, this, [this] { _on_form_changed(); });
    connect(visibility_combo, &QComboBox::currentIndexChanged, this, [this] { _on_form_changed(); });
    connect(approval_combo, &QComboBox::currentIndexChanged, this, [this] {
        _set_approval_hint();
        _on_form_changed();
    });
    connect(defaults_input, &QPlainTextEdit::textChanged, this, [this] { _on_form_changed(); });
    connect(scenarios_list, &QListWidget::itemChanged, this, [this] { _on_form_changed(); });
    connect(save_button, &DefaultButton::clicked, this, [this] {
        spawn(this, [this]() -> QCoro::Task<> { co_await _save(); }, QStringLiteral("Saving a project integration"));
    });
    connect(create_connection_button, &DefaultButton::clicked, this, [this] {
        spawn(this, [this]() -> QCoro::Task<> { co_await _create_connection(); },
              QStringLiteral("Creating a connection"));
    });
    connect(advanced_defaults_checkbox, &QCheckBox::toggled, this, [this] { _sync_wizard_step(); });
    // The picker is filled first, so the hint and the wizard state read the values it sets.
    _populate_connections();
    _set_approval_hint();
    _sync_wizard_step();
}

Json FormProjectIntegration::selected_connection() const
{
    // Returns a null Json when nothing is selected or the id is not among the listed connections.
    return selected_connection_id_ ? ir::connection_by_id(connections_, *selected_connection_id_) : Json();
}

QList<Json> FormProjectIntegration::offered_connections() const
{
    QList<Json> offered;
    for (const Json& connection : connections_) {
        const QString id = ir::text_of(connection, "id");
        // Connections already linked to the project are hidden, except the edited link's own
        // connection, so the locked picker can still show it.
        if (!attached_connection_ids_.contains(id) || (link_ && id == opened_connection_id_)) {
            offered << connection;
        }
    }
    return offered;
}

void FormProjectIntegration::set_project_links(const Json& links)
{
    QSet<QString> attached = linked_connection_ids(links);
    // An unchanged set returns early, because repopulating would reset every field the user has
    // already edited.
    if (attached == attached_connection_ids_) return;
    attached_connection_ids_ = std::move(attached);
    _populate_connections();
}

Json FormProjectIntegration::catalog_item_of(const Json& connection) const
{
    return ir::catalog_item_for(catalog_, ir::text_of(connection, "integration_key"));
}

QString FormProjectIntegration::health_of(const Json& connection) const
{
    const QString status = ir::picker_status(connection);
    const QString checked = ir::text_of(connection, "last_validated_at").trimmed();
    // Without a validation time only the status is shown.
    if (checked.isEmpty()) return status;
    return format_named(_("{status}, checked {value}"), {{"status", status}, {"value", ir::dialog_time(checked)}});
}

void FormProjectIntegration::_populate_connections()
{
    const QList<Json> offered = offered_connections();
    {
        // Blocked so clearing and refilling the combo does not fire _on_connection_changed for
        // each item; it is called once explicitly below.
        const QSignalBlocker blocker(connection_combo);
        connection_combo->clear();
        connection_combo->addItem(_("Select connection"), QString());
        for (const Json& connection : offered) {
            const QString key = ir::text_of(connection, "integration_key");
            const QString service = ir::service_display_name(catalog_, key);
            const QString name = ir::text_of(connection, "display_name", key);
            connection_combo->addItem(QStringLiteral("%1 - %2 (%3)").arg(service, name, health_of(connection)),
                                      ir::text_of(connection, "id"));
        }
    }
    // If the previous selection is no longer offered, index 0, the empty Select connection entry,
    // is chosen, and _on_connection_changed then clears the selected id.
    const int index = selected_connection_id_ ? connection_combo->findData(*selected_connection_id_) : -1;
    {
        const QSignalBlocker blocker(connection_combo);
        connection_combo->setCurrentIndex(index >= 0 ? index : 0);
    }
    if (connections_.empty()) {
        summary_label->setText(_("No saved connections yet. Create one to continue."));
    } else if (offered.isEmpty()) {
        summary_label->setText(_("Every saved connection is already added to this project. Create one to continue."));
    } else {
        summary_label->setText(_("Choose a saved connection, then set project access, defaults, and scenarios."));
    }
    // These blockers last to the end of the function, including the _on_connection_changed call,
    // so resetting the values does not count as a user edit.
    const QSignalBlocker enabled_blocker(enabled_checkbox);
    const QSignalBlocker visibility_blocker(visibility_combo);
    const QSignalBlocker approval_blocker(approval_combo);
    const QSignalBlocker defaults_blocker(defaults_input);
    // Editing fills the form from the stored link and locks the picker; adding starts enabled,
    // private, confirm_writes and an empty defaults object.
    if (link_) {
        title_label->setText(_("Edit project connection"));
        connection_combo->setEnabled(false);
        enabled_checkbox->setChecked(ir::is_enabled(*link_));
        select_data(visibility_combo, ir::text_of(*link_, "visibility", QStringLiteral("shared")));
        select_data(approval_combo, ir::text_of(*link_, "approval_mode", QStringLiteral("confirm_writes")));
        JsonTextOptions options;
        options.indent = 2;
        options.ensure_ascii = false;
        defaults_input->setPlainText(jsonText(ir::object_of(*link_, "default_values"), options));
    } else {
        title_label->setText(_("Add connection to project"));
        enabled_checkbox->setChecked(true);
        select_data(visibility_combo, QStringLiteral("private"));
        select_data(approval_combo, QStringLiteral("confirm_writes"));
        defaults_input->setPlainText(QStringLiteral("{}"));
    }
    // Not blocked: if it was checked, unchecking fires toggled and hides the raw JSON editor again
    // through _sync_wizard_step.
    advanced_defaults_checkbox->setChecked(false);
    _set_approval_hint();
    _on_connection_changed();
    // The baseline is cleared here; _load_scenarios sets it again once the scenario list is
    // rebuilt.
    reference_.reset();
    // Saving stays off until a scenario load finishes and sets form_ready_.
    save_button->setEnabled(false);
    save_button->button()->setEnabled(false);
}

void FormProjectIntegration::_on_connection_changed()
{
    const QString data = connection_combo->currentData().toString();
    // The placeholder entry carries an empty string as its data, which maps to no selection.
    selected_connection_id_ = data.isEmpty() ? std::nullopt : std::optional<QString>(data);
    // Current JSON text prefills the new connection's default fields; unparsable or non-object
    // text prefills nothing.
    const std::optional<Json> defaults = parse_defaults(defaults_input->toPlainText());
    _populate_dynamic_defaults(defaults && defaults->is_object() ? *defaults : Json::object());
    const Json connection = selected_connection();
    if (!connection.is_null()) {
        const Json item = catalog_item_of(connection);
        const QString service = ir::text_of(item, "name", ir::text_of(connection, "integration_key", _("Integration")));
        summary_label->setText(format_named(
            _("{service} connection. Status: {health}. Next, configure project access, defaults, and scenarios."),
            {{"service", service}, {"health", health_of(connection)}}));
    }
    _sync_wizard_step();
    // Every connection change starts a fresh scenario load; older loads still in flight are
    // discarded by the generation check.
    spawn(this, [this]() -> QCoro::Task<> { co_await _load_scenarios(); }, QStringLiteral("Loading scenarios"));
}

void FormProjectIntegration::_populate_dynamic_defaults(const Json& values)
{
    // Old field widgets are detached and deleted later rather than at once, since this can run
    // from a signal sent by one of them.
    while (QLayoutItem* item = dynamic_defaults_layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    default_inputs_.clear();
    const QList<ir::WizardField> fields = ir::wizard_fields(catalog_item_of(selected_connection()), "project_default_fields");
    for (const ir::WizardField& field : fields) {
        // Fields with an empty key are skipped, as they could not be stored under any key.
        if (field.key.isEmpty()) continue;
        const std::string key = field.key.toStdString();
        const Json stored = values.contains(key) ? values[key] : Json();
        const WizardFieldWidgets built =
            build_wizard_field(field, stored, dynamic_defaults_widget, [this] { _on_form_changed(); });
        QWidget* block = built.container;
        QWidget* input = built.input;
        dynamic_defaults_layout->addWidget(block);
        // default_inputs_ maps each field key to its input widget, which _collect_dynamic_defaults
        // reads back.
        default_inputs_.insert(field.key, input);
    }
    dynamic_defaults_widget->setVisible(!fields.isEmpty());
}

Json FormProjectIntegration::_collect_dynamic_defaults() const
{
    Json values = Json::object();
    for (auto it = default_inputs_.constBegin(); it != default_inputs_.constEnd(); ++it) {
        const QString value = wizard_input_text(it.value());
        // Empty inputs are left out, and every value is stored as a JSON string.
        if (!value.isEmpty()) values[it.key().toStdString()] = value.toStdString();
    }
    return values;
}

QCoro::Task<void> FormProjectIntegration::_load_scenarios()
{
    QPointer<FormProjectIntegration> self = this;
    // Each call takes a new generation; a reply is applied only if no later load started, e.g.
    // choosing A then B gives A generation 1 and B generation 2, so A's late reply is dropped.
    const quint64 generation = ++load_generation_;
    // Saving is disabled while the list is rebuilt, through _sync_save_button below.
    form_ready_ = false;
    scenarios_ = Json::array();
    {
        const QSignalBlocker blocker(scenarios_list);
        scenarios_list->clear();
    }
    _sync_save_button();
    if (!selected_connection_id_) {
        co_return;
    }
    Json reply;
    try {
        reply = co_await mcp_scenario_list(Json(selected_connection_id_->toStdString()));
    } catch (const std::exception& error) {
        if (self) {
            _show_validation(_("Failed to load scenarios") + QStringLiteral(": ") + QString::fromUtf8(error.what()));
        }
        co_return;
    }
    if (!self || generation != load_generation_) {
        co_return;
    }
    QSet<QString> seen;
    for (const Json& scenario : reply) {
        const QString identity = scenario_identity(scenario);
        // Scenarios without any identity, and repeats of one already seen, are left out of the
        // list.
        if (identity.isEmpty() || seen.contains(identity)) continue;
        seen.insert(identity);
        scenarios_.push_back(scenario);
    }
    QSet<QString> allowed;
    if (link_) {
        for (const QString& id : ir::text_list_of(*link_, "allowed_scenario_ids")) allowed.insert(id);
    }
    {
        const QSignalBlocker blocker(scenarios_list);
        const Json connection = selected_connection();
        for (const Json& scenario : scenarios_) {
            const QString risk = scenario_risk_on(connection, scenario);
            QString name = ir::text_of(scenario, "name", ir::text_of(scenario, "scenario_key"));
            auto* item = new QListWidgetItem(QStringLiteral("%1 - %2").arg(name, risk_label(risk)), scenarios_list);
            // The full scenario JSON rides in the item so checked_scenarios can return it without
            // a lookup.
            item->setData(Qt::UserRole, QString::fromStdString(scenario.dump()));
            item->setToolTip(fitted_tooltip(ir::text_of(scenario, "description", risk_label(risk)), scenarios_list));
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            const bool enabled = ir::is_enabled(scenario);
            bool checked = false;
            if (enabled) {
                // When editing, a scenario is checked only if the link already allows its id; when
                // adding, every enabled scenario except destructive ones starts checked.
                checked = link_ ? allowed.contains(ir::text_of(scenario, "id")) : risk != QLatin1String("destructive");
            } else {
                // Scenarios disabled on the connection cannot be checked and stay unchecked, so
                // they never reach the payload.
                item->setFlags(item->flags() & ~Qt::ItemIsEnabled & ~Qt::ItemIsUserCheckable);
                item->setToolTip(_("This scenario is disabled at connection level"));
            }
            item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        }
    }
    form_ready_ = true;
    // Only an edit gets a baseline; a new link has none, so saving it always sends a request.
    reference_ = link_ ? std::optional<Snapshot>(snapshot()) : std::nullopt;
    _sync_review_summary();
    _sync_save_button();
}

QList<Json> FormProjectIntegration::checked_scenarios() const
{
    QList<Json> checked;
    for (int row = 0; row < scenarios_list->count(); ++row) {
        const QListWidgetItem* item = scenarios_list->item(row);
        // Disabled items are skipped even if marked checked.
        if (item->checkState() == Qt::Checked && (item->flags() & Qt::ItemIsEnabled)) {
            checked << Json::parse(item->data(Qt::UserRole).toString().toStdString(), nullptr, false);
        }
    }
    return checked;
}

FormProjectIntegration::Snapshot FormProjectIntegration::snapshot() const
{
    Snapshot shot;
    shot.connection_id = selected_connection_id_.value_or(QString());
    shot.enabled = enabled_checkbox->isChecked();
    shot.visibility = visibility_combo->currentData().toString();
    shot.approval = approval_combo->currentData().toString();
    shot.defaults_text = defaults_input->toPlainText().trimmed();
    // Blank text is stored as {}, so clearing the editor compares equal to an empty object; other
    // text is compared as written, so reformatting counts as a change.
    if (shot.defaults_text.isEmpty()) shot.defaults_text = QStringLiteral("{}");
    shot.field_values = _collect_dynamic_defaults();
    for (const Json& scenario : checked_scenarios()) {
        const QString id = ir::text_of(scenario, "id");
        if (!id.isEmpty()) shot.checked_ids << id;
    }
    return shot;
}

void FormProjectIntegration::_sync_wizard_step()
{
    step_label->setText(_("Choose who can use this connection and what it may do in the project."));
    // Creating a connection is offered only when adding, since an edited link's connection is
    // fixed.
    create_connection_button->setVisible(!link_);
    dynamic_defaults_widget->setVisible(!default_inputs_.isEmpty());
    defaults_input->setVisible(advanced_defaults_checkbox->isChecked());
    review_label->setVisible(selected_connection_id_.has_value());
    save_button->setText(link_ ? _("Save changes") : _("Add to project"));
    // The review line is refreshed only when a connection is selected, matching its visibility.
    if (selected_connection_id_) _sync_review_summary();
    _sync_save_button();
}

void FormProjectIntegration::_sync_review_summary()
{
    const Json connection = selected_connection();
    const Json item = catalog_item_of(connection);
    int count = 0;
    for (const Json& scenario : checked_scenarios()) {
        // Only scenarios with an id are counted, the same ones _save sends as
        // allowed_scenario_ids.
        if (!ir::text_of(scenario, "id").isEmpty()) ++count;
    }
    review_label->setText(QStringLiteral("%1 - %2; %3; %4; %5; %6")
                              .arg(ir::text_of(item, "name", ir::text_of(connection, "integration_key", _("Integration"))),
                                   ir::text_of(connection, "display_name", _("Unknown")), visibility_combo->currentText(),
                                   approval_combo->currentText(),
                                   format_named(_n("{count} scenario", "{count} scenarios", count),
                                                {{"count", QString::number(count)}}),
                                   format_named(_("status: {status}"), {{"status", health_of(connection)}})));
}

void FormProjectIntegration::_on_form_changed()
{
    // Any edit clears an earlier validation message.
    validation_label->hide();
    validation_label->clear();
    if (selected_connection_id_) _sync_review_summary();
    _sync_save_button();
}

void FormProjectIntegration::_sync_save_button()
{
    // Both the wrapper and its inner button are set, as the constructor-era reset in
    // _populate_connections does.
    const bool enabled = form_ready_ && selected_connection_id_.has_value();
    save_button->setEnabled(enabled);
    save_button->button()->setEnabled(enabled);
}

void FormProjectIntegration::_set_approval_hint()
{
    approval_hint_label->setText(approval_hint(approval_combo->currentData().toString()));
}

void FormProjectIntegration::_show_validation(const QString& text)
{
    validation_label->setText(text);
    validation_label->show();
}

QCoro::Task<void> FormProjectIntegration::_save()
{
    // Checks run in order: a selection, parsable JSON, then an object; the first failure is shown
    // and nothing is sent.
    if (!selected_connection_id_) {
        _show_validation(_("Select a saved connection"));
        co_return;
    }
    const std::optional<Json> parsed = parse_defaults(defaults_input->toPlainText());
    if (!parsed) {
        _show_validation(_("Project defaults must be valid JSON"));
        co_return;
    }
    if (!parsed->is_object()) {
        _show_validation(_("Project defaults must be a JSON object"));
        co_return;
    }
    validation_label->hide();
    Json defaults = *parsed;
    const Json fields = _collect_dynamic_defaults();
    // Field values overwrite the same keys from the JSON text, e.g. text {"a":"1"} with field a
    // set to 2 sends "2".
    for (auto it = fields.begin(); it != fields.end(); ++it) defaults[it.key()] = it.value();
    // An edit whose form equals the post-load baseline closes without a request, and `saved` is
    // not emitted.
    if (reference_ && *reference_ == snapshot()) {
        accept();
        co_return;
    }
    QStringList actions;
    QStringList action_keys;
    Json scenario_ids = Json::array();
    for (const Json& scenario : checked_scenarios()) {
        const QString action = ir::text_of(scenario, "action_name").trimmed();
        // The gate compares names as action_name_key does: one entry per name.
        if (!action.isEmpty() && !action_keys.contains(action_name_key(action))) {
            actions << action;
            action_keys << action_name_key(action);
        }
        const QString id = ir::text_of(scenario, "id");
        if (!id.isEmpty()) scenario_ids.push_back(id.toStdString());
    }
    // Sorting makes allowed_actions independent of the order scenarios appear in the list.
    std::sort(actions.begin(), actions.end());
    Json allowed_actions = Json::array();
    for (const QString& action : actions) allowed_actions.push_back(action.toStdString());
    const QString approval = approval_combo->currentData().toString();
    Json payload = Json::object();
    // The payload carries the link's id only when editing a link that has one.
    if (link_ && !ir::text_of(*link_, "id").isEmpty()) payload["id"] = (*link_)["id"];
    payload["project_id"] = project_id_.toStdString();
    payload["connection_id"] = selected_connection_id_->toStdString();
    payload["enabled"] = enabled_checkbox->isChecked();
    payload["available_in_chat"] = true;
    payload["visibility"] = visibility_combo->currentData().toString().toStdString();
    payload["usage_summary"] = nullptr;
    payload["allowed_actions"] = allowed_actions;
    payload["allowed_scenario_ids"] = scenario_ids;
    payload["default_values"] = defaults;
    payload["project_scenario_overrides"] = Json::object();
    payload["runtime_fields"] = Json::array();
    payload["approval_mode"] = approval.toStdString();
    // Preview is required only in always_confirm mode.
    payload["require_preview"] = approval == QLatin1String("always_confirm");
    payload["integration_metadata"] = Json::object();

    // The dialog may be closed while the request is pending, so every path after the await checks
    // the pointer first.
    QPointer<FormProjectIntegration> self = this;
    save_button->setLoading(true);
    try {
        co_await mcp_project_integration_save(payload);
        if (!self) co_return;
        save_button->setLoading(false);
        emit saved();
        accept();
        co_return;
    } catch (const ApiResponseError& error) {
        if (!self) co_return;
        // The duplicate-link refusal gets its own message; any other API error shows the server's
        // text.
        _show_validation(error.code == kLinkExistsCode
                             ? _("This connection is already added to this project.")
                             : _("Failed to save project integration") + QStringLiteral(": ") +
                                   QString::fromUtf8(error.what()));
    } catch (const std::exception& error) {
        if (!self) co_return;
        _show_validation(_("Failed to save project integration") + QStringLiteral(": ") + QString::fromUtf8(error.what()));
    }
    // Reached only after a failure: the spinner stops and the button state is recomputed.
    save_button->setLoading(false);
    _sync_save_button();
}

bool FormProjectIntegration::open_for_project(QWidget* parent, const QString& project_id, std::optional<Json> link,
                                              std::optional<QString> initial_connection_id)
{
    // The dialog starts with empty lists; _load_sources fetches them while the dialog is already
    // running.
    FormProjectIntegration dialog(parent, project_id, Json::array(), Json::array(), std::move(link),
                                  std::move(initial_connection_id));
    bool stored = false;
    // The flag is set only by `saved`, so closing without a request, including an unchanged edit,
    // returns false.
    connect(&dialog, &FormProjectIntegration::saved, &dialog, [&stored] { stored = true; });
    spawn(&dialog, [&dialog]() -> QCoro::Task<> { co_await dialog._load_sources(); },
          QStringLiteral("Loading integration settings"));
    DialogService::instance().execDialog(dialog);
    return stored;
}

// The three requests run one after another; if any fails, nothing is replaced and the error is
// shown.
QCoro::Task<void> FormProjectIntegration::_load_sources()
{
    QPointer<FormProjectIntegration> self = this;
    try {
        const Json catalog = co_await mcp_catalog();
        if (!self) co_return;
        const Json connections = co_await mcp_connection_list();
        if (!self) co_return;
        const Json links = co_await mcp_project_integration_list(project_id_);
        if (!self) co_return;
        catalog_ = catalog.is_array() ? catalog : Json::array();
        connections_ = ir::listed_connections(connections, ir::ConnectionSurface::ProjectIntegration);
        // Set directly rather than through set_project_links, so the form is repopulated once
        // below.
        attached_connection_ids_ = linked_connection_ids(links);
    } catch (const std::exception& error) {
        if (self) {
            _show_validation(_("Failed to load integration settings") + QStringLiteral(": ") +
                             QString::fromUtf8(error.what()));
        }
        co_return;
    }
    // Before the lists arrived the picker held nothing to select, so the
    // connection the dialog was opened for is chosen now.
    if (!selected_connection_id_) selected_connection_id_ = opened_connection_id_;
    _populate_connections();
}

QCoro::Task<void> FormProjectIntegration::_create_connection()
{
    // Ids are recorded before the creator runs, to tell which connections it added.
    QSet<QString> known;
    for (const Json& connection : connections_) known.insert(ir::text_of(connection, "id"));
    create_connection_(this);
    QPointer<FormProjectIntegration> self = this;
    Json reply;
    try {
        reply = co_await mcp_connection_list();
    } catch (const std::exception& error) {
        if (self) {
            _show_validation(_("Failed to load integration settings") + QStringLiteral(": ") +
                             QString::fromUtf8(error.what()));
        }
        co_return;
    }
    if (!self) co_return;
    connections_ = ir::listed_connections(reply, ir::ConnectionSurface::ProjectIntegration);
    for (const Json& connection : connections_) {
        const QString id = ir::text_of(connection, "id");
        // A connection not seen before becomes the selection; if several appeared the last one
        // listed wins, and if none did the selection is unchanged.
        if (!known.contains(id)) selected_connection_id_ = id;
    }
    _populate_connections();
}
