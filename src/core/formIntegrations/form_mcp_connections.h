#pragma once
// The connection dialog: adds a service connection of the user or edits
// one. The user picks a service of the server's catalog, names the
// connection, gives its address, the auth type and credentials, the
// service's own fields and, in the advanced section, default values and
// extra headers as JSON; tests it from the desktop and saves it to the
// server. Saving tests first and offers "Save anyway" after a failed test.
// The saved record leaves through `saved`, right before the dialog accepts.
#include "core/integrations/connection_test.h"
#include "models/integration_records.h"
#include "ui/integrations/ui_form_mcp_connections.h"
#include "utils/json.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>

#include <functional>
#include <optional>

class FormMcpConnections : public UIFormMcpConnections {
    Q_OBJECT
public:
    // The desktop test; tests replace it.
    using ConnectionTester = std::function<QCoro::Task<Json>(Json payload, ConnectionTestProgress progress)>;

    FormMcpConnections(QWidget* parent = nullptr, std::optional<QString> integration_key = std::nullopt,
                       std::optional<QString> connection_id = std::nullopt, ConnectionTester tester = {});

    QCoro::Task<void> load_data();
    QCoro::Task<bool> _test_connection();
    QCoro::Task<void> _save_connection();

    // The payload of the form, or nothing after showing what is wrong.
    std::optional<Json> _build_connection_payload();
    void _set_test_progress(const QString& phase, const std::optional<Json>& details);

    const std::optional<QString>& selected_connection_id() const { return selected_connection_id_; }
    const std::optional<QString>& test_status() const { return test_status_; }
    bool allow_unverified_save() const { return allow_unverified_save_; }
    const QHash<QString, QWidget*>& wizard_inputs() const { return wizard_inputs_; }

signals:
    void saved(const Json& record);

private:
    void _populate_integrations();
    void _on_integration_changed();
    void _reset_connection_form();
    void _load_connection_into_form(const Json& connection);
    void _populate_dynamic_fields(const Json& stored_values);
    void _mark_connection_as_unverified();
    void _apply_test_button_state();
    // Shows the test's own words under the status line.
    void _show_test_message(const QString& message);
    void _refresh_visibility();
    QWidget* _first_invalid_widget() const;
    void _show_validation(const QString& text, QWidget* widget = nullptr);
    void _clear_validation();
    void _defer_warning(const QString& title, const QString& text);

    Json selected_item() const;
    QString selected_mode() const;
    Json wizard_values() const;
    // The first required wizard field without a value, if any.
    std::optional<integration_records::WizardField> missing_required_field() const;

    ConnectionTester tester_;
    std::optional<QString> fixed_service_;
    Json catalog_ = Json::array();
    Json connections_ = Json::array();
    std::optional<QString> selected_connection_id_;
    bool updating_form_ = false;
    std::optional<QString> test_status_;
    std::optional<QString> last_validated_at_;
    QString test_message_;
    Json service_metadata_ = Json::object();
    // The saved (or last shown) values of the credential headers, which the
    // headers box shows masked; a masked value that comes back unchanged
    // stands for its saved one.
    Json secret_headers_ = Json::object();
    void _show_headers(const Json& headers);
    Json _unmasked_headers(const Json& edited) const;
    bool metadata_stale_ = false;
    bool allow_unverified_save_ = false;
    // The last test was refused here (the settings cannot be sent as they
    // are): no "Save anyway" is offered for it.
    bool test_refused_ = false;
    bool loaded_existing_ = false;
    QHash<QString, QWidget*> wizard_inputs_;
    QList<integration_records::WizardField> wizard_definitions_;
    // Tests run by this dialog; the Test button stays disabled meanwhile.
    int running_tests_ = 0;
    // Moves on with every change a test depends on; a test whose form has
    // moved on since it started leaves the test state alone.
    quint64 form_generation_ = 0;
};
