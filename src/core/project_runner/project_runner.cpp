/*
 * Dispatches one tool call of the assistant to a file action or a shell script. `run` parses the
 * call's JSON arguments, maps its name to a Function, refuses when the project has no folder, and
 * hands the arguments to FileSystemActions or ShellRunner. When the caller gives no shell, it
 * comes from a process-wide preference source that is guarded by a mutex and must be set before a
 * script asks for it. DELETE is pushed aside around the file so the enum member named DELETE
 * compiles on Windows.
 */
#include "core/project_runner/project_runner.h"

#include "core/project_runner/file_system_actions.h"
#include "utils/platform.h"

#include <QMutex>

#include <stdexcept>

#pragma push_macro("DELETE")
#undef DELETE

namespace {

// A function-local static is built on first use, so the mutex exists whatever order static objects
// are initialised in.
QMutex& source_mutex()
{
    static QMutex mutex;
    return mutex;
}

// Stays empty until set_shell_preference_source is called, and is read or written only under
// source_mutex.
std::function<QString()>& shell_preference_source()
{
    static std::function<QString()> source;
    return source;
}

// Only JSON text under "arguments" is accepted. An already parsed object is rejected, and so is
// text that parses to an array or a number, so every caller gets an object back.
Json parse_arguments(const Json& fn)
{
    if (!fn.is_object()) {
        throw std::invalid_argument("tool call must be a JSON object");
    }
    const auto found = fn.find("arguments");
    if (found == fn.end()) {
        return Json::object();
    }
    if (!found->is_string()) {
        throw std::invalid_argument("tool call arguments must be JSON text");
    }
    Json arguments;
    try {
        arguments = Json::parse(found->get<std::string>());
    } catch (const Json::parse_error& error) {
        throw std::invalid_argument(std::string("tool call arguments are not valid JSON: ") + error.what());
    }
    if (!arguments.is_object()) {
        throw std::invalid_argument("tool call arguments must be a JSON object");
    }
    return arguments;
}

// A text argument: missing (or null) stays missing; any other type is a
// malformed call.
std::optional<QString> text_argument(const Json& arguments, const char* key)
{
    const auto found = arguments.find(key);
    if (found == arguments.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_string()) {
        throw std::invalid_argument(std::string("argument '") + key + "' must be text");
    }
    return QString::fromStdString(found->get<std::string>());
}

// Loose truth for a flag the model may send as any JSON type: false, 0, 0.0, "", [], {} and null
// are false, while the text "false" or "0" is not empty and counts as true.
bool truthy(const Json& value)
{
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (value.is_number()) {
        return value.get<double>() != 0.0;
    }
    if (value.is_string() || value.is_array() || value.is_object()) {
        // json::empty() is false for any string, so the explicit text check is what makes ""
        // false.
        return !value.empty() && !(value.is_string() && value.get<std::string>().empty());
    }
    return false;
}

}  // namespace

// Matching is exact and case-sensitive, so "Write_File" or a name with spaces around it gives
// nothing.
std::optional<ProjectRunner::Function> ProjectRunner::function_for(const QString& name)
{
    if (name == u"write_file") {
        return Function::WRITE_FILE;
    }
    if (name == u"create_dir") {
        return Function::CREATE_DIR;
    }
    if (name == u"delete") {
        return Function::DELETE;
    }
    if (name == u"move_project_file") {
        return Function::MOVE_PROJECT_FILE;
    }
    if (name == u"run_shell_script") {
        return Function::RUN_SHELL_SCRIPT;
    }
    return std::nullopt;
}

ReturnActions ProjectRunner::refusal_without_folder(const QString& tool_name)
{
    return {ReturnAction(QStringLiteral("%1 failed: the project has no local folder.").arg(tool_name))};
}

ReturnActions ProjectRunner::run(const Json& fn, const QString& project_dir, const CancelEventPtr& cancel_event,
                                 const ShellOutputCallback& output_callback, const ShellInputReader& input_reader,
                                 const QString& shell, const ShellInputWaitCallback& input_wait)
{
    // The arguments are checked before the name: a malformed call fails
    // whatever tool it names.
    const Json arguments = parse_arguments(fn);
    // A missing or non-text name becomes empty, which function_for maps to nothing; the call then
    // yields an empty list, but only after its arguments have passed the checks.
    const auto name_field = fn.find("name");
    const QString name = name_field != fn.end() && name_field->is_string()
                             ? QString::fromStdString(name_field->get<std::string>())
                             : QString();
    // The path is read before the name is checked, so a path that is not text throws even for an
    // unknown tool.
    const std::optional<QString> path = FileSystemActions::clear_path(text_argument(arguments, "path"));

    const std::optional<Function> function = function_for(name);
    if (!function) {
        return {};
    }
    // A folder made only of spaces counts as blank.
    if (project_dir.trimmed().isEmpty()) {
        // Relative paths would resolve against the working directory, which
        // is wherever the program happened to be started.
        return refusal_without_folder(name);
    }
    switch (*function) {
    case Function::WRITE_FILE:
        return FileSystemActions::write_file(project_dir, path, text_argument(arguments, "body"));
    case Function::CREATE_DIR:
        return FileSystemActions::create_dir(project_dir, path);
    case Function::DELETE:
        return FileSystemActions::delete_path(project_dir, path);
    case Function::MOVE_PROJECT_FILE:
        return FileSystemActions::move_file(project_dir, path,
                                            FileSystemActions::clear_path(text_argument(arguments, "new_path")));
    case Function::RUN_SHELL_SCRIPT: {
        // A "shell" argument of the call is never read: scripts always run
        // with the shell the user configured.
        const Json timeout = arguments.value("timeout_seconds", Json());
        const bool show_console = truthy(arguments.value("show_console", Json(false)));
        // An empty `shell` falls back to the configured one, which is only allowed on the GUI
        // thread.
        return ShellRunner::run_script(project_dir, text_argument(arguments, "script"), timeout,
                                       shell.isEmpty() ? _configured_shell() : shell, show_console, cancel_event,
                                       output_callback, input_reader, input_wait);
    }
    }
    // Reached only by a Function value outside the listed cases.
    return {};
}

// The source is copied under the lock and called after the lock is released, so a slow source
// never runs while the mutex is held. With no source set, an empty preference goes to
// normalize_shell_preference.
QString ProjectRunner::_configured_shell()
{
    std::function<QString()> source;
    {
        QMutexLocker lock(&source_mutex());
        source = shell_preference_source();
    }
    return normalize_shell_preference(source ? source() : QString());
}

// Replacing the source affects only later reads; a call already holding a copy keeps using the old
// one.
void ProjectRunner::set_shell_preference_source(std::function<QString()> source)
{
    QMutexLocker lock(&source_mutex());
    shell_preference_source() = std::move(source);
}

#pragma pop_macro("DELETE")
