#pragma once
// The MCP tools a connection's stored `service_metadata` lists.
#include "utils/json.h"

#include <QString>
#include <QStringList>

// The trimmed names of the objects of `service_metadata.tools`, in order
// (empty names kept); empty when there is no such list.
QStringList mcp_tool_names(const Json& service_metadata);

// The first tool whose trimmed `name` equals `tool_name` exactly
// (case-sensitive); null when none.
Json _resolve_mcp_tool_from_metadata(const Json& service_metadata, const QString& tool_name);
