#pragma once
// The view of the scenario editor: one scrolling form (name, key,
// description, action, runtime inputs, the advanced JSON fields, the HTTP
// request template, confirmation and flags) and a Save button. The
// controller (FormMcpScenarioEditor) fills and drives it.
#include "ui/common/base_dialog.h"

class DefaultButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;

class UIFormMcpScenarioEditor : public BaseDialog {
    Q_OBJECT
public:
    explicit UIFormMcpScenarioEditor(QWidget* parent = nullptr);

    QLabel* title_label = nullptr;
    QScrollArea* scroll_area = nullptr;
    QLineEdit* name_input = nullptr;
    QLineEdit* key_input = nullptr;
    QPlainTextEdit* description_input = nullptr;
    QComboBox* action_input = nullptr;
    QLineEdit* runtime_inputs_input = nullptr;
    QCheckBox* advanced_checkbox = nullptr;
    QLabel* fixed_values_label = nullptr;
    QPlainTextEdit* fixed_values_input = nullptr;
    QLabel* context_bindings_label = nullptr;
    QPlainTextEdit* context_bindings_input = nullptr;
    QLabel* http_method_label = nullptr;
    QComboBox* http_method_combo = nullptr;
    QLabel* path_template_label = nullptr;
    QLineEdit* path_template_input = nullptr;
    QLabel* query_template_label = nullptr;
    QPlainTextEdit* query_template_input = nullptr;
    QLabel* body_template_label = nullptr;
    QPlainTextEdit* body_template_input = nullptr;
    QLabel* result_path_label = nullptr;
    QLineEdit* result_path_input = nullptr;
    QComboBox* confirmation_mode_combo = nullptr;
    QCheckBox* enabled_checkbox = nullptr;
    QCheckBox* require_preview_checkbox = nullptr;
    DefaultButton* save_button = nullptr;
};
