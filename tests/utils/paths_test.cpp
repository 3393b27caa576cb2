/*
 * Checks where the path helpers put files in a development run and in a packaged build. Expected
 * paths come from a ScopedUserFolders made for each test. Setting a resources folder switches to
 * packaged mode: resources then come from that folder and shared config moves to the per-user
 * folder. Other cases cover re-creating the per-user folder, the error when it cannot be made, and
 * finding Resources beside the executable.
 */
#include "support/scoped_user_folders.h"
#include "utils/paths.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

TEST(Paths, DevelopmentRunReadsAssetsAndConfigFilesFromTheSourceRoot)
{
    ScopedUserFolders folders;
    EXPECT_FALSE(is_packaged_build());
    EXPECT_EQ(resource_path(QStringLiteral("assets/x.svg")), folders.source() + QStringLiteral("/assets/x.svg"));
    EXPECT_EQ(find_env_file(), folders.source() + QStringLiteral("/.env"));
    EXPECT_EQ(universal_config_path(QStringLiteral("config.json")),
              folders.source() + QStringLiteral("/config.json"));
    // Logs and the lock always live in the per-user folder.
    EXPECT_EQ(user_config_path(QStringLiteral("instance.lock")),
              folders.user_folder() + QStringLiteral("/instance.lock"));
}

TEST(Paths, PackagedBuildUsesResourcesFolderAndPerUserFolder)
{
    ScopedUserFolders folders;
    set_resources_folder(folders.path(QStringLiteral("Resources")));
    EXPECT_TRUE(is_packaged_build());
    EXPECT_EQ(resource_path(QStringLiteral(".env")), folders.path(QStringLiteral("Resources/.env")));
    EXPECT_EQ(universal_config_path(QStringLiteral("app_settings.json")),
              folders.user_folder() + QStringLiteral("/app_settings.json"));
}

TEST(Paths, UserFolderIsCreatedOnEveryCall)
{
    ScopedUserFolders folders;
    const QString folder = user_config_path();
    EXPECT_EQ(folder, folders.user_folder());
    ASSERT_TRUE(QDir(folder).exists());
    // Deleting the folder shows that the next call rebuilds it, so callers never have to create it
    // first.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    user_config_path(QStringLiteral("a.log"));
    EXPECT_TRUE(QDir(folder).exists());
}

TEST(Paths, UserFolderThatCannotBeMadeRaises)
{
    ScopedUserFolders folders;
    // A plain file where the parent folder should be.
    QFile blocker(folders.path(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Because the base is a regular file, no folder can be created below it, and user_config_path
    // reports that by throwing.
    override_user_config_base_for_tests(blocker.fileName());
    EXPECT_THROW(user_config_path(), std::runtime_error);
}

TEST(Paths, ResourcesFolderIsDetectedBesideTheExecutable)
{
    ScopedUserFolders folders;
    qunsetenv("ZENTROVA_RESOURCES_DIR");
    const QString bundle = folders.path(QStringLiteral("Zentrova.app/Contents"));
    QDir().mkpath(bundle + QStringLiteral("/MacOS"));
    // With only MacOS present there is no Resources/assets beside it, so detection gives an empty
    // string.
    EXPECT_EQ(detect_resources_folder(bundle + QStringLiteral("/MacOS")), QString());
    QDir().mkpath(bundle + QStringLiteral("/Resources/assets"));
    EXPECT_EQ(detect_resources_folder(bundle + QStringLiteral("/MacOS")), bundle + QStringLiteral("/Resources"));

    // The variable wins over detection even though its folder was never created. It is unset at
    // the end because the environment is shared by every test in the process.
    qputenv("ZENTROVA_RESOURCES_DIR", folders.path(QStringLiteral("elsewhere")).toUtf8());
    EXPECT_EQ(detect_resources_folder(bundle + QStringLiteral("/MacOS")), folders.path(QStringLiteral("elsewhere")));
    qunsetenv("ZENTROVA_RESOURCES_DIR");
}
