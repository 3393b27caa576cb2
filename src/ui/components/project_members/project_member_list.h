#pragma once
// Who has access to a project: one ProjectMemberItem per member, and a menu
// per editable member whose "Remove" entry reports the member. Shared by the
// members dialog and the project settings' Users page.
#include "models/project_model.h"

#include <QListWidget>

class ProjectMemberItem;

class ProjectMemberList : public QListWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumHeight = 140;
    static constexpr int kRowSpacing = 14;

    explicit ProjectMemberList(QWidget* parent = nullptr);

    // Why an address typed for an invitation is refused before anything is
    // sent (empty, or without "@"); empty when it may be sent.
    static QString invite_refusal(const QString& trimmed_email);

    // The signed-in user's address, which makes that member's row the owner's.
    void set_signed_in_email(const QString& email) { signed_in_email_ = email; }

    void addUsers(const QList<ProjectMemberModel>& users);
    void addUser(const ProjectMemberModel& user);
    ProjectMemberItem* item_widget(int row) const;

    // The row's menu: the roles other than Owner (the current one disabled),
    // a separator and "Remove"; run through the dialog service.
    void show_member_menu(ProjectMemberItem* item);

signals:
    void removeClicked(const ProjectMemberModel& user);

private:
    QString signed_in_email_;
};
