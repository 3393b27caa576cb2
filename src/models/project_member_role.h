#pragma once
// What a project member is to the signed-in user. The server sends no role:
// the member whose e-mail is exactly the signed-in one is the owner here,
// everybody else an editor.
#include <QString>

enum class ProjectMemberRole { Owner, Editor };

// Case counts: "Me@x.io" is not "me@x.io".
ProjectMemberRole project_member_role(const QString& member_email, const QString& signed_in_email);
// "owner" or "editor".
QString project_member_role_value(ProjectMemberRole role);
// "Owner" or "Editor" in the interface language, for the member views.
QString project_member_role_name(ProjectMemberRole role);
