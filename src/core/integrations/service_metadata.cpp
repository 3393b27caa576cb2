/*
 * Gathers, for a connection test, what a connected service holds: Jira projects with their issue
 * types, Confluence spaces, GitHub or GitLab repositories and the viewer, the Figma account, or an
 * MCP server's tools, each as one JSON record tagged with its provider. Every REST call goes
 * through get_json, which turns an expired deadline, a transport error, a non-2xx status or an
 * unparsable body into nothing, so each fetcher falls back to empty fields instead of failing.
 * Lists are paged by Link headers, offset parameters or MCP cursors, each capped at
 * MAX_METADATA_PAGES pages. All requests share the MetadataFetch's client, headers and single
 * deadline, so once the deadline passes the remaining REST calls return nothing at once and what
 * was gathered is kept.
 */
#include "core/integrations/service_metadata.h"

#include "core/integrations/desktop_integration_actions.h"
#include "core/integrations/mcp_http_session.h"
#include "models/integration_records.h"

#include <QUrlQuery>

namespace {

using integration_records::text_of;

// Converts through toStdString, so the JSON string holds the text as UTF-8.
Json text_json(const QString& text)
{
    return Json(text.toStdString());
}

QString without_trailing_slash(QString address)
{
    // Trims whitespace first, then drops every trailing slash, so a base ending in two slashes and
    // a space loses all three before paths such as /api/v4 are appended with their own leading
    // slash.
    address = address.trimmed();
    while (address.endsWith(u'/')) address.chop(1);
    return address;
}

// Keeps only the object entries of an array, in order; anything that is not an array, null
// included, gives an empty array, so callers can iterate and read fields without further type
// checks.
Json objects_of(const Json& value)
{
    Json list = Json::array();
    if (value.is_array()) {
        for (const Json& entry : value) {
            if (entry.is_object()) list.push_back(entry);
        }
    }
    return list;
}

// A parsed JSON body together with the response headers, which paged_array needs to find the Link
// to the next page.
struct Answer {
    Json body;
    HttpHeaders headers;
};

// One GET that succeeds with a JSON body, or nothing.
QCoro::Task<std::optional<Answer>> get_json(MetadataFetch& fetch, QString address)
{
    // Checked before sending so that, once the shared deadline has passed, every later call
    // returns nothing without touching the network.
    if (fetch.deadline.hasExpired()) {
        co_return std::nullopt;
    }
    ServiceHttpRequest request;
    request.url = QUrl(address);
    request.headers = fetch.headers;
    // Each request gets what is left of the shared deadline as its own timeout, clamped to int
    // because remainingTime is a qint64 of milliseconds; a forever deadline leaves the client's
    // own default.
    if (!fetch.deadline.isForever()) {
        request.timeout_ms = int(std::min<qint64>(fetch.deadline.remainingTime(), std::numeric_limits<int>::max()));
    }
    try {
        const ServiceHttpResponse response = co_await fetch.client.send(std::move(request));
        // Any status outside 200 to 299, unfollowed redirects included, counts as no answer, since
        // the client returns such answers instead of throwing.
        if (!response.ok()) {
            co_return std::nullopt;
        }
        // Parsed with exceptions turned off: a body that is not JSON yields a discarded value
        // instead of throwing.
        Json body = Json::parse(response.body.constData(), response.body.constData() + response.body.size(), nullptr,
                                false);
        if (body.is_discarded()) {
            co_return std::nullopt;
        }
        co_return Answer{std::move(body), response.headers};
    } catch (const ServiceHttpError&) {
        co_return std::nullopt;
    }
}

// The `rel="next"` address of a Link header on the same service, else empty.
QString next_link(const HttpHeaders& headers, const QString& current)
{
    // Without a Link header no part contains rel="next" and the result is empty, which ends
    // paged_array.
    const QByteArray link = http_header(headers, "Link").value_or(QByteArray());
    for (const QByteArray& part : link.split(',')) {
        if (!part.contains("rel=\"next\"")) continue;
        const qsizetype open = part.indexOf('<');
        const qsizetype close = part.indexOf('>');
        if (open < 0 || close <= open) continue;
        // Relative targets are resolved against the current address: a part such as ' <?page=2>;
        // rel="next"' has open 1 and close 9, yielding "?page=2", that is, the current path with
        // the new query.
        const QUrl next = QUrl(current).resolved(QUrl(QString::fromUtf8(part.mid(open + 1, close - open - 1))));
        const QUrl here(current);
        // Only a next page on the same scheme, host and port is returned, since every request
        // carries the fetch's headers; a link to another origin is skipped and the next part is
        // tried.
        if (next.scheme() == here.scheme() && next.host() == here.host() && next.port() == here.port()) {
            return next.toString();
        }
    }
    return {};
}

// Every page of a list whose answers are JSON arrays, following Link headers.
QCoro::Task<std::optional<Json>> paged_array(MetadataFetch& fetch, QString address)
{
    // Stays empty unless the first page answers with an array, so a caller can tell a list it
    // could not read from an empty one; a later failed page keeps the entries already gathered.
    std::optional<Json> all;
    // At most MAX_METADATA_PAGES pages, for example 20 pages of 100 entries; an empty next address
    // ends the loop early.
    for (int page = 0; page < MAX_METADATA_PAGES && !address.isEmpty(); ++page) {
        const std::optional<Answer> answer = co_await get_json(fetch, address);
        if (!answer || !answer->body.is_array()) break;
        if (!all) all = Json::array();
        for (const Json& entry : answer->body) all->push_back(entry);
        address = next_link(answer->headers, address);
    }
    co_return all;
}

// Prefers the project's own details over the listed entry for id and name, and falls back to the
// key when neither has a name.
Json jira_project_entry(const Json& listed, const Json& details, const QString& key, Json issue_types)
{
    QString id = text_of(details, "id");
    if (id.isEmpty()) id = text_of(listed, "id");
    QString name = text_of(details, "name");
    if (name.isEmpty()) name = text_of(listed, "name");
    if (name.isEmpty()) name = key;
    return {{"id", text_json(id)}, {"key", text_json(key)}, {"name", text_json(name)},
            {"issue_types", std::move(issue_types)}};
}

QCoro::Task<Json> jira_project_list(MetadataFetch& fetch, QString base)
{
    // The unpaged v2 list is tried first; any answer, even an empty array, is used as it is and
    // the search below is skipped, and an object answer is read through its values field.
    if (const std::optional<Answer> all = co_await get_json(fetch, base + QStringLiteral("/rest/api/2/project"))) {
        co_return all->body.is_array() ? objects_of(all->body) : objects_of(all->body.value("values", Json()));
    }
    // The paginated search: pages until the last one or enough projects.
    Json projects = Json::array();
    int start = 0;
    // The project cap is checked only between pages: a first page of 100 projects already stops
    // the loop, while a server returning 30 per page gets a second request with startAt=30 and the
    // loop stops holding 60, which fetch_jira then limits by count.
    for (int page = 0; page < MAX_METADATA_PAGES && int(projects.size()) < MAX_JIRA_METADATA_PROJECTS; ++page) {
        QString address = base + QStringLiteral("/rest/api/3/project/search?maxResults=100");
        if (start > 0) address += QStringLiteral("&startAt=%1").arg(start);
        const std::optional<Answer> answer = co_await get_json(fetch, address);
        if (!answer) break;
        const Json values = answer->body.is_array() ? answer->body : answer->body.value("values", Json());
        const Json found = objects_of(values);
        for (const Json& project : found) projects.push_back(project);
        // Ends unless the body is an object whose isLast is exactly false and whose page is
        // non-empty; a missing isLast counts as the last page.
        const bool last = !answer->body.is_object() || answer->body.value("isLast", Json(true)) != Json(false) ||
                          values.empty();
        if (last) break;
        // The offset advances by every entry the page held, objects or not, so it follows the
        // server's own count.
        start += int(values.size());
    }
    co_return projects;
}

QCoro::Task<Json> fetch_jira(MetadataFetch& fetch, QString base)
{
    const Json listed_projects = co_await jira_project_list(fetch, base);
    Json projects = Json::array();
    int taken = 0;
    for (const Json& listed : listed_projects) {
        // taken counts every listed entry, those skipped for an empty key too, so at most
        // MAX_JIRA_METADATA_PROJECTS entries are examined and fewer may be kept.
        if (taken++ >= MAX_JIRA_METADATA_PROJECTS) break;
        const QString key = text_of(listed, "key").trimmed();
        if (key.isEmpty()) continue;
        Json details = listed;
        // Details come from the v2 endpoint, else v3; without an object answer from either, the
        // listed entry stands in, so the project is kept even when both calls fail.
        for (const char* version : {"2", "3"}) {
            const std::optional<Answer> answer = co_await get_json(
                fetch, base + QStringLiteral("/rest/api/%1/project/").arg(QLatin1String(version)) + key);
            if (answer && answer->body.is_object()) {
                details = answer->body;
                break;
            }
        }
        Json issue_types = _extract_jira_issue_types_from_project(details);
        // Only when the details carry no issueTypes is createmeta asked, again v2 then v3; an
        // answer with no types moves on to v3, and if all fail the project keeps an empty list, so
        // one project can cost four requests against the shared deadline.
        if (issue_types.empty()) {
            for (const char* version : {"2", "3"}) {
                const std::optional<Answer> answer = co_await get_json(
                    fetch, base + QStringLiteral("/rest/api/%1/issue/createmeta?projectKeys=").arg(QLatin1String(version)) +
                               key + QStringLiteral("&expand=projects.issuetypes.fields"));
                if (!answer) continue;
                issue_types = _extract_jira_issue_types_from_createmeta(answer->body);
                if (!issue_types.empty()) break;
            }
        }
        projects.push_back(jira_project_entry(listed, details, key, std::move(issue_types)));
    }
    co_return Json{{"provider", "jira"}, {"projects", projects}};
}

QCoro::Task<Json> fetch_confluence(MetadataFetch& fetch, QString base)
{
    Json spaces = Json::array();
    // The two space paths are tried in order, the second only when the first gave no answer on its
    // first page, since answered turns true on any successful page.
    for (const QString& prefix : {QStringLiteral("/rest/api/space"), QStringLiteral("/wiki/rest/api/space")}) {
        bool answered = false;
        int start = 0;
        for (int page = 0; page < MAX_METADATA_PAGES; ++page) {
            QString address = base + prefix + QStringLiteral("?limit=100");
            if (start > 0) address += QStringLiteral("&start=%1").arg(start);
            const std::optional<Answer> answer = co_await get_json(fetch, address);
            if (!answer) break;
            answered = true;
            // results is read only from an object body; anything else leaves it null, which adds
            // no spaces and ends the paging below.
            const Json results = answer->body.is_object() ? answer->body.value("results", Json()) : Json();
            for (const Json& space : objects_of(results)) {
                QString name = text_of(space, "name");
                if (name.isEmpty()) name = text_of(space, "key");
                spaces.push_back({{"id", text_json(text_of(space, "id"))},
                                  {"key", text_json(text_of(space, "key"))},
                                  {"name", text_json(name)}});
            }
            const Json links = answer->body.is_object() ? answer->body.value("_links", Json()) : Json();
            // Paging goes on only while a page held a non-empty results array and _links names a
            // next page; start then advances by that page's count, so 100 results give start=100.
            if (!results.is_array() || results.empty() || !links.is_object() || !links.contains("next")) break;
            start += int(results.size());
        }
        if (answered) break;
    }
    co_return Json{{"provider", "confluence"}, {"spaces", spaces}};
}

// An absent list gives no rows; each object entry becomes a row with exactly the given keys, each
// read as text, so every row has every key.
Json repo_rows(const std::optional<Json>& list, std::initializer_list<const char*> keys)
{
    Json repos = Json::array();
    if (!list) return repos;
    for (const Json& repo : objects_of(*list)) {
        Json row = Json::object();
        for (const char* key : keys) row[key] = text_json(text_of(repo, key));
        repos.push_back(std::move(row));
    }
    return repos;
}

QCoro::Task<Json> fetch_github(MetadataFetch& fetch, QString base)
{
    const QString host = QUrl(base).authority().toLower();
    const QString api = host == QLatin1String("github.com") || host == QLatin1String("www.github.com")
                            ? without_trailing_slash(fetch.environment.github_api_base)
                            : base + QStringLiteral("/api/v3");
    const std::optional<Answer> viewer = co_await get_json(fetch, api + QStringLiteral("/user"));
    // A failed viewer call leaves an empty object, so login and name come out empty while the
    // repository list is still fetched.
    const Json user = viewer && viewer->body.is_object() ? viewer->body : Json::object();
    const std::optional<Json> list =
        co_await paged_array(fetch, api + QStringLiteral("/user/repos?per_page=100&sort=updated"));
    QString name = text_of(user, "name");
    if (name.isEmpty()) name = text_of(user, "login");
    co_return Json{{"provider", "github"},
                   {"viewer", {{"login", text_json(text_of(user, "login"))}, {"name", text_json(name)}}},
                   {"repos", repo_rows(list, {"id", "name", "full_name", "default_branch"})}};
}

QCoro::Task<Json> fetch_gitlab(MetadataFetch& fetch, QString base)
{
    // The API always sits under /api/v4 of the connection's address, and the record's login field
    // carries the username.
    const QString api = base + QStringLiteral("/api/v4");
    const std::optional<Answer> viewer = co_await get_json(fetch, api + QStringLiteral("/user"));
    const Json user = viewer && viewer->body.is_object() ? viewer->body : Json::object();
    // Only projects the user is a member of, most recently active first, so when the page cap cuts
    // the list the newest projects are the ones kept.
    const std::optional<Json> list = co_await paged_array(
        fetch, api + QStringLiteral("/projects?membership=true&simple=true&per_page=100&order_by=last_activity_at&sort=desc"));
    QString name = text_of(user, "name");
    if (name.isEmpty()) name = text_of(user, "username");
    co_return Json{{"provider", "gitlab"},
                   {"viewer", {{"login", text_json(text_of(user, "username"))}, {"name", text_json(name)}}},
                   {"repos", repo_rows(list, {"id", "name", "path_with_namespace", "default_branch", "web_url"})}};
}

QCoro::Task<Json> fetch_figma(MetadataFetch& fetch)
{
    // Figma is reached only through the environment's API base; neither the connection's address
    // nor the base the caller computed is used.
    const std::optional<Answer> me =
        co_await get_json(fetch, without_trailing_slash(fetch.environment.figma_api_base) + QStringLiteral("/v1/me"));
    const Json user = me && me->body.is_object() ? me->body : Json::object();
    QString name = text_of(user, "handle");
    if (name.isEmpty()) name = text_of(user, "email");
    co_return Json{{"provider", "figma"},
                   {"viewer",
                    {{"id", text_json(text_of(user, "id"))},
                     {"email", text_json(text_of(user, "email"))},
                     {"name", text_json(name)}}}};
}

}  // namespace

