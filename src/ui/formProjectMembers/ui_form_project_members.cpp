/*
 * Builds the members dialog inside a FormContainer frame. The top section does not scroll: close
 * strip, title, e-mail input, a read-only role field, the Send button and the "Who has access"
 * caption. Below it, a scroll area holds the member list and takes all remaining height, so only
 * the list scrolls and the invite controls stay visible. Styling comes from the "project_members"
 * sheet, which matches the object names set here. Making the dialog draggable is the last step,
 * after every child exists.
 */
#include "ui/formProjectMembers/ui_form_project_members.h"

#include "models/project_member_role.h"
#include "services/ui/styles_service.h"
#include "ui/components/close_button.h"
#include "ui/components/default_button.h"
#include "ui/components/project_members/project_member_list.h"
#include "ui/ka_draggable/drag_filter.h"
#include "utils/translation.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>

namespace {
// Used as the side margin of both the header column and the list column so their edges line up;
// the list also gets it as its bottom margin.
constexpr int kSideMargin = 32;
constexpr int kFieldHeight = 30;
constexpr int kSendMinimumWidth = 66;

// Plain-text format keeps translated or passed strings from being read as rich text.
QLabel* label(const QString& text, QWidget* parent)
{
    auto* widget = new QLabel(text, parent);
    widget->setTextFormat(Qt::PlainText);
    return widget;
}
} // namespace

UIFormProjectMembers::UIFormProjectMembers(QWidget* parent) : BaseDialog(parent)
{
    setObjectName(QStringLiteral("FormProjectMembers"));
    setWindowTitle(_(QStringLiteral("Project Members")));
    setMinimumWidth(kMinimumWidth);
    setMaximumWidth(kMaximumWidth);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    form_container = new QFrame(this);
    form_container->setObjectName(QStringLiteral("FormContainer"));
    outer->addWidget(form_container);
    auto* frame = new QVBoxLayout(form_container);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);
    // The close strip calls reject(), so closing it cancels the dialog rather than accepting it.
    close_button = new CloseButton(form_container, [this] { reject(); });
    frame->addWidget(close_button);

    auto* content = new QWidget(form_container);
    content->setObjectName(QStringLiteral("ProjectMembersContent"));
    // A plain QWidget paints a style-sheet background only with WA_StyledBackground set; the
    // viewport and scroll content below get the same attribute for the same reason.
    content->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    column->setSpacing(0);
    auto* title = label(_(QStringLiteral("Share this project")), content);
    title->setObjectName(QStringLiteral("Title"));
    column->addWidget(title);
    column->addSpacing(20);
    column->addWidget(label(_(QStringLiteral("Email")), content));
    invite_input = new QLineEdit(content);
    invite_input->setObjectName(QStringLiteral("InviteInput"));
    invite_input->setPlaceholderText(_(QStringLiteral("Enter email to invite")));
    invite_input->setFixedHeight(kFieldHeight);
    invite_input->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    column->addWidget(invite_input);
    column->addSpacing(16);
    column->addWidget(label(_(QStringLiteral("Role")), content));
    // Pre-filled with the Editor role name and disabled, so every invitation goes out as Editor
    // and the user cannot pick another role.
    role_input = new QLineEdit(project_member_role_name(ProjectMemberRole::Editor), content);
    role_input->setFixedHeight(kFieldHeight);
    role_input->setEnabled(false);
    column->addWidget(role_input);
    column->addSpacing(20);
    invite_button = new DefaultButton(_(QStringLiteral("Send")), ButtonType::Primary, content);
    invite_button->setObjectName(QStringLiteral("InviteButton"));
    invite_button->setMinimumWidth(kSendMinimumWidth);
    // AlignTrailing keeps the button at its minimum width on the trailing edge (the right in
    // left-to-right languages) instead of stretching across the column.
    column->addWidget(invite_button, 0, Qt::AlignTrailing);
    column->addSpacing(16);
    column->addWidget(label(_(QStringLiteral("Who has access")), content));
    column->addSpacing(8);
    frame->addWidget(content);

    scroll_area = new QScrollArea(form_container);
    scroll_area->setObjectName(QStringLiteral("ProjectMembersScrollArea"));
    scroll_area->setFrameShape(QFrame::NoFrame);
    scroll_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With a resizable widget, scroll_content follows the viewport's width, so the list never
    // needs the horizontal bar that is switched off above.
    scroll_area->setWidgetResizable(true);
    scroll_area->viewport()->setObjectName(QStringLiteral("ProjectMembersViewport"));
    scroll_area->viewport()->setAttribute(Qt::WA_StyledBackground);
    // Created without a parent; setWidget below reparents it into the scroll area.
    auto* scroll_content = new QWidget;
    scroll_content->setObjectName(QStringLiteral("ProjectMembersScrollContent"));
    scroll_content->setAttribute(Qt::WA_StyledBackground);
    auto* list_column = new QVBoxLayout(scroll_content);
    list_column->setContentsMargins(kSideMargin, 0, kSideMargin, kSideMargin);
    users_list = new ProjectMemberList(scroll_content);
    list_column->addWidget(users_list);
    scroll_area->setWidget(scroll_content);
    // Stretch 1 hands all extra height to the list area while the header keeps its natural size.
    frame->addWidget(scroll_area, 1);

    StylesService::setWidgetStyle(this, QStringLiteral("project_members"));
    make_widget_draggable(this);
}
