#pragma once
// The server's project record as the project list and the project fetch
// return it; kept in memory only.
#include "utils/json.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// A server record that lacks a required member or carries one of the wrong type.
class RecordValidationError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct ProjectModel
{
    QString id;
    QString user_id;
    qint64 prompt_tokens = 0;
    qint64 tokens = 0;
    QString created_at;
    QString updated_at;
    std::optional<QString> name;
    std::optional<QString> valid_extensions;
    std::optional<QString> ignore_dirs;
    std::optional<QString> description_ignore_patterns;
    std::optional<QString> rules;
    std::optional<QString> description;
    std::optional<QString> repository_url;
    std::optional<QString> repository_branch;
    std::optional<QString> repository_auth_type;
    std::optional<QString> repository_auth_username;
    std::optional<bool> repository_auth_secret_configured;
    std::optional<QString> repository_status;
    std::optional<QString> repository_error;
    std::optional<QString> repository_last_synced_at;
    std::optional<bool> code_execution_enabled;
    std::optional<bool> archived;
    Json structure;                  // object or null; carried, not read
    std::optional<double> glyph_spent;

    // Throws RecordValidationError naming the first bad member.
    static ProjectModel from_json(const Json& record);

    // The comma-separated lists split at every comma; items are not trimmed.
    QStringList extensions() const;
    QStringList ignoreDirs() const;
    QStringList descriptionIgnorePatterns() const;
    bool is_git_repository() const;
};

struct ProjectMemberModel
{
    QString id;
    QString project_id;
    QString user_id;
    QString email;
    std::optional<QString> avatar;

    static ProjectMemberModel from_json(const Json& record);
};
