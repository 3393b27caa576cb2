/*
 * Exercises ProjectsConfigModel's load, migration, repair and save of the projects JSON file, and
 * the owner or editor rule for project members. The fixture writes raw text to file() under the
 * ScopedUserFolders source folder and calls ProjectsConfigModel::load. Each test then checks both
 * the returned model and what stored() reads back from disk, so the tests depend on load itself
 * writing the file when it creates or migrates it. log() reads the global log to tell whether a
 * migration ran. Most JSON comparisons go through unordered(), so member order only matters where
 * a test checks it on purpose.
 */
#include "models/project_member_role.h"
#include "models/projects_config_model.h"
#include "support/scoped_user_folders.h"
#include "utils/logger.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// gtest builds a new fixture object for each test, so folders_ is constructed anew before every
// SetUp call.
class ProjectsConfigModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resetting here and in TearDown stops log lines from one test from reaching another
        // test's log().contains checks.
        GlobalLogger::reset_for_tests();
        // Clears any path an earlier test may have set. The tests then read and write file(), so
        // the default path is expected to resolve to that file under the scoped folders.
        ProjectsConfigModel::set_path(ProjectsConfigModel::default_path());
    }
    void TearDown() override { GlobalLogger::reset_for_tests(); }

    QString file() const { return folders_.source() + QStringLiteral("/project_info.json"); }
    void write(const QByteArray& text) const
    {
        QFile f(file());
        // A failed ASSERT inside this void helper returns only from write(), not from the test, so
        // the test would go on and load whatever file already exists.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is closed when f goes out of scope, so the text is on disk before the next load
        // reads it.
        f.write(text);
    }
    Json stored() const
    {
        QFile f(file());
        // A missing file yields a null Json, which differs from every expected document, so the
        // comparison fails without crashing.
        if (!f.open(QIODevice::ReadOnly)) {
            return Json();
        }
        return Json::parse(f.readAll().toStdString());
    }
    QString log() const
    {
        QFile f(get_log_file_path());
        // If the log cannot be opened the result is empty, so every contains() check on it is
        // false.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    ScopedUserFolders folders_;
};

// Member order aside: the tests compare contents.
nlohmann::json unordered(const Json& value)
{
    // nlohmann::json stores object members sorted by key. Dumping and reparsing into it makes two
    // documents with the same members compare equal whatever order they were written in.
    return nlohmann::json::parse(value.dump());
}

// Keys that a newly created or migrated entry gains besides its own; tests copy this and add id,
// path and other values on top.
const Json kCompletedDefaults = {
    {"shell_show_console", false},
    {"sync_cache", Json::object()},
    {"spellcheck_custom_words", Json::array()},
};

} // namespace

// With no file present, load creates one at version "1" holding no projects. Only the second load
// migrates it, so the test sees both stages.
TEST_F(ProjectsConfigModelTest, NewFileHoldsVersionOneAndNoProjects)
{
    const ProjectsConfigModel model = ProjectsConfigModel::load();
    EXPECT_EQ(model.version, QStringLiteral("1"));
    EXPECT_TRUE(model.projects.isEmpty());
    EXPECT_FALSE(model.default_project);
    EXPECT_EQ(unordered(stored()), unordered(Json::parse(R"({"version": "1", "projects": {}})")));

    // The next load stamps the current version.
    EXPECT_EQ(ProjectsConfigModel::load().version, QStringLiteral("8"));
    EXPECT_EQ(unordered(stored()), unordered(Json::parse(R"({"version": "8", "projects": {}})")));
    EXPECT_TRUE(log().contains(QStringLiteral("[ConfigLoader] Config migration started from version 1 to 8")));
}

