#pragma once
// The project integration dialog: links one saved connection to one project
// (enabled, who may use it, what approval an action needs, the project's
// defaults, which of the connection's scenarios the project may use), or
// edits such a link. `saved` follows a successful save request; an edit
// that changed nothing closes without a request.
#include "models/integration_records.h"
#include "ui/integrations/ui_form_project_integration.h"
#include "utils/json.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>

class FormProjectIntegration : public UIFormProjectIntegration {
    Q_OBJECT
public:
    // Runs the connection dialog for a new connection; tests replace it.
    using ConnectionCreator = std::function<void(QWidget* parent)>;

    FormProjectIntegration(QWidget* parent, QString project_id, Json catalog, Json connections,
                           std::optional<Json> project_integration = std::nullopt,
                           std::optional<QString> initial_connection_id = std::nullopt,
                           ConnectionCreator create_connection = {});

    // Adds a connection to the project (or edits `link`): the dialog loads
    // the catalog and the connections itself, runs modally and returns when
    // it closes; true when something was saved.
    static bool open_for_project(QWidget* parent, const QString& project_id, std::optional<Json> link = std::nullopt,
                                 std::optional<QString> initial_connection_id = std::nullopt);

    // The project's links (its project-integration list): a connection
    // already added to the project is not offered again, since each
    // connection has one link per project; the edited link keeps its own.
    void set_project_links(const Json& links);

    // Loads the catalog, the connection list and the project's links and
    // fills the picker again, on the connection the dialog was opened for.
    QCoro::Task<void> _load_sources();
    QCoro::Task<void> _load_scenarios();
    QCoro::Task<void> _save();
    QCoro::Task<void> _create_connection();

    bool form_ready() const { return form_ready_; }
    const std::optional<QString>& selected_connection_id() const { return selected_connection_id_; }
    const QHash<QString, QWidget*>& default_inputs() const { return default_inputs_; }

private:
    struct Snapshot {
        QString connection_id;
        bool enabled = true;
        QString visibility;
        QString approval;
        QString defaults_text;
        Json field_values;
        QStringList checked_ids;
        bool operator==(const Snapshot&) const = default;
    };

    void _populate_connections();
    void _on_connection_changed();
    void _populate_dynamic_defaults(const Json& values);
    Json _collect_dynamic_defaults() const;
    void _sync_wizard_step();
    void _sync_review_summary();
    void _on_form_changed();
    void _sync_save_button();
    void _set_approval_hint();
    void _show_validation(const QString& text);
    Snapshot snapshot() const;
    Json selected_connection() const;
    QList<Json> offered_connections() const;
    Json catalog_item_of(const Json& connection) const;
    QString health_of(const Json& connection) const;
    QList<Json> checked_scenarios() const;

    QString project_id_;
    Json catalog_;
    Json connections_;
    std::optional<Json> link_;
    std::optional<QString> selected_connection_id_;
    // The connection the dialog was opened on (the edited link's or the one
    // passed in), chosen again once the lists arrive.
    std::optional<QString> opened_connection_id_;
    QSet<QString> attached_connection_ids_;
    ConnectionCreator create_connection_;
    Json scenarios_ = Json::array();
    quint64 load_generation_ = 0;
    bool form_ready_ = false;
    std::optional<Snapshot> reference_;
    QHash<QString, QWidget*> default_inputs_;
};
