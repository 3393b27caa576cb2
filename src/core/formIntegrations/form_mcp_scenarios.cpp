/*
 * Lists the scenarios of one connection in a table and lets the user add, edit or delete them.
 * Every cell of a row carries the whole record as JSON text under Qt::UserRole, and _selected
 * parses it back for edit and delete. Add and edit go through run_editor_, and the list is
 * reloaded from the server after the runner returns, whatever the editor did. Loads and deletes
 * run as spawned coroutines guarded by QPointer, and their errors show as deferred warnings.
 */
#include "core/formIntegrations/form_mcp_scenarios.h"

#include "api/mcp_endpoints.h"
#include "core/formIntegrations/form_mcp_scenario_editor.h"
#include "models/integration_records.h"
#include "services/ui/dialog_service.h"
#include "ui/components/default_button.h"
#include "utils/async/spawn.h"
#include "utils/translation.h"

#include <QLabel>
#include <QPointer>
#include <QTableWidget>
#include <QTimer>

namespace ir = integration_records;

namespace {

// The record travels as its JSON text, and _selected parses it back into an object.
QVariant record_data(const Json& record)
{
    return QVariant::fromValue(QString::fromStdString(record.dump()));
}

}  // namespace

FormMcpScenarios::FormMcpScenarios(QWidget* parent, Json connection, EditorRunner run_editor)
    : UIFormMcpScenarios(parent),
      connection_(connection.is_object() ? std::move(connection) : Json::object()),
      run_editor_(run_editor ? std::move(run_editor)
                             : EditorRunner([](QWidget* owner, const Json& record, std::optional<Json> scenario) {
                                   FormMcpScenarioEditor editor(owner, record, std::move(scenario));
                                   DialogService::instance().execDialog(editor);
                               }))
{
    const QString name =
        ir::text_of(connection_, "display_name", ir::text_of(connection_, "integration_key", _("Connection")));
    title_label->setText(format_named(_("Scenarios for {name}"), {{"name", name}}));
    summary_label->setText(_("Saved actions for this connection. Select which of them are available in each "
                             "project later."));
    connect(add_button, &DefaultButton::clicked, this, [this] { _add_scenario(); });
    connect(edit_button, &DefaultButton::clicked, this, [this] { _edit_selected(); });
    connect(delete_button, &DefaultButton::clicked, this, [this] {
        spawn(this, [this]() -> QCoro::Task<> { co_await _delete_selected(); }, QStringLiteral("Deleting a scenario"));
    });
    connect(table, &QTableWidget::itemSelectionChanged, this, [this] { _sync_actions(); });
    connect(table, &QTableWidget::itemDoubleClicked, this, [this] { _edit_selected(); });
    _sync_actions();
    schedule_load();
}

void FormMcpScenarios::schedule_load()
{
    spawn(this, [this]() -> QCoro::Task<> { co_await _load(); }, QStringLiteral("Loading scenarios"));
}

QCoro::Task<void> FormMcpScenarios::_load()
{
    QPointer<FormMcpScenarios> self = this;
    try {
        // A connection without an id sends null as the id.
        QCoro::Task<Json> request = mcp_scenario_list(connection_.value("id", Json()));
        const Json reply = co_await std::move(request);
        if (!self) co_return;
        // A reply that is not an array shows as an empty list.
        scenarios_ = reply.is_array() ? reply : Json::array();
        _fill();
    } catch (const std::exception& error) {
        if (self) _defer_warning(_("Error"), QString::fromUtf8(error.what()));
    }
}

void FormMcpScenarios::_fill()
{
    // Sorting is switched off while filling. With sorting on, setItem could move a row mid-fill,
    // and later cells would land in the wrong row.
    table->setSortingEnabled(false);
    table->clearContents();
    table->setRowCount(int(scenarios_.size()));
    int row = 0;
    for (const Json& record : scenarios_) {
        const QString cells[4] = {ir::text_of(record, "name"), ir::text_of(record, "scenario_key"),
                                  ir::action_label(ir::text_of(record, "action_name")),
                                  ir::is_enabled(record) ? _("Enabled") : _("Disabled")};
        for (int column = 0; column < 4; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            // _selected reads only column 0, but each cell carries the record.
            item->setData(Qt::UserRole, record_data(record));
            table->setItem(row, column, item);
        }
        ++row;
    }
    table->setSortingEnabled(true);
    empty_label->setVisible(scenarios_.empty());
    _sync_actions();
}

std::optional<Json> FormMcpScenarios::_selected() const
{
    const int row = table->currentRow();
    if (row < 0) return std::nullopt;
    QTableWidgetItem* first = table->item(row, 0);
    if (!first || !first->data(Qt::UserRole).isValid()) return std::nullopt;
    // Text that fails to parse gives a discarded value, which is not an object, so nothing counts
    // as selected.
    Json record = Json::parse(first->data(Qt::UserRole).toString().toStdString(), nullptr, false);
    if (!record.is_object()) return std::nullopt;
    return record;
}

void FormMcpScenarios::_sync_actions()
{
    const bool selected = _selected().has_value();
    edit_button->setEnabled(selected);
    delete_button->setEnabled(selected);
}

void FormMcpScenarios::_add_scenario()
{
    run_editor_(this, connection_, std::nullopt);
    // The runner reports no result, so the list is reloaded even after a cancelled editor.
    schedule_load();
}

void FormMcpScenarios::_edit_selected()
{
    const std::optional<Json> record = _selected();
    if (!record) return;
    run_editor_(this, connection_, record);
    schedule_load();
}

QCoro::Task<void> FormMcpScenarios::_delete_selected()
{
    const std::optional<Json> record = _selected();
    if (!record) co_return;
    const auto answer = DialogService::instance().messageBox(this, QMessageBox::Question, _("Delete scenario"),
                                                             _("Delete the selected scenario?"),
                                                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // No is the default button. Any answer other than Yes, including closing the box, cancels the
    // delete.
    if (answer != QMessageBox::Yes) co_return;
    QPointer<FormMcpScenarios> self = this;
    try {
        QCoro::Task<Json> request = mcp_scenario_delete(record->value("id", Json()));
        co_await std::move(request);
    } catch (const std::exception& error) {
        if (self) _defer_warning(_("Error"), QString::fromUtf8(error.what()));
        co_return;
    }
    if (!self) co_return;
    // The reload is awaited within the same coroutine, so the table reflects the delete once it
    // finishes.
    co_await _load();
}

void FormMcpScenarios::_defer_warning(const QString& title, const QString& text)
{
    QPointer<FormMcpScenarios> self = this;
    QTimer::singleShot(0, this, [self, title, text] {
        if (self) {
            DialogService::instance().messageBox(self, QMessageBox::Warning, title, text, QMessageBox::Ok,
                                                 QMessageBox::Ok);
        }
    });
}