// A file already at version "8" is read as it is. The unknown "extra" key survives on disk until
// save() rewrites the entry from the model.
TEST_F(ProjectsConfigModelTest, CurrentFileLoadsWithoutMigrationAndDropsUnknownKeysAtSave)
{
    write(R"({"version": "8", "projects": {"p1": {"id": "p1", "path": "/w/p1/", "extra": 1,
              "sync_cache": {"[ROOT]/a.py": {"hash": "ab", "size": 3, "mtime": 1700000000.25}},
              "last_synced_file_count": 1}}, "default": "p1"})");
    ProjectsConfigModel model = ProjectsConfigModel::load();
    EXPECT_FALSE(log().contains(QStringLiteral("Config migration started")));
    EXPECT_TRUE(stored()["projects"]["p1"].contains("extra")); // untouched until a save
    const ProjectConfigModel& entry = model.projects["p1"];
    EXPECT_EQ(entry.path, QStringLiteral("/w/p1/"));
    EXPECT_EQ(entry.shell_show_console, std::nullopt); // null in the model; only new entries get false
    EXPECT_EQ(entry.last_synced_file_count, 1);
    ASSERT_TRUE(entry.sync_cache.contains("[ROOT]/a.py"));
    // 1700000000.25 is exact in a double because .25 is a power-of-two fraction, so exact equality
    // works for mtime here and after the round trip below.
    EXPECT_EQ(entry.sync_cache["[ROOT]/a.py"], (FileHashEntry{"ab", 3, 1700000000.25}));
    EXPECT_EQ(model.default_project, QStringLiteral("p1"));

    model.save();
    const Json saved = stored();
    EXPECT_FALSE(saved["projects"]["p1"].contains("extra"));
    EXPECT_FALSE(saved["projects"]["p1"].contains("llm_mode")); // nulls are left out
    EXPECT_EQ(saved["projects"]["p1"]["sync_cache"]["[ROOT]/a.py"]["mtime"], 1700000000.25);
    // Key order of the file: version, projects, default.
    std::vector<std::string> keys;
    // Assumes Json keeps members in stored order, which is the property unordered() exists to
    // undo, so this loop sees the file's actual key order.
    for (const auto& [key, value] : saved.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "projects", "default"}));
}

// The file has no version and no projects object. The p1 key is still taken as a project entry
// with p1 as its id, default stays the default project, and the older bash_show_console value is
// carried into shell_show_console. The log shows the missing version as None.
TEST_F(ProjectsConfigModelTest, FlatLayoutWithoutVersionMigrates)
{
    write(R"({"p1": {"path": "/w/p1/", "bash_show_console": true}, "default": "p1"})");
    const ProjectsConfigModel model = ProjectsConfigModel::load();
    EXPECT_EQ(model.version, QStringLiteral("8"));
    ASSERT_EQ(model.projects.keys(), QStringList{"p1"});
    const ProjectConfigModel& entry = model.projects["p1"];
    EXPECT_EQ(entry.id, QStringLiteral("p1"));
    EXPECT_EQ(entry.shell_show_console, true);
    EXPECT_EQ(entry.path, QStringLiteral("/w/p1/"));
    EXPECT_TRUE(entry.sync_cache.isEmpty());
    EXPECT_FALSE(entry.last_synced_file_count);
    EXPECT_FALSE(entry.llm_mode);
    EXPECT_EQ(model.default_project, QStringLiteral("p1"));
    EXPECT_TRUE(log().contains(QStringLiteral("Config migration started from version None to 8")));

    // Saved at once in the current layout, the older key gone.
    Json expected_entry = kCompletedDefaults;
    expected_entry["id"] = "p1";
    expected_entry["path"] = "/w/p1/";
    expected_entry["shell_show_console"] = true;
    // The migrated entry also gains the completed defaults, with shell_show_console overridden by
    // the carried-over true value.
    const Json saved = stored();
    EXPECT_EQ(saved["version"], "8");
    EXPECT_EQ(saved["default"], "p1");
    EXPECT_EQ(unordered(saved["projects"]["p1"]), unordered(expected_entry)) << saved.dump();
}

