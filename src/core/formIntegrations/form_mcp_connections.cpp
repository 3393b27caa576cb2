/*
 * A dialog that adds or edits one integration connection. load_data fetches the catalog, without
 * its "managed" entries, and the stored connections, then fills the service picker. Each service
 * change resets the form or loads the edited connection into it. Any user edit marks the
 * connection unverified and bumps form_generation_, which a running test checks before it applies
 * its verdict. Saving builds a payload and, unless the status is "connected" or "Save anyway" was
 * armed, runs a test first. Credential header values show masked in the headers box, and
 * secret_headers_ holds their real values to restore them before a payload is built.
 */
#include "core/formIntegrations/form_mcp_connections.h"

#include "api/mcp_endpoints.h"
#include "services/ui/dialog_service.h"
#include "ui/components/default_button.h"
#include "ui/integrations/integration_dialog_frame.h"
#include "ui/utils/fitted_tooltip.h"
#include "utils/async/spawn.h"
#include "utils/json_text.h"
#include "utils/translation.h"
#include "utils/translation_marker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <utility>

namespace ir = integration_records;

namespace {

// Strings give their text and null gives empty text. Any other value gives its JSON dump, so a
// port stored as the number 5432 reads "5432".
QString text_of(const Json& value)
{
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_null()) return {};
    return QString::fromStdString(value.dump());
}

// Example addresses of the services the catalog does not describe itself.
QString builtin_placeholder(const QString& key)
{
    // Looked up with the trimmed, lowercased integration key; an unknown key gives empty text, and
    // _refresh_visibility then falls back to the catalog's own placeholder.
    static const QHash<QString, QString> examples{
        {QStringLiteral("jira"), QStringLiteral("https://your-team.example.com/jira")},
        {QStringLiteral("confluence"), QStringLiteral("https://your-team.example.com/wiki")},
        {QStringLiteral("github"), QStringLiteral("https://github.example.com")},
        {QStringLiteral("gitlab"), QStringLiteral("https://gitlab.example.com")},
        {QStringLiteral("custom_http"), QStringLiteral("https://api.example.com")},
        {QStringLiteral("custom_mcp"), QStringLiteral("https://mcp.example.com/mcp")},
        {QStringLiteral("figma"), QStringLiteral("https://api.figma.com")},
    };
    return examples.value(key);
}

// What the headers box shows in place of a credential header's value.
const QString kMaskedHeaderValue(8, QChar(0x2022));

// Headers that carry credentials by their name: Authorization, cookies,
// API keys, tokens, secrets, passwords, sessions and signatures.
bool credential_header(const QString& name)
{
    // A substring match on the trimmed, lowercased name, so "Authorization", "X-Api-Key" and
    // "X-Session-Id" all count, as does any other name containing one of these parts.
    const QString lowered = name.trimmed().toLower();
    static const char* const parts[] = {"auth",    "key",     "token",     "secret",     "pass",
                                        "cookie",  "session", "signature", "credential", "private"};
    return std::any_of(std::begin(parts), std::end(parts),
                       [&lowered](const char* part) { return lowered.contains(QLatin1String(part)); });
}

QString pretty_json(const Json& value)
{
    // Non-objects and empty objects give empty text, so an empty defaults or headers object leaves
    // its box blank rather than showing {}.
    if (!value.is_object() || value.empty()) {
        return {};
    }
    JsonTextOptions options;
    // Two-space indent, with non-ASCII characters kept as they are rather than escaped.
    options.indent = 2;
    options.ensure_ascii = false;
    return jsonText(value, options);
}

bool valid_service_url(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// The largest TCP/UDP port number; the port check and its message both use it.
constexpr int kHighestPort = 65535;

// A port the user typed: empty, or a whole number a socket can use.
bool valid_port_text(const QString& text)
{
    // Empty passes here because whether the field must be filled is checked separately, by
    // missing_required_field.
    if (text.isEmpty()) {
        return true;
    }
    bool whole = false;
    // toInt fails on "80a", so whole is false; "0" and "70000" parse but fall outside 1..65535.
    const int port = text.toInt(&whole);
    return whole && port >= 1 && port <= kHighestPort;
}

// Parses a JSON text of the advanced section; empty counts as {}.
std::optional<Json> parse_json_text(const QString& text)
{
    // Surrounding whitespace is ignored, so a box holding only spaces or newlines counts as {}.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return Json::object();
    }
    // Parsed without exceptions: bad text gives a discarded value, turned into nullopt. Valid JSON
    // that is not an object, such as [1], is returned, and callers reject it themselves.
    Json parsed = Json::parse(trimmed.toStdString(), nullptr, false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    return parsed;
}

}  // namespace

