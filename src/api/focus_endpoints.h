#pragma once
// Focus plans of a project: listing, editing, selecting the active one and
// counting the file changes made under it.
#include "utils/json.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

struct FocusCreateRequest
{
    QString project_id;
    QString title;
    QString plan_text;
    std::optional<QString> description;
    QString status;
    QString assigned_user_id;
    bool set_active = true;
    int priority = 3;
    std::optional<Json> plan_structure;
};

// Only the members that are set reach the server; an empty text is sent.
struct FocusUpdateRequest
{
    Json focus_id;
    std::optional<QString> title;
    std::optional<QString> plan_text;
    std::optional<QString> description;
    std::optional<QString> status;
    std::optional<QString> assigned_user_id;
    std::optional<int> priority;
    std::optional<Json> plan_structure;
    std::optional<bool> is_active;
};

Json focus_create_body(const FocusCreateRequest& request);
Json focus_update_body(const FocusUpdateRequest& request);

QCoro::Task<Json> focus_list(QString project_id, QString scope = QStringLiteral("mine"),
                             QString state = QStringLiteral("all"), QString search = {}, int offset = 0,
                             int limit = 50);
QCoro::Task<Json> focus_create(FocusCreateRequest request);
QCoro::Task<Json> focus_update(FocusUpdateRequest request);
QCoro::Task<Json> focus_set_active(Json focus_id, QString assigned_user_id = {});
QCoro::Task<Json> focus_deactivate(Json focus_id);
QCoro::Task<Json> focus_reopen(Json focus_id, QString assigned_user_id = {});
QCoro::Task<Json> focus_archive(Json focus_id);
// The active plan, or none when the project has none.
QCoro::Task<std::optional<Json>> focus_active_summary(QString project_id);
// Counts below zero are sent as 0; true when the server took them.
QCoro::Task<bool> focus_increment_file_changes(QString project_id, std::optional<qint64> changed_files_count,
                                               std::optional<qint64> added_rows_count,
                                               std::optional<qint64> deleted_rows_count,
                                               std::optional<QStringList> affected_file_paths);
