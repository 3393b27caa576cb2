/*
 * Tests how the repository section of the project form becomes request data: `repository_payload`
 * turns a form state plus the saved record into a payload or an error, `apply_repository_payload`
 * and `project_update_body` carry that payload into an update body, and
 * `repository_has_unsaved_changes` compares a form with the record. Every test starts from the
 * state built by `chosen` and changes only the fields it checks. `kRecordWithToken` plays a
 * project that already has a token-authenticated repository saved. The last test checks the status
 * text and sync text helpers and how auth types are normalised.
 */
#include "core/projects/project_repository_settings.h"

#include <gtest/gtest.h>

namespace {

// Sets both feature flags, ticks the repository box and gives it a URL, so a case only has to flip
// the one field it tests; the auth type defaults to "none".
RepositoryFormState chosen(const QString& type = QStringLiteral("none"))
{
    RepositoryFormState state;
    state.feature_enabled = true;
    state.code_tools_feature = true;
    state.chosen = true;
    state.url = QStringLiteral("https://example.com/r.git");
    state.auth_type = type;
    return state;
}

// Saved record with branch "dev", user "bot" and a configured https token secret; cases pass it
// wherever a repository is already stored.
const Json kRecordWithToken = {{"repository_url", "https://example.com/r.git"}, {"repository_branch", "dev"},
                               {"repository_auth_type", "https_token"}, {"repository_auth_username", "bot"},
                               {"repository_auth_secret_configured", true}, {"code_execution_enabled", false}};

} // namespace

TEST(RepositoryPayload, WhatTheRequestCarries)
{
    // An empty `error` means the call must succeed and give exactly `payload`; otherwise only the
    // error text is compared.
    struct Case {
        const char* name;
        RepositoryFormState state;
        Json record;
        Json payload;
        const char* error;
    };
    // Each variant is a copy of an earlier state with one or two fields changed, so a failing case
    // points at those fields.
    RepositoryFormState off = chosen();
    off.feature_enabled = false;
    RepositoryFormState unticked = chosen();
    unticked.chosen = false;
    RepositoryFormState create_unticked = unticked;
    create_unticked.is_create = true;
    RepositoryFormState create_public = chosen();
    create_public.is_create = true;
    create_public.code_tools_checked = true;
    RepositoryFormState no_code_tools = create_public;
    no_code_tools.code_tools_feature = false;
    RepositoryFormState token_kept = chosen(QStringLiteral("https_token"));
    token_kept.branch = QStringLiteral("dev");
    token_kept.username = QStringLiteral("bot");
    token_kept.secret_stored = true;
    token_kept.stored_type = QStringLiteral("https_token");
    RepositoryFormState switched_to_key = token_kept;
    switched_to_key.auth_type = QStringLiteral("ssh_key");
    RepositoryFormState new_key = switched_to_key;
    new_key.key = QStringLiteral("KEY");
    new_key.passphrase = QStringLiteral("pw");
    RepositoryFormState created_token = chosen(QStringLiteral("https_token"));
    created_token.is_create = true;
    created_token.secret_stored = true;  // a create never reuses a secret
    created_token.stored_type = QStringLiteral("https_token");
    RepositoryFormState no_url = chosen();
    no_url.url.clear();

    // Expected when the box is unticked but the record holds a URL: every repository field is sent
    // as null, the auth type as "none" and code execution as false. In the third case, a URL of
    // only spaces counts as no saved repository, so nothing is sent. With the stored token kept,
    // the payload has no secret key at all, so the server keeps it. Switching to ssh_key without a
    // key, or creating with a token type but no typed token, must fail.
    const Json clearing = {{"repository_url", nullptr}, {"repository_branch", nullptr},
                           {"repository_auth_type", "none"}, {"repository_auth_username", nullptr},
                           {"repository_auth_secret", nullptr}, {"repository_auth_ssh_passphrase", nullptr},
                           {"code_execution_enabled", false}};
    const Case cases[] = {
        {"feature off", off, kRecordWithToken, Json::object(), ""},
        {"unticked with a saved repository", unticked, kRecordWithToken, clearing, ""},
        {"unticked without one", unticked, Json{{"repository_url", "  "}}, Json::object(), ""},
        {"create, local folder", create_unticked, Json::object(), Json::object(), ""},
        {"create, public",
         create_public,
         Json::object(),
         {{"repository_url", "https://example.com/r.git"}, {"repository_branch", ""},
          {"repository_auth_type", "none"}, {"repository_auth_username", nullptr}, {"code_execution_enabled", true},
          {"repository_auth_secret", nullptr}, {"repository_auth_ssh_passphrase", nullptr}},
         ""},
        {"code tools feature off",
         no_code_tools,
         Json::object(),
         {{"repository_url", "https://example.com/r.git"}, {"repository_branch", ""},
          {"repository_auth_type", "none"}, {"repository_auth_username", nullptr}, {"code_execution_enabled", false},
          {"repository_auth_secret", nullptr}, {"repository_auth_ssh_passphrase", nullptr}},
         ""},
        {"stored token kept",
         token_kept,
         kRecordWithToken,
         {{"repository_url", "https://example.com/r.git"}, {"repository_branch", "dev"},
          {"repository_auth_type", "https_token"}, {"repository_auth_username", "bot"},
          {"code_execution_enabled", false}, {"repository_auth_ssh_passphrase", nullptr}},
         ""},
        {"type changed without a key", switched_to_key, kRecordWithToken, Json::object(),
         "Repository secret is required"},
        {"new key with passphrase",
         new_key,
         kRecordWithToken,
         {{"repository_url", "https://example.com/r.git"}, {"repository_branch", "dev"},
          {"repository_auth_type", "ssh_key"}, {"repository_auth_username", nullptr},
          {"code_execution_enabled", false}, {"repository_auth_secret", "KEY"},
          {"repository_auth_ssh_passphrase", "pw"}},
         ""},
        {"create needs its token", created_token, Json::object(), Json::object(), "Repository secret is required"},
        {"no URL", no_url, kRecordWithToken, Json::object(), "Git URL is required"},
    };
    // Comparing `dump()` strings makes a key sent as null differ from a key left out, which the
    // cases rely on.
    for (const Case& c : cases) {
        const RepositoryPayloadResult result = repository_payload(c.state, c.record);
        EXPECT_EQ(result.error.toStdString(), c.error) << c.name;
        if (result.error.isEmpty()) {
            EXPECT_EQ(result.payload.dump(), c.payload.dump()) << c.name;
        }
    }
}