// Without a tester the dialog calls mcp_connection_test. integration_key fixes the service and
// hides the picker; connection_id opens an existing connection for editing.
FormMcpConnections::FormMcpConnections(QWidget* parent, std::optional<QString> integration_key,
                                       std::optional<QString> connection_id, ConnectionTester tester)
    : UIFormMcpConnections(parent),
      tester_(tester ? std::move(tester)
                     : ConnectionTester([](Json payload, ConnectionTestProgress progress) {
                           return mcp_connection_test(std::move(payload), std::move(progress));
                       })),
      fixed_service_(std::move(integration_key)),
      selected_connection_id_(std::move(connection_id))
{
    // Each picker change rebuilds the form for the newly chosen service.
    connect(integration_combo, &QComboBox::currentIndexChanged, this, [this] { _on_integration_changed(); });
    // A new auth type voids the last test result and swaps which credential fields are visible.
    connect(auth_type_combo, &QComboBox::currentIndexChanged, this, [this] {
        _mark_connection_as_unverified();
        _refresh_visibility();
    });
    // Edits to the address or credentials void the last test; _mark_connection_as_unverified
    // ignores changes made while updating_form_ is set, so filling the form in code does not.
    for (QLineEdit* input : {server_url_input, bearer_token_input, basic_username_input, basic_password_input}) {
        connect(input, &QLineEdit::textChanged, this, [this] { _mark_connection_as_unverified(); });
    }
    for (QPlainTextEdit* input : {connection_defaults_input, headers_input}) {
        connect(input, &QPlainTextEdit::textChanged, this, [this] { _mark_connection_as_unverified(); });
    }
    connect(advanced_options_checkbox, &QCheckBox::toggled, this, [this] { _refresh_visibility(); });
    // Toggles plain or hidden echo for both secret inputs and re-renders the headers box with
    // masks on or off.
    connect(show_secrets_checkbox, &QCheckBox::toggled, this, [this](bool shown) {
        const auto mode = shown ? QLineEdit::Normal : QLineEdit::Password;
        bearer_token_input->setEchoMode(mode);
        basic_password_input->setEchoMode(mode);
        // The headers box follows; text that is no JSON object stays as it is.
        const std::optional<Json> edited = parse_json_text(headers_input->toPlainText());
        if (edited && edited->is_object()) {
            // Rewriting the headers box here must not count as a user edit. The earlier flag value
            // is restored rather than cleared, in case the toggle happened during a form update.
            const bool was_updating = std::exchange(updating_form_, true);
            _show_headers(_unmasked_headers(*edited));
            updating_form_ = was_updating;
        }
    });
    // spawn runs the coroutine tied to this dialog, under the given label.
    connect(test_button, &DefaultButton::clicked, this, [this] {
        spawn(this, [this]() -> QCoro::Task<> { co_await _test_connection(); }, QStringLiteral("Testing a connection"));
    });
    connect(save_button, &DefaultButton::clicked, this, [this] {
        // A click while a save is already running, with the button showing its loading state, is
        // ignored.
        if (save_button->isLoading()) {
            return;
        }
        spawn(this, [this]() -> QCoro::Task<> { co_await _save_connection(); }, QStringLiteral("Saving a connection"));
    });
    // A new connection starts enabled; loading an existing one sets the box from its stored value.
    enabled_checkbox->setChecked(true);
    step_label->setText(_("Connect once, then choose the projects where this service is available."));
    _apply_test_button_state();
    _refresh_visibility();
    // Loading runs asynchronously, so the picker stays empty until both lists arrive.
    spawn(this, [this]() -> QCoro::Task<> { co_await load_data(); }, QStringLiteral("Loading integrations"));
}

QCoro::Task<void> FormMcpConnections::load_data()
{
    // The dialog may be destroyed during either await; self turns null then, and every step after
    // an await checks it.
    QPointer<FormMcpConnections> self = this;
    try {
        const Json catalog = co_await mcp_catalog();
        if (!self) co_return;
        catalog_ = Json::array();
        for (const Json& item : catalog) {
            // Managed services are kept out of the picker; only the remaining catalog entries are
            // offered.
            if (ir::_catalog_mode(item) != QLatin1String("managed")) {
                catalog_.push_back(item);
            }
        }
        const Json connections = co_await mcp_connection_list();
        if (!self) co_return;
        // listed_connections picks the connections this dialog can edit from the fetched list.
        connections_ = ir::listed_connections(connections, ir::ConnectionSurface::ConnectionDialog);
    } catch (const std::exception& error) {
        if (self) {
            _defer_warning(_("Error"), _("Failed to load integrations") + QStringLiteral(": ") +
                                           QString::fromUtf8(error.what()));
        }
    }
    if (self) {
        _populate_integrations();
    }
}

void FormMcpConnections::_populate_integrations()
{
    {
        // Signals are blocked so that clearing and refilling the picker does not run
        // _on_integration_changed once per item; it is called once after the block.
        const QSignalBlocker blocker(integration_combo);
        integration_combo->clear();
        int initial = 0;
        // The caller's service; an edit opened without one selects the
        // service of the edited connection.
        QString wanted = fixed_service_ ? ir::_canonical_integration_key(*fixed_service_) : QString();
        if (wanted.isEmpty() && selected_connection_id_) {
            const Json edited = ir::connection_by_id(connections_, *selected_connection_id_);
            wanted = ir::_canonical_integration_key(ir::text_of(edited, "integration_key"));
        }
        int index = 0;
        for (const Json& item : catalog_) {
            const QString key = ir::text_of(item, "integration_key");
            integration_combo->addItem(ir::text_of(item, "name", key), key);
            // When several catalog keys canonicalise to the wanted one, the last of them is
            // selected; with no match the first entry stays selected.
            if (!wanted.isEmpty() && ir::_canonical_integration_key(key) == wanted) {
                initial = index;
            }
            ++index;
        }
        if (integration_combo->count() > 0) {
            integration_combo->setCurrentIndex(initial);
        }
    }
    // Called by hand because the blocker suppressed the index change. An empty catalog leaves only
    // a generic title.
    if (integration_combo->count() > 0) {
        _on_integration_changed();
    } else {
        setWindowTitle(_("Connection"));
    }
}

