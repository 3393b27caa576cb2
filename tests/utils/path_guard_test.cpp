/*
 * Tests path_is_inside, which reports whether a path lies within a root after symbolic links are
 * followed, including paths that do not exist yet. The fixture creates a project root with a sub
 * folder and a sibling outside folder inside a temporary directory that is removed along with the
 * fixture.
 */
#include "utils/path_guard.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class PathGuard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every path below is built from temp, so an invalid temporary directory stops the test
        // before any check runs.
        ASSERT_TRUE(temp.isValid());
        root = temp.filePath(QStringLiteral("project"));
        outside = temp.filePath(QStringLiteral("outside"));
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/sub")));
        ASSERT_TRUE(QDir().mkpath(outside));
    }

    QTemporaryDir temp;
    QString root;
    QString outside;
};

TEST_F(PathGuard, PlainPathsInsideAndOutside)
{
    EXPECT_TRUE(path_is_inside(root, root));
    EXPECT_TRUE(path_is_inside(root, root + QStringLiteral("/sub/new/file.txt")));
    EXPECT_FALSE(path_is_inside(root, outside + QStringLiteral("/x")));
    // A sibling whose name starts with the root's name is not inside it.
    EXPECT_FALSE(path_is_inside(root, root + QStringLiteral("-other/x")));
}

TEST_F(PathGuard, LinksAreFollowedBeforeTheCheck)
{
    // escape leads outside; alias stays inside, under sub.
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/escape")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/sub"), root + QStringLiteral("/alias")));
    // Dangling link whose target would be created outside on first write.
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/not-yet"), root + QStringLiteral("/dangling")));

    EXPECT_FALSE(path_is_inside(root, root + QStringLiteral("/escape/file.txt")));
    EXPECT_FALSE(path_is_inside(root, root + QStringLiteral("/escape")));
    EXPECT_FALSE(path_is_inside(root, root + QStringLiteral("/dangling")));
    // Components after a dangling link are judged by the link's target, which lies outside.
    EXPECT_FALSE(path_is_inside(root, root + QStringLiteral("/dangling/deeper")));
    EXPECT_TRUE(path_is_inside(root, root + QStringLiteral("/alias/file.txt")));
}

TEST_F(PathGuard, RootThatIsALinkStillContainsItsFiles)
{
    const QString link = temp.filePath(QStringLiteral("project-link"));
    ASSERT_TRUE(QFile::link(root, link));
    EXPECT_TRUE(path_is_inside(link, link + QStringLiteral("/sub/a.txt")));
    // The link form and the resolved form of the same file both count as inside.
    EXPECT_TRUE(path_is_inside(link, root + QStringLiteral("/sub/a.txt")));
}

TEST_F(PathGuard, LinkLoopsCountAsOutside)
{
    // These two links point at each other and never resolve; the check answers false instead of
    // looping.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/loop-b"), root + QStringLiteral("/loop-a")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/loop-a"), root + QStringLiteral("/loop-b")));
    EXPECT_FALSE(path_is_inside(root, root + QStringLiteral("/loop-a/x")));
}

}  // namespace
