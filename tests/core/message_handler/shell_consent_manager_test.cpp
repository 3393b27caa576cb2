#include "core/message_handler/shell_consent_manager.h"

#include <QCoroTask>
#include <gtest/gtest.h>

namespace {

class ScriptedAsker : public ShellConsentAsker
{
public:
    QCoro::Task<ShellConsentReply> ask(const ShellConsentQuestion& question) override
    {
        questions << question;
        co_return next;
    }
    ShellConsentReply next;
    QList<ShellConsentQuestion> questions;
};

class FakeProjects : public ShellConsentProjects
{
public:
    QString get_project_path(const QString& project_id) override { return paths.value(project_id); }
    void set_shell_show_console(const QString& project_id, bool show_console) override
    {
        stored << project_id + (show_console ? QStringLiteral("=on") : QStringLiteral("=off"));
    }
    QHash<QString, QString> paths;
    QStringList stored;
};

Json shell_call(const std::string& script, const std::string& explanation = {})
{
    Json arguments{{"script", script}};
    if (!explanation.empty()) {
        arguments["explanation"] = explanation;
    }
    return Json{{"name", "run_shell_script"}, {"arguments", arguments.dump()}};
}

class ShellConsent : public ::testing::Test
{
protected:
    ShellConsentAnswer ask(const Json& call, const QString& project, bool show_console = false)
    {
        return QCoro::waitFor(manager.ensure_shell_consent(call, project, std::nullopt, show_console));
    }

    ScriptedAsker asker;
    FakeProjects projects;
    ShellConsentManager manager{asker, projects};
};

TEST_F(ShellConsent, QuestionTextsAndPreview)
{
    asker.next = {true, false};
    ask(shell_call("ls -la", "  List files  "), QStringLiteral("p1"));
    ASSERT_EQ(asker.questions.size(), 1);
    const ShellConsentQuestion& q = asker.questions[0];
    EXPECT_EQ(q.question, QStringLiteral("Allow Zentrova to run this shell script?"));
    EXPECT_EQ(q.detail, QStringLiteral("Explanation:\nList files\n\nPlease review the script below. It will be executed "
                                       "within your project directory. \n\nls -la"));
    EXPECT_EQ(q.accept_text, QStringLiteral("Run script"));
    EXPECT_EQ(q.cancel_text, QStringLiteral("Cancel"));
    EXPECT_EQ(q.remember_tool_id, QStringLiteral("remember_shell_consent"));
    EXPECT_EQ(q.remember_tool_title, QStringLiteral("Remember my choice for this session"));

    EXPECT_EQ(ShellConsentManager::build_question(QString(), QString()).detail,
              QStringLiteral("Explanation not provided.\n\nPlease review the script below. It will be executed within "
                             "your project directory. \n\n"));
    // Markup in the script is text, not formatting.
    EXPECT_TRUE(ShellConsentManager::build_question(QStringLiteral("<b>rm</b>"), QString()).detail.endsWith(
        QStringLiteral("<b>rm</b>")));
}

TEST_F(ShellConsent, LongScriptsAreCutAt4000Characters)
{
    const QString exact(4000, u'x');
    EXPECT_TRUE(ShellConsentManager::build_question(exact, QString()).detail.endsWith(QStringLiteral("\n\n") + exact));
    const QString longer = exact + u'y';
    EXPECT_TRUE(ShellConsentManager::build_question(longer, QString()).detail.endsWith(
        QStringLiteral("\n\n") + exact + QStringLiteral("\n...[truncated]")));
}

TEST_F(ShellConsent, RememberedAllowSkipsTheDialogForThatProjectOnly)
{
    asker.next = {true, true};
    const ShellConsentAnswer first = ask(shell_call("make"), QStringLiteral("p1"), true);
    EXPECT_TRUE(first.allowed);
    EXPECT_TRUE(first.show_console);
    EXPECT_EQ(projects.stored, QStringList{QStringLiteral("p1=on")});

    asker.next = {false, false};
    const ShellConsentAnswer again = ask(shell_call("make test"), QStringLiteral("p1"), false);
    EXPECT_EQ(asker.questions.size(), 1);
    EXPECT_TRUE(again.allowed);
    EXPECT_TRUE(again.show_console);  // the remembered answer, as it was given

    EXPECT_FALSE(ask(shell_call("make"), QStringLiteral("p2")).allowed);
    EXPECT_EQ(asker.questions.size(), 2);
}

TEST_F(ShellConsent, RefusalsAndUncheckedAllowsAreNotRemembered)
{
    asker.next = {false, true};
    EXPECT_FALSE(ask(shell_call("rm -rf build"), QStringLiteral("p1")).allowed);
    asker.next = {true, false};
    EXPECT_TRUE(ask(shell_call("rm -rf build"), QStringLiteral("p1")).allowed);
    EXPECT_TRUE(ask(shell_call("rm -rf build"), QStringLiteral("p1")).allowed);
    EXPECT_EQ(asker.questions.size(), 3);
}

TEST_F(ShellConsent, ProjectsWithoutIdShareTheirFolderOrGlobal)
{
    projects.paths[QString()] = QStringLiteral("/work/p");
    asker.next = {true, true};
    ask(shell_call("a"), QString());
    ask(shell_call("b"), QString());
    EXPECT_EQ(asker.questions.size(), 1);
}

TEST_F(ShellConsent, UndecodableArgumentsFail)
{
    const Json call{{"name", "run_shell_script"}, {"arguments", "{broken"}};
    EXPECT_THROW(ask(call, QStringLiteral("p1")), Json::parse_error);
    // Parsed arguments given by the caller are used as they are.
    asker.next = {true, false};
    QCoro::waitFor(manager.ensure_shell_consent(call, QStringLiteral("p1"), Json{{"script", "echo hi"}}));
    EXPECT_TRUE(asker.questions.last().detail.endsWith(QStringLiteral("echo hi")));
}

}  // namespace