Json FormMcpConnections::selected_item() const
{
    // Uses the raw key stored as item data and returns the first catalog entry with that key; null
    // means no service is chosen or the key is not in the catalog.
    const QString key = integration_combo->currentData().toString();
    if (integration_combo->currentIndex() < 0) {
        return nullptr;
    }
    for (const Json& item : catalog_) {
        if (ir::text_of(item, "integration_key") == key) {
            return item;
        }
    }
    return nullptr;
}

QString FormMcpConnections::selected_mode() const
{
    return ir::_catalog_mode(selected_item());
}

void FormMcpConnections::_on_integration_changed()
{
    // Without a chosen service the form is left as it is.
    const Json item = selected_item();
    if (item.is_null()) {
        return;
    }
    QStringList summary;
    // The summary joins the summary, the setup hint and the first example prompt, one per line,
    // skipping any that are empty.
    for (const char* key : {"summary", "setup_hint"}) {
        const QString text = ir::text_of(item, key).trimmed();
        if (!text.isEmpty()) summary << text;
    }
    const QStringList examples = ir::text_list_of(item, "example_prompts");
    if (!examples.isEmpty()) {
        summary << format_named(_("Example: “{prompt}”"), {{"prompt", examples.first()}});
    }
    service_summary_label->setText(summary.join(u'\n'));
    {
        // Signals are blocked so that refilling the auth modes does not mark the connection
        // unverified; the reset or load below picks the mode.
        const QSignalBlocker blocker(auth_type_combo);
        auth_type_combo->clear();
        for (const QString& mode : ir::auth_modes(item)) {
            auth_type_combo->addItem(ir::auth_mode_label(mode), mode);
        }
    }
    // The picker shows only for a new connection of a service the caller left open.
    const bool picker_shown = !fixed_service_ && !selected_connection_id_;
    service_field->setVisible(picker_shown);
    service_field->setEnabled(picker_shown);

    loaded_existing_ = false;
    const QString key = ir::text_of(item, "integration_key");
    // If the edited connection is not found, or belongs to a different service, its id is dropped
    // and the form resets, so the dialog turns into an add.
    if (selected_connection_id_) {
        const Json connection = ir::connection_by_id(connections_, *selected_connection_id_);
        if (!connection.is_null() && ir::_canonical_integration_key(connection.value("integration_key", Json())) ==
                                         ir::_canonical_integration_key(key)) {
            _load_connection_into_form(connection);
            loaded_existing_ = true;
        } else {
            selected_connection_id_.reset();
            _reset_connection_form();
        }
    } else {
        _reset_connection_form();
    }
    // The window title says Edit only when an existing connection was actually loaded into the
    // form.
    const QString service = ir::text_of(item, "name", key.isEmpty() ? _("Connection") : key);
    setWindowTitle(loaded_existing_ ? _("Edit connection") : _("Add connection"));
    title_label->setText(format_named(loaded_existing_ ? _("Edit {service} connection") : _("Add {service} connection"),
                                      {{"service", service}}));
    _refresh_visibility();
}

// updating_form_ stays set across the clears so they do not count as user edits; the generation
// bump makes any test still running discard its result.
void FormMcpConnections::_reset_connection_form()
{
    updating_form_ = true;
    for (QLineEdit* input : {connection_name_input, server_url_input, bearer_token_input, basic_username_input,
                             basic_password_input}) {
        input->clear();
    }
    connection_defaults_input->clear();
    headers_input->clear();
    secret_headers_ = Json::object();
    // Prefers the "none" auth mode when the service offers it, otherwise its first mode.
    const int none_index = auth_type_combo->findData(QStringLiteral("none"));
    auth_type_combo->setCurrentIndex(none_index >= 0 ? none_index : 0);
    _populate_dynamic_fields(Json::object());
    advanced_options_checkbox->setChecked(false);
    enabled_checkbox->setChecked(true);
    test_status_.reset();
    last_validated_at_.reset();
    test_message_.clear();
    service_metadata_ = Json::object();
    metadata_stale_ = false;
    ++form_generation_;
    updating_form_ = false;
    _apply_test_button_state();
    _refresh_visibility();
}

