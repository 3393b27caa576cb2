#pragma once
// The rules of a project's Git repository source, apart from the widgets
// that show them: the authentication types, what a create or update request
// carries for the repository, whether the fields differ from the saved
// record, and the status lines. Secrets only pass through the payload; they
// are never logged or kept.
#include "api/project_endpoints.h"
#include "utils/json.h"

#include <QString>

#include <optional>

namespace repository_auth {
inline const QString kNone = QStringLiteral("none");
inline const QString kHttpsToken = QStringLiteral("https_token");
inline const QString kSshKey = QStringLiteral("ssh_key");
} // namespace repository_auth

// "https_token" and "ssh_key" as they stand (trimmed, any case); anything
// else is "none".
QString normalize_repository_auth_type(const QString& value);

// What the dialog's repository section holds, read trimmed (the key as the
// editor's whole text trimmed at both ends).
struct RepositoryFormState {
    bool feature_enabled = false;
    bool code_tools_feature = false;
    bool is_create = false;
    // The repository is the chosen source.
    bool chosen = false;
    QString url;
    QString branch;
    QString auth_type = repository_auth::kNone;
    QString username;
    QString token;
    QString key;
    QString passphrase;
    bool code_tools_checked = false;
    // From the loaded record (settings mode).
    bool secret_stored = false;
    QString stored_type = repository_auth::kNone;
};

struct RepositoryPayloadResult {
    // Keys present with a value, present as null, or absent.
    Json payload = Json::object();
    // "Git URL is required" or "Repository secret is required"; empty when fine.
    QString error;
};

// The repository part of a create (`is_create`) or update request. `record`
// is the loaded project record (an empty object in create mode).
RepositoryPayloadResult repository_payload(const RepositoryFormState& state, const Json& record);

// Moves the payload's keys into a request's repository members.
void apply_repository_payload(const Json& payload, ProjectRepositoryFields& fields,
                              std::optional<bool>& code_execution_enabled);

// True when the section differs from the saved record: URL, branch, type,
// username, any typed secret, or the code-tools choice. False while no
// record is loaded.
bool repository_has_unsaved_changes(const RepositoryFormState& state, const Json& record);

// The status lines of a record ("Repository is not configured." without a URL).
QString repository_status_text(const Json& record, bool secret_stored, const QString& stored_type);

// The status lines of a sync answer.
QString repository_sync_result_text(const Json& answer);

// A record member as text: empty for a missing, null or non-text member.
QString record_text(const Json& record, const char* key);
