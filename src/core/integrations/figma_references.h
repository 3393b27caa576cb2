#pragma once
// Figma requests address a file by its key and a part of it by a node id,
// while the assistant usually holds the link the user pasted. These fill
// `file_key`, `file_url` and `node_id` from `file_ref` (asking Figma's oEmbed
// endpoint when the link does not show the key) and refuse requests that
// cannot work with a diagnostic for the assistant.
#include "core/integrations/service_http_client.h"
#include "utils/json.h"

#include <QCoroTask>
#include <QString>

#include <optional>
#include <utility>

// The Figma web site's address (http or https, with or without www, no path)
// becomes `api_base`; any other address is used trimmed, without trailing "/".
QString _normalize_figma_base_url(const QString& base_url, const QString& api_base);

QString _extract_figma_file_key(const QString& file_ref);
QString _extract_figma_node_id(const QString& file_ref);

// The key of the reference, else the oEmbed lookup's `key` (empty when the
// answer has none). Raises for a failed lookup.
QCoro::Task<QString> _resolve_figma_file_key(QString base_url, HttpHeaders headers, QString file_ref);

// The filled parameters (a copy) and a diagnostic that ends the action.
QCoro::Task<std::pair<Json, std::optional<QString>>> _prepare_figma_request(
    QString base_url, HttpHeaders headers, QString display_name, QString action_name, QString path_template,
    Json query_template, Json parameters);