TEST(RepositoryPayload, AppliedToARequestKeepsNullsAndAbsences)
{
    // URL and token are both set, so the payload call succeeds and its error is not checked here.
    RepositoryFormState state = chosen(QStringLiteral("https_token"));
    state.token = QStringLiteral("secret-token");
    ProjectUpdateRequest request;
    request.project_id = QStringLiteral("7");
    apply_repository_payload(repository_payload(state, kRecordWithToken).payload, request.repository,
                             request.code_execution_enabled);
    // The body must keep an explicit null for the passphrase and a false flag, and leave out
    // project fields such as the name that were never set.
    const Json body = project_update_body(request);
    EXPECT_EQ(body["repository_auth_secret"], "secret-token");
    EXPECT_TRUE(body["repository_auth_ssh_passphrase"].is_null());
    EXPECT_EQ(body["code_execution_enabled"], false);
    EXPECT_FALSE(body.contains("name")) << "only the fields given";
}

TEST(RepositoryPayload, UnsavedChanges)
{
    // Matches `kRecordWithToken` field by field (URL, branch "dev", user "bot", https_token), so
    // it counts as unchanged.
    RepositoryFormState saved = chosen(QStringLiteral("https_token"));
    saved.branch = QStringLiteral("dev");
    saved.username = QStringLiteral("bot");
    EXPECT_FALSE(repository_has_unsaved_changes(saved, kRecordWithToken));
    EXPECT_FALSE(repository_has_unsaved_changes(saved, Json::object())) << "no record loaded";
    // Each entry changes one field of a copy of `saved`; any one of them, including a typed token,
    // must count as an unsaved change.
    const std::pair<const char*, std::function<void(RepositoryFormState&)>> edits[] = {
        {"branch", [](RepositoryFormState& s) { s.branch = QStringLiteral("main"); }},
        {"type", [](RepositoryFormState& s) { s.auth_type = QStringLiteral("ssh_key"); }},
        {"typed token", [](RepositoryFormState& s) { s.token = QStringLiteral("t"); }},
        {"code tools", [](RepositoryFormState& s) { s.code_tools_checked = true; }},
    };
    for (const auto& [name, edit] : edits) {
        RepositoryFormState changed = saved;
        edit(changed);
        EXPECT_TRUE(repository_has_unsaved_changes(changed, kRecordWithToken)) << name;
    }
}

TEST(RepositoryPayload, StatusLines)
{
    // A record without a URL reads as not configured.
    EXPECT_EQ(repository_status_text(Json::object(), false, QStringLiteral("none")),
              QStringLiteral("Repository is not configured."));
    const Json record = {{"repository_url", "u"}, {"repository_last_synced_at", "2026-01-02"},
                         {"repository_error", "clone failed"}};
    // A record with a URL and no configured secret, under ssh_key, gets a "needs secret" line,
    // after the sync time and error lines.
    EXPECT_EQ(repository_status_text(record, false, QStringLiteral("ssh_key")),
              QStringLiteral("Status: configured\nLast sync: 2026-01-02\nError: clone failed\nSecret: needs secret"));
    // A sync result without a branch shows "default".
    EXPECT_EQ(repository_sync_result_text(Json{{"commit", "abc"}, {"indexed_files", 12}}),
              QStringLiteral("Repository synchronized.\nBranch: default\nCommit: abc\nIndexed files: 12"));
    // Normalising trims and lowercases; an unknown type such as "password" falls back to "none".
    EXPECT_EQ(normalize_repository_auth_type(QStringLiteral(" SSH_KEY ")), QStringLiteral("ssh_key"));
    EXPECT_EQ(normalize_repository_auth_type(QStringLiteral("password")), QStringLiteral("none"));
}
