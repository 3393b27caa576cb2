/*
 * Checks a desktop action's target against the service_metadata a connection test stored, before a
 * Confluence, GitHub or GitLab request is made. The _resolve functions look a space, repository or
 * project up in the stored lists by trimmed, caseless comparison and give JSON null when nothing
 * matches. The _prepare functions take the target from the action's body, parameters or path and,
 * for the actions they cover, return a message asking for a new connection test, also logged as a
 * warning, when the target is not stored. GitLab parameters are also rewritten to the stored id
 * and path.
 */
#include "core/integrations/service_target_checks.h"

#include "pytext/casefold.h"
#include "models/integration_records.h"
#include "utils/logger.h"

namespace {

QString text_of(const Json& object, const char* key)
{
    // Trims every value read, so stored and requested names compare without surrounding spaces.
    return integration_records::text_of(object, key).trimmed();
}

QString folded(const QString& text)
{
    // Python-style casefolding via pytext after trimming, so "ENG " and "eng" compare equal.
    return QString::fromStdString(pytext::casefold(text.trimmed().toStdString()));
}

bool same(const QString& a, const QString& b)
{
    return folded(a) == folded(b);
}

Json metadata_of(const Json& config)
{
    // A config without an object service_metadata reads as an empty object, so every lookup on it
    // finds nothing.
    const Json metadata = config.is_object() ? config.value("service_metadata", Json()) : Json();
    return metadata.is_object() ? metadata : Json::object();
}

Json objects(const Json& metadata, const char* key)
{
    Json list = Json::array();
    const Json value = metadata.is_object() ? metadata.value(key, Json()) : Json();
    if (value.is_array()) {
        for (const Json& entry : value) {
            if (entry.is_object()) list.push_back(entry);
        }
    }
    return list;
}

bool one_of(const QString& action, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (action == QLatin1String(name)) return true;
    }
    return false;
}

}  // namespace

Json _resolve_confluence_space_from_metadata(const Json& service_metadata, const QString& space_key)
{
    // The first space with a matching key wins; null means the key is not among the stored spaces.
    for (const Json& space : objects(service_metadata, "spaces")) {
        if (same(text_of(space, "key"), space_key)) return space;
    }
    return nullptr;
}

Json _resolve_github_repo_from_metadata(const Json& service_metadata, const QString& owner, const QString& repo)
{
    for (const Json& entry : objects(service_metadata, "repos")) {
        const QString full_name = text_of(entry, "full_name");
        // Either the full name matches owner/repo, or the name matches repo and the part of
        // full_name before the first slash matches owner; owner "Octo" and repo "widgets" thus
        // match a stored full_name "octo/Widgets".
        if (same(full_name, owner + u'/' + repo) ||
            (same(text_of(entry, "name"), repo) && same(full_name.section(u'/', 0, 0), owner))) {
            return entry;
        }
    }
    return nullptr;
}

Json _resolve_gitlab_repo_from_metadata(const Json& service_metadata, const QString& project_id,
                                        const QString& project_path)
{
    for (const Json& entry : objects(service_metadata, "repos")) {
        // An id is compared exactly after trimming, a path caselessly; an empty argument never
        // matches, so an empty project_id cannot match a stored entry with an empty id.
        if ((!project_id.isEmpty() && text_of(entry, "id") == project_id.trimmed()) ||
            (!project_path.isEmpty() && same(text_of(entry, "path_with_namespace"), project_path))) {
            return entry;
        }
    }
    return nullptr;
}

