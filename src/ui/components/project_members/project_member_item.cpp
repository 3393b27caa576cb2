#include "ui/components/project_members/project_member_item.h"

#include "services/ui/styles_service.h"
#include "ui/components/drop_down_button.h"
#include "ui/components/letter_circle.h"
#include "ui/utils/fitted_tooltip.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {
constexpr int kAvatarGap = 10;
constexpr int kEmailRoleGap = 12;
// The owner's role is shown, not offered: the button is disabled, and the
// kit's grey for disabled buttons is barely visible on the dark list.
const char* const kItemSheet = "QWidget#ProjectMemberItem, QWidget#ProjectMemberItem QLabel "
                               "{ background: transparent; color: #F2F2F2; }\n"
                               "QWidget#ProjectMemberItem QPushButton#DropDownButton:disabled { color: #B0B0B0; }";

// The address, cut with an ellipsis where the row is too narrow for it,
// so the role button at the row's end always stays in view; the whole
// address is then in the tooltip.
class EmailLabel : public QLabel {
public:
    EmailLabel(const QString& email, QWidget* parent) : QLabel(parent), email_(email)
    {
        setObjectName(QStringLiteral("ProjectMemberEmail"));
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(email_);
    }

    QSize sizeHint() const override
    {
        const QSize hint = QLabel::sizeHint();
        return {fontMetrics().horizontalAdvance(email_) + 1, hint.height()};
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        const QString shown = fontMetrics().elidedText(email_, Qt::ElideMiddle, std::max(0, width()));
        if (shown != text()) {
            setText(shown);
        }
        setToolTip(shown == email_ ? QString() : fitted_tooltip(email_, this));
    }

private:
    QString email_;
};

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
    email_label_ = new EmailLabel(user.email, this);
    layout->addWidget(email_label_, 1);
    layout->addSpacing(kEmailRoleGap);
    role_button_ = new DropDownButton(project_member_role_name(role), this);
    role_button_->setEnabled(role != ProjectMemberRole::Owner);
    connect(role_button_, &QPushButton::clicked, this, [this] { emit menuClicked(this); });
    layout->addWidget(role_button_);
}
