/*
 * Turns an older project_info.json layout into the current one and defines the schema that layout
 * is read with. migrate takes the project map from the "projects" object, or from the top-level
 * keys when that member is missing or empty. It completes each entry with complete_entry and
 * validates the result with a strict schema read. If any entry cannot be completed or validation
 * fails, the whole migration gives nothing rather than a partial result.
 */
#include "models/projects_config_model.h"

#include "utils/logger.h"

namespace {

// The keys a migrated entry is completed with, in the order they are written.
const Json& entry_defaults()
{
    // Built once on first use. An entry gets a default only for a key it lacks, so a stored value,
    // even null, is never overwritten.
    static const Json defaults = {
        {"path", nullptr},
        {"skip_large_project_warning", nullptr},
        {"shell_show_console", false},
        {"sync_cache", Json::object()},
        {"spellcheck_enabled", nullptr},
        {"spellcheck_custom_words", Json::array()},
        {"last_synced_file_count", nullptr},
        {"file_count_spike_threshold", nullptr},
        {"llm_mode", nullptr},
        {"index_snapshot_id", nullptr},
        {"index_source_type", nullptr},
        {"index_source_user_id", nullptr},
        {"index_source_display_name", nullptr},
        {"index_source_updated_at", nullptr},
        {"index_source_is_current_user", nullptr},
    };
    return defaults;
}

// Older files wrote "nothing" as null, {}, [], "", 0 or false alike.
bool is_empty_value(const Json& value)
{
    if (value.is_null()) {
        return true;
    }
    // Json::empty() reports false for a string, as for any scalar, so the text itself is checked
    // as well.
    if (value.is_object() || value.is_array() || value.is_string()) {
        return value.empty() || (value.is_string() && value.get<std::string>().empty());
    }
    if (value.is_boolean()) {
        return !value.get<bool>();
    }
    if (value.is_number()) {
        // 0, 0.0 and -0.0 count as empty; 1 or 0.5 do not.
        return value.get<double>() == 0;
    }
    return false;
}

// A non-object that is not empty, such as the string "abc" or the number 3, fails the whole
// migration. For key "p1", null becomes {"id":"p1"} plus every default.
std::optional<Json> complete_entry(const std::string& key, const Json& value)
{
    if (!value.is_object() && !is_empty_value(value)) {
        return std::nullopt;
    }
    Json entry = value.is_object() ? value : Json::object();
    if (!entry.contains("id")) {
        entry["id"] = key;
    }
    // This runs before the defaults loop, which would otherwise already have set
    // shell_show_console to false and dropped the old value. When both keys are present, the newer
    // one wins.
    if (entry.contains("bash_show_console")) {
        if (!entry.contains("shell_show_console")) {
            entry["shell_show_console"] = entry["bash_show_console"];
        }
        entry.erase("bash_show_console");
    }
    for (const auto& [name, fallback] : entry_defaults().items()) {
        if (!entry.contains(name)) {
            entry[name] = fallback;
        }
    }
    return entry;
}

// Used only for the log line: a missing or null version reads "None", and 7 reads "7".
QString version_text(const Json& root)
{
    const auto it = root.find("version");
    if (it == root.end() || it->is_null()) {
        return QStringLiteral("None");
    }
    return it->is_string() ? toQString(it->get<std::string>()) : toQString(it->dump());
}

} // namespace

const ConfigSchema<ProjectsConfigModel>& ProjectsConfigModel::schema()
{
    static const ConfigSchema<ProjectsConfigModel> s = [] {
        ConfigSchema<ProjectsConfigModel> schema;
        add_version_field(schema);
        schema.field("projects", &ProjectsConfigModel::projects)
            .field("default", &ProjectsConfigModel::default_project);
        return schema;
    }();
    return s;
}

std::optional<ProjectsConfigModel> ProjectsConfigModel::migrate(const Json& value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    // A non-string version such as the number 8 does not match the string and is migrated.
    const auto version = value.find("version");
    if (version != value.end() && version->is_string()
        && toQString(version->get<std::string>()) == kProjectsConfigVersion) {
        return std::nullopt;
    }
    log_info(QStringLiteral("[ConfigLoader] Config migration started from version ") + version_text(value)
             + QStringLiteral(" to ") + kProjectsConfigVersion);

    const Json default_project = value.contains("default") ? value["default"] : Json();
    const auto stored_projects = value.find("projects");
    Json source = Json::object();
    // For {"version":"7","abc":{},"default":"abc"}, the only project is "abc". An empty "projects"
    // ({} or "") also falls to this layout.
    if (stored_projects == value.end() || is_empty_value(*stored_projects)) {
        // The flat layout: every other top-level key is a project id.
        for (const auto& [key, item] : value.items()) {
            if (key != "default" && key != "version" && key != "projects") {
                source[key] = item;
            }
        }
    } else if (stored_projects->is_object()) {
        source = *stored_projects;
    } else {
        // A non-empty "projects" that is not an object, such as [1], is no known layout.
        return std::nullopt;
    }

    Json projects = Json::object();
    for (const auto& [key, item] : source.items()) {
        std::optional<Json> entry = complete_entry(key, item);
        if (!entry) {
            return std::nullopt;
        }
        projects[key] = std::move(*entry);
    }
    const Json migrated = {
        {"version", toStd(kProjectsConfigVersion)},
        {"projects", projects},
        {"default", default_project},
    };
    // Only validation errors become nothing; other exceptions propagate.
    try {
        return schema().read_strict(migrated);
    } catch (const ConfigValidationError&) {
        return std::nullopt;
    }
}
