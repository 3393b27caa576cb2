#pragma once
// The members dialog's widgets: who has access to a project, an invitation
// by e-mail address (always as Editor) and the member list.
#include "ui/common/base_dialog.h"

class CloseButton;
class DefaultButton;
class ProjectMemberList;
class QFrame;
class QLineEdit;
class QScrollArea;

class UIFormProjectMembers : public BaseDialog {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 480;
    static constexpr int kMaximumWidth = 640;

    explicit UIFormProjectMembers(QWidget* parent = nullptr);

    QFrame* form_container = nullptr;
    CloseButton* close_button = nullptr;
    QLineEdit* invite_input = nullptr;
    QLineEdit* role_input = nullptr;
    DefaultButton* invite_button = nullptr;
    QScrollArea* scroll_area = nullptr;
    ProjectMemberList* users_list = nullptr;
};
