#pragma once
// The local settings of one project on this machine: its folder, the state
// of the last folder sync, its LLM mode, its index source, spellcheck words
// and the console preference of shell runs. One entry of project_info.json.
#include "core/config/config_schema.h"
#include "models/file_hash_cache.h"

#include <QString>
#include <QStringList>

#include <optional>

struct ProjectConfigModel {
    QString id;
    // Always stored ending with the platform's path separator.
    std::optional<QString> path;
    // Kept and written back as read.
    std::optional<bool> skip_large_project_warning;
    std::optional<bool> shell_show_console;
    FileHashCache sync_cache;
    std::optional<bool> spellcheck_enabled;
    QStringList spellcheck_custom_words;
    // Null: never synchronised here, so the next sync starts afresh.
    std::optional<qint64> last_synced_file_count;
    // Null means the default growth threshold.
    std::optional<qint64> file_count_spike_threshold;
    std::optional<QString> llm_mode;
    std::optional<QString> index_snapshot_id;
    std::optional<QString> index_source_type;
    std::optional<QString> index_source_user_id;
    std::optional<QString> index_source_display_name;
    std::optional<QString> index_source_updated_at;
    std::optional<bool> index_source_is_current_user;

    static const ConfigSchema<ProjectConfigModel>& schema();
};
