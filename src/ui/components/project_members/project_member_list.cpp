#include "ui/components/project_members/project_member_list.h"

#include "services/ui/dialog_service.h"
#include "services/ui/styles_service.h"
#include "ui/components/default_menu.h"
#include "ui/components/project_members/project_member_item.h"
#include "utils/email_address.h"
#include "utils/translation.h"

namespace {

const char* const kListSheet = R"(
QListWidget#ProjectMembersList, QWidget#ProjectMembersListViewport {
    background: #242424; color: #F2F2F2; border: none; outline: none;
}
QListWidget#ProjectMembersList::item, QListWidget#ProjectMembersList::item:selected {
    background: transparent; border: none;
}
QListWidget#ProjectMembersList QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }
QListWidget#ProjectMembersList QScrollBar::handle:vertical { background: #5A5A5A; border-radius: 4px; min-height: 24px; }
QListWidget#ProjectMembersList QScrollBar::add-line:vertical,
QListWidget#ProjectMembersList QScrollBar::sub-line:vertical { height: 0; }
)";

} // namespace

ProjectMemberList::ProjectMemberList(QWidget* parent) : QListWidget(parent)
{
    setObjectName(QStringLiteral("ProjectMembersList"));
    viewport()->setObjectName(QStringLiteral("ProjectMembersListViewport"));
    setMinimumHeight(kMinimumHeight);
    setSpacing(kRowSpacing / 2);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    StylesService::setThemedStyleSheet(this, QString::fromLatin1(kListSheet));
}

QString ProjectMemberList::invite_refusal(const QString& trimmed_email)
{
    if (trimmed_email.isEmpty()) {
        return _(QStringLiteral("Please enter email to invite user to project"));
    }
    // Whether the address exists is the server's to say.
    return email_address_problem(trimmed_email);
}

void ProjectMemberList::addUsers(const QList<ProjectMemberModel>& users)
{
    for (const ProjectMemberModel& user : users) {
        addUser(user);
    }
    show();
}

void ProjectMemberList::addUser(const ProjectMemberModel& user)
{
    auto* row = new QListWidgetItem(this);
    auto* widget = new ProjectMemberItem(user, project_member_role(user.email, signed_in_email_), this);
    // The row asks for no more width than its avatar, role and button need:
    // the list widens every row to its viewport, and a long address is cut
    // inside it instead of pushing the buttons out of view.
    row->setSizeHint(QSize(widget->minimumSizeHint().width(), widget->sizeHint().height()));
    setItemWidget(row, widget);
    connect(widget, &ProjectMemberItem::menuClicked, this, &ProjectMemberList::show_member_menu);
}

ProjectMemberItem* ProjectMemberList::item_widget(int row) const
{
    return qobject_cast<ProjectMemberItem*>(itemWidget(item(row)));
}

void ProjectMemberList::show_member_menu(ProjectMemberItem* item)
{
    DefaultMenu menu(this);
    menu.setObjectName(QStringLiteral("ProjectMemberContextMenu"));
    // Roles are not changed from here: only the current one is listed,
    // disabled, so the menu shows what the member is.
    QAction* role = menu.addAction(project_member_role_name(ProjectMemberRole::Editor));
    role->setEnabled(item->role() != ProjectMemberRole::Editor);
    menu.addSeparator();
    QAction* remove = menu.addAction(_(QStringLiteral("Remove")));
    const ProjectMemberModel user = item->user();
    QAction* chosen = DialogService::instance().execMenu(menu, item->mapToGlobal(item->rect().bottomRight()));
    if (chosen == remove) {
        emit removeClicked(user);
    }
}
