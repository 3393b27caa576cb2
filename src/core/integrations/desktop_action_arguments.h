#pragma once
// The arguments of a desktop integration call (`DesktopActionArguments`),
// read once from the call's JSON text. Every key is optional: arguments that
// are missing or not a JSON object read as an empty object.
#include "utils/json.h"

#include <QString>

struct DesktopActionArguments {
    Json raw = Json::object();  // the whole arguments object
    QString connection_id;      // trimmed; empty: no hydration, no activity report
    // The inline settings: an object, or null when absent or null.
    Json connection_config;
    // True when `connection_config` was present but neither an object nor null.
    bool connection_config_invalid = false;
    QString connection_config_type;  // the JSON type name of an invalid value
    QString integration_key;         // as given (untrimmed)
    QString display_name;            // trimmed; empty when none given
    Json parameters = Json::object();
    QString action_name;  // trimmed
    QString base_url;     // trimmed, without trailing "/"
    QString server_url;   // trimmed
    QString tool_name;    // trimmed

    // `call` is the tool call object with `name` and `arguments`.
    static DesktopActionArguments from_call(const Json& call);

    // The integration key trimmed and lower-cased.
    QString service_key() const { return integration_key.trimmed().toLower(); }
    // `display_name`, else the integration key unchanged, else `fallback`.
    QString display_name_or(const QString& fallback) const;
};
