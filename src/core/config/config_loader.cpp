/*
 * Holds the untemplated helpers behind ConfigLoader: finding the file, reading its bytes, turning
 * a model's JSON into file text, writing it through QSaveFile, and the log lines of each load
 * step. A save is serialise followed by write. A load starts with read, whose answer for a missing
 * file versus an empty one decides between writing defaults and parsing.
 */
#include "core/config/config_loader.h"

#include "utils/json_text.h"
#include "utils/logger.h"
#include "utils/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>

Json without_nulls(const Json& value)
{
    if (value.is_object()) {
        Json object = Json::object();
        // Null members are dropped at every depth, but null list items stay:
        // {"a":null,"b":[null,{"c":null}]} becomes {"b":[null,{}]}.
        for (const auto& [key, item] : value.items()) {
            if (!item.is_null()) {
                object[key] = without_nulls(item);
            }
        }
        return object;
    }
    if (value.is_array()) {
        Json array = Json::array();
        for (const Json& item : value) {
            array.push_back(without_nulls(item));
        }
        return array;
    }
    return value;
}

QString resolve_config_path(const QString& file_name)
{
    return universal_config_path(file_name);
}

namespace config_file {

std::optional<QByteArray> read(const QString& path)
{
    QFile file(path);
    // A missing file gives none, while an empty one gives empty bytes, so callers can tell the two
    // apart.
    if (!file.exists()) {
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(QStringLiteral("Cannot read config %1: %2").arg(path, file.errorString()).toStdString());
    }
    return file.readAll();
}

QByteArray serialise(const Json& object, int indent, bool exclude_none)
{
    JsonTextOptions options;
    options.indent = indent;
    options.ensure_ascii = false;
    return jsonText(exclude_none ? without_nulls(object) : object, options).toUtf8();
}

bool write(const QString& path, const QByteArray& text)
{
    QString error;
    // Creates the parent folders first, so a config in a folder that does not exist yet can still
    // be written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // Unbuffered, so a short write (a full disk) shows in write()'s count
    // rather than being lost in a later flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error = file.errorString();
    } else if (file.write(text) != text.size()) {
        // A count that falls short with no device error is reported as a short write;
        // cancelWriting drops the temporary file so the old one stays.
        error = file.error() == QFileDevice::NoError ? QStringLiteral("short write") : file.errorString();
        file.cancelWriting();
    } else if (!file.commit()) {
        error = file.errorString();
    }
    if (!error.isEmpty()) {
        log_warning(QStringLiteral("Failed to save config ") + path + QStringLiteral(": ") + error);
        return false;
    }
    return true;
}

void log_step(const char* message, const QString& path)
{
    log_debug(QString::fromLatin1(message) + QStringLiteral(" | path=") + path);
}

void log_repaired(const QString& path, const QStringList& notes)
{
    // Only the fields named here fell back; every other stored value is kept.
    log_warning(QStringLiteral("Config invalid, using defaults | path=") + path + QStringLiteral(", fields=")
                + notes.join(QStringLiteral(", ")));
}

void log_invalid(const QString& path)
{
    log_warning(QStringLiteral("Config invalid, using defaults | path=") + path);
}

} // namespace config_file