// Fills every field from a stored connection. updating_form_ keeps these setters from voiding the
// stored status, and the generation bump voids any test still running.
void FormMcpConnections::_load_connection_into_form(const Json& connection)
{
    updating_form_ = true;
    const Json config = ir::object_of(connection, "connection_config");
    connection_name_input->setText(ir::text_of(connection, "display_name"));
    server_url_input->setText(ir::text_of(connection, "server_url"));
    const int auth_index = auth_type_combo->findData(ir::text_of(connection, "auth_type", QStringLiteral("none")));
    auth_type_combo->setCurrentIndex(auth_index >= 0 ? auth_index : 0);
    bearer_token_input->setText(ir::text_of(config, "bearer_token"));
    // Reads "username" first and falls back to "basic_username"; the payload writes both names.
    basic_username_input->setText(ir::text_of(config, "username", ir::text_of(config, "basic_username")));
    basic_password_input->setText(ir::text_of(config, "password", ir::text_of(config, "basic_password")));
    const Json defaults = ir::object_of(config, "defaults");
    const Json headers = ir::object_of(config, "headers");
    connection_defaults_input->setPlainText(pretty_json(defaults));
    // The stored headers become the remembered secrets before they are shown, so masked values can
    // be restored on save.
    secret_headers_ = headers;
    _show_headers(headers);
    // The advanced section opens only when the connection has stored defaults or headers.
    advanced_options_checkbox->setChecked(!defaults.empty() || !headers.empty());
    // Database services keep their field values under config.database; other services keep them
    // among the defaults.
    _populate_dynamic_fields(selected_mode() == QLatin1String("database") ? ir::object_of(config, "database") : defaults);
    enabled_checkbox->setChecked(ir::is_enabled(connection));
    // A connection with no stored status counts as "unverified".
    test_status_ = ir::text_of(connection, "connection_status", QStringLiteral("unverified"));
    const QString validated = ir::text_of(connection, "last_validated_at");
    last_validated_at_ = validated.isEmpty() ? std::nullopt : std::optional<QString>(validated);
    test_message_.clear();
    service_metadata_ = ir::object_of(config, "service_metadata");
    metadata_stale_ = false;
    ++form_generation_;
    updating_form_ = false;
    _apply_test_button_state();
    _refresh_visibility();
}

void FormMcpConnections::_populate_dynamic_fields(const Json& stored_values)
{
    // Every old field widget is hidden at once and deleted later through the event loop, and its
    // layout item is deleted right away.
    while (QLayoutItem* item = dynamic_fields_layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    wizard_inputs_.clear();
    // Field definitions come from the chosen catalog entry's connection_fields; none leaves the
    // section hidden.
    wizard_definitions_ = ir::wizard_fields(selected_item(), "connection_fields");
    for (const ir::WizardField& field : wizard_definitions_) {
        if (field.key.isEmpty()) {
            continue;
        }
        const std::string key = field.key.toStdString();
        // Each field starts from its stored value when there is one, and from null otherwise.
        const Json stored = stored_values.is_object() && stored_values.contains(key) ? stored_values[key] : Json();
        const WizardFieldWidgets built = build_wizard_field(field, stored, dynamic_fields_widget,
                                                            [this] { _mark_connection_as_unverified(); });
        QWidget* container = built.container;
        QWidget* input = built.input;
        dynamic_fields_layout->addWidget(container);
        wizard_inputs_.insert(field.key, input);
    }
    dynamic_fields_widget->setVisible(!wizard_definitions_.isEmpty());
}

// Collects the text of each wizard input, skipping empty ones, so every value is a string; a port
// typed as 5432 is stored as "5432".
Json FormMcpConnections::wizard_values() const
{
    Json values = Json::object();
    for (const ir::WizardField& field : wizard_definitions_) {
        QWidget* input = wizard_inputs_.value(field.key);
        const QString value = input ? wizard_input_text(input) : QString();
        if (!value.isEmpty()) {
            values[field.key.toStdString()] = value.toStdString();
        }
    }
    return values;
}

// The first required field with no value, in definition order, or nullopt. In database mode the
// field keyed "database" is never treated as required here.
std::optional<ir::WizardField> FormMcpConnections::missing_required_field() const
{
    const Json values = wizard_values();
    const bool database = selected_mode() == QLatin1String("database");
    for (const ir::WizardField& field : wizard_definitions_) {
        if (!field.required || field.key.isEmpty() || (database && field.key == QLatin1String("database"))) {
            continue;
        }
        if (!values.contains(field.key.toStdString())) {
            return field;
        }
    }
    return std::nullopt;
}

// Shows `headers` in the headers box, credential values masked unless the
// secrets are shown, and remembers those values for the masks.
void FormMcpConnections::_show_headers(const Json& headers)
{
    // Only string values of credential-named headers are remembered and masked.
    // {"Authorization":"Bearer x","Accept":"json"} shows Authorization masked and Accept as typed.
    Json shown = headers;
    for (auto it = shown.begin(); it != shown.end(); ++it) {
        if (!credential_header(QString::fromStdString(it.key())) || !it->is_string()) continue;
        secret_headers_[it.key()] = *it;
        if (!show_secrets_checkbox->isChecked()) *it = kMaskedHeaderValue.toStdString();
    }
    // An empty headers object leaves the box blank.
    headers_input->setPlainText(shown.empty() ? QString() : pretty_json(shown));
}

// A value equal to the mask is swapped for its remembered value. A mask with nothing remembered
// for that name stays as the mask text, and any other value stays as typed.
Json FormMcpConnections::_unmasked_headers(const Json& edited) const
{
    Json headers = edited;
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (*it == Json(kMaskedHeaderValue.toStdString()) && secret_headers_.contains(it.key())) {
            *it = secret_headers_[it.key()];
        }
    }
    return headers;
}

