/*
 * Drives the project dialog. In create mode it loads only the feature flags. With a project id it
 * also loads the project record, its integrations and its members once the event loop turns. A
 * submit validates the fields and builds the repository payload, then creates or updates the
 * project through the API in a spawned task. On success it binds the project to a local folder, or
 * selects it as a remote project, and closes the dialog. Tasks race against the dialog's cancel
 * token, and `submit_in_progress_` locks the inputs so a second submit or folder choice is
 * ignored.
 */
#include "core/formProjectInfo/form_project_info.h"

#include "api/project_endpoints.h"
#include "core/projects/project_integration_rows.h"
#include "models/config/app_config_model.h"
#include "services/ui/dialog_service.h"
#include "ui/components/default_button.h"
#include "ui/components/project_members/project_member_list.h"
#include "ui/integrations/integration_cards_list.h"
#include "ui/utils/return_action.h"
#include "utils/async/spawn.h"
#include "utils/logger.h"
#include "utils/translation.h"
#include "utils/translation_marker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

namespace {

// ".ts, .tsx , .css" -> ".ts,.tsx,.css": the server splits at commas only.
QString compact_list(const QString& text)
{
    // The expression is compiled once, and the call removes whitespace everywhere, including
    // inside entries: "my dir, b" becomes "mydir,b".
    static const QRegularExpression kBlanks(QStringLiteral("\\s+"));
    return text.trimmed().remove(kBlanks);
}

QString error_text(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

// Opens the folder chooser on any mouse press in the directory field; the
// field stays editable by typing.
class PressFilter : public QObject {
public:
    PressFilter(QObject* parent, std::function<void()> on_press) : QObject(parent), on_press_(std::move(on_press)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            // Deferred to the next event-loop turn so the chooser opens after the press has been
            // handled, not inside the filter.
            QTimer::singleShot(0, this, on_press_);
        }
        // The press is passed on, so the field still gets focus and the caret.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> on_press_;
};

} // namespace

FormProjectInfo::FormProjectInfo(QWidget* parent, std::optional<QString> project_id)
    : UIFormProjectInfo(parent, project_id.has_value()), project_id_(std::move(project_id))
{
    manager_ = ProjectManager::instance();
    // Any later update of the flags is applied again through the same handler that the initial
    // load uses.
    connect(manager_, &ProjectManager::appFeaturesUpdated, this, &FormProjectInfo::on_features);
    // Repository features stay off until the flags say otherwise.
    set_repository_feature_enabled(false, false);

    connect(submit_button, &DefaultButton::clicked, this, [this] { on_create_project_button_clicked(); });
    connect(browse_button, &DefaultButton::clicked, this, [this] { select_project_directory(); });
    // The filter is parented to the field, so it is freed together with it.
    directory_input->installEventFilter(new PressFilter(directory_input, [this] { select_project_directory(); }));
    connect(sync_button, &DefaultButton::clicked, this, [this] { sync_repository(); });
    connect(repository_auth_combo, &QComboBox::currentIndexChanged, this, [this] { apply_repository_rules(); });
    if (repository_enabled_check) {
        connect(repository_enabled_check, &QCheckBox::toggled, this, [this] {
            apply_repository_rules();
            schedule_fit();
        });
    }
    if (source_group) {
        connect(source_git_button, &QPushButton::toggled, this, [this] {
            apply_repository_rules();
            schedule_fit();
        });
    }

    // Deferred so the constructor returns before any load starts.
    QTimer::singleShot(0, this, [this] { load_features(); });
    if (project_id_) {
        connect(invite_button, &DefaultButton::clicked, this, [this] { invite_member(); });
        connect_return_action(invite_input, this, [this] { invite_member(); });
        connect(users_list, &ProjectMemberList::removeClicked, this, &FormProjectInfo::remove_member);
        connect(refresh_integrations_button, &DefaultButton::clicked, this, [this] { load_integrations(); });
        connect(add_connection_button, &DefaultButton::clicked, this, [this] { open_attach_dialog(); });
        connect(integrations_cards, &IntegrationCardsList::selectionRecordChanged, this,
                &FormProjectInfo::select_integration);
        connect(integrations_cards, &IntegrationCardsList::actionRequested, this,
                &FormProjectInfo::on_integration_action);
        connect(integrations_cards, &IntegrationCardsList::editRequested, this,
                [this](const Json& record) { on_integration_action(QStringLiteral("edit"), record); });
        users_list->set_signed_in_email(AppConfigModel::load()->email);
        // The three loads are independent tasks; each reports its own failure.
        QTimer::singleShot(0, this, [this] {
            load_project();
            load_integrations();
            load_members();
        });
    }
    fit_to_screen();
}

void FormProjectInfo::warn(const QString& title, const QString& text)
{
    DialogService::instance().messageBox(this, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void FormProjectInfo::report_later(const QString& prefix, const QString& error, const QString& title)
{
    // An empty title falls back to "Error". The prefix arrives marked with `N_` and is translated
    // only here.
    const QString shown_title = title.isEmpty() ? _(QStringLiteral("Error")) : title;
    const QString text = _(prefix) + QStringLiteral(": ") + error;
    QPointer<FormProjectInfo> self(this);
    // The warning is shown one event-loop turn later; by then the dialog may be gone, so the guard
    // skips it.
    QTimer::singleShot(0, this, [self, shown_title, text] {
        if (self) {
            self->warn(shown_title, text);
        }
    });
}

void FormProjectInfo::schedule_fit()
{
    QPointer<FormProjectInfo> self(this);
    // The fit runs after the current handler has returned, and is skipped if the dialog was
    // destroyed meanwhile.
    QTimer::singleShot(0, this, [self] {
        if (self) {
            self->fit_to_screen();
        }
    });
}

// ---- loading --------------------------------------------------------------

void FormProjectInfo::load_features()
{
    spawn(this, [this](CancelToken alive) -> QCoro::Task<> {
        try {
            // `race` throws `CancelledError` when the dialog goes away; it is rethrown so `spawn`
            // sees the cancellation rather than a failure.
            const AppFeatures features = co_await race(manager_->ensure_app_features_loaded(), alive);
            on_features(features);
        } catch (const CancelledError&) {
            throw;
        } catch (const std::exception& error) {
            // The dialog works without the repository features.
            log_warning(QStringLiteral("Feature flags for the project dialog failed"),
                        {{QStringLiteral("error"), error_text(error)}});
        }
    }, QStringLiteral("Loading feature flags"));
}

void FormProjectInfo::on_features(const AppFeatures& features)
{
    features_ = features;
    // A flag missing from the features counts as false.
    set_repository_feature_enabled(features.value(QStringLiteral("git_repositories"), false),
                                   features.value(QStringLiteral("server_code_tools"), false));
    // Flags that arrive after the project record refill the repository fields. Before the record
    // arrives `project_data_` is empty, and `fill_from_record` fills them later.
    if (!project_data_.empty()) {
        fill_repository_from_record();
    }
}

void FormProjectInfo::load_project()
{
    // The id is copied so the task holds its own value.
    const QString project = *project_id_;
    spawn(this, [this, project](CancelToken alive) -> QCoro::Task<> {
        try {
            const Json record = co_await race(project_get(project), alive);
            // A reply that is not an object becomes an empty object, so `project_data_` is always
            // an object for `record_text`.
            project_data_ = record.is_object() ? record : Json::object();
            fill_from_record();
        } catch (const CancelledError&) {
            throw;
        } catch (const std::exception& error) {
            report_later(N_(QStringLiteral("Failed to load project details")), error_text(error));
        }
    }, QStringLiteral("Loading the project"));
}

void FormProjectInfo::fill_from_record()
{
    name_input->setText(record_text(project_data_, "name"));
    extensions_input->setText(record_text(project_data_, "valid_extensions"));
    ignore_dirs_input->setText(record_text(project_data_, "ignore_dirs"));
    ignore_files_input->setText(record_text(project_data_, "description_ignore_patterns"));
    if (rules_input) {
        rules_input->setPlainText(record_text(project_data_, "rules"));
    }
    // The folder comes from the manager's local binding, not from the server record; it is empty
    // when the project has none.
    directory_input->setText(manager_->get_project_path(*project_id_).value_or(QString()));
    fill_repository_from_record();
}

// ---- folder ---------------------------------------------------------------

void FormProjectInfo::select_project_directory()
{
    // No folder can be chosen while a save runs.
    if (submit_in_progress_) {
        return;
    }
    // Without a folder typed in, the chooser would open in the program's
    // working folder; the home folder is where a user starts looking.
    const QString start = directory_input->text().trimmed().isEmpty() ? QDir::homePath() : directory_input->text();
    QString folder =
        DialogService::instance().existingDirectory(this, _(QStringLiteral("Select Project Directory")), start);
    if (folder.isEmpty()) {
        return;
    }
    // A trailing slash is appended, so "/home/u/proj" becomes "/home/u/proj/".
    if (!folder.endsWith(u'/')) {
        folder += u'/';
    }
    validate_and_set_project_directory(folder);
}

bool FormProjectInfo::validate_and_set_project_directory(const QString& path)
{
    // The check can return a different path than the one given; that returned path is what the
    // field shows.
    const FolderCheckResult result = check_project_folder(path, folder_probe_);
    if (!result.ok()) {
        warn(_(QStringLiteral("Folder access error")),
             result.error + QStringLiteral("\n\n") + _(QStringLiteral("Please choose another project folder.")));
        return false;
    }
    directory_input->setText(result.path);
    return true;
}

// ---- submitting -----------------------------------------------------------

void FormProjectInfo::on_create_project_button_clicked()
{
    if (submit_in_progress_) {
        return;
    }
    const QString validation = _(QStringLiteral("Validation"));
    const QString name = name_input->text().trimmed();
    QString directory = directory_input->text().trimmed();
    const QString extensions = compact_list(extensions_input->text());
    const QString ignore_dirs = compact_list(ignore_dirs_input->text());
    const QString ignore_files = compact_list(ignore_files_input->text());
    const QString rules = rules_input ? rules_input->toPlainText().trimmed() : QString();
    if (name.isEmpty()) {
        warn(validation, _(QStringLiteral("Project Name is required")));
        return;
    }
    if (extensions.isEmpty()) {
        warn(validation, _(QStringLiteral("Project Valid Extensions is required")));
        return;
    }
    // Built in create mode when there is no project id, in update mode otherwise.
    const RepositoryPayloadResult repository = _repository_payload(!project_id_.has_value());
    if (!repository.error.isEmpty()) {
        warn(validation, repository.error);
        return;
    }
    // The project uses a repository when the payload names a URL, or when the payload is empty
    // while the repository option is on. The local folder is then dropped and not checked.
    const bool uses_repository =
        !record_text(repository.payload, "repository_url").isEmpty()
        || (repository.payload.empty() && repository_enabled());
    if (uses_repository) {
        directory.clear();
    } else {
        if (directory.isEmpty()) {
            warn(validation, _(QStringLiteral("Project Directory is required")));
            return;
        }
        // A typed folder is checked too. On success the field holds the checked path, which is
        // read back on the next line.
        if (!validate_and_set_project_directory(directory)) {
            return;
        }
        directory = directory_input->text();
    }
    submit(name, extensions, ignore_dirs, ignore_files, rules, directory, repository.payload);
}

void FormProjectInfo::submit(QString name, QString extensions, QString ignore_dirs, QString ignore_files,
                             QString rules, QString directory, Json repository)
{
    set_submit_in_progress(true);
    // Captures the field values by copy, so later edits of the inputs do not change what is sent.
    spawn(this, [=, this](CancelToken alive) -> QCoro::Task<> {
        const bool creating = !project_id_.has_value();
        std::optional<QString> target = project_id_;
        try {
            if (creating) {
                ProjectCreateRequest request;
                request.name = toStd(name);
                // The description is sent explicitly as null on create.
                request.description = nullptr;
                request.valid_extensions = toStd(extensions);
                request.ignore_dirs = toStd(ignore_dirs);
                request.description_ignore_patterns = toStd(ignore_files);
                request.rules = toStd(rules);
                apply_repository_payload(repository, request.repository, request.code_execution_enabled);
                const Json created = co_await race(project_create(std::move(request)), alive);
                // When the created record carries no id, `target` is cleared. Nothing is then
                // bound, the dialog stays open and the button is unlocked.
                const QString id = created.is_object() && created.contains("id") ? json_id_text(created["id"]) : QString();
                if (!id.isEmpty()) {
                    target = id;
                } else {
                    target.reset();
                }
            } else {
                ProjectUpdateRequest request;
                request.project_id = *project_id_;
                request.name = toStd(name);
                request.valid_extensions = toStd(extensions);
                request.ignore_dirs = toStd(ignore_dirs);
                request.description_ignore_patterns = toStd(ignore_files);
                request.rules = toStd(rules);
                apply_repository_payload(repository, request.repository, request.code_execution_enabled);
                co_await race(project_update(std::move(request)), alive);
            }
        } catch (const CancelledError&) {
            throw;
        } catch (const std::exception& error) {
            warn(_(QStringLiteral("Error")),
                 (creating ? _(QStringLiteral("Failed to create project")) : _(QStringLiteral("Failed to update project")))
                     + QStringLiteral(": ") + error_text(error));
            set_submit_in_progress(false);
            co_return;
        }
        // On success the project is bound to the local folder, or selected as remote when there is
        // no folder. The dialog then closes through `reject()`.
        if (target) {
            if (!directory.isEmpty()) {
                manager_->update_project_info(*target, directory);
            } else {
                manager_->select_remote_project(*target);
            }
            reject();
        }
        // After `reject()` the dialog is hidden, so the inputs are unlocked only when it is still
        // shown.
        if (isVisible()) {
            set_submit_in_progress(false);
        }
    }, QStringLiteral("Saving the project"));
}

void FormProjectInfo::set_submit_in_progress(bool on)
{
    submit_in_progress_ = on;
    const bool creating = !project_id_.has_value();
    submit_button->setEnabled(!on);
    if (on) {
        submit_button->setText(creating ? _(QStringLiteral("Creating...")) : _(QStringLiteral("Updating...")));
    } else {
        submit_button->setText(creating ? _(QStringLiteral("Create")) : _(QStringLiteral("Update")));
    }
    // `rules_input` and `repository_section` may be null, hence the null check.
    for (QWidget* widget : {static_cast<QWidget*>(browse_button), static_cast<QWidget*>(name_input),
                            static_cast<QWidget*>(extensions_input), static_cast<QWidget*>(ignore_dirs_input),
                            static_cast<QWidget*>(ignore_files_input), static_cast<QWidget*>(directory_input),
                            static_cast<QWidget*>(rules_input), repository_section}) {
        if (widget) {
            widget->setEnabled(!on);
        }
    }
    if (!on) {
        // Unlocking enables every input at once; the repository rules then re-apply their own
        // enabling on top of that.
        apply_repository_rules();
    }
}