Json _normalize_issue_type_row(const Json& row)
{
    // subtask is kept only when it is a real boolean; a string such as "true" or a missing field
    // gives false.
    const Json subtask = row.is_object() ? row.value("subtask", Json()) : Json();
    return {{"id", text_json(text_of(row, "id").trimmed())},
            {"name", text_json(text_of(row, "name").trimmed())},
            {"subtask", subtask.is_boolean() ? subtask.get<bool>() : false}};
}

Json _extract_jira_issue_types_from_project(const Json& details)
{
    Json rows = Json::array();
    // Details that are not an object, or that lack issueTypes, give an empty list, which is what
    // makes fetch_jira turn to createmeta.
    for (const Json& row : objects_of(details.is_object() ? details.value("issueTypes", Json()) : Json())) {
        rows.push_back(_normalize_issue_type_row(row));
    }
    return rows;
}

Json _extract_jira_issue_types_from_createmeta(const Json& answer)
{
    Json rows = Json::array();
    // The issue types of every listed project are concatenated in answer order.
    for (const Json& project : objects_of(answer.is_object() ? answer.value("projects", Json()) : Json())) {
        for (const Json& row : objects_of(project.value("issuetypes", Json()))) {
            rows.push_back(_normalize_issue_type_row(row));
        }
    }
    return rows;
}

