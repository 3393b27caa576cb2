#include "ui/components/project_members/project_member_item.h"

#include "services/ui/styles_service.h"
#include "ui/components/drop_down_button.h"
#include "ui/components/letter_circle.h"

#include <QHBoxLayout>
#include <QHBoxLayout>
#include <QLabel>

namespace {
constexpr int kAvatarGap = 10;
const char* const kItemSheet = "QWidget#ProjectMemberItem, QWidget#ProjectMemberItem QLabel "
                               "{ background: transparent; color: #F2F2F2; }";
} // namespace

ProjectMemberItem::ProjectMemberItem(const ProjectMemberModel& user, ProjectMemberRole role, QWidget* parent)
    : QWidget(parent), user_(user), role_(role)
{
    setObjectName(QStringLiteral("ProjectMemberItem"));
    StylesService::setThemedStyleSheet(this, QString::fromLatin1(kItemSheet));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new LetterCircle(user.email, USER_AVATAR_DIAMETER, this, std::nullopt,
                                       user.avatar.value_or(QString())));
    layout->addSpacing(kAvatarGap);
    auto* email = new QLabel(this);
    email->setTextFormat(Qt::PlainText);
    email->setText(user.email);
    layout->addWidget(email);
    layout->addStretch(1);
    role_button_ = new DropDownButton(project_member_role_name(role), this);
    role_button_->setEnabled(role != ProjectMemberRole::Owner);
    connect(role_button_, &QPushButton::clicked, this, [this] { emit menuClicked(this); });
    layout->addWidget(role_button_);
}
