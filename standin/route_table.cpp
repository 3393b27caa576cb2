/*
 * Builds the error replies, reads typed fields from a request body, finds a member's project and
 * keeps the map from path to handler. Each require method of Call throws a 422 ApiError when the
 * body is not an object, the key is absent or the value has the wrong type. The opt forms return
 * the fallback when the key is absent or null, but still throw on a present value of the wrong
 * type. RouteTable stores each handler with its session and read-only flags, keyed by the exact
 * path.
 */
#include "standin/route_table.h"

namespace standin {

namespace {

// Gives the type word used at the end of error texts, as in "must be a string, not number".
std::string typeName(const Json& value)
{
    return value.is_null() ? "null" : value.type_name();
}

} // namespace

ApiError validationError(const std::string& message)
{
    return {422, {{"detail", message}, {"code", "VALIDATION_ERROR"}}};
}

ApiError structuredError(int status, const std::string& code, const std::string& message)
{
    return {status, {{"detail", {{"code", code}, {"message", message}}}}};
}

// Builds the code and the message from one phrase: "index source" gives code
// "INDEX_SOURCE_NOT_FOUND" and message "Index source not found".
ApiError notFound(const std::string& what)
{
    std::string code = what;
    for (char& c : code) {
        c = c == ' ' ? '_' : char(std::toupper(static_cast<unsigned char>(c)));
    }
    std::string message = what + " not found";
    message[0] = char(std::toupper(static_cast<unsigned char>(message[0])));
    return structuredError(404, code + "_NOT_FOUND", message);
}

// Returns the fallback for a non-object, a missing key or a value of any other type, so a null or
// numeric member reads as the fallback.
std::string textOf(const Json& object, const char* key, const std::string& fallback)
{
    if (object.is_object()) {
        const auto it = object.find(key);
        if (it != object.end() && it->is_string()) {
            return it->get<std::string>();
        }
    }
    return fallback;
}

// Follows the same rule as textOf: only a real JSON boolean is read, and anything else gives the
// fallback.
bool flagOf(const Json& object, const char* key, bool fallback)
{
    if (object.is_object()) {
        const auto it = object.find(key);
        if (it != object.end() && it->is_boolean()) {
            return it->get<bool>();
        }
    }
    return fallback;
}

// Null counts as absent here, so the opt readers and the update handlers skip a null field instead
// of rejecting it.
bool Call::has(const char* key) const
{
    return body.is_object() && body.contains(key) && !body[key].is_null();
}

// A present null passes and is returned as null; the typed readers below then reject it by its
// type.
const Json& Call::require(const char* key) const
{
    if (!body.is_object()) {
        throw validationError("Request body must be a JSON object");
    }
    if (!body.contains(key)) {
        throw validationError(std::string("Field '") + key + "' is required");
    }
    return body[key];
}

std::string Call::requireString(const char* key) const
{
    const Json& value = require(key);
    if (!value.is_string()) {
        throw validationError(std::string("Field '") + key + "' must be a string, not "
                              + typeName(value));
    }
    return value.get<std::string>();
}

// Accepts a JSON integer, or text that parses as one after trimming: " 42 " gives 42. A float such
// as 42.0, "4.2" or "" ends in the 422 below.
qint64 Call::requireInt(const char* key) const
{
    const Json& value = require(key);
    if (value.is_number_integer()) {
        return value.get<qint64>();
    }
    // Ids travel as text in some clients' bodies; accept a text of digits.
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
        bool ok = false;
        const qint64 number = text.toLongLong(&ok);
        if (ok) {
            return number;
        }
    }
    throw validationError(std::string("Field '") + key + "' must be an integer, not "
                          + typeName(value));
}

bool Call::requireBool(const char* key) const
{
    const Json& value = require(key);
    if (!value.is_boolean()) {
        throw validationError(std::string("Field '") + key + "' must be a boolean, not "
                              + typeName(value));
    }
    return value.get<bool>();
}

const Json& Call::requireObject(const char* key) const
{
    const Json& value = require(key);
    if (!value.is_object()) {
        throw validationError(std::string("Field '") + key + "' must be an object, not "
                              + typeName(value));
    }
    return value;
}

const Json& Call::requireArray(const char* key) const
{
    const Json& value = require(key);
    if (!value.is_array()) {
        throw validationError(std::string("Field '") + key + "' must be a list, not "
                              + typeName(value));
    }
    return value;
}

// Absent or null gives the fallback; a present value of another type still throws through
// requireString.
std::string Call::optString(const char* key, const std::string& fallback) const
{
    return has(key) ? requireString(key) : fallback;
}

qint64 Call::optInt(const char* key, qint64 fallback) const
{
    return has(key) ? requireInt(key) : fallback;
}

bool Call::optBool(const char* key, bool fallback) const
{
    return has(key) ? requireBool(key) : fallback;
}

// An integer 7 becomes "7", and text is returned untrimmed, so " 7" will not match project "7" in
// the lookup below.
std::string Call::requireId(const char* key) const
{
    const Json& value = require(key);
    if (value.is_number_integer()) {
        return std::to_string(value.get<qint64>());
    }
    if (value.is_string() && !value.get<std::string>().empty()) {
        return value.get<std::string>();
    }
    throw validationError(std::string("Field '") + key + "' must be a non-empty id, not "
                          + typeName(value));
}

// The search stops at the first project with the id. A user who is not a member gets the same
// PROJECT_NOT_FOUND as for an id that does not exist.
Json& Call::project(const std::string& id)
{
    for (Json& project : state.projects()) {
        if (project["record"].value("id", std::string()) != id) {
            continue;
        }
        for (const Json& member : project["members"]) {
            if (member.value("email", std::string()) == email) {
                return project;
            }
        }
        break;
    }
    throw notFound("project");
}

void RouteTable::add(const QString& path, Handler handler)
{
    // The flags are needsSession and readOnly. QHash::insert replaces an earlier route with the
    // same path.
    m_routes.insert(path, Route{std::move(handler), true, false});
}

void RouteTable::addReadOnly(const QString& path, Handler handler)
{
    m_routes.insert(path, Route{std::move(handler), true, true});
}

void RouteTable::addPublic(const QString& path, Handler handler)
{
    m_routes.insert(path, Route{std::move(handler), false, false});
}

const Route* RouteTable::find(const QString& path) const
{
    auto it = m_routes.constFind(path);
    // Matches the exact path only; an unknown path gives nullptr.
    return it == m_routes.constEnd() ? nullptr : &it.value();
}

QStringList RouteTable::paths() const
{
    // QHash keys come in no fixed order, so they are sorted to give a stable listing.
    QStringList keys = m_routes.keys();
    keys.sort();
    return keys;
}

} // namespace standin
