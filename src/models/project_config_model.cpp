/*
 * Pairs each key of a project's stored entry with the ProjectConfigModel member it names, in one
 * schema that every caller of schema() shares.
 */
#include "models/project_config_model.h"

const ConfigSchema<ProjectConfigModel>& ProjectConfigModel::schema()
{
    using M = ProjectConfigModel;
    // A function-local static, so it is built once on the first call, with the one-time
    // initialisation made thread-safe by C++, and every later call returns that same object by
    // reference. The key texts here, not the member names, are the names the schema holds, so a
    // member can be renamed only if its key text stays the same.
    static const ConfigSchema<M> s = ConfigSchema<M>()
                                         .field("id", &M::id)
                                         .field("path", &M::path)
                                         .field("skip_large_project_warning", &M::skip_large_project_warning)
                                         .field("shell_show_console", &M::shell_show_console)
                                         .field("sync_cache", &M::sync_cache)
                                         .field("spellcheck_enabled", &M::spellcheck_enabled)
                                         .field("spellcheck_custom_words", &M::spellcheck_custom_words)
                                         .field("last_synced_file_count", &M::last_synced_file_count)
                                         .field("file_count_spike_threshold", &M::file_count_spike_threshold)
                                         .field("llm_mode", &M::llm_mode)
                                         .field("index_snapshot_id", &M::index_snapshot_id)
                                         .field("index_source_type", &M::index_source_type)
                                         .field("index_source_user_id", &M::index_source_user_id)
                                         .field("index_source_display_name", &M::index_source_display_name)
                                         .field("index_source_updated_at", &M::index_source_updated_at)
                                         .field("index_source_is_current_user", &M::index_source_is_current_user);
    return s;
}
