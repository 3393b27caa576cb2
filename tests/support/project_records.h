#pragma once
// A server project record with every field the list endpoint sends, for tests
// that feed a project manager or a pane without a server.
#include "models/project_model.h"
#include "utils/json.h"

#include <QString>

// `extra` overrides or adds fields (repository_url, valid_extensions, ...).
inline ProjectModel make_project(const QString& id, const Json& extra = Json::object())
{
    Json record = {{"id", toStd(id)},
                   {"user_id", "u"},
                   {"prompt_tokens", 0},
                   {"tokens", 0},
                   {"created_at", "t"},
                   {"updated_at", "t"},
                   {"name", toStd(id)},
                   {"valid_extensions", nullptr},
                   {"ignore_dirs", nullptr},
                   {"description_ignore_patterns", nullptr},
                   {"rules", nullptr},
                   {"description", nullptr},
                   {"archived", false},
                   {"structure", nullptr},
                   {"glyph_spent", nullptr}};
    record.update(extra);
    return ProjectModel::from_json(record);
}
