// The repository section of the project dialog: visibility rules, filling
// from the record, the request payload and the synchronisation.
#include "core/formProjectInfo/form_project_info.h"

#include "api/project_endpoints.h"
#include "services/ui/dialog_service.h"
#include "ui/components/default_button.h"
#include "utils/async/spawn.h"
#include "utils/translation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>

// Receives the server's feature flags. Turning code tools off also unticks the box, so a disabled
// box does not carry a stale tick into repository_state. The layout is refitted only when a flag
// actually changed, because the rules can show or hide whole sections.
void FormProjectInfo::set_repository_feature_enabled(bool git_enabled, bool server_code_tools_enabled)
{
    const bool changed = git_enabled != repository_feature_ || server_code_tools_enabled != code_tools_feature_;
    repository_feature_ = git_enabled;
    code_tools_feature_ = server_code_tools_enabled;
    if (!code_tools_feature_) {
        code_tools_check->setChecked(false);
    }
    apply_repository_rules();
    if (changed) {
        schedule_fit();
    }
}

// With the feature off, the answer is false whatever the controls show. Otherwise
// repository_enabled_check decides when it exists, and the Git source button decides when it does
// not.
bool FormProjectInfo::repository_enabled() const
{
    if (!repository_feature_) {
        return false;
    }
    return repository_enabled_check ? repository_enabled_check->isChecked() : source_git_button->isChecked();
}

void FormProjectInfo::set_repository_enabled(bool enabled)
{
    // Both controls have their signals blocked so that setting them from code does not run their
    // handlers. The rules are applied directly afterwards instead.
    const QSignalBlocker block_check(repository_enabled_check);
    const QSignalBlocker block_git(source_git_button);
    if (repository_enabled_check) {
        repository_enabled_check->setChecked(enabled);
    } else {
        (enabled ? source_git_button : source_local_button)->setChecked(true);
    }
    apply_repository_rules();
}

QString FormProjectInfo::repository_auth_type() const
{
    // A current item without data, or an empty combo, yields kNone.
    const QVariant value = repository_auth_combo->currentData();
    return value.isValid() ? value.toString() : repository_auth::kNone;
}

void FormProjectInfo::set_repository_auth_type(const QString& value)
{
    // The stored value is normalised first. An unknown type makes findData return -1, which
    // std::max turns into the first item.
    const int index = repository_auth_combo->findData(normalize_repository_auth_type(value));
    const QSignalBlocker block(repository_auth_combo);
    repository_auth_combo->setCurrentIndex(std::max(0, index));
    apply_repository_rules();
}

void FormProjectInfo::set_repository_status_text(const QString& text)
{
    repository_status_label->setText(text);
}

// Recomputes the visibility and enabled state of every repository control from the feature flag,
// the current choice, the auth type and submit_in_progress_. Each setter in this file calls it
// after changing its value.
void FormProjectInfo::apply_repository_rules()
{
    const bool settings = settings_mode();
    if (source_row) {
        source_row->setVisible(repository_feature_);
    }
    // In settings mode the repository has its own navigation page, which is hidden along with the
    // feature. If that page was current, the view moves to the General page so it does not stay on
    // a hidden page.
    if (settings) {
        repository_section->setVisible(repository_feature_);
        if (QListWidgetItem* row = project_settings_navigation->item(RepositoryPage)) {
            row->setHidden(!repository_feature_);
            if (!repository_feature_ && project_settings_navigation->currentRow() == RepositoryPage) {
                project_settings_navigation->setCurrentRow(GeneralPage);
            }
        }
    } else {
        // Outside settings mode, choosing Git swaps the local directory field for the repository
        // section.
        const bool git = repository_feature_ && source_git_button->isChecked();
        directory_field->setVisible(!git);
        repository_section->setVisible(git);
    }
    // While a submit is running, every input is disabled even if a repository is chosen.
    const bool enabled = repository_enabled() && !submit_in_progress_;
    const QString type = repository_auth_type();
    // With kHttpsToken only the username and token fields are shown and enabled. With kSshKey only
    // the key and passphrase fields are. With kNone, or with the repository off, neither pair is.
    const bool token = enabled && type == repository_auth::kHttpsToken;
    const bool key = enabled && type == repository_auth::kSshKey;
    repository_url_input->setEnabled(enabled);
    repository_branch_input->setEnabled(enabled);
    repository_auth_combo->setEnabled(enabled);
    repository_username_field->setVisible(token);
    repository_token_field->setVisible(token);
    repository_username_input->setEnabled(token);
    repository_token_input->setEnabled(token);
    repository_key_field->setVisible(key);
    repository_passphrase_field->setVisible(key);
    repository_key_input->setEnabled(key);
    repository_passphrase_input->setEnabled(key);
    code_tools_check->setEnabled(enabled && code_tools_feature_);
    // The sync button is shown only in settings mode. It is enabled under the same condition as
    // the other inputs.
    sync_button->setVisible(settings);
    sync_button->setEnabled(enabled);
}

