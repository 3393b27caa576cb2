/*
 * Derives a member's role from an exact e-mail comparison and turns it into either a fixed
 * lower-case value or a translated caption.
 */
#include "models/project_member_role.h"

#include "utils/translation.h"

ProjectMemberRole project_member_role(const QString& member_email, const QString& signed_in_email)
{
    return member_email == signed_in_email ? ProjectMemberRole::Owner : ProjectMemberRole::Editor;
}

QString project_member_role_value(ProjectMemberRole role)
{
    return role == ProjectMemberRole::Owner ? QStringLiteral("owner") : QStringLiteral("editor");
}

QString project_member_role_name(ProjectMemberRole role)
{
    // Only this caption is translated; project_member_role_value always returns untranslated text.
    return role == ProjectMemberRole::Owner ? _("Owner") : _("Editor");
}