void FormMcpConnections::_mark_connection_as_unverified()
{
    // Form updates done in code set updating_form_ and are ignored here.
    if (updating_form_) {
        return;
    }
    _clear_validation();
    // A user edit also withdraws the "Save anyway" option armed by a failed verification.
    allow_unverified_save_ = false;
    test_status_.reset();
    last_validated_at_.reset();
    test_message_.clear();
    // Stale metadata is left out of the payload until a successful test replaces it.
    metadata_stale_ = true;
    ++form_generation_;
    _apply_test_button_state();
}

void FormMcpConnections::_apply_test_button_state()
{
    test_button->setText(_("Test connection"));
    test_button->button()->setToolTip(fitted_tooltip(test_message_, test_button));
    save_button->setText(allow_unverified_save_ ? _("Save anyway") : _("Save connection"));
    // The stored status is matched case-insensitively and ignoring surrounding whitespace.
    const QString status = test_status_ ? test_status_->trimmed().toLower() : QString();
    QString text = test_status_ ? ir::dialog_status(status).text : QString();
    // The check time is appended only when the status has a label, giving e.g. "{status} - checked
    // {value}".
    if (!text.isEmpty() && last_validated_at_) {
        text = format_named(_("{status} - checked {value}"),
                            {{"status", text}, {"value", ir::dialog_time(*last_validated_at_)}});
    }
    test_status_label->setText(text);
    test_status_label->setToolTip(fitted_tooltip(test_message_, test_status_label));
    _show_test_message(test_message_);
    // Green for a verified connection, red for the three failure statuses, default colour for
    // anything else.
    if (status == QLatin1String("connected")) {
        test_status_label->setStyleSheet(QStringLiteral("color: #75D69C;"));
    } else if (status == QLatin1String("auth_failed") || status == QLatin1String("unreachable") ||
               status == QLatin1String("invalid_response")) {
        test_status_label->setStyleSheet(QStringLiteral("color: #FF8B8B;"));
    } else {
        test_status_label->setStyleSheet({});
    }
}

void FormMcpConnections::_show_test_message(const QString& message)
{
    // The status line already says "Connection verified" and the like; only
    // what it cannot say (a reason, the tools found) gets its own line.
    const QString shown = message.trimmed();
    // Hides the message line when it is empty or when the status text already begins with it: a
    // "Connection verified" message under "Connection verified - checked …" is not repeated.
    const bool repeats_status = shown.isEmpty() || test_status_label->text().startsWith(shown);
    test_message_label->setText(repeats_status ? QString() : shown);
    test_message_label->setVisible(!repeats_status);
}

void FormMcpConnections::_refresh_visibility()
{
    const Json item = selected_item();
    // With no service chosen, the standard HTTP layout is used so the address field stays visible.
    const QString mode = item.is_null() ? QStringLiteral("standard_http") : selected_mode();
    const QString auth = auth_type_combo->currentData().toString();
    server_url_field->setVisible(mode != QLatin1String("database"));
    bearer_token_field->setVisible(auth == QLatin1String("bearer"));
    basic_username_field->setVisible(auth == QLatin1String("basic"));
    basic_password_field->setVisible(auth == QLatin1String("basic"));
    // Masked header values are credentials too: the box that shows them stays
    // at hand while they are shown masked.
    bool masked_headers = false;
    // True when the advanced section is open and any remembered header is credential-named; loaded
    // non-credential headers are also remembered, hence the name check.
    for (auto it = secret_headers_.begin(); it != secret_headers_.end(); ++it) {
        masked_headers = masked_headers ||
                         (advanced_options_checkbox->isChecked() && credential_header(QString::fromStdString(it.key())));
    }
    // The show-secrets box appears for bearer or basic auth, or when masked headers are on screen.
    show_secrets_checkbox->setVisible(auth == QLatin1String("bearer") || auth == QLatin1String("basic") ||
                                      masked_headers);
    connection_defaults_field->setVisible(advanced_options_checkbox->isChecked());
    headers_field->setVisible(advanced_options_checkbox->isChecked());
    const QString key = ir::text_of(item, "integration_key");
    // The catalog's endpoint label is translated; the default label is marked for translation.
    server_url_label->setText(_(ir::text_of(item, "endpoint_label", N_(QStringLiteral("Service URL")))));
    // The built-in example address wins; only services without one use the catalog's translated
    // placeholder.
    QString placeholder = builtin_placeholder(key.trimmed().toLower());
    if (placeholder.isEmpty()) {
        const QString from_catalog = ir::text_of(item, "endpoint_placeholder");
        placeholder = from_catalog.isEmpty() ? QString() : _(from_catalog);
    }
    server_url_input->setPlaceholderText(placeholder);
    connection_name_input->setPlaceholderText(
        format_named(_("For example: {name}"), {{"name", ir::text_of(item, "name", _("Connection"))}}));
    connection_defaults_input->setPlaceholderText(QStringLiteral("{\"default_key\": \"value\"}"));
    headers_input->setPlaceholderText(QStringLiteral("{\"X-Header\": \"value\"}"));
    bearer_token_input->setPlaceholderText(_("Paste token"));
    basic_username_input->setPlaceholderText(_("Username"));
    basic_password_input->setPlaceholderText(_("Password"));
}

