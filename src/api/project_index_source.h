#pragma once
// Where a project's index comes from: a member's local folder or the Git
// repository on the server.
#include "utils/json.h"

#include <QString>

#include <optional>

struct ProjectIndexSource
{
    std::optional<QString> id; // the index snapshot id; a local source may have none
    QString source_type;       // "local" or "git"
    bool is_current_user = false;
    bool is_selected = false;
    std::optional<QString> user_id;
    std::optional<QString> display_name;
    std::optional<QString> updated_at;
    qint64 file_count = 0;

    // Lenient: members of a wrong type read as absent.
    static ProjectIndexSource from_json(const Json& record);
    Json to_json() const;
};
