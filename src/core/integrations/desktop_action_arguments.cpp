/*
 * Reads the arguments of a desktop tool call into DesktopActionArguments. FrontendToolRunner
 * parses the call's arguments, and each known key is then taken out as text, while
 * connection_config and parameters stay JSON. from_call is where every field is filled, and
 * display_name_or chooses among those fields.
 */
#include "core/integrations/desktop_action_arguments.h"

#include "core/message_handler/frontend_tool_runner.h"

namespace {

QString text_member(const Json& object, const char* key)
{
    // A missing or null key reads as empty. A string gives its own text, and any other value gives
    // its JSON dump, so 42 becomes "42".
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return {};
    }
    return found->is_string() ? QString::fromStdString(found->get<std::string>())
                              : QString::fromStdString(found->dump());
}

}  // namespace

DesktopActionArguments DesktopActionArguments::from_call(const Json& call)
{
    DesktopActionArguments args;
    args.raw = FrontendToolRunner::_parse_arguments(call);
    args.connection_id = text_member(args.raw, "connection_id").trimmed();
    // A connection_config that is neither an object nor null is flagged and its JSON type name
    // kept, so the caller can reject the call. When the key is absent or null, connection_config
    // stays null.
    if (const auto config = args.raw.find("connection_config"); config != args.raw.end()) {
        if (config->is_object()) {
            args.connection_config = *config;
        } else if (!config->is_null()) {
            args.connection_config_invalid = true;
            args.connection_config_type = QString::fromLatin1(config->type_name());
        }
    }
    args.integration_key = text_member(args.raw, "integration_key");
    args.display_name = text_member(args.raw, "display_name").trimmed();
    if (const auto parameters = args.raw.find("parameters");
        parameters != args.raw.end() && parameters->is_object()) {
        args.parameters = *parameters;
    }
    args.action_name = text_member(args.raw, "action_name").trimmed();
    args.base_url = text_member(args.raw, "base_url").trimmed();
    while (args.base_url.endsWith(u'/')) {
        args.base_url.chop(1);
    }
    args.server_url = text_member(args.raw, "server_url").trimmed();
    args.tool_name = text_member(args.raw, "tool_name").trimmed();
    return args;
}

QString DesktopActionArguments::display_name_or(const QString& fallback) const
{
    if (!display_name.isEmpty()) {
        return display_name;
    }
    return integration_key.isEmpty() ? fallback : integration_key;
}