// The first widget that would block a save, checked in this order: service, address (skipped for
// databases), required field, port, credentials, then the two JSON boxes when open. Null when
// none.
QWidget* FormMcpConnections::_first_invalid_widget() const
{
    if (selected_item().is_null()) {
        return integration_combo;
    }
    const bool database = selected_mode() == QLatin1String("database");
    if (!database && !valid_service_url(server_url_input->text())) {
        return server_url_input;
    }
    if (const auto missing = missing_required_field()) {
        // The widget of the missing required field, looked up by its key.
        return wizard_inputs_.value(missing->key);
    }
    if (QWidget* port = wizard_inputs_.value(QStringLiteral("port")); port && !valid_port_text(wizard_input_text(port))) {
        return port;
    }
    const QString auth = auth_type_combo->currentData().toString();
    if (auth == QLatin1String("bearer") && bearer_token_input->text().trimmed().isEmpty()) {
        return bearer_token_input;
    }
    if (auth == QLatin1String("basic")) {
        if (basic_username_input->text().trimmed().isEmpty()) return basic_username_input;
        if (basic_password_input->text().trimmed().isEmpty()) return basic_password_input;
    }
    if (advanced_options_checkbox->isChecked()) {
        if (!parse_json_text(headers_input->toPlainText())) return headers_input;
        if (!parse_json_text(connection_defaults_input->toPlainText())) return connection_defaults_input;
    }
    return nullptr;
}

// Shows the message and focuses the given widget, or the first invalid one when none is given;
// with neither there is nothing to focus or scroll to.
void FormMcpConnections::_show_validation(const QString& text, QWidget* widget)
{
    validation_label->setText(text);
    validation_label->show();
    QWidget* target = widget ? widget : _first_invalid_widget();
    if (!target) {
        return;
    }
    target->setFocus();
    QPointer<QWidget> guarded = target;
    QPointer<QScrollArea> area = scroll_area;
    // Scrolling waits one event-loop turn so the layout includes the newly shown label; the guards
    // skip it if the widget or the area is gone by then.
    QTimer::singleShot(0, this, [guarded, area] {
        if (guarded && area) {
            area->ensureWidgetVisible(guarded, 20, 24);
        }
    });
}

void FormMcpConnections::_clear_validation()
{
    validation_label->hide();
    validation_label->clear();
}

// The message box opens on the next event-loop turn, and not at all if the dialog has been
// destroyed by then.
void FormMcpConnections::_defer_warning(const QString& title, const QString& text)
{
    QPointer<FormMcpConnections> self = this;
    QTimer::singleShot(0, this, [self, title, text] {
        if (self) {
            DialogService::instance().messageBox(self, QMessageBox::Warning, title, text, QMessageBox::Ok,
                                                 QMessageBox::Ok);
        }
    });
}

