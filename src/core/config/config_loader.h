#pragma once
// Reads and writes one JSON config file as a validated model. Loading never
// fails because of a damaged file: a missing or empty file is written with
// defaults, a file with unfit values is repaired field by field (valid
// fields kept) and written back, an unreadable text is replaced by defaults.
#include "core/config/config_schema.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace config_file {

// The file's bytes, or nothing when it does not exist. Throws
// std::runtime_error when it exists but cannot be read.
std::optional<QByteArray> read(const QString& path);
// Serialises by the file rule: keys in model order, the given indentation,
// non-ASCII kept, no newline at the end, nulls left out when asked.
QByteArray serialise(const Json& object, int indent, bool exclude_none);
// Writes through a temporary file and an atomic rename, so a failed write
// leaves the previous file whole. Logs a WARNING and returns false on failure.
bool write(const QString& path, const QByteArray& text);
// The log lines of the loading rule.
void log_step(const char* message, const QString& path);
void log_repaired(const QString& path, const QStringList& notes);
void log_invalid(const QString& path);

} // namespace config_file

template <typename Model>
class ConfigLoader {
public:
    // Takes the file's parsed JSON; returns a model to use (and save at once)
    // or nothing to load the file the usual way.
    using Migration = std::function<std::optional<Model>(const Json&)>;

    // `file_name` is placed by universal_config_path once, here.
    explicit ConfigLoader(const QString& file_name, Migration migrate = {});

    QString path() const { return path_; }

    // Never throws for a damaged file; throws std::runtime_error only when the
    // file exists and cannot be read.
    Model load() const
    {
        config_file::log_step("Config load started", path_);
        const std::optional<QByteArray> bytes = config_file::read(path_);
        if (!bytes) {
            config_file::log_step("Config file not found", path_);
            return write_defaults();
        }
        if (bytes->isEmpty()) {
            config_file::log_step("Config file is empty", path_);
            return write_defaults();
        }
        const Json parsed = Json::parse(bytes->constBegin(), bytes->constEnd(), nullptr, false);
        if (migrate_ && !parsed.is_discarded()) {
            try {
                if (std::optional<Model> migrated = migrate_(parsed)) {
                    save(*migrated, 2);
                    config_file::log_step("Config migrated successfully", path_);
                    return *migrated;
                }
            } catch (const std::exception&) {
                // A failed migration leaves the file to the usual rules.
            }
        }
        if (!parsed.is_discarded()) {
            try {
                return Model::schema().read_strict(parsed);
            } catch (const ConfigValidationError&) {
            }
        }
        config_file::log_step("Config soft load attempt", path_);
        if (parsed.is_discarded()) {
            config_file::log_invalid(path_);
            return write_defaults();
        }
        if (!parsed.is_object()) {
            // Not ours to overwrite blindly: defaults in memory, file untouched.
            return Model();
        }
        QStringList notes;
        Model repaired = Model::schema().read_repairing(parsed, notes);
        config_file::log_repaired(path_, notes);
        save(repaired, 2);
        return repaired;
    }

    // Never throws: a failure is a WARNING line and the caller keeps its values.
    void save(const Model& model, int indent = 2, bool exclude_none = true) const
    {
        if (config_file::write(path_, config_file::serialise(Model::schema().write(model), indent, exclude_none))) {
            config_file::log_step("Config saved", path_);
        }
    }

private:
    Model write_defaults() const
    {
        Model defaults;
        save(defaults, 2);
        return defaults;
    }

    QString path_;
    Migration migrate_;
};

QString resolve_config_path(const QString& file_name);

template <typename Model>
ConfigLoader<Model>::ConfigLoader(const QString& file_name, Migration migrate)
    : path_(resolve_config_path(file_name))
    , migrate_(std::move(migrate))
{
}
