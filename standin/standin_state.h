#pragma once
// Everything the stand-in remembers, as one JSON document so that it can be
// saved, loaded and inspected as a whole. Handlers reach into it through the
// named members below; nothing else keeps a copy.
//
// Objects of ordered_json are vectors underneath: adding a member moves its
// siblings, so a reference into the document is not kept across an insert.
#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QString>

#include <functional>
#include <string>

namespace standin {

using Json = nlohmann::ordered_json;

class StandinState
{
public:
    StandinState();

    // A fresh document: agreement documents, default features, no users.
    static Json initialDocument();

    Json& doc() { return m_doc; }
    const Json& doc() const { return m_doc; }

    bool load(const QString& path, QString* error);
    bool save(const QString& path, QString* error) const;

    // Ids count up per kind ("project", "message", ...), so runs repeat.
    qint64 nextId(const std::string& kind);

    void setClock(std::function<QDateTime()> clock);
    QDateTime now() const;
    std::string nowIso() const; // UTC, "2026-12-14T08:00:00.000000Z"
    static std::string iso(const QDateTime& time);

    // The user record of an e-mail address, created on first sign-in.
    Json& user(const std::string& email);

    // Members of the document by domain.
    Json& users() { return m_doc["users"]; }
    Json& sessions() { return m_doc["sessions"]; }
    Json& otps() { return m_doc["otps"]; }
    Json& projects() { return m_doc["projects"]; }
    Json& features() { return m_doc["features"]; }

private:
    Json m_doc;
    std::function<QDateTime()> m_clock;
};

} // namespace standin