std::optional<QString> _prepare_confluence_request(const Json& connection_config, const QString& display_name,
                                                   const QString& action_name, const Json& resolved_body)
{
    // Only create_page with an object body is checked; without a space key there is nothing to
    // verify and nothing is returned.
    if (action_name != QLatin1String("create_page") || !resolved_body.is_object()) return std::nullopt;
    const Json space = resolved_body.value("space", Json());
    const QString key = text_of(space, "key");
    if (key.isEmpty()) return std::nullopt;
    // A stored space lets the request through; only a missing one produces the message.
    if (!_resolve_confluence_space_from_metadata(metadata_of(connection_config), key).is_null()) return std::nullopt;
    const QString diagnostic = QStringLiteral("Confluence metadata is missing for space %1. Run Test connection "
                                              "again to sync Confluence spaces before creating pages.")
                                   .arg(key);
    log_warning(QStringLiteral("Confluence metadata was not resolved for %1: %2").arg(display_name, diagnostic));
    return diagnostic;
}

std::optional<QString> _prepare_github_request(const Json& connection_config, const QString& display_name,
                                               const QString& action_name, const QString& resolved_path,
                                               const Json& parameters)
{
    // Only these four actions are checked; any other action passes without a message.
    if (!one_of(action_name, {"read", "comment", "create_issue", "update_pull_request"})) return std::nullopt;
    QString owner = text_of(parameters, "owner");
    QString repo = text_of(parameters, "repo");
    if (owner.isEmpty() || repo.isEmpty()) {
        // Owner and repo missing from the parameters come from a path such as
        // /repos/octo/widgets/issues/7, whose non-empty pieces start repos, octo, widgets; each is
        // filled only where the parameters left it empty.
        const QStringList pieces = resolved_path.split(u'/', Qt::SkipEmptyParts);
        if (pieces.size() >= 3 && pieces[0] == QLatin1String("repos")) {
            if (owner.isEmpty()) owner = pieces[1];
            if (repo.isEmpty()) repo = pieces[2];
        }
    }
    // With no owner or repo from either source the target is unknown, and the request is not held
    // back.
    if (owner.isEmpty() || repo.isEmpty()) return std::nullopt;
    if (!_resolve_github_repo_from_metadata(metadata_of(connection_config), owner, repo).is_null()) {
        return std::nullopt;
    }
    const QString diagnostic = QStringLiteral("GitHub metadata is missing for repository %1/%2. Run Test connection "
                                              "again to sync repository metadata before continuing.")
                                   .arg(owner, repo);
    log_warning(QStringLiteral("GitHub metadata was not resolved for %1: %2").arg(display_name, diagnostic));
    return diagnostic;
}

std::pair<Json, std::optional<QString>> _prepare_gitlab_request(const Json& connection_config,
                                                                const QString& display_name,
                                                                const QString& action_name, const Json& parameters)
{
    // The parameters are copied, or replaced by an empty object when they are not an object, and
    // that copy is returned on every path, with or without a message.
    Json copy = parameters.is_object() ? parameters : Json::object();
    if (!one_of(action_name, {"read", "comment", "create_issue", "update_merge_request"})) return {copy, {}};
    const QString path = text_of(copy, "project_path");
    const QString id = text_of(copy, "project_id");
    if (path.isEmpty() && id.isEmpty()) return {copy, {}};
    const Json found = _resolve_gitlab_repo_from_metadata(metadata_of(connection_config), id, path);
    if (!found.is_null()) {
        // A found project rewrites both fields to the stored values: project_path "Group/App"
        // matching a stored entry with id "42" and path "group/app" leaves with project_id "42"
        // and project_path "group/app"; empty stored values keep the request's own.
        if (const QString stored_id = text_of(found, "id"); !stored_id.isEmpty()) {
            copy["project_id"] = stored_id.toStdString();
        }
        if (const QString stored_path = text_of(found, "path_with_namespace"); !stored_path.isEmpty()) {
            copy["project_path"] = stored_path.toStdString();
        }
        return {copy, {}};
    }
    const QString diagnostic = QStringLiteral("GitLab metadata is missing for project %1. Run Test connection again "
                                              "to sync GitLab projects before continuing.")
                                   .arg(path.isEmpty() ? id : path);
    log_warning(QStringLiteral("GitLab metadata was not resolved for %1: %2").arg(display_name, diagnostic));
    return {copy, diagnostic};
}