// Each row writes a file at an older version and compares only the stored projects object after
// loading; every row must end at version "8".
TEST_F(ProjectsConfigModelTest, EntryMigrationCases)
{
    struct Case {
        const char* name;
        const char* file;
        Json expected_projects;
    };
    // Expected entries for the rows below, each made of the completed defaults plus the keys that
    // row should keep or gain.
    Json both = kCompletedDefaults;
    both["id"] = "p";
    both["shell_show_console"] = true;
    Json empty_entry = kCompletedDefaults;
    empty_entry["id"] = "e";
    Json own_id = kCompletedDefaults;
    own_id["id"] = "other";
    own_id["llm_mode"] = "full";
    // When both console keys are present, the shell_show_console value wins. A null entry becomes
    // the defaults with its key as id. An entry's own id is kept even when it differs from its
    // key.
    const std::vector<Case> cases = {
        {"newer console key wins", R"({"version": "7", "projects": {"p": {"bash_show_console": false,
            "shell_show_console": true}}})", {{"p", both}}},
        {"empty projects at version 1", R"({"version": "1", "projects": {}})", Json::object()},
        {"null or empty entry becomes defaults", R"({"version": "3", "projects": {"e": null}})",
         {{"e", empty_entry}}},
        {"present keys are kept", R"({"version": "7", "projects": {"x": {"id": "other", "llm_mode": "full"}}})",
         {{"x", own_id}}},
    };
    // write() replaces the file each round, so no row carries file contents into the next.
    for (const Case& c : cases) {
        write(c.file);
        const ProjectsConfigModel model = ProjectsConfigModel::load();
        EXPECT_EQ(model.version, QStringLiteral("8")) << c.name;
        EXPECT_EQ(unordered(stored()["projects"]), unordered(c.expected_projects)) << c.name << ": " << stored().dump();
    }
}

TEST_F(ProjectsConfigModelTest, UnmigratableFilesFallBackToRepair)
{
    // An entry that is neither an object nor empty stops the migration; the
    // ordinary repair keeps what fits and drops the rest.
    write(R"({"version": "7", "projects": {"good": {"id": "good", "path": "/g/"}, "bad": 5}, "default": "good"})");
    // The numeric "bad" entry is dropped, while "good" and the default that names it survive.
    ProjectsConfigModel model = ProjectsConfigModel::load();
    EXPECT_EQ(model.projects.keys(), QStringList{"good"});
    EXPECT_EQ(model.projects["good"].path, QStringLiteral("/g/"));
    EXPECT_EQ(model.default_project, QStringLiteral("good"));

    // A wrongly typed value inside a current file is repaired field by field.
    write(R"({"version": "8", "projects": {"p": {"id": "p", "path": "/p/", "last_synced_file_count": "many",
              "sync_cache": {"[ROOT]/a": {"hash": "h", "size": "big", "mtime": 2}, "[ROOT]/b": 7}}}})");
    // Assignment replaces the whole model with the one loaded from the new text.
    model = ProjectsConfigModel::load();
    const ProjectConfigModel& entry = model.projects["p"];
    EXPECT_EQ(entry.path, QStringLiteral("/p/"));
    // "many" is not a number, so the count falls back to empty instead of failing the load.
    EXPECT_FALSE(entry.last_synced_file_count);
    // "[ROOT]/b" maps to a number, not an object, so it is dropped. "[ROOT]/a" stays, with its bad
    // size replaced by 0 while hash and mtime are kept.
    EXPECT_EQ(entry.sync_cache.keys(), QStringList{"[ROOT]/a"});
    EXPECT_EQ(entry.sync_cache["[ROOT]/a"], (FileHashEntry{"h", 0, 2}));
}

// The role is Owner only when the member email equals the signed-in email byte for byte; a
// difference in letter case already yields Editor.
TEST(ProjectMemberRoleTest, OnlyTheExactSignedInEmailIsOwner)
{
    EXPECT_EQ(project_member_role("me@x.io", "me@x.io"), ProjectMemberRole::Owner);
    EXPECT_EQ(project_member_role("Me@x.io", "me@x.io"), ProjectMemberRole::Editor);
    EXPECT_EQ(project_member_role("you@x.io", "me@x.io"), ProjectMemberRole::Editor);
    // The stored value is lower case, while the display name is capitalised.
    EXPECT_EQ(project_member_role_value(ProjectMemberRole::Owner), QStringLiteral("owner"));
    EXPECT_EQ(project_member_role_name(ProjectMemberRole::Editor), QStringLiteral("Editor"));
}
