#pragma once
// Projects, their files and structure, index sources and members.
#include "api/project_index_source.h"
#include "models/project_model.h"
#include "utils/json.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <utility>

// The repository members of a project create or update. A member left
// unset is not sent; one set to null is sent as null. The credentials
// travel only in these bodies and are never logged.
struct ProjectRepositoryFields
{
    std::optional<Json> repository_url;
    std::optional<Json> repository_branch;
    std::optional<Json> repository_auth_type;
    std::optional<Json> repository_auth_username;
    std::optional<Json> repository_auth_secret;
    std::optional<Json> repository_auth_ssh_passphrase;

    // Each member with its name in the request body, in the body's order.
    using Member = std::optional<Json> ProjectRepositoryFields::*;
    static constexpr std::array<std::pair<const char*, Member>, 6> kMembers{{
        {"repository_url", &ProjectRepositoryFields::repository_url},
        {"repository_branch", &ProjectRepositoryFields::repository_branch},
        {"repository_auth_type", &ProjectRepositoryFields::repository_auth_type},
        {"repository_auth_username", &ProjectRepositoryFields::repository_auth_username},
        {"repository_auth_secret", &ProjectRepositoryFields::repository_auth_secret},
        {"repository_auth_ssh_passphrase", &ProjectRepositoryFields::repository_auth_ssh_passphrase},
    }};
};

struct ProjectCreateRequest
{
    Json name;
    Json description;
    Json valid_extensions;
    Json ignore_dirs;
    Json description_ignore_patterns;
    Json rules;
    ProjectRepositoryFields repository;
    std::optional<bool> code_execution_enabled;
};

// Only the members that are set reach the server.
struct ProjectUpdateRequest
{
    QString project_id;
    std::optional<Json> name;
    std::optional<Json> description;
    std::optional<Json> valid_extensions;
    std::optional<Json> ignore_dirs;
    std::optional<Json> description_ignore_patterns;
    std::optional<Json> rules;
    std::optional<bool> archived;
    ProjectRepositoryFields repository;
    std::optional<bool> code_execution_enabled;
};

// One file of a batch upload: its "[ROOT]/" path and its text.
struct ProjectFileUpload
{
    QString path;
    QString body;
};

Json project_create_body(const ProjectCreateRequest& request);
Json project_update_body(const ProjectUpdateRequest& request);

// The "[ROOT]/" paths and hashes of the files the server lacks.
QCoro::Task<Json> send_project_structure(Json project_structure, QString project_id);
QCoro::Task<Json> report_project_file_spike(QString project_id, qint64 current_file_count,
                                            std::optional<qint64> previous_file_count, Json threshold,
                                            Json report);
QCoro::Task<Json> add_files_to_project(QList<ProjectFileUpload> files, QString project_id,
                                       bool record_focus_changes = false,
                                       bool skip_description_indexing = false);
QCoro::Task<QList<ProjectIndexSource>> project_index_sources(QString project_id);
// The selected source; none when the server answers with an empty object.
QCoro::Task<std::optional<ProjectIndexSource>> project_index_source_select(QString project_id,
                                                                           QString snapshot_id,
                                                                           QString source_type);
QCoro::Task<QList<ProjectModel>> project_list();
// The new project record; its `id` names it.
QCoro::Task<Json> project_create(ProjectCreateRequest request);
QCoro::Task<Json> project_update(ProjectUpdateRequest request);
QCoro::Task<Json> project_repository_sync(QString project_id, bool force = false);
QCoro::Task<Json> project_get(QString project_id);
QCoro::Task<Json> project_stats(QString project_id, std::optional<QString> date_from = std::nullopt,
                                std::optional<QString> date_to = std::nullopt);
QCoro::Task<Json> project_user_add(QString project_id, QString email);
QCoro::Task<Json> project_user_remove(QString project_id, QString email);
QCoro::Task<QList<ProjectMemberModel>> project_user_list(QString project_id);
