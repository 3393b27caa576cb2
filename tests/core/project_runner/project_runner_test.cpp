/*
 * Drives ProjectRunner::run with tool-call JSON of the form {name, arguments}, where call()
 * encodes the arguments as a JSON string. The tests cover unknown tools, missing and malformed
 * arguments, file tools with and without the [ROOT] prefix, the refusal of an empty or blank
 * project folder, and the shell chosen for run_shell_script. The shell preference source is reset
 * in TearDown so that no test's override reaches the next test.
 */
#include "core/project_runner.h"

#include "core/project_runner/file_system_actions.h"
#include "support/qt_printers.h"
#include "support/scoped_working_directory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Dumps the arguments to text because run expects the arguments field to be a JSON-encoded string,
// not an object.
Json call(const std::string& name, const Json& arguments)
{
    return Json{{"name", name}, {"arguments", arguments.dump()}};
}

QStringList values(const ReturnActions& actions)
{
    QStringList out;
    for (const auto& action : actions) {
        out << action.value;
    }
    return out;
}

class ProjectRunnerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        project = temp.path();
    }
    void TearDown() override { ProjectRunner::set_shell_preference_source({}); }

    QTemporaryDir temp;
    QString project;
};

// An unknown name gives an empty result, not an error, even when its arguments are valid. A call
// with no arguments field is accepted as well.
TEST_F(ProjectRunnerTest, UnknownToolsGiveNothing)
{
    EXPECT_TRUE(ProjectRunner::run(call("get_project_file", {{"path", "a"}}), project).isEmpty());
    EXPECT_TRUE(ProjectRunner::run(Json{{"name", "web_browse"}}, project).isEmpty());
}

// With no arguments field the path is missing, so the write is refused with the usual path-refusal
// text and an empty quoted path.
TEST_F(ProjectRunnerTest, MissingArgumentsCountAsEmpty)
{
    EXPECT_EQ(values(ProjectRunner::run(Json{{"name", "write_file"}}, project)),
              QStringList{QStringLiteral("Invalid file path '': path is required")});
}

// Unparsable text, a JSON value that is not an object, or an arguments field that is not a string
// all throw std::invalid_argument. A non-text path throws as well, even for an unknown tool name.
TEST_F(ProjectRunnerTest, MalformedCallsRaiseBeforeAnythingIsDone)
{
    EXPECT_THROW(ProjectRunner::run(Json{{"name", "write_file"}, {"arguments", "{not json"}}, project),
                 std::invalid_argument);
    EXPECT_THROW(ProjectRunner::run(Json{{"name", "write_file"}, {"arguments", "[1]"}}, project),
                 std::invalid_argument);
    EXPECT_THROW(ProjectRunner::run(Json{{"name", "write_file"}, {"arguments", Json::object()}}, project),
                 std::invalid_argument);
    // The arguments are read before the name, and a path must be text.
    EXPECT_THROW(ProjectRunner::run(Json{{"name", "nope"}, {"arguments", "7"}}, project), std::invalid_argument);
    EXPECT_THROW(ProjectRunner::run(call("nope", {{"path", 5}}), project), std::invalid_argument);
    // None of the failing calls may have written anything into the project.
    EXPECT_TRUE(QDir(project).isEmpty());
}

