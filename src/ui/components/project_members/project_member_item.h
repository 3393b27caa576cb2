#pragma once
// One member row: letter avatar, e-mail address and a drop-down button with
// the member's role, disabled for the owner (who cannot be removed here).
#include "models/project_model.h"
#include "models/project_member_role.h"

#include <QWidget>

class DropDownButton;
class QLabel;

class ProjectMemberItem : public QWidget {
    Q_OBJECT
public:
    ProjectMemberItem(const ProjectMemberModel& user, ProjectMemberRole role, QWidget* parent = nullptr);

    const ProjectMemberModel& user() const { return user_; }
    ProjectMemberRole role() const { return role_; }
    DropDownButton* role_button() const { return role_button_; }
    QLabel* email_label() const { return email_label_; }

signals:
    void menuClicked(ProjectMemberItem* item);

private:
    ProjectMemberModel user_;
    ProjectMemberRole role_;
    QLabel* email_label_ = nullptr;
    DropDownButton* role_button_ = nullptr;
};
