#pragma once
// The view of the service-connection dialog: one scrolling screen with four
// stage blocks (service, endpoint, advanced options, review) and a fixed
// footer with the validation line, the test status and the Test and Save
// buttons. The controller (FormMcpConnections) fills and drives it.
#include "ui/common/base_dialog.h"

class CloseButton;
class DefaultButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;

class UIFormMcpConnections : public BaseDialog {
    Q_OBJECT
public:
    explicit UIFormMcpConnections(QWidget* parent = nullptr);

    QLabel* title_label = nullptr;
    QLabel* step_label = nullptr;
    QScrollArea* scroll_area = nullptr;

    QWidget* service_step_widget = nullptr;
    QLabel* privacy_hint_label = nullptr;
    QLabel* service_summary_label = nullptr;
    QWidget* service_field = nullptr;
    QLabel* service_label = nullptr;
    QComboBox* integration_combo = nullptr;
    QWidget* connection_name_field = nullptr;
    QLineEdit* connection_name_input = nullptr;

    QWidget* endpoint_step_widget = nullptr;
    QWidget* server_url_field = nullptr;
    QLabel* server_url_label = nullptr;
    QLineEdit* server_url_input = nullptr;
    QWidget* auth_type_field = nullptr;
    QComboBox* auth_type_combo = nullptr;
    QWidget* bearer_token_field = nullptr;
    QLabel* bearer_token_label = nullptr;
    QLineEdit* bearer_token_input = nullptr;
    QWidget* basic_username_field = nullptr;
    QLabel* basic_username_label = nullptr;
    QLineEdit* basic_username_input = nullptr;
    QWidget* basic_password_field = nullptr;
    QLabel* basic_password_label = nullptr;
    QLineEdit* basic_password_input = nullptr;
    QCheckBox* show_secrets_checkbox = nullptr;
    QWidget* dynamic_fields_widget = nullptr;
    QVBoxLayout* dynamic_fields_layout = nullptr;

    QWidget* advanced_step_widget = nullptr;
    QCheckBox* advanced_options_checkbox = nullptr;
    QWidget* connection_defaults_field = nullptr;
    QLabel* connection_defaults_label = nullptr;
    QPlainTextEdit* connection_defaults_input = nullptr;
    QWidget* headers_field = nullptr;
    QLabel* headers_label = nullptr;
    QPlainTextEdit* headers_input = nullptr;
    QCheckBox* enabled_checkbox = nullptr;

    QWidget* review_step_widget = nullptr;
    QLabel* review_hint_label = nullptr;

    QWidget* footer = nullptr;
    QLabel* validation_label = nullptr;
    QLabel* test_status_label = nullptr;
    // What the last test said (the failure's reason, the tools found), in
    // full; hidden while there is nothing to say.
    QLabel* test_message_label = nullptr;
    DefaultButton* test_button = nullptr;
    DefaultButton* save_button = nullptr;

protected:
    // Return or Enter saves, except in the multi-line JSON fields.
    void keyPressEvent(QKeyEvent* event) override;
};