// Runs the checks in order, shows the first failure and returns nullopt; on success returns the
// full connection payload.
std::optional<Json> FormMcpConnections::_build_connection_payload()
{
    const Json item = selected_item();
    if (item.is_null()) {
        _show_validation(_("Choose a service first"));
        return std::nullopt;
    }
    const QString mode = selected_mode();
    const bool database = mode == QLatin1String("database");
    if (const auto missing = missing_required_field()) {
        _show_validation(format_named(_("{field} is required"),
                                      {{"field", ir::wizard_field_caption(*missing)}}));
        return std::nullopt;
    }
    if (QWidget* port = wizard_inputs_.value(QStringLiteral("port")); port && !valid_port_text(wizard_input_text(port))) {
        _show_validation(format_named(_("The port must be a whole number from 1 to {highest}"),
                                      {{"highest", QString::number(kHighestPort)}}),
                         port);
        return std::nullopt;
    }
    const QString url_text = server_url_input->text().trimmed();
    if (!database && url_text.isEmpty()) {
        _show_validation(_("Service URL is required"));
        return std::nullopt;
    }
    if (!database && !valid_service_url(url_text)) {
        _show_validation(_("Enter a valid service URL starting with http:// or https://"));
        return std::nullopt;
    }
    std::optional<Json> headers = parse_json_text(headers_input->toPlainText());
    // Masked header values are restored to their real values before the checks, so the payload
    // carries the real values.
    if (headers && headers->is_object()) headers = _unmasked_headers(*headers);
    const std::optional<Json> defaults_json = parse_json_text(connection_defaults_input->toPlainText());
    // Either box failing to parse is one error; JSON that parses but is not an object gets its own
    // message below.
    if (!headers || !defaults_json) {
        _show_validation(_("Advanced fields must be valid JSON"));
        return std::nullopt;
    }
    if (!headers->is_object()) {
        _show_validation(_("Headers must be a JSON object"));
        return std::nullopt;
    }
    if (!defaults_json->is_object()) {
        _show_validation(_("Connection defaults must be a JSON object"));
        return std::nullopt;
    }
    const QString auth = auth_type_combo->currentData().toString();
    if (auth == QLatin1String("bearer") && bearer_token_input->text().trimmed().isEmpty()) {
        _show_validation(_("Access token is required for bearer auth"));
        return std::nullopt;
    }
    if (auth == QLatin1String("basic") &&
        (basic_username_input->text().trimmed().isEmpty() || basic_password_input->text().trimmed().isEmpty())) {
        _show_validation(_("Username and password are required for basic auth"));
        return std::nullopt;
    }

    const Json values = wizard_values();
    const QString key = ir::text_of(item, "integration_key");
    QString server_url = url_text;
    if (database && (server_url.isEmpty() || values.contains("host"))) {
        // A database has no service address of its own; the stored one
        // describes where it is, so it follows the fields on every save,
        // edits included.
        const QString host = text_of(values.value("host", Json())).trimmed();
        const QString port = text_of(values.value("port", Json())).trimmed();
        const QString name = text_of(values.value("database", Json())).trimmed();
        server_url = key + QStringLiteral("://") + host + (port.isEmpty() ? QString() : u':' + port) +
                     (name.isEmpty() ? QString() : u'/' + name);
    }
    Json defaults = *defaults_json;
    if (!values.empty()) {
        if (database) {
            // For databases only these three field values go into the defaults, which keep their
            // own value for any missing key; all field values go under config.database.
            for (const char* wizard_key : {"schema", "database", "max_rows"}) {
                if (values.contains(wizard_key)) defaults[wizard_key] = values[wizard_key];
            }
        } else {
            // Field values form the base and the typed defaults override them: field
            // {"project":"A"} with defaults {"project":"B"} yields "B".
            Json merged = values;
            for (auto it = defaults.begin(); it != defaults.end(); ++it) merged[it.key()] = it.value();
            defaults = merged;
        }
    }
    Json config = Json::object();
    if (!defaults.empty()) config["defaults"] = defaults;
    if (database && !values.empty()) config["database"] = values;
    if (!headers->empty()) config["headers"] = *headers;
    // Metadata is sent only when it came from a test of the current settings.
    if (!service_metadata_.empty() && !metadata_stale_) config["service_metadata"] = service_metadata_;
    if (auth == QLatin1String("bearer")) {
        config["bearer_token"] = bearer_token_input->text().trimmed().toStdString();
    } else if (auth == QLatin1String("basic")) {
        const std::string user = basic_username_input->text().trimmed().toStdString();
        const std::string password = basic_password_input->text().trimmed().toStdString();
        config["username"] = user;
        config["password"] = password;
        // Credentials are written under both pairs of names.
        config["basic_username"] = user;
        config["basic_password"] = password;
    }
    const QString name = connection_name_input->text().trimmed();
    Json payload = {
        {"integration_key", key.toStdString()},
        {"display_name", name.isEmpty() ? (item.contains("name") ? item["name"] : Json()) : Json(name.toStdString())},
        {"kind", ir::text_of(item, "kind", QStringLiteral("standard_http")).toStdString()},
        {"transport", ir::text_of(item, "default_transport", QStringLiteral("desktop")).toStdString()},
        {"server_url", server_url.toStdString()},
        {"auth_type", auth.toStdString()},
        {"connection_status", test_status_.value_or(QStringLiteral("unverified")).toStdString()},
        {"enabled", enabled_checkbox->isChecked()},
        {"capabilities", item.contains("supported_actions") && item["supported_actions"].is_array()
                             ? item["supported_actions"]
                             : Json::array()},
        {"connection_config", config},
        {"connection_metadata",
         {{"connection_mode", mode.toStdString()},
          {"setup_hint", item.contains("setup_hint") ? item["setup_hint"] : Json()},
          {"scenario_hint", item.contains("scenario_hint") ? item["scenario_hint"] : Json()}}}};
    // The id is sent only when an existing connection was loaded into this form.
    if (last_validated_at_) payload["last_validated_at"] = last_validated_at_->toStdString();
    if (selected_connection_id_ && loaded_existing_) payload["id"] = selected_connection_id_->toStdString();
    return payload;
}

void FormMcpConnections::_set_test_progress(const QString& phase, const std::optional<Json>& details)
{
    // The phase is matched case-insensitively; an unknown phase shows the generic "Testing
    // connection..." text.
    const QString name = phase.trimmed().toLower();
    QString text = _("Testing connection...");
    if (name == QLatin1String("connecting")) text = _("Connecting to service...");
    else if (name == QLatin1String("connected")) text = _("Connection verified, syncing metadata...");
    else if (name == QLatin1String("syncing_metadata")) text = _("Loading service metadata...");
    else if (name == QLatin1String("metadata_synced")) text = _("Connection verified");
    else if (name == QLatin1String("metadata_sync_failed")) {
        // A failed metadata sync still counts as verified; its error, when given, becomes the
        // tooltip and the message line.
        text = _("Connection verified, metadata sync failed");
        const QString error = details ? ir::text_of(*details, "error") : QString();
        test_status_label->setToolTip(fitted_tooltip(error.isEmpty() ? test_message_ : error, test_status_label));
        _show_test_message(error);
    }
    test_status_label->setText(text);
}

