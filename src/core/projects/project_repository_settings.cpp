/*
 * Turns a project dialog's repository fields into the repository keys of a create or update
 * request, and turns a saved record or a sync answer into translated status lines.
 * repository_payload validates the form and decides, key by key, whether to send a value, send
 * null or leave the key out. apply_repository_payload then copies only the keys that are present
 * into the request members. repository_has_unsaved_changes compares the form with the loaded
 * record.
 */
#include "core/projects/project_repository_settings.h"

#include "utils/translation.h"
#include "utils/translation_marker.h"

namespace {

// Only a real JSON true counts. A missing key, a string "true" or the number 1 all give false.
bool record_flag(const Json& record, const char* key)
{
    const auto it = record.find(key);
    return it != record.end() && it->is_boolean() && it->get<bool>();
}

// The label is translated here, so callers pass untranslated text. The value is appended as it
// stands.
QString labelled(const QString& label, const QString& value)
{
    return _(label) + QStringLiteral(": ") + value;
}

QString number_text(const Json& value)
{
    if (value.is_number_integer()) {
        return QString::number(value.get<qint64>());
    }
    if (value.is_number()) {
        return QString::number(value.get<double>());
    }
    if (value.is_string()) {
        return toQString(value.get<std::string>());
    }
    return QStringLiteral("0");
}

} // namespace

QString record_text(const Json& record, const char* key)
{
    // A non-object, such as a null answer, gives empty text instead of being searched.
    if (!record.is_object()) {
        return {};
    }
    const auto it = record.find(key);
    return it != record.end() && it->is_string() ? toQString(it->get<std::string>()) : QString();
}

QString normalize_repository_auth_type(const QString& value)
{
    // For example, " SSH_Key " gives "ssh_key", while "basic" or an empty string gives "none".
    const QString type = value.trimmed().toLower();
    if (type == repository_auth::kHttpsToken || type == repository_auth::kSshKey) {
        return type;
    }
    return repository_auth::kNone;
}

RepositoryPayloadResult repository_payload(const RepositoryFormState& state, const Json& record)
{
    RepositoryPayloadResult result;
    // With the feature off, the payload stays an empty object and there is no error, so the
    // request carries no repository keys.
    if (!state.feature_enabled) {
        return result;
    }
    Json& payload = result.payload;
    if (!state.chosen) {
        // A source that is not chosen clears a saved repository only when updating a project that
        // has a URL. In create mode, or with no saved URL, nothing is sent.
        if (!state.is_create && !record_text(record, "repository_url").trimmed().isEmpty()) {
            payload["repository_url"] = nullptr;
            payload["repository_branch"] = nullptr;
            payload["repository_auth_type"] = "none";
            payload["repository_auth_username"] = nullptr;
            payload["repository_auth_secret"] = nullptr;
            payload["repository_auth_ssh_passphrase"] = nullptr;
            payload["code_execution_enabled"] = false;
        }
        return result;
    }
    if (state.url.isEmpty()) {
        result.error = _(QStringLiteral("Git URL is required"));
        return result;
    }
    const QString type = normalize_repository_auth_type(state.auth_type);
    // A stored secret may be reused only when editing and only if the chosen type, after
    // normalising, matches the stored one. Switching from a token to an SSH key therefore needs a
    // new secret.
    const bool reusable = !state.is_create && state.secret_stored
                          && type == normalize_repository_auth_type(state.stored_type);
    QString secret;
    if (type == repository_auth::kHttpsToken) {
        secret = state.token;
    } else if (type == repository_auth::kSshKey) {
        secret = state.key;
    }
    if (type != repository_auth::kNone && secret.isEmpty() && !reusable) {
        result.error = _(QStringLiteral("Repository secret is required"));
        return result;
    }
    payload["repository_url"] = toStd(state.url);
    payload["repository_branch"] = toStd(state.branch);
    payload["repository_auth_type"] = toStd(type);
    // The username belongs to token authentication only. Any other type sends null.
    payload["repository_auth_username"] = type == repository_auth::kHttpsToken ? Json(toStd(state.username)) : Json();
    // Code execution is enabled only when the feature exists and the box is checked.
    payload["code_execution_enabled"] = state.code_tools_feature && state.code_tools_checked;
    if (type == repository_auth::kNone) {
        payload["repository_auth_secret"] = nullptr;
        payload["repository_auth_ssh_passphrase"] = nullptr;
        return result;
    }
    // Without a new secret the server keeps the stored one.
    if (!secret.isEmpty()) {
        payload["repository_auth_secret"] = toStd(secret);
    }
    // An empty passphrase for an SSH key leaves the key absent, so the server keeps its stored
    // one. A token clears the passphrase with null.
    if (type == repository_auth::kSshKey) {
        if (!state.passphrase.isEmpty()) {
            payload["repository_auth_ssh_passphrase"] = toStd(state.passphrase);
        }
    } else {
        payload["repository_auth_ssh_passphrase"] = nullptr;
    }
    return result;
}

