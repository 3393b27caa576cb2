// The Integrations page: the account's service connections as cards, the
// catalog menu that adds one, and the connection, scenario and project-link
// dialogs.
#include "core/formAppSettings/form_app_settings.h"

#include "api/mcp_endpoints.h"
#include "core/formIntegrations/integration_dialogs.h"
#include "core/projects/project_manager.h"
#include "models/integration_records.h"
#include "ui/components/default_button.h"
#include "ui/components/selector_menu.h"
#include "ui/components/standard_dialog.h"
#include "ui/integrations/integration_cards_list.h"
#include "ui/integrations/integration_icon.h"
#include "utils/async/spawn.h"
#include "utils/translation.h"
#include "utils/translation_plural.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace ir = integration_records;

namespace {

// The examples label quotes at most this many of the service's example prompts.
constexpr int kShownExamples = 3;

// A function-local static: the installed calls hold for every settings dialog until
// set_integration_dialogs replaces or clears them.
std::optional<IntegrationDialogCalls>& installed_dialogs()
{
    static std::optional<IntegrationDialogCalls> calls;
    return calls;
}

IntegrationDialogCalls dialogs()
{
    // When nothing is installed, a fresh set of live calls is built on each call.
    return installed_dialogs().value_or(IntegrationDialogCalls::live());
}

QString error_text(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

QString quoted(const QString& text)
{
    return QStringLiteral("“") + text + QStringLiteral("”");
}

// The sentence of the removal question that says which projects lose the
// connection.
QString removal_impact(const Json& record)
{
    // Names that are blank after trimming are dropped. The count comes from a numeric
    // "project_count"; when that is missing or 0, the number of remaining names is used instead,
    // and a count of 0 gives the "No projects" sentence. Example: project_count 2 with names ["A",
    // " "] gives "from 2 projects: A". When there is a count but no names, a generic phrase stands
    // in for the list.
    QStringList names;
    for (const QString& name : ir::text_list_of(record, "project_names")) {
        if (!name.trimmed().isEmpty()) {
            names << name;
        }
    }
    qint64 count = 0;
    if (record.is_object() && record.contains("project_count") && record["project_count"].is_number()) {
        count = static_cast<qint64>(record["project_count"].get<double>());
    }
    if (count == 0) {
        count = names.size();
    }
    if (count == 0) {
        return _(QStringLiteral("No projects currently use this connection."));
    }
    const QString projects = names.isEmpty() ? _(QStringLiteral("project links will be removed"))
                                             : names.join(QStringLiteral(", "));
    return format_named(_n("This will also remove it from {count} project: {projects}.",
                           "This will also remove it from {count} projects: {projects}.", count),
                        {{QStringLiteral("count"), QString::number(count)}, {QStringLiteral("projects"), projects}});
}

} // namespace

IntegrationDialogCalls IntegrationDialogCalls::live()
{
    // Each call forwards to the real dialog function. The project-link call passes std::nullopt
    // for open_project_integration_dialog's third argument.
    return {
        [](QWidget* parent, std::optional<QString> key, std::optional<QString> id) {
            return open_connection_dialog(parent, std::move(key), std::move(id));
        },
        [](QWidget* parent, const Json& connection) { open_scenarios_dialog(parent, connection); },
        [](QWidget* parent, const QString& project_id, std::optional<QString> connection_id) {
            return open_project_integration_dialog(parent, project_id, std::nullopt, std::move(connection_id));
        },
    };
}

void FormAppSettings::set_integration_dialogs(std::optional<IntegrationDialogCalls> calls)
{
    // A static setting: it changes the dialogs of every FormAppSettings from now on, and
    // std::nullopt restores the live ones.
    installed_dialogs() = std::move(calls);
}

void FormAppSettings::connect_integrations()
{
    connect(integrations_refresh_button, &DefaultButton::clicked, this, &FormAppSettings::refresh_integrations_wrapper);
    connect(integrations_cards, &IntegrationCardsList::selectionRecordChanged, this,
            &FormAppSettings::_on_integration_card_selected);
    connect(integrations_cards, &IntegrationCardsList::actionRequested, this,
            &FormAppSettings::_on_integration_card_action);
    // The card is selected first, so the edit acts on the card that asked for it.
    connect(integrations_cards, &IntegrationCardsList::editRequested, this, [this](const Json& record) {
        _on_integration_card_selected(record);
        edit_selected_integration_connection();
    });
    // Hidden until _fill_integrations_table finds at least one connection.
    integrations_cards->hide();
}

void FormAppSettings::refresh_integrations_wrapper()
{
    spawn(this, [this] { return load_integrations(); }, QStringLiteral("Loading the connections"));
}

QCoro::Task<> FormAppSettings::load_integrations()
{
    QPointer<FormAppSettings> self(this);
    try {
        const Json reply = co_await ::mcp_connection_list();
        if (!self) {
            co_return;
        }
        // Replaces the whole list with the connections meant for the settings page. A failed load
        // warns and keeps the previous list.
        mcp_connections_ = ir::listed_connections(reply, ir::ConnectionSurface::SettingsPage);
        _fill_integrations_table();
    } catch (const std::exception& error) {
        if (self) {
            _defer_warn_dialog(_(QStringLiteral("Integrations")), error_text(error));
        }
    }
}

QCoro::Task<> FormAppSettings::load_integrations_catalog()
{
    QPointer<FormAppSettings> self(this);
    try {
        const Json reply = co_await ::mcp_catalog();
        if (!self) {
            co_return;
        }
        mcp_catalog_ = ir::offered_catalog(reply);
        build_integrations_add_menu();
        // The constructor loads the catalog and the list at the same time. When the list arrived
        // first, the cards are refilled so that their service names can now come from the catalog.
        if (!mcp_connections_.empty()) {
            _fill_integrations_table();
        }
    } catch (const std::exception& error) {
        if (self) {
            _defer_warn_dialog(_(QStringLiteral("Integrations")), error_text(error));
        }
    }
}

void FormAppSettings::build_integrations_add_menu()
{
    // The menu items are catalog indexes. Each label, category and icon is read from mcp_catalog_
    // at that index when the menu asks for it.
    QVariantList items;
    for (int i = 0; i < static_cast<int>(mcp_catalog_.size()); ++i) {
        items.append(i);
    }
    const auto item_at = [this](const QVariant& index) -> const Json& { return mcp_catalog_.at(index.toInt()); };
    integrations_add_menu = new SelectorMenu(
        items,
        [item_at](const QVariant& index) {
            // Falls back to the integration key when the catalog item has no name.
            return ir::text_of(item_at(index), "name", ir::text_of(item_at(index), "integration_key"));
        },
        this,
        [item_at](const QVariant& index) { return ir::catalog_category_label(ir::catalog_category(item_at(index))); },
        [item_at](const QVariant& index) { return integration_icon(ir::text_of(item_at(index), "integration_key")); },
        true, _(QStringLiteral("Search services")));
    connect(integrations_add_menu, &SelectorMenu::selected, this,
            [this](const QVariant& index) { add_integration_connection(mcp_catalog_.at(index.toInt())); });
    integrations_add_button->button()->setMenu(integrations_add_menu);
    integrations_add_button->button()->setToolTip(_(QStringLiteral("Search or browse desktop services")));
}

void FormAppSettings::_fill_integrations_table()
{
    // Taken before the refill, so the same card is selected again by its id.
    const QString selected_id =
        selected_integration_record_ ? ir::text_of(*selected_integration_record_, "id") : QString();
    Json records = Json::array();
    for (const Json& connection : mcp_connections_) {
        Json card = connection;
        const QString key = ir::text_of(connection, "integration_key");
        // Each card copy gets the service's display name from the catalog; a blank key gets an
        // empty name.
        card["service_name"] = key.trimmed().isEmpty() ? std::string() : toStd(ir::service_display_name(mcp_catalog_, key));
        records.push_back(std::move(card));
    }
    integrations_cards->set_records(records, selected_id.isEmpty() ? Json() : Json(toStd(selected_id)));
    const qsizetype count = static_cast<qsizetype>(records.size());
    integrations_count_label->setText(format_named(_n("{count} connection", "{count} connections", count),
                                                   {{QStringLiteral("count"), QString::number(count)}}));
    // An empty list shows the empty label in place of the cards and drops the selection.
    integrations_cards->setVisible(count > 0);
    integrations_empty_label->setVisible(count == 0);
    if (count == 0) {
        selected_integration_record_.reset();
    }
    _sync_integrations_actions();
}

void FormAppSettings::_on_integration_card_selected(const Json& record)
{
    // A non-object record, such as a null sent when the selection is cleared, clears the
    // selection.
    if (record.is_object()) {
        selected_integration_record_ = record;
    } else {
        selected_integration_record_.reset();
    }
    _sync_integrations_actions();
}

void FormAppSettings::_on_integration_card_action(const QString& action, const Json& record)
{
    _on_integration_card_selected(record);
    // Any action other than these three only selects the card.
    if (action == QLatin1String("edit")) {
        edit_selected_integration_connection();
    } else if (action == QLatin1String("scenarios")) {
        open_selected_integration_scenarios();
    } else if (action == QLatin1String("remove")) {
        spawn(this, [this] { return delete_selected_integration_connection(); },
              QStringLiteral("Removing a connection"));
    }
}

void FormAppSettings::_sync_integrations_actions()
{
    // Finds the catalog item for the selected card's integration key. With no selection there is
    // no item, so there are no examples and the hint is shown.
    const Json item = selected_integration_record_
        ? ir::catalog_item_for(mcp_catalog_, ir::text_of(*selected_integration_record_, "integration_key"))
        : Json();
    QStringList examples;
    for (const QString& prompt : ir::text_list_of(item, "example_prompts")) {
        // Stops at kShownExamples; the prompts are quoted and joined with " · ".
        if (examples.size() == kShownExamples) {
            break;
        }
        examples << quoted(prompt);
    }
    integrations_examples_label->setText(
        examples.isEmpty()
            ? _(QStringLiteral("Choose a connection card to see ready-to-use examples for chat."))
            : format_named(_(QStringLiteral("Try in chat: {examples}")),
                           {{QStringLiteral("examples"), examples.join(QStringLiteral("  ·  "))}}));
}

void FormAppSettings::add_integration_connection(const Json& item)
{
    // A non-object item opens the dialog with no key.
    const std::optional<QString> key = item.is_object()
        ? std::optional<QString>(ir::text_of(item, "integration_key"))
        : std::nullopt;
    QPointer<FormAppSettings> self(this);
    // The dialog runs modally, and the settings dialog may be destroyed before it returns, hence
    // the check that follows.
    const std::optional<Json> saved = dialogs().connection(this, key, std::nullopt);
    if (!self) {
        return;
    }
    if (saved) {
        spawn(this, [this, record = *saved] { return _after_connection_saved(record); },
              QStringLiteral("Offering the new connection to the project"));
    } else {
        // Even when nothing was saved the list is read again, since the server's list may have
        // changed during the dialog.
        refresh_integrations_wrapper();
    }
}

QCoro::Task<> FormAppSettings::_after_connection_saved(Json saved)
{
    QPointer<FormAppSettings> self(this);
    co_await load_integrations();
    if (!self) {
        co_return;
    }
    const QString saved_id = ir::text_of(saved, "id");
    const Json listed = ir::connection_by_id(mcp_connections_, saved_id);
    // Prefers the record as listed, which carries the server's project count, and falls back to
    // the saved record when the list does not have it yet.
    selected_integration_record_ = listed.is_object() ? listed : saved;
    _fill_integrations_table();

    // Without a selected project there is nothing to link to, so only a hint is shown.
    const std::optional<ProjectModel> project = ProjectManager::instance()->selectedProject();
    if (!project) {
        StandardDialog::info(this,
                             _(QStringLiteral("Connection ready. Open a project to add it and start using it in chat.")));
        co_return;
    }
    const Json& record = *selected_integration_record_;
    // The name in the question falls back from the connection's display name, to the catalog's
    // service name, to the generic word "connection".
    QString connection = ir::text_of(record, "display_name");
    if (connection.isEmpty()) {
        connection = ir::service_display_name(mcp_catalog_, ir::text_of(record, "integration_key"));
    }
    if (connection.isEmpty()) {
        connection = _(QStringLiteral("connection"));
    }
    AskOptions options;
    options.detailed_text = format_named(_(QStringLiteral("Add {connection} to the current project “{project}” now?")),
                                         {{QStringLiteral("connection"), connection},
                                          {QStringLiteral("project"), project->name.value_or(QString())}});
    options.accept_text = _(QStringLiteral("Add to project"));
    options.cancel_text = _(QStringLiteral("Later"));
    // The question is modal, so the dialog is checked again after it closes.
    if (!StandardDialog::ask(this, _(QStringLiteral("Connection ready")), options) || !self) {
        co_return;
    }
    // The card counts the projects that use the connection: read again once
    // the link is saved.
    if (dialogs().project_link(this, project->id, saved_id) && self) {
        co_await load_integrations();
    }
}

void FormAppSettings::edit_selected_integration_connection()
{
    if (!selected_integration_record_) {
        return;
    }
    // Copied before the modal dialog, because a refill during the dialog can replace or reset the
    // selection.
    const Json record = *selected_integration_record_;
    QPointer<FormAppSettings> self(this);
    dialogs().connection(this, ir::text_of(record, "integration_key"), ir::text_of(record, "id"));
    // Saved or not, the list is read again: the server may have changed
    // the connection's status while the dialog tested it.
    if (self) {
        refresh_integrations_wrapper();
    }
}

void FormAppSettings::open_selected_integration_scenarios()
{
    if (selected_integration_record_) {
        dialogs().scenarios(this, *selected_integration_record_);
    }
}

QCoro::Task<> FormAppSettings::delete_selected_integration_connection()
{
    if (!selected_integration_record_) {
        co_return;
    }
    const Json record = *selected_integration_record_;
    // An unnamed connection is called "Connection" in the question.
    QString name = ir::text_of(record, "display_name");
    if (name.isEmpty()) {
        name = _(QStringLiteral("Connection"));
    }
    const QString details =
        format_named(_(QStringLiteral("Remove “{name}”? {impact} Saved credentials will be deleted from this account.")),
                     {{QStringLiteral("name"), name}, {QStringLiteral("impact"), removal_impact(record)}});
    QPointer<FormAppSettings> self(this);
    if (!StandardDialog::ask_remove(this, _(QStringLiteral("Remove connection")), details, _(QStringLiteral("Remove")),
                                    _(QStringLiteral("Cancel")))
        || !self) {
        co_return;
    }
    try {
        // Built before the co_await: g++ 12 destroys a conditional temporary
        // inside a co_await expression twice.
        Json connection_id = record.contains("id") ? record["id"] : Json();
        co_await ::mcp_connection_delete(std::move(connection_id));
        if (!self) {
            co_return;
        }
        // The selection is dropped only after a successful delete; a failure warns and keeps the
        // card selected.
        selected_integration_record_.reset();
        co_await load_integrations();
    } catch (const std::exception& error) {
        if (self) {
            _defer_warn_dialog(_(QStringLiteral("Remove connection")), error_text(error));
        }
    }
}
