#pragma once
// What the request log says about a request and its reply: shapes, sizes and
// key names, never secrets, cookies or credential values.
#include "api/api_reply.h"
#include "utils/logger.h"

#include <QUrl>

// The URL without user info, query or fragment.
QString loggable_url(const QUrl& url);

LogExtras summarize_request(const QByteArray& method, const QUrl& url,
                            const HeaderList& headers, const std::optional<Json>& body);
LogExtras summarize_reply(const ApiReply& reply);
