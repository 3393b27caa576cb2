#pragma once
// The MCP tools a connection's stored `service_metadata` lists, and what a
// server's tool list says of a tool.
#include "utils/json.h"

#include <QString>
#include <QStringList>

// The trimmed names of the objects of `service_metadata.tools`, in order
// (empty names kept); empty when there is no such list.
QStringList mcp_tool_names(const Json& service_metadata);

// The first tool whose trimmed `name` equals `tool_name` exactly
// (case-sensitive); null when none.
Json _resolve_mcp_tool_from_metadata(const Json& service_metadata, const QString& tool_name);

// What a tool list entry's own annotations say the tool does: "destructive"
// for destructiveHint true, "read" for readOnlyHint true, "write" for
// readOnlyHint false, else "unknown" (no annotations, no readOnlyHint, or
// no entry at all). Only the server vouches for a read: a tool it says
// nothing of may change anything, whatever it is called.
QString mcp_tool_reported_risk(const Json& tool);