void FormProjectInfo::fill_repository_from_record()
{
    // Secrets are not read back from the record, only a flag saying whether one is configured.
    // That flag and the stored type are passed on through repository_state and
    // repository_status_text.
    const QString url = record_text(project_data_, "repository_url").trimmed();
    const QString type = normalize_repository_auth_type(record_text(project_data_, "repository_auth_type"));
    const auto secret = project_data_.find("repository_auth_secret_configured");
    secret_stored_ = secret != project_data_.end() && secret->is_boolean() && secret->get<bool>();
    stored_type_ = type;
    // The repository counts as chosen exactly when the record has a non-empty URL after trimming.
    set_repository_enabled(!url.isEmpty());
    repository_url_input->setText(url);
    repository_branch_input->setText(record_text(project_data_, "repository_branch"));
    set_repository_auth_type(type);
    repository_username_input->setText(record_text(project_data_, "repository_auth_username"));
    // The secret inputs are cleared so that values pasted earlier do not stay in the fields.
    repository_token_input->clear();
    repository_key_input->clear();
    repository_passphrase_input->clear();
    // The "replace" placeholder appears only when a secret is stored and its type matches the
    // current auth type.
    repository_token_input->setPlaceholderText(secret_stored_ && type == repository_auth::kHttpsToken
                                                   ? _(QStringLiteral("Paste a new token to replace"))
                                                   : _(QStringLiteral("Paste repository token")));
    repository_key_input->setPlaceholderText(secret_stored_ && type == repository_auth::kSshKey
                                                  ? _(QStringLiteral("Paste a new key to replace"))
                                                  : key_placeholder());
    const auto code = project_data_.find("code_execution_enabled");
    // The box is ticked only when the code tools feature is on and the record holds the boolean
    // true.
    code_tools_check->setChecked(code_tools_feature_ && code != project_data_.end() && code->is_boolean()
                                 && code->get<bool>());
    set_repository_status_text(repository_status_text(project_data_, secret_stored_, stored_type_));
}

// Takes a trimmed snapshot of every repository input together with the stored-secret facts, for
// building the payload and checking for unsaved changes. is_create follows whether a project id
// exists.
RepositoryFormState FormProjectInfo::repository_state() const
{
    RepositoryFormState state;
    state.feature_enabled = repository_feature_;
    state.code_tools_feature = code_tools_feature_;
    state.is_create = !project_id_.has_value();
    state.chosen = repository_enabled();
    state.url = repository_url_input->text().trimmed();
    state.branch = repository_branch_input->text().trimmed();
    state.auth_type = repository_auth_type();
    state.username = repository_username_input->text().trimmed();
    state.token = repository_token_input->text().trimmed();
    state.key = repository_key_input->toPlainText().trimmed();
    state.passphrase = repository_passphrase_input->text().trimmed();
    state.code_tools_checked = code_tools_check->isChecked();
    state.secret_stored = secret_stored_;
    state.stored_type = stored_type_;
    return state;
}

// The is_create argument overrides the snapshot's own value. A new project's payload starts from
// an empty object; an existing one starts from the loaded record.
RepositoryPayloadResult FormProjectInfo::_repository_payload(bool is_create) const
{
    RepositoryFormState state = repository_state();
    state.is_create = is_create;
    return repository_payload(state, is_create ? Json::object() : project_data_);
}

// Validates the form and refuses to continue while the inputs differ from the saved record. It
// then asks the server to sync and reloads the project record and the project list.
void FormProjectInfo::sync_repository()
{
    if (!project_id_ || !repository_feature_) {
        return;
    }
    // The payload is built here only for its validation error; it is not sent.
    const RepositoryPayloadResult check = _repository_payload(false);
    if (!check.error.isEmpty()) {
        warn(_(QStringLiteral("Validation")), check.error);
        return;
    }
    // The sync works on what the server has stored, so unsaved edits must be saved first.
    if (repository_has_unsaved_changes(repository_state(), project_data_)) {
        warn(_(QStringLiteral("Repository")), _(QStringLiteral("Save repository settings before syncing.")));
        return;
    }
    const QString project = *project_id_;
    sync_button->setLoading(true);
    spawn(this, [this, project](CancelToken alive) -> QCoro::Task<> {
        try {
            const Json answer = co_await race(project_repository_sync(project, false), alive);
            // The status label shows the sync answer before the record is fetched again.
            set_repository_status_text(repository_sync_result_text(answer));
            const Json record = co_await race(project_get(project), alive);
            // An answer that is not an object is stored as an empty object, so the later lookups
            // in the fill step still work on an object.
            project_data_ = record.is_object() ? record : Json::object();
            fill_from_record();
            co_await race(manager_->update_projects(false), alive);
        } catch (const CancelledError&) {
            throw;
        } catch (const std::exception& error) {
            warn(_(QStringLiteral("Repository sync failed")), QString::fromUtf8(error.what()));
        }
        // Loading is cleared and the rules are reapplied after success and after a shown failure.
        // Cancellation rethrows before reaching these lines.
        sync_button->setLoading(false);
        apply_repository_rules();
    }, QStringLiteral("Synchronising the repository"));
}