// Every file tool accepts paths with the [ROOT] prefix, including the move's new_path. The
// messages show the paths without the prefix.
TEST_F(ProjectRunnerTest, FileToolsWithAndWithoutRootPrefix)
{
    const ReturnActions written = ProjectRunner::run(call("write_file", {{"path", "[ROOT]/src/a.txt"}, {"body", "x\n"}}), project);
    ASSERT_EQ(written.size(), 3);
    EXPECT_EQ(written[0].value,
              QStringLiteral("File src/a.txt created or updated successfully! Was 0 lines before, now 1 lines."));
    EXPECT_EQ(values(ProjectRunner::run(call("create_dir", {{"path", "[ROOT]/src"}}), project)),
              QStringList{QStringLiteral("Directory src already exists!")});
    EXPECT_EQ(values(ProjectRunner::run(call("move_project_file", {{"path", "src/a.txt"}, {"new_path", "[ROOT]/b.txt"}}), project))
                  .value(0),
              QStringLiteral("File src/a.txt moved successfully to b.txt!"));
    EXPECT_EQ(values(ProjectRunner::run(call("delete", {{"path", "[ROOT]/b.txt"}}), project)).value(0),
              QStringLiteral("File b.txt deleted successfully!"));
    // The runner drops one prefix and the action one more.
    EXPECT_EQ(values(ProjectRunner::run(call("create_dir", {{"path", "[ROOT]/[ROOT]/c"}}), project)),
              QStringList{QStringLiteral("Directory c created successfully!")});
    EXPECT_EQ(values(ProjectRunner::run(call("write_file", {{"path", "../x"}, {"body", "x"}}), project)),
              QStringList{QStringLiteral("Invalid file path '../x': path escapes the project directory")});
}

// An empty or all-space project folder makes every tool, including the shell tool, fail with a
// single '<name> failed' line. The current directory keeps only its one file, which shows that no
// action fell back to it.
TEST_F(ProjectRunnerTest, ProjectsWithoutAFolderAreRefusedAndNothingIsTouched)
{
    // Makes a scratch folder the current directory, so anything resolved against it would show up
    // in entries().
    ScopedWorkingDirectory cwd;
    QFile old(cwd.path() + QStringLiteral("/old.txt"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    const Json calls[] = {
        call("write_file", {{"path", "notes.txt"}, {"body", "x"}}),
        call("create_dir", {{"path", "docs"}}),
        call("delete", {{"path", "old.txt"}}),
        call("move_project_file", {{"path", "old.txt"}, {"new_path", "b.txt"}}),
        call("run_shell_script", {{"script", "touch pwned"}}),
    };
    for (const QString& folder : {QString(), QStringLiteral("  ")}) {
        for (const Json& fn : calls) {
            const std::string name = fn["name"];
            SCOPED_TRACE(name + " in '" + folder.toStdString() + "'");
            EXPECT_EQ(values(ProjectRunner::run(fn, folder)),
                      QStringList{QString::fromStdString(name + " failed: the project has no local folder.")});
        }
    }
    EXPECT_EQ(cwd.entries(), QStringList{QStringLiteral("old.txt")});
}

// The preference text is trimmed, and it wins over the call's own shell argument (zsh). The
// timeout given as the string '45' is honoured. Without a source the configured shell is bash and
// the timeout defaults to 120 seconds.
TEST_F(ProjectRunnerTest, ScriptsRunWithTheConfiguredShellOnly)
{
    ProjectRunner::set_shell_preference_source([] { return QStringLiteral("  sh  "); });
    EXPECT_EQ(ProjectRunner::_configured_shell(), QStringLiteral("sh"));
    // The expected path comes from the same detector, so the test does not depend on where sh
    // lives on the host.
    const QString sh = ShellRunner::detect_shell(QStringLiteral("sh"));
    const QStringList lines = values(ProjectRunner::run(
        call("run_shell_script", {{"script", "echo ok"}, {"shell", "zsh"}, {"timeout_seconds", "45"}}), project));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Executing shell script via: %1 (timeout 45s)").arg(sh),
                                  QStringLiteral("Exit code: 0"), QStringLiteral("STDOUT:\nok")}));

    ProjectRunner::set_shell_preference_source({});
    EXPECT_EQ(ProjectRunner::_configured_shell(), QStringLiteral("bash"));
    EXPECT_TRUE(values(ProjectRunner::run(call("run_shell_script", {{"script", "true"}}), project))
                    .value(0).endsWith(QStringLiteral("(timeout 120s)")));
}

}  // namespace
