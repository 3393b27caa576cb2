#pragma once
// The view of the project integration dialog: which saved connection, who
// in the project may use it, what approval an action needs, the project's
// defaults for it and which of its scenarios the project may use, on one
// scrolling screen with the validation line and Save below.
#include "ui/common/base_dialog.h"

class DefaultButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;

class UIFormProjectIntegration : public BaseDialog {
    Q_OBJECT
public:
    explicit UIFormProjectIntegration(QWidget* parent = nullptr);

    QLabel* title_label = nullptr;
    QLabel* step_label = nullptr;
    QScrollArea* scroll_area = nullptr;

    QWidget* connection_step_widget = nullptr;
    QLabel* connection_label = nullptr;
    QComboBox* connection_combo = nullptr;
    DefaultButton* create_connection_button = nullptr;
    QLabel* summary_label = nullptr;

    QWidget* access_step_widget = nullptr;
    QCheckBox* enabled_checkbox = nullptr;
    QComboBox* visibility_combo = nullptr;
    QComboBox* approval_combo = nullptr;
    QLabel* approval_hint_label = nullptr;

    QWidget* defaults_step_widget = nullptr;
    QWidget* dynamic_defaults_widget = nullptr;
    QVBoxLayout* dynamic_defaults_layout = nullptr;
    QCheckBox* advanced_defaults_checkbox = nullptr;
    QPlainTextEdit* defaults_input = nullptr;

    QWidget* scenarios_step_widget = nullptr;
    QLabel* review_label = nullptr;
    QListWidget* scenarios_list = nullptr;

    QLabel* validation_label = nullptr;
    DefaultButton* save_button = nullptr;

signals:
    void saved();
};
