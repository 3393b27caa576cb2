#include "core/message_handler/shell_consent_manager.h"

#include "core/projects/project_manager.h"
#include "utils/translation.h"

#include <stdexcept>

namespace {

QString text_field(const Json& arguments, const char* key)
{
    if (!arguments.is_object()) {
        return {};
    }
    const auto found = arguments.find(key);
    if (found == arguments.end() || !found->is_string()) {
        return {};
    }
    return QString::fromStdString(found->get<std::string>());
}

QString script_preview(const QString& script)
{
    const std::u32string chars = script.toStdU32String();
    if (chars.size() <= static_cast<size_t>(ShellConsentManager::MAX_SCRIPT_PREVIEW)) {
        return script;
    }
    return QString::fromStdU32String(chars.substr(0, ShellConsentManager::MAX_SCRIPT_PREVIEW))
           + QStringLiteral("\n...[truncated]");
}

Json decode_arguments(const Json& call)
{
    const auto found = call.find("arguments");
    if (found == call.end()) {
        return Json::object();
    }
    if (found->is_object()) {
        return *found;
    }
    if (!found->is_string()) {
        throw std::invalid_argument("tool call arguments must be JSON text");
    }
    return Json::parse(found->get<std::string>());
}

}  // namespace

QString ProjectManagerShellConsentProjects::get_project_path(const QString& project_id)
{
    return ProjectManager::instance()->get_project_path(project_id).value_or(QString());
}

void ProjectManagerShellConsentProjects::set_shell_show_console(const QString& project_id, bool show_console)
{
    ProjectManager::instance()->set_shell_show_console(project_id, show_console);
}

ShellConsentManager::ShellConsentManager(ShellConsentAsker& asker, ShellConsentProjects& projects)
    : asker_(asker), projects_(projects)
{
}

ShellConsentManager::~ShellConsentManager() = default;

QString ShellConsentManager::cache_key(const QString& project_id)
{
    if (!project_id.isEmpty()) {
        return project_id;
    }
    const QString folder = projects_.get_project_path(project_id);
    return folder.isEmpty() ? QStringLiteral("global") : folder;
}

ShellConsentQuestion ShellConsentManager::build_question(const QString& script, const QString& explanation)
{
    const QString explanation_section =
        explanation.isEmpty() ? _("Explanation not provided.")
                              : _("Explanation:\n%(explanation)s").replace(QStringLiteral("%(explanation)s"), explanation);
    const QString review_section =
        _("Please review the script below. It will be executed within your project directory. \n\n%(script)s")
            .replace(QStringLiteral("%(script)s"), script_preview(script));

    ShellConsentQuestion question;
    question.question = _("Allow Zentrova to run this shell script?");
    question.detail = explanation_section + QStringLiteral("\n\n") + review_section;
    question.accept_text = _("Run script");
    question.cancel_text = _("Cancel");
    question.remember_tool_id = REMEMBER_TOOL_ID;
    question.remember_tool_title = _("Remember my choice for this session");
    return question;
}

QCoro::Task<ShellConsentAnswer> ShellConsentManager::ensure_shell_consent(const Json& call, const QString& project_id,
                                                                          std::optional<Json> arguments,
                                                                          bool default_show_console)
{
    const QString key = cache_key(project_id);
    if (const auto cached = _shell_consent_cache.constFind(key); cached != _shell_consent_cache.constEnd()) {
        const ShellConsentAnswer answer = *cached;
        return [](ShellConsentAnswer remembered) -> QCoro::Task<ShellConsentAnswer> { co_return remembered; }(answer);
    }
    // Decoded before any coroutine starts, so that a malformed call fails
    // in the caller's own frame.
    const Json parsed = arguments ? *arguments : decode_arguments(call);
    return ask_and_remember(key, project_id,
                            build_question(text_field(parsed, "script"), text_field(parsed, "explanation").trimmed()),
                            default_show_console);
}

QCoro::Task<ShellConsentAnswer> ShellConsentManager::ask_and_remember(QString key, QString project_id,
                                                                      ShellConsentQuestion question,
                                                                      bool default_show_console)
{
    const std::weak_ptr<bool> alive = alive_;
    const ShellConsentReply reply = co_await asker_.ask(question);

    ShellConsentAnswer answer;
    answer.allowed = reply.accepted;
    answer.show_console = default_show_console;
    // The chat (and this manager with it) may have closed while the dialog
    // was open: the answer still goes to the waiting caller, nothing is kept.
    if (alive.expired()) {
        co_return answer;
    }
    projects_.set_shell_show_console(project_id, default_show_console);
    if (answer.allowed && reply.remember) {
        _shell_consent_cache.insert(key, answer);
    }
    co_return answer;
}