void apply_repository_payload(const Json& payload, ProjectRepositoryFields& fields,
                              std::optional<bool>& code_execution_enabled)
{
    // Only present keys are assigned, null ones included, so a null clears its member. Absent keys
    // leave the member as it was.
    for (const auto& [key, member] : ProjectRepositoryFields::kMembers) {
        if (payload.contains(key)) {
            fields.*member = payload.at(key);
        }
    }
    if (payload.contains("code_execution_enabled")) {
        // get<bool> needs a boolean here, and repository_payload always writes one.
        code_execution_enabled = payload.at("code_execution_enabled").get<bool>();
    }
}

bool repository_has_unsaved_changes(const RepositoryFormState& state, const Json& record)
{
    // A null or empty record means nothing is loaded yet, which counts as unchanged.
    if (!record.is_object() || record.empty()) {
        return false;
    }
    // Any typed token, key or passphrase counts as a change, whatever the record holds.
    return state.url != record_text(record, "repository_url").trimmed()
           || state.branch != record_text(record, "repository_branch").trimmed()
           || normalize_repository_auth_type(state.auth_type)
                  != normalize_repository_auth_type(record_text(record, "repository_auth_type"))
           || state.username != record_text(record, "repository_auth_username").trimmed()
           || !state.token.isEmpty() || !state.key.isEmpty() || !state.passphrase.isEmpty()
           || state.code_tools_checked != record_flag(record, "code_execution_enabled");
}

QString repository_status_text(const Json& record, bool secret_stored, const QString& stored_type)
{
    // A URL made only of whitespace counts as not configured.
    if (record_text(record, "repository_url").trimmed().isEmpty()) {
        return _(QStringLiteral("Repository is not configured."));
    }
    QStringList lines;
    const QString status = record_text(record, "repository_status");
    lines << labelled(N_(QStringLiteral("Status")), status.isEmpty() ? _(QStringLiteral("configured")) : status);
    const QString synced = record_text(record, "repository_last_synced_at");
    if (!synced.isEmpty()) {
        lines << labelled(N_(QStringLiteral("Last sync")), synced);
    }
    const QString error = record_text(record, "repository_error");
    if (!error.isEmpty()) {
        lines << labelled(N_(QStringLiteral("Error")), error);
    }
    // The secret line follows the stored type, not the type currently selected in the form.
    if (normalize_repository_auth_type(stored_type) != repository_auth::kNone) {
        lines << labelled(N_(QStringLiteral("Secret")),
                          secret_stored ? _(QStringLiteral("configured")) : _(QStringLiteral("needs secret")));
    }
    return lines.join(u'\n');
}

QString repository_sync_result_text(const Json& answer)
{
    const QString message = record_text(answer, "message");
    const QString branch = record_text(answer, "branch");
    const QString commit = record_text(answer, "commit");
    // A missing count or a non-object answer shows 0. For example,
    // {"branch":"main","indexed_files":3} gives "Repository synchronized.", "Branch: main",
    // "Commit: -" and "Indexed files: 3".
    const Json files = answer.is_object() ? answer.value("indexed_files", Json(0)) : Json(0);
    return QStringList{message.isEmpty() ? _(QStringLiteral("Repository synchronized.")) : message,
                       labelled(N_(QStringLiteral("Branch")), branch.isEmpty() ? QStringLiteral("default") : branch),
                       labelled(N_(QStringLiteral("Commit")), commit.isEmpty() ? QStringLiteral("-") : commit),
                       labelled(N_(QStringLiteral("Indexed files")), number_text(files))}
        .join(u'\n');
}
