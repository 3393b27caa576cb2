// Projects, members, structure maps, uploaded files and index sources.
#include "standin/route_table.h"

#include <QCryptographicHash>

#include <algorithm>

namespace standin {

namespace {

// Every structure key and every uploaded file path must start with this; rfind(prefix, 0) == 0 is
// the prefix test.
const std::string kRootPrefix = "[ROOT]/";
// A structure value that marks a folder instead of a content hash. Folders are never asked for as
// missing content and are not copied into "files".
const std::string kDirectory = "DIRECTORY";
// What a starter project indexes: the usual text and source files.
const char* const kStarterExtensions = "txt,md,json,yaml,yml,toml,py,js,ts,c,cc,cpp,h,hpp,cmake,sh,html,css";

// Free-text fields a create or update body may set to a string or null; newProject starts each one
// as null.
const char* const kTextFields[] = {"name", "description", "valid_extensions", "ignore_dirs",
                                   "description_ignore_patterns", "rules"};
// Copied by applyRepositoryFields only when the body contains them; the two secrets are handled
// apart and never stored.
const char* const kRepositoryFields[] = {"repository_url", "repository_branch",
                                         "repository_auth_type", "repository_auth_username"};
// Folders a file-count jump usually comes from, offered for the ignore list.
const char* const kHeavyFolders[] = {"node_modules", ".venv", "venv", "__pycache__",
                                     "dist", "build", "target", ".gradle", ".next"};

// Lowercase hex digest of 64 characters. It keys the blob store and yields the commit label of a
// repository sync.
std::string sha256(const std::string& text)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// The numeric id of the state's user record for that email, as text.
std::string userId(Call& call, const std::string& email)
{
    return std::to_string(call.state.user(email)["id"].get<qint64>());
}

// The key must be present, since require throws 422 otherwise, and may be null or a string; any
// other type gives 422.
const Json& textOrNull(const Call& call, const char* key)
{
    const Json& value = call.require(key);
    if (!value.is_null() && !value.is_string()) {
        throw validationError(std::string("Field '") + key + "' must be a string or null");
    }
    return value;
}

// Repository fields of a create or update body. The stand-in never clones,
// so a secret is not kept at all: only whether one was given, which is all
// the client reads back.
void applyRepositoryFields(Call& call, Json& project)
{
    Json& record = project["record"];
    // Uses contains, not has, so a present null clears the field.
    for (const char* key : kRepositoryFields) {
        if (call.body.contains(key)) {
            record[key] = textOrNull(call, key);
        }
    }
    // For each secret, only a non-empty string records true; null or "" records false, and the
    // value itself is dropped.
    for (const char* secret : {"repository_auth_secret", "repository_auth_ssh_passphrase"}) {
        if (call.body.contains(secret)) {
            const Json& value = textOrNull(call, secret);
            project["secrets_configured"][secret] = value.is_string() && !value.get<std::string>().empty();
        }
    }
    // Recomputed on every call from secrets_configured, so an update that leaves out the secret
    // keeps the earlier flag.
    record["repository_auth_secret_configured"] =
        flagOf(project["secrets_configured"], "repository_auth_secret", false);
    // Uses has, so a null value leaves the flag unchanged instead of failing.
    if (call.has("code_execution_enabled")) {
        record["code_execution_enabled"] = call.requireBool("code_execution_enabled");
    }
    // Only a URL that is non-blank after trimming counts; "  " is treated as no repository.
    const bool hasUrl = record["repository_url"].is_string()
        && !QString::fromStdString(record["repository_url"].get<std::string>()).trimmed().isEmpty();
    // Removing the URL wipes the sync fields. A URL on a project with no status becomes
    // "configured", while an existing status such as "synced" is kept.
    if (!hasUrl) {
        record["repository_status"] = nullptr;
        record["repository_error"] = nullptr;
        record["repository_last_synced_at"] = nullptr;
    } else if (record["repository_status"].is_null()) {
        record["repository_status"] = "configured";
    }
}

// A fresh project of `email` with every optional field empty.
Json newProject(StandinState& state, const std::string& email)
{
    // Ids come from per-kind counters in the state and are stored as text.
    const std::string id = std::to_string(state.nextId("project"));
    const std::string now = state.nowIso();
    Json record = {
        {"id", id},
        {"user_id", std::to_string(state.user(email)["id"].get<qint64>())},
        {"prompt_tokens", 0},
        {"tokens", 0},
        {"created_at", now},
        {"updated_at", now},
    };
    // Every text and repository field is present as null, so a fresh record carries all its keys.
    for (const char* key : kTextFields) {
        record[key] = nullptr;
    }
    for (const char* key : kRepositoryFields) {
        record[key] = nullptr;
    }
    record["repository_auth_secret_configured"] = false;
    record["repository_status"] = nullptr;
    record["repository_error"] = nullptr;
    record["repository_last_synced_at"] = nullptr;
    record["code_execution_enabled"] = false;
    record["archived"] = false;
    record["structure"] = nullptr;
    record["glyph_spent"] = 0.0;

    // The creator is members[0], which removeUser treats as the owner. blobs maps hash to text,
    // files maps path to hash, index_selection maps email to source id and synced_by maps email to
    // the time and file count of the last structure.
    return {
        {"record", record},
        {"members", Json::array({{{"id", std::to_string(state.nextId("member"))}, {"email", email}}})},
        {"secrets_configured", Json::object()},
        {"blobs", Json::object()},
        {"files", Json::object()},
        {"index_selection", Json::object()},
        {"synced_by", Json::object()},
    };
}

Json createProject(Call& call)
{
    // The name must be a string that is non-blank after trimming; " " gives 422.
    const std::string name = call.requireString("name");
    if (QString::fromStdString(name).trimmed().isEmpty()) {
        throw validationError("Project name must not be empty");
    }
    Json project = newProject(call.state, call.email);
    // Body fields may override the name again; as in applyRepositoryFields, a present null clears
    // a field.
    for (const char* key : kTextFields) {
        if (call.body.contains(key)) {
            project["record"][key] = textOrNull(call, key);
        }
    }
    applyRepositoryFields(call, project);
    call.state.projects().push_back(std::move(project));
    // Returns a copy of the record read from the project just appended.
    return call.state.projects().back()["record"];
}

Json updateProject(Call& call)
{
    Json& project = call.project(call.requireId("id"));
    Json& record = project["record"];
    // Uses has, so unlike createProject a null here leaves the text field unchanged; repository
    // fields can still be nulled through applyRepositoryFields.
    for (const char* key : kTextFields) {
        if (call.has(key)) {
            record[key] = textOrNull(call, key);
        }
    }
    if (call.has("archived")) {
        record["archived"] = call.requireBool("archived");
    }
    applyRepositoryFields(call, project);
    // Refreshed on every update, even when the body changed nothing.
    record["updated_at"] = call.state.nowIso();
    return record;
}

Json getProject(Call& call)
{
    // Only members see a project; others get 404 from Call::project.
    return call.project(call.requireId("id"))["record"];
}

Json listProjects(Call& call)
{
    // Without "archived" only non-archived projects are listed; archived=true lists only archived
    // ones.
    const bool archived = call.optBool("archived", false);
    const std::string order = call.optString("order", "desc");
    Json list = Json::array();
    for (Json& project : call.state.projects()) {
        const Json& record = project["record"];
        // Only projects where the caller appears among the members are listed.
        const bool member = std::any_of(project["members"].begin(), project["members"].end(),
                                        [&](const Json& m) { return m["email"] == call.email; });
        if (member && record.value("archived", false) == archived) {
            list.push_back(record);
        }
    }
    // Time stamps have microseconds, but two projects made in one tick are
    // still ordered by id so that the answer never depends on chance.
    std::stable_sort(list.begin(), list.end(), [&](const Json& a, const Json& b) {
        // Sorts by (updated_at text, numeric id). ISO stamps of one format sort by time as text,
        // and stoll makes id 12 rank above id 3.
        const auto key = [](const Json& r) {
            return std::make_pair(r["updated_at"].get<std::string>(),
                                  std::stoll(r["id"].get<std::string>()));
        };
        // Any order other than "asc" sorts descending. Two projects with equal stamps and ids 3
        // and 12 come out as 12, 3.
        return order == "asc" ? key(a) < key(b) : key(b) < key(a);
    });
    return list;
}

// Joins the member entry with the state's user record to fill user_id and avatar.
Json memberView(Call& call, const Json& project, const Json& member)
{
    const std::string email = member["email"].get<std::string>();
    return {
        {"id", member["id"]},
        {"project_id", project["record"]["id"]},
        {"user_id", userId(call, email)},
        {"email", email},
        {"avatar", call.state.user(email)["avatar"]},
    };
}

Json listUsers(Call& call)
{
    Json& project = call.project(call.requireId("id"));
    Json list = Json::array();
    // Members are listed in stored order, so the owner comes first.
    for (const Json& member : project["members"]) {
        list.push_back(memberView(call, project, member));
    }
    return list;
}

Json addUser(Call& call)
{
    const std::string id = call.requireId("project_id");
    const std::string email =
        QString::fromStdString(call.requireString("email")).trimmed().toLower().toStdString();
    if (email.find('@') == std::string::npos) {
        throw validationError("Enter a valid e-mail address");
    }
    call.state.user(email);
    Json& project = call.project(id);
    // A repeated email gives a structured 409 MEMBER_EXISTS and changes nothing.
    for (const Json& member : project["members"]) {
        if (member["email"] == email) {
            throw structuredError(409, "MEMBER_EXISTS", "This user is already a member of the project");
        }
    }
    // The new member gets the next member id and is appended after the owner.
    project["members"].push_back({{"id", std::to_string(call.state.nextId("member"))},
                                  {"email", email}});
    return {{"success", true}, {"member", memberView(call, project, project["members"].back())}};
}

Json removeUser(Call& call)
{
    Json& project = call.project(call.requireId("project_id"));
    const std::string email =
        QString::fromStdString(call.requireString("email")).trimmed().toLower().toStdString();
    Json& members = project["members"];
    // members[0] is the owner and cannot be removed (plain 400). Any member may remove any other
    // member, or itself.
    if (!members.empty() && members[0]["email"] == email) {
        throw ApiError{400, {{"detail", "The project owner cannot be removed"}}};
    }
    // Erases the first matching entry and returns at once, so the iterator is not used after
    // erase.
    for (auto it = members.begin(); it != members.end(); ++it) {
        if ((*it)["email"] == email) {
            members.erase(it);
            return {{"success", true}};
        }
    }
    // No member with that email gives a 404 with code MEMBER_NOT_FOUND.
    throw notFound("member");
}

const Json& requireStructure(const Call& call, const char* key)
{
    // A valid map looks like {"[ROOT]/src": "DIRECTORY", "[ROOT]/src/a.c": "<hash>"}. Keys without
    // the prefix or values that are not strings give 422.
    const Json& structure = call.requireObject(key);
    for (auto it = structure.begin(); it != structure.end(); ++it) {
        if (it.key().rfind(kRootPrefix, 0) != 0) {
            throw validationError("Structure path '" + it.key() + "' must begin with [ROOT]/");
        }
        if (!it.value().is_string()) {
            throw validationError("Structure value of '" + it.key() + "' must be a string");
        }
    }
    return structure;
}

// Paths whose content the server does not hold, in the order sent. Content
// is kept by hash, so a renamed or copied file is never asked for again.
Json missingFiles(const Json& project, const Json& structure)
{
    Json missing = Json::object();
    const Json& blobs = project["blobs"];
    for (auto it = structure.begin(); it != structure.end(); ++it) {
        const std::string hash = it.value().get<std::string>();
        // Folders are never missing; a file is missing only when its hash has no blob in this
        // project.
        if (hash != kDirectory && !blobs.contains(hash)) {
            missing[it.key()] = hash;
        }
    }
    return missing;
}

}  // namespace

// Shared with the message send, which may carry a structure of its own.
void storeStructure(Call& call, Json& project, const Json& structure)
{
    Json& files = project["files"];
    // Rebuilt from scratch, so paths absent from this structure are dropped, including any set by
    // addFiles.
    files = Json::object();
    for (auto it = structure.begin(); it != structure.end(); ++it) {
        if (it.value() != kDirectory) {
            files[it.key()] = it.value();
        }
    }
    // The saved structure keeps folder entries; only "files" leaves them out.
    project["record"]["structure"] = structure;
    project["record"]["updated_at"] = call.state.nowIso();
    // file_count counts non-folder entries: {"[ROOT]/src": DIRECTORY, "[ROOT]/src/a.c": h1,
    // "[ROOT]/b.md": h2} gives 2.
    project["synced_by"][call.email] = {{"updated_at", call.state.nowIso()},
                                        {"file_count", files.size()}};
}

namespace {

Json sendStructure(Call& call)
{
    Json& project = call.requireProject("project_id");
    const Json& structure = requireStructure(call, "project_structure");
    Json missing = missingFiles(project, structure);
    // With content missing nothing is stored, and the missing map is returned. The client uploads
    // those files and sends the structure again, and an empty reply means it was stored.
    if (missing.empty()) {
        storeStructure(call, project, structure);
    }
    return missing;
}

Json addFiles(Call& call)
{
    Json& project = call.requireProject("project_id");
    const Json& files = call.requireArray("files");
    // Every entry is checked before any is stored, so one bad entry rejects the whole batch with
    // no partial change.
    for (const Json& file : files) {
        if (!file.is_object() || !file.contains("path") || !file["path"].is_string()
            || !file.contains("body") || !file["body"].is_string()) {
            throw validationError("Every file needs a string 'path' and a string 'body'");
        }
        if (file["path"].get<std::string>().rfind(kRootPrefix, 0) != 0) {
            throw validationError("File path '" + file["path"].get<std::string>()
                                  + "' must begin with [ROOT]/");
        }
    }
    Json added = Json::array();
    for (const Json& file : files) {
        const std::string body = file["body"].get<std::string>();
        const std::string hash = sha256(body);
        // Equal bodies hash alike and share one blob; the path then points at that hash.
        project["blobs"][hash] = body;
        project["files"][file["path"].get<std::string>()] = hash;
        added.push_back({{"path", file["path"]}, {"hash", hash}});
    }
    // "added" counts entries sent, duplicates included.
    return {{"success", true}, {"added", added.size()}, {"files", added}};
}

Json reportFileSpike(Call& call)
{
    Json& project = call.requireProject("project_id");
    // The count is only validated; its value is not used.
    call.requireInt("current_file_count");
    // A missing report gives 422; a report that is not an object with a "folders" object just gets
    // {"recorded": true}.
    const Json& report = call.require("report");
    const std::string ignoreDirs = textOf(project["record"], "ignore_dirs");
    Json ignore = Json::array();
    if (report.is_object() && report.contains("folders") && report["folders"].is_object()) {
        for (auto it = report["folders"].begin(); it != report["folders"].end(); ++it) {
            // Only the last path segment is compared, so "web/node_modules" matches
            // "node_modules".
            const QString folder = QString::fromStdString(it.key()).section(QLatin1Char('/'), -1);
            for (const char* heavy : kHeavyFolders) {
                // A name is skipped when ignore_dirs already contains it as a substring, so
                // "mybuild" there also hides "build". Names already in this reply are not
                // repeated.
                if (folder == QLatin1String(heavy)
                    && ignoreDirs.find(heavy) == std::string::npos
                    && std::find(ignore.begin(), ignore.end(), Json(heavy)) == ignore.end()) {
                    ignore.push_back(heavy);
                }
            }
        }
    }
    Json reply = {{"recorded", true}};
    // Recommendations are included only when at least one folder was found.
    if (!ignore.empty()) {
        reply["recommendations"] = {
            {"summary", "Many files were added in folders that usually hold generated files."},
            {"ignore_dirs_to_add", ignore},
            {"valid_extensions_to_add", Json::array()},
            {"description_ignore_patterns_to_add", Json::array()},
        };
    }
    return reply;
}

Json indexSourceRecord(Call& call, Json& project, const std::string& email)
{
    const Json& synced = project["synced_by"][email];
    const std::string selected = project["index_selection"].value(call.email, std::string());
    // The id is built from project and user ids: project 7, user 3 gives "local-7-3".
    const std::string id = "local-" + project["record"]["id"].get<std::string>() + "-"
        + userId(call, email);
    // With no choice stored for the caller, the caller's own folder counts as selected; otherwise
    // only the stored id does.
    const bool isSelected = selected.empty() ? email == call.email : selected == id;
    return {
        {"id", id},
        {"source_type", "local"},
        {"is_current_user", email == call.email},
        {"is_selected", isSelected},
        {"user_id", userId(call, email)},
        {"display_name", email == call.email ? "My folder" : email},
        {"updated_at", synced["updated_at"]},
        {"file_count", synced["file_count"]},
    };
}

Json indexSources(Call& call, Json& project)
{
    Json list = Json::array();
    // One local source for each user who has stored a structure, followed by the repository when
    // one is set.
    for (auto it = project["synced_by"].begin(); it != project["synced_by"].end(); ++it) {
        list.push_back(indexSourceRecord(call, project, it.key()));
    }
    const Json& record = project["record"];
    if (record["repository_url"].is_string() && !record["repository_url"].get<std::string>().empty()) {
        // The git source id is "git-<project id>". It is selected only by an explicit choice, and
        // its file count stays 0 until syncRepository sets repository_file_count.
        const std::string id = "git-" + record["id"].get<std::string>();
        list.push_back({
            {"id", id},
            {"source_type", "git"},
            {"is_current_user", false},
            {"is_selected", project["index_selection"].value(call.email, std::string()) == id},
            {"user_id", nullptr},
            {"display_name", record["repository_url"]},
            {"updated_at", record["repository_last_synced_at"]},
            {"file_count", project.value("repository_file_count", 0)},
        });
    }
    return list;
}

Json listIndexSources(Call& call)
{
    return indexSources(call, call.requireProject("project_id"));
}

Json selectIndexSource(Call& call)
{
    Json& project = call.requireProject("project_id");
    // A snapshot id takes precedence. Without one, "local" matches the caller's own folder and
    // "git" matches the repository.
    const std::string snapshot = call.optString("snapshot_id");
    const std::string type = call.optString("source_type");
    // Built before the choice is saved, so the matched copy has its is_selected flag set by hand
    // below.
    Json sources = indexSources(call, project);
    for (const Json& source : sources) {
        const bool match = !snapshot.empty()
            ? source["id"] == snapshot
            : (type == "local" && source["source_type"] == "local" && source["is_current_user"] == true)
                || (type == "git" && source["source_type"] == "git");
        if (match) {
            // The choice is kept per user, so members select sources independently.
            project["index_selection"][call.email] = source["id"];
            Json selected = source;
            selected["is_selected"] = true;
            return selected;
        }
    }
    if (snapshot.empty() && type == "local") {
        // Nothing synced yet: the own folder is the source, without an id.
        project["index_selection"].erase(call.email);
        return {{"id", nullptr}, {"source_type", "local"}, {"is_current_user", true},
                {"is_selected", true}, {"user_id", userId(call, call.email)},
                {"display_name", "My folder"}, {"updated_at", nullptr}, {"file_count", 0}};
    }
    // Any other case gives 404 INDEX_SOURCE_NOT_FOUND, for example "git" on a project without a
    // repository.
    throw notFound("index source");
}

Json syncRepository(Call& call)
{
    Json& project = call.requireProject("project_id");
    // The flag is only validated.
    call.optBool("force", false);
    Json& record = project["record"];
    if (!record["repository_url"].is_string() || record["repository_url"].get<std::string>().empty()) {
        throw ApiError{400, {{"detail", "The project has no repository configured"}}};
    }
    // The stand-in cannot clone: it reports a sync of the files it holds.
    const std::string branch = record["repository_branch"].is_string()
            && !record["repository_branch"].get<std::string>().empty()
        ? record["repository_branch"].get<std::string>()
        : "main";
    // The commit label is the first 12 hex digits of sha256(url + branch), so the same URL and
    // branch always give the same label.
    const std::string commit = sha256(record["repository_url"].get<std::string>() + branch).substr(0, 12);
    record["repository_status"] = "synced";
    record["repository_error"] = nullptr;
    record["repository_last_synced_at"] = call.state.nowIso();
    // The count is the number of files the project holds now, folders excluded.
    project["repository_file_count"] = project["files"].size();
    return {{"message", "Repository synchronized."}, {"branch", branch}, {"commit", commit},
            {"indexed_files", project["files"].size()}};
}

}  // namespace

void ensureStarterProject(StandinState& state, const std::string& email)
{
    const Json& settings = state.doc()["settings"];
    // Nothing happens without a string setting or with an empty one.
    const std::string name = settings.is_object() ? textOf(settings, "starter_project") : std::string();
    if (name.empty()) {
        return;
    }
    for (const Json& project : state.projects()) {
        for (const Json& member : project["members"]) {
            // Membership in any project, not only ownership, keeps the user from getting a starter
            // project.
            if (textOf(member, "email") == email) {
                return;
            }
        }
    }
    // The user becomes the starter project's owner as its first member.
    Json project = newProject(state, email);
    project["record"]["name"] = name;
    project["record"]["valid_extensions"] = kStarterExtensions;
    state.projects().push_back(std::move(project));
}

void addProjectRoutes(RouteTable& table)
{
    // "add" routes need a session and may change state, and "addReadOnly" ones need a session and
    // change nothing. Reusing a path replaces the earlier route.
    table.add(QStringLiteral("project/create/"), createProject);
    table.add(QStringLiteral("project/update/"), updateProject);
    table.addReadOnly(QStringLiteral("project/get/"), getProject);
    table.addReadOnly(QStringLiteral("project/list/"), listProjects);
    table.add(QStringLiteral("project/users/add/"), addUser);
    table.add(QStringLiteral("project/users/remove/"), removeUser);
    table.addReadOnly(QStringLiteral("project/users/list/"), listUsers);
    table.add(QStringLiteral("project/structure/send/"), sendStructure);
    table.add(QStringLiteral("project/file/add-batch/"), addFiles);
    table.add(QStringLiteral("project/file-spike/report/"), reportFileSpike);
    table.addReadOnly(QStringLiteral("project/index-sources/list/"), listIndexSources);
    table.add(QStringLiteral("project/index-sources/select/"), selectIndexSource);
    table.add(QStringLiteral("project/repository/sync/"), syncRepository);
}

}  // namespace standin
