/*
 * Declares the project dialog's widgets as public pointers that all start as nullptr, so the
 * controller reaches every widget directly and must expect null from the ones marked as belonging
 * to one mode. The mode is passed to the constructor and stored in settings_mode_. No setter for
 * it is declared, so a dialog keeps the mode it was built with. The width constants give each mode
 * its own size range, and the protected event overrides keep the close button and the key editor
 * in place as the dialog resizes.
 */
#pragma once
// The project dialog's widgets, in two modes: creating a project (one
// scrolling page) and editing one (navigation with the pages General,
// Repository, Rules, Users and Integrations). The controller,
// FormProjectInfo, fills and reads them.
#include "ui/common/base_dialog.h"

class CloseButton;
class DefaultButton;
class IntegrationCardsList;
class ProjectMemberList;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

class UIFormProjectInfo : public BaseDialog {
    Q_OBJECT
public:
    // Values run from 0 for GeneralPage to 4 for IntegrationsPage, in the order listed.
    enum Page { GeneralPage = 0, RepositoryPage, RulesPage, UsersPage, IntegrationsPage };

    // Create mode may be 480 to 640 px wide. Settings mode, which adds navigation beside the
    // pages, gets 760 to 980 px.
    static constexpr int kCreateMinimumWidth = 480;
    static constexpr int kCreateMaximumWidth = 640;
    static constexpr int kSettingsMinimumWidth = 760;
    static constexpr int kSettingsMaximumWidth = 980;
    // The smallest height of repository_key_input; fit_key_editor grows it from this floor as the
    // key text grows.
    static constexpr int kKeyEditorMinimumHeight = 110;

    // settings_mode decides which of the two layouts is built, and with it which mode-only
    // pointers below are filled.
    UIFormProjectInfo(QWidget* parent, bool settings_mode);

    bool settings_mode() const { return settings_mode_; }

    QFrame* form_container = nullptr;
    CloseButton* close_button = nullptr;
    QLabel* title_label = nullptr;
    DefaultButton* submit_button = nullptr;
    QWidget* footer = nullptr;

    // General fields.
    QLineEdit* name_input = nullptr;
    QLineEdit* extensions_input = nullptr;
    QLineEdit* ignore_dirs_input = nullptr;
    QLineEdit* ignore_files_input = nullptr;
    QWidget* directory_field = nullptr;
    QLineEdit* directory_input = nullptr;
    DefaultButton* browse_button = nullptr;
    QPlainTextEdit* rules_input = nullptr; // settings mode only

    // Project source choice (create mode only).
    QWidget* source_row = nullptr;
    QPushButton* source_local_button = nullptr;
    QPushButton* source_git_button = nullptr;
    QButtonGroup* source_group = nullptr;

    // Repository section.
    QWidget* repository_section = nullptr;
    QCheckBox* repository_enabled_check = nullptr; // settings mode only
    QLineEdit* repository_url_input = nullptr;
    QComboBox* repository_auth_combo = nullptr;
    QLineEdit* repository_branch_input = nullptr;
    QWidget* repository_username_field = nullptr;
    QLineEdit* repository_username_input = nullptr;
    QWidget* repository_token_field = nullptr;
    QLineEdit* repository_token_input = nullptr;
    QWidget* repository_key_field = nullptr;
    QPlainTextEdit* repository_key_input = nullptr;
    QWidget* repository_passphrase_field = nullptr;
    QLineEdit* repository_passphrase_input = nullptr;
    QCheckBox* code_tools_check = nullptr;
    QLabel* repository_status_label = nullptr;
    DefaultButton* sync_button = nullptr;

    // Settings mode: navigation and pages.
    QListWidget* project_settings_navigation = nullptr;
    QStackedWidget* pages = nullptr;

    // Users page.
    QLineEdit* invite_input = nullptr;
    DefaultButton* invite_button = nullptr;
    ProjectMemberList* users_list = nullptr;

    // Integrations page.
    DefaultButton* add_connection_button = nullptr;
    DefaultButton* refresh_integrations_button = nullptr;
    IntegrationCardsList* integrations_cards = nullptr;
    QLabel* integrations_empty_label = nullptr;
    QLabel* integrations_examples_label = nullptr;

    // Static, so the placeholder text can be read without a dialog instance.
    static QString key_placeholder();

protected:
    void fit_to_screen() override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    // Grows the key editor with its text.
    void fit_key_editor();
    // Called from the show and resize overrides to reposition the close button when the dialog's
    // geometry changes.
    void place_close_button();

private:
    void build_create_layout(QVBoxLayout* frame);
    void build_settings_layout(QVBoxLayout* frame);
    void build_general_fields(QVBoxLayout* column);
    void build_directory_field(QVBoxLayout* column);
    void build_source_row(QVBoxLayout* column);
    void build_repository_section(QVBoxLayout* column);
    QWidget* build_users_page();
    QWidget* build_integrations_page();

    // Set only through the constructor. Read it through settings_mode().
    bool settings_mode_;
};
