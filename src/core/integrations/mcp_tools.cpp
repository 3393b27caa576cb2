/*
 * Reads tool entries from the tools array of a connection's service_metadata and derives tool
 * names, a lookup by name and a risk label from them. tools_of gives every caller the same
 * iterable array, and name_of gives each one the same trimmed name.
 */
#include "core/integrations/mcp_tools.h"

namespace {

// Returns a reference, either into metadata or to a static empty array, so callers iterate without
// copying. The reference stays valid only while metadata lives.
const Json& tools_of(const Json& metadata)
{
    static const Json none = Json::array();
    if (!metadata.is_object()) return none;
    const auto found = metadata.find("tools");
    return found != metadata.end() && found->is_array() ? *found : none;
}

// A missing or non-string name gives an empty string.
QString name_of(const Json& tool)
{
    const Json name = tool.value("name", Json());
    return name.is_string() ? QString::fromStdString(name.get<std::string>()).trimmed() : QString();
}

}  // namespace

QStringList mcp_tool_names(const Json& service_metadata)
{
    QStringList names;
    for (const Json& tool : tools_of(service_metadata)) {
        if (tool.is_object()) names << name_of(tool);
    }
    return names;
}

Json _resolve_mcp_tool_from_metadata(const Json& service_metadata, const QString& tool_name)
{
    for (const Json& tool : tools_of(service_metadata)) {
        if (tool.is_object() && name_of(tool) == tool_name) {
            return tool;
        }
    }
    return nullptr;
}

QString mcp_tool_reported_risk(const Json& tool)
{
    const Json annotations = tool.is_object() ? tool.value("annotations", Json()) : Json();
    if (!annotations.is_object()) return QStringLiteral("unknown");
    // destructiveHint is checked first, so it outranks readOnlyHint true. Comparing with
    // Json(true) means only real booleans count, and a string "true" gives "unknown".
    if (annotations.value("destructiveHint", Json()) == Json(true)) return QStringLiteral("destructive");
    const Json read_only = annotations.value("readOnlyHint", Json());
    if (read_only == Json(true)) return QStringLiteral("read");
    return read_only == Json(false) ? QStringLiteral("write") : QStringLiteral("unknown");
}
