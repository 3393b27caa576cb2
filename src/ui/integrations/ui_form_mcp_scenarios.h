#pragma once
// The view of the scenario list dialog: a title, a summary, Add, Edit and
// Delete, and the table of one connection's scenarios. The controller
// (FormMcpScenarios) fills and drives it.
#include "ui/common/base_dialog.h"

class DefaultButton;
class QLabel;
class QTableWidget;

class UIFormMcpScenarios : public BaseDialog {
    Q_OBJECT
public:
    explicit UIFormMcpScenarios(QWidget* parent = nullptr);

    QLabel* title_label = nullptr;
    QLabel* summary_label = nullptr;
    DefaultButton* add_button = nullptr;
    DefaultButton* edit_button = nullptr;
    DefaultButton* delete_button = nullptr;
    QTableWidget* table = nullptr;
    QLabel* empty_label = nullptr;
};
