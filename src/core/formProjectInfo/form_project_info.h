#pragma once
// The project dialog's controller: creates a project (no project id) or edits
// one (settings mode), binds it to a local folder through the project
// manager, and keeps the repository source, the members and the attached
// connections of the project. Loads run as tasks; the constructor returns at
// once. Failures are shown and leave the input as it was.
#include "ui/formProjectInfo/ui_form_project_info.h"

#include "core/projects/project_folder_check.h"
#include "core/projects/project_manager.h"
#include "core/projects/project_repository_settings.h"
#include "models/project_model.h"
#include "utils/json.h"

#include <QMap>

#include <optional>


class FormProjectInfo : public UIFormProjectInfo {
    Q_OBJECT
public:
    explicit FormProjectInfo(QWidget* parent, std::optional<QString> project_id = std::nullopt);

    const std::optional<QString>& project_id() const { return project_id_; }
    bool submit_in_progress() const { return submit_in_progress_; }
    const Json& project_data() const { return project_data_; }

    // The folder questions of the access check (tests answer them).
    void set_folder_probe(FolderAccessProbe probe) { folder_probe_ = std::move(probe); }

    void on_create_project_button_clicked();
    bool validate_and_set_project_directory(const QString& path);
    void select_project_directory();

    // Repository source.
    void set_repository_feature_enabled(bool git_enabled, bool server_code_tools_enabled);
    bool repository_enabled() const;
    void set_repository_enabled(bool enabled);
    QString repository_auth_type() const;
    void set_repository_auth_type(const QString& value);
    void set_repository_status_text(const QString& text);
    RepositoryPayloadResult _repository_payload(bool is_create) const;
    void sync_repository();

    // Users and Integrations pages.
    void load_members();
    void invite_member();
    void remove_member(const ProjectMemberModel& member);
    void load_integrations();
    void rebuild_integrations();
    void select_integration(const Json& record);
    void on_integration_action(const QString& action, const Json& record);
    // Attaches a connection (`row` null) or changes the attachment `row`.
    void open_attach_dialog(const Json& row = Json());
    // Asks, then detaches `row` from the project; the connection stays.
    void remove_integration(const Json& row);

private:
    // The project integration behind a card as the server listed it; the
    // card's own record when the stored list does not hold it.
    Json integration_row(const Json& card) const;
    void on_features(const AppFeatures& features);
    void load_features();
    void load_project();
    void fill_from_record();
    void fill_repository_from_record();
    void apply_repository_rules();
    void schedule_fit();
    RepositoryFormState repository_state() const;
    void set_submit_in_progress(bool on);
    void submit(QString name, QString extensions, QString ignore_dirs, QString ignore_files, QString rules,
                QString directory, Json repository);
    // A warning one event-loop turn later: "<prefix>: <error>".
    void report_later(const QString& prefix, const QString& error, const QString& title = {});
    void warn(const QString& title, const QString& text);

    ProjectManager* manager_ = nullptr;
    std::optional<QString> project_id_;
    bool submit_in_progress_ = false;
    AppFeatures features_;
    Json project_data_ = Json::object();
    FolderAccessProbe folder_probe_ = FolderAccessProbe::system();

    bool repository_feature_ = false;
    bool code_tools_feature_ = false;
    bool secret_stored_ = false;
    QString stored_type_ = repository_auth::kNone;

    Json catalog_ = Json::array();
    Json connections_ = Json::array();
    Json integrations_ = Json::array();
    QString selected_integration_id_;
    QString selected_connection_id_;
};
