#pragma once
// No shell script of the chat runs before the user allowed it: the consent
// manager asks with the assistant's explanation and the script, and keeps an
// allowing answer per project when the user asks it to remember, for as long
// as the manager (its engine) lives.
#include "utils/json.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

// The question as the dialog shows it. Every text is plain text and must be
// shown as such: the detail carries the assistant's script and explanation.
struct ShellConsentQuestion {
    QString question;
    QString detail;
    QString accept_text;
    QString cancel_text;  // the default button
    QString remember_tool_id;
    QString remember_tool_title;  // a check box, unchecked at first
};

struct ShellConsentReply {
    bool accepted = false;  // only the accept button counts; Cancel, Escape or closing refuse
    bool remember = false;
};

// Shows the question (the widget kit's standard dialog in the application,
// parented to the chat view; a scripted answer in tests).
class ShellConsentAsker
{
public:
    virtual ~ShellConsentAsker() = default;
    virtual QCoro::Task<ShellConsentReply> ask(const ShellConsentQuestion& question) = 0;
    // Closes every question still open; each one answers as refused.
    virtual void close_open_questions() {}
};

// What the consent manager needs of the project layer.
class ShellConsentProjects
{
public:
    virtual ~ShellConsentProjects() = default;
    virtual QString get_project_path(const QString& project_id) = 0;
    virtual void set_shell_show_console(const QString& project_id, bool show_console) = 0;
};

// ShellConsentProjects over the process-wide ProjectManager.
class ProjectManagerShellConsentProjects : public ShellConsentProjects
{
public:
    QString get_project_path(const QString& project_id) override;
    void set_shell_show_console(const QString& project_id, bool show_console) override;
};

struct ShellConsentAnswer {
    bool allowed = false;
    bool show_console = false;
};

class ShellConsentManager
{
public:
    static constexpr int MAX_SCRIPT_PREVIEW = 4000;
    static inline const QString REMEMBER_TOOL_ID = QStringLiteral("remember_shell_consent");

    // Both must outlive the manager.
    ShellConsentManager(ShellConsentAsker& asker, ShellConsentProjects& projects);
    ~ShellConsentManager();

    // `arguments` are the call's parsed arguments; without them the call's
    // "arguments" text is decoded (and a decoding error is raised).
    QCoro::Task<ShellConsentAnswer> ensure_shell_consent(const Json& call, const QString& project_id,
                                                         std::optional<Json> arguments = std::nullopt,
                                                         bool default_show_console = false);

    // Every open question closes unanswered (it reads as refused).
    void close_open_questions() { asker_.close_open_questions(); }

    // The question for a script, as shown in the dialog.
    static ShellConsentQuestion build_question(const QString& script, const QString& explanation);

private:
    QString cache_key(const QString& project_id);
    QCoro::Task<ShellConsentAnswer> ask_and_remember(QString key, QString project_id, ShellConsentQuestion question,
                                                     bool default_show_console);

    ShellConsentAsker& asker_;
    ShellConsentProjects& projects_;
    QHash<QString, ShellConsentAnswer> _shell_consent_cache;
    // Lets a dialog that outlives its manager find out on return.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
