/*
 * Converts index-source records between the server's JSON and ProjectIndexSource. Reading is
 * lenient through textOf, which turns a missing or non-string entry into an empty optional;
 * writing puts every member back, with textOrNull turning an empty optional into JSON null.
 */
#include "api/project_index_source.h"

namespace {

std::optional<QString> textOf(const Json& record, const char* key)
{
    const auto found = record.find(key);
    if (found == record.end() || !found->is_string()) {
        return std::nullopt;
    }
    return toQString(found->get<std::string>());
}

Json textOrNull(const std::optional<QString>& value)
{
    return value ? Json(toStd(*value)) : Json(nullptr);
}

} // namespace

ProjectIndexSource ProjectIndexSource::from_json(const Json& record)
{
    ProjectIndexSource source;
    if (!record.is_object()) {
        // A non-object record yields the defaults: no id, empty type, both flags false, count 0.
        return source;
    }
    source.id = textOf(record, "id");
    source.source_type = textOf(record, "source_type").value_or(QString());
    // Only a JSON true sets the flag; a missing key or any other value leaves it false.
    source.is_current_user = record.value("is_current_user", Json(false)) == Json(true);
    source.is_selected = record.value("is_selected", Json(false)) == Json(true);
    source.user_id = textOf(record, "user_id");
    source.display_name = textOf(record, "display_name");
    source.updated_at = textOf(record, "updated_at");
    const auto count = record.find("file_count");
    // A non-integer count, such as 3.5 or "12", reads as 0.
    source.file_count = count != record.end() && count->is_number_integer() ? count->get<qint64>() : 0;
    return source;
}

Json ProjectIndexSource::to_json() const
{
    Json record = Json::object();
    record["id"] = textOrNull(id);
    record["source_type"] = toStd(source_type);
    record["is_current_user"] = is_current_user;
    record["is_selected"] = is_selected;
    record["user_id"] = textOrNull(user_id);
    record["display_name"] = textOrNull(display_name);
    record["updated_at"] = textOrNull(updated_at);
    record["file_count"] = file_count;
    return record;
}
