#pragma once
// The members dialog's controller: loads who has access to the project,
// invites by e-mail address and removes a member after a question. Server
// failures are shown with their detail; the dialog stays usable.
#include "ui/formProjectMembers/ui_form_project_members.h"

#include "models/project_model.h"

#include <optional>

class FormProjectMembers : public UIFormProjectMembers {
    Q_OBJECT
public:
    explicit FormProjectMembers(QWidget* parent, std::optional<QString> project_id = std::nullopt);

    const std::optional<QString>& project_id() const { return project_id_; }

    void load_users();
    void on_invite_clicked();
    void on_remove_clicked(const ProjectMemberModel& user);

private:
    void set_invite_enabled(bool enabled);

    std::optional<QString> project_id_;
};
