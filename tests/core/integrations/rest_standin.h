/*
 * Answers come from the routes hash, keyed by the exact request target including its query string,
 * so a test registers every target it expects with json() before pointing code at base().
 * Afterwards, targets() lists the targets the server recorded.
 */
#pragma once
// A REST service stand-in on loopback (Jira, Confluence, GitHub, GitLab,
// Figma alike): answers by exact request target, 404 for anything else,
// and records every request.
#include "support/loopback_http_server.h"
#include "utils/json.h"

#include <QHash>

class RestStandin
{
public:
    // routes is declared before server, so the hash exists before the server that reads it on each
    // request is built.
    RestStandin()
        : server([this](const LoopbackHttpServer::Request& request) {
              const auto found = routes.find(request.target);
              if (found == routes.end()) {
                  LoopbackHttpServer::Response missing;
                  missing.status = 404;
                  missing.body = R"({"message": "not found"})";
                  return missing;
              }
              return found.value();
          })
    {
    }

    // QHash::insert replaces any earlier response for the same target, so a test can change an
    // answer between fetches.
    void json(const QByteArray& target, const Json& body, int status = 200)
    {
        LoopbackHttpServer::Response response;
        response.status = status;
        response.body = QByteArray::fromStdString(body.dump());
        routes.insert(target, response);
    }

    QString base() const { return server.baseUrl(); }
    QList<QByteArray> targets() const
    {
        QList<QByteArray> list;
        for (const auto& request : server.requests()) list << request.target;
        return list;
    }

    // Public so tests can insert responses with their own headers, such as a Link header, which
    // json() cannot set.
    QHash<QByteArray, LoopbackHttpServer::Response> routes;
    LoopbackHttpServer server;
};
