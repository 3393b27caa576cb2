/*
 * Builds ProjectModel and ProjectMemberModel from server JSON under strict checks. Each field is
 * looked up under a presence rule and type-checked, and any mismatch throws RecordValidationError
 * naming the key, so no half-filled model is ever returned. All the readers share one lookup,
 * memberOf, which keeps a missing key (an error when required, nullptr when optional) apart from a
 * present null, which the nullable readers turn into nullopt. The comma-separated lists are kept
 * as text and split only when an accessor asks for them.
 */
#include "models/project_model.h"

namespace {

// Required means the key must exist, though nullable readers still accept a null value; Optional
// lets the key be absent, and absence then reads like null.
enum class Presence { Required, Optional };

// Returns a pointer into record, which is valid only while record lives and stays unchanged.
const Json* memberOf(const Json& record, const char* key, Presence presence)
{
    const auto found = record.find(key);
    if (found == record.end()) {
        if (presence == Presence::Required) {
            throw RecordValidationError(std::string("missing field: ") + key);
        }
        return nullptr;
    }
    return &*found;
}

// Marked noreturn, so callers need no return after calling it; the message reads, for example,
// "field tokens must be an integer".
[[noreturn]] void wrongType(const char* key, const char* expected)
{
    throw RecordValidationError(std::string("field ") + key + " must be " + expected);
}

QString requiredText(const Json& record, const char* key)
{
    const Json* value = memberOf(record, key, Presence::Required);
    if (!value->is_string()) {
        wrongType(key, "text");
    }
    return toQString(value->get<std::string>());
}

std::optional<QString> nullableText(const Json& record, const char* key, Presence presence)
{
    const Json* value = memberOf(record, key, presence);
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        wrongType(key, "text or null");
    }
    return toQString(value->get<std::string>());
}

std::optional<bool> nullableBool(const Json& record, const char* key, Presence presence)
{
    const Json* value = memberOf(record, key, presence);
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    if (!value->is_boolean()) {
        wrongType(key, "true, false or null");
    }
    return value->get<bool>();
}

// Only JSON integers pass: 12.0 or "12" throws.
qint64 requiredInteger(const Json& record, const char* key)
{
    const Json* value = memberOf(record, key, Presence::Required);
    if (!value->is_number_integer()) {
        wrongType(key, "an integer");
    }
    return value->get<qint64>();
}

// Splits without trimming and without dropping empty parts, so "cpp, h" gives "cpp" and " h", and
// "a,,b" keeps an empty middle entry; a null or empty text gives an empty list.
QStringList splitAtCommas(const std::optional<QString>& text)
{
    if (!text || text->isEmpty()) {
        return {};
    }
    return text->split(u',');
}

} // namespace

ProjectModel ProjectModel::from_json(const Json& record)
{
    if (!record.is_object()) {
        throw RecordValidationError("project record must be an object");
    }
    ProjectModel project;
    project.id = requiredText(record, "id");
    project.user_id = requiredText(record, "user_id");
    project.prompt_tokens = requiredInteger(record, "prompt_tokens");
    project.tokens = requiredInteger(record, "tokens");
    project.created_at = requiredText(record, "created_at");
    project.updated_at = requiredText(record, "updated_at");
    // The keys from here through description must be present but may be null, while the repository
    // and execution keys below may also be missing.
    project.name = nullableText(record, "name", Presence::Required);
    project.valid_extensions = nullableText(record, "valid_extensions", Presence::Required);
    project.ignore_dirs = nullableText(record, "ignore_dirs", Presence::Required);
    project.description_ignore_patterns = nullableText(record, "description_ignore_patterns", Presence::Required);
    project.rules = nullableText(record, "rules", Presence::Required);
    project.description = nullableText(record, "description", Presence::Required);
    project.repository_url = nullableText(record, "repository_url", Presence::Optional);
    project.repository_branch = nullableText(record, "repository_branch", Presence::Optional);
    project.repository_auth_type = nullableText(record, "repository_auth_type", Presence::Optional);
    project.repository_auth_username = nullableText(record, "repository_auth_username", Presence::Optional);
    project.repository_auth_secret_configured
        = nullableBool(record, "repository_auth_secret_configured", Presence::Optional);
    project.repository_status = nullableText(record, "repository_status", Presence::Optional);
    project.repository_error = nullableText(record, "repository_error", Presence::Optional);
    project.repository_last_synced_at = nullableText(record, "repository_last_synced_at", Presence::Optional);
    project.code_execution_enabled = nullableBool(record, "code_execution_enabled", Presence::Optional);
    project.archived = nullableBool(record, "archived", Presence::Required);
    // The structure is kept as the raw JSON value, and a null is stored as null.
    const Json* structure = memberOf(record, "structure", Presence::Required);
    if (!structure->is_object() && !structure->is_null()) {
        wrongType("structure", "an object or null");
    }
    project.structure = *structure;
    // Both integers and fractions are accepted and read as double; a null leaves glyph_spent at
    // whatever default the member has.
    const Json* glyphs = memberOf(record, "glyph_spent", Presence::Required);
    if (!glyphs->is_null() && !glyphs->is_number()) {
        wrongType("glyph_spent", "a number or null");
    }
    if (glyphs->is_number()) {
        project.glyph_spent = glyphs->get<double>();
    }
    return project;
}

QStringList ProjectModel::extensions() const
{
    return splitAtCommas(valid_extensions);
}

QStringList ProjectModel::ignoreDirs() const
{
    return splitAtCommas(ignore_dirs);
}

QStringList ProjectModel::descriptionIgnorePatterns() const
{
    return splitAtCommas(description_ignore_patterns);
}

// A URL made only of whitespace counts as no repository.
bool ProjectModel::is_git_repository() const
{
    return repository_url && !repository_url->trimmed().isEmpty();
}

// The avatar may be missing or null, but the other four keys must be present as strings.
ProjectMemberModel ProjectMemberModel::from_json(const Json& record)
{
    if (!record.is_object()) {
        throw RecordValidationError("member record must be an object");
    }
    ProjectMemberModel member;
    member.id = requiredText(record, "id");
    member.project_id = requiredText(record, "project_id");
    member.user_id = requiredText(record, "user_id");
    member.email = requiredText(record, "email");
    member.avatar = nullableText(record, "avatar", Presence::Optional);
    return member;
}