QCoro::Task<std::optional<Json>> _fetch_service_metadata(QString integration_key, MetadataFetch fetch)
{
    // The key is trimmed and lower-cased, so " GitHub " selects the GitHub fetcher; a known key
    // always yields a record, possibly with empty lists, and only an unknown key gives nothing.
    const QString key = integration_key.trimmed().toLower();
    const QString base = without_trailing_slash(fetch.server_url);
    if (key == QLatin1String("jira")) co_return co_await fetch_jira(fetch, base);
    if (key == QLatin1String("confluence")) co_return co_await fetch_confluence(fetch, base);
    if (key == QLatin1String("github")) co_return co_await fetch_github(fetch, base);
    if (key == QLatin1String("gitlab")) co_return co_await fetch_gitlab(fetch, base);
    if (key == QLatin1String("figma")) co_return co_await fetch_figma(fetch);
    co_return std::nullopt;
}

QCoro::Task<std::optional<Json>> _fetch_mcp_service_metadata(MetadataFetch fetch)
{
    // The address is used as given apart from trimming; unlike the REST fetchers, no trailing
    // slash is removed.
    McpHttpSession session(fetch.client, QUrl(fetch.server_url.trimmed()), fetch.headers);
    try {
        // A failed initialize gives nothing at all rather than an empty tool list, so the caller
        // can tell a server that did not start a session from one without tools.
        co_await session.initialize(QStringLiteral("meta-init"));
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    Json tools = Json::array();
    Json cursor;
    // The shared deadline is checked only between pages; a request already started is not cut
    // short by this check.
    for (int page = 0; page < MAX_METADATA_PAGES && !fetch.deadline.hasExpired(); ++page) {
        Json params = Json::object();
        // The first page goes out without a cursor; later pages send back the nextCursor the
        // previous result gave.
        if (!cursor.is_null()) params["cursor"] = cursor;
        Json message;
        try {
            message = co_await session.request(QStringLiteral("meta-tools"), QStringLiteral("tools/list"), params);
        } catch (const std::exception&) {
            // A failed page ends the listing but keeps the tools of earlier pages.
            break;
        }
        const Json result = message.is_object() ? message.value("result", Json()) : Json();
        for (const Json& tool : objects_of(result.is_object() ? result.value("tools", Json()) : Json())) {
            const Json schema = tool.value("inputSchema", Json());
            // A missing or non-object inputSchema becomes an empty object, so every tool row has
            // the same shape.
            Json listed = {{"name", text_json(text_of(tool, "name"))},
                           {"description", text_json(text_of(tool, "description"))},
                           {"input_schema", schema.is_object() ? schema : Json::object()}};
            // What the server says each tool does, so scenarios of the tool
            // are labelled as the approval will judge them.
            const Json annotations = tool.value("annotations", Json());
            // Absent or non-object annotations leave the field out rather than storing null.
            if (annotations.is_object()) listed["annotations"] = annotations;
            tools.push_back(std::move(listed));
        }
        cursor = result.is_object() ? result.value("nextCursor", Json()) : Json();
        // A missing, non-string or empty nextCursor marks the last page.
        if (!cursor.is_string() || cursor.get<std::string>().empty()) break;
    }
    // Closed after the listing, also when a page failed, before the record is returned.
    co_await session.close();
    co_return Json{{"provider", "mcp"}, {"tools", tools}};
}