QCoro::Task<bool> FormMcpConnections::_test_connection()
{
    // Invalid settings fail the test without contacting the service; the validation message is
    // already shown.
    const std::optional<Json> payload = _build_connection_payload();
    if (!payload) {
        co_return false;
    }
    _clear_validation();
    QPointer<FormMcpConnections> self = this;
    // Captured so a result can be matched against the form it was run for.
    const quint64 generation = form_generation_;
    // running_tests_ counts overlapping tests; the button leaves its loading state only when the
    // last one ends.
    ++running_tests_;
    test_button->setLoading(true);
    _set_test_progress(QStringLiteral("connecting"), std::nullopt);
    std::optional<Json> result;
    QString failure;
    try {
        // Progress may arrive after the dialog is gone, so each update checks self first.
        QCoro::Task<Json> job = tester_(*payload, [self](const QString& phase, const std::optional<Json>& details) {
            if (self) self->_set_test_progress(phase, details);
        });
        result = co_await std::move(job);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self) {
        co_return false;
    }
    if (--running_tests_ == 0) {
        test_button->setLoading(false);
    }
    // Any edit, reset or load during the test bumped the generation, so this result is dropped.
    if (generation != form_generation_) {
        // The form changed while the test ran: its verdict is about settings
        // that no longer stand.
        _apply_test_button_state();
        co_return false;
    }
    bool verified = false;
    // A result with "refused": true means the settings were turned down before being sent;
    // test_refused_ tells the save path to stop.
    if (result && result->is_object() && result->value("refused", false) == true) {
        // Refused here before anything was sent: the settings are at fault,
        // and the service was not checked, so its status and the time it was
        // last checked stay as they were.
        test_message_ = ir::text_of(*result, "message");
        metadata_stale_ = true;
        test_refused_ = true;
        _apply_test_button_state();
        co_return false;
    }
    test_refused_ = false;
    // The check time is set for any result that was actually tested, failed ones included.
    last_validated_at_ = ir::format_validated_at();
    if (result) {
        // A non-object result is read as {}, giving ok false and status "unverified".
        if (!result->is_object()) {
            *result = Json::object();
        }
        const bool ok = result->value("ok", false) == true;
        // A missing status defaults to "connected" when ok and "unverified" otherwise.
        test_status_ = ir::text_of(*result, "status", ok ? QStringLiteral("connected") : QStringLiteral("unverified"));
        test_message_ = ir::text_of(*result, "message");
        service_metadata_ = ok ? ir::object_of(*result, "service_metadata") : Json::object();
        metadata_stale_ = !ok;
        if (ok) allow_unverified_save_ = false;
        verified = ok;
    } else {
        // A thrown error means the service was not reached; its text becomes the message.
        test_status_ = QStringLiteral("unreachable");
        test_message_ = failure;
        service_metadata_ = Json::object();
        metadata_stale_ = true;
    }
    _apply_test_button_state();
    co_return verified;
}

QCoro::Task<void> FormMcpConnections::_save_connection()
{
    std::optional<Json> payload = _build_connection_payload();
    if (!payload) {
        co_return;
    }
    QPointer<FormMcpConnections> self = this;
    // A missing status counts as "unverified".
    const QString status = test_status_ ? test_status_->trimmed().toLower() : QStringLiteral("unverified");
    // Saving tests first unless the connection is verified or "Save anyway" is armed.
    if (status != QLatin1String("connected") && !allow_unverified_save_) {
        _clear_validation();
        save_button->setLoading(true);
        const bool verified = co_await _test_connection();
        if (!self) co_return;
        save_button->setLoading(false);
        // Settings refused before sending are never saved, even with "Save anyway".
        if (!verified && test_refused_) {
            // Settings this desktop will not send are not saved anyway.
            _show_validation(test_message_);
            co_return;
        }
        if (!verified) {
            // Arms "Save anyway": the next save skips the test, until a user edit withdraws it.
            allow_unverified_save_ = true;
            _apply_test_button_state();
            _show_validation(_("The connection could not be verified. Fix the details and try again, or choose Save "
                               "anyway if the service is temporarily unavailable."));
            co_return;
        }
        // Rebuilt so the payload carries the status, time and metadata from the test just run.
        payload = _build_connection_payload();
        if (!payload) co_return;
    }
    _clear_validation();
    save_button->setLoading(true);
    try {
        // The save is awaited even if the dialog closes meanwhile; only the dialog updates are
        // skipped.
        const Json stored = co_await mcp_connection_save(*payload);
        // The connection is stored even when the dialog has gone meanwhile.
        if (self) {
            // The stored id is kept, then saved() carries the stored connection out before the
            // dialog closes.
            selected_connection_id_ = ir::text_of(stored, "id");
            emit saved(stored);
            save_button->setLoading(false);
            _apply_test_button_state();
            accept();
        }
        co_return;
    } catch (const std::exception& error) {
        if (!self) co_return;
        // The error goes straight to the label, without the scroll; focus moves to the first
        // invalid field, if any.
        validation_label->setText(_("Failed to save connection") + QStringLiteral(": ") + QString::fromUtf8(error.what()));
        validation_label->show();
        if (QWidget* invalid = _first_invalid_widget()) invalid->setFocus();
    }
    // Reached only after a failed save; restores the buttons so the user can try again.
    save_button->setLoading(false);
    _apply_test_button_state();
}
