/*
 * Tests the project folder checks. is_protected_windows_folder matches a path against a list of
 * protected roots while ignoring case and slash style, and it only counts a root as a match at a
 * path boundary. check_project_folder applies its checks in a fixed order, and the first check
 * that fails supplies the error text. The probe hooks are replaced so that access can be faked
 * without changing real permissions.
 */
#include "core/projects/project_folder_check.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(ProjectFolderCheck, WindowsProtectedFolders)
{
    const QStringList roots = {QStringLiteral("C:\\Program Files"), QStringLiteral("C:\\Program Files (x86)"),
                               QStringLiteral("C:\\Windows")};
    struct Case {
        const char* folder;
        bool protected_folder;
    };
    // Forward slashes, a trailing slash and any letter case still match. A share path or another
    // drive never matches a C: root.
    const Case cases[] = {
        {"C:\\Program Files", true},
        {"c:\\program files\\Vendor\\App", true},
        {"C:/PROGRAM FILES/", true},
        {"C:\\Windows\\System32", true},
        {"C:\\Program Files Extra\\code", false},  // a sibling sharing the prefix
        {"C:\\Users\\ada\\code", false},
        {"D:\\Program Files\\code", false},        // another drive than every root
        {"\\\\server\\share\\Program Files", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_protected_windows_folder(QString::fromLatin1(c.folder), roots), c.protected_folder) << c.folder;
    }
    // An empty root list protects nothing.
    EXPECT_FALSE(is_protected_windows_folder(QStringLiteral("C:\\Program Files"), {}));
}

TEST(ProjectFolderCheck, FirstFailingCheckGivesTheReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = QDir::cleanPath(dir.path());
    struct Case {
        const char* name;
        QString path;
        bool protect;
        bool listable;
        bool writable;
        // An empty reason means the check must pass.
        const char* reason;  // empty: passes
    };
    // The order tested is: existing folder, then protected, then listable, then writable. The
    // "protected wins over access" case fails every later check too, yet still gets the protected
    // reason.
    const Case cases[] = {
        {"missing", folder + QStringLiteral("/nope"), false, true, true, "Selected path is not an existing folder"},
        {"blank", QStringLiteral("   "), false, true, true, "Selected path is not an existing folder"},
        {"protected wins over access", folder, true, false, false, "This folder is protected by Windows."},
        {"unlistable", folder, false, false, true, "Zentrova cannot read this folder."},
        {"read-only", folder, false, true, false, "Zentrova cannot write to this folder."},
        {"trailing slash and blanks", QStringLiteral("  ") + folder + QStringLiteral("/ "), false, true, true, ""},
    };
    for (const Case& c : cases) {
        // The system probe is kept for existence, so "missing" and "blank" are checked on the real
        // disk. Only the three replaced hooks are faked.
        FolderAccessProbe probe = FolderAccessProbe::system();
        probe.protected_roots = [&] { return c.protect ? QStringList{folder} : QStringList(); };
        probe.can_list = [&](const QString&) { return c.listable; };
        probe.can_read_write_search = [&](const QString&) { return c.writable; };
        const FolderCheckResult result = check_project_folder(c.path, probe);
        if (*c.reason == '\0') {
            EXPECT_TRUE(result.ok()) << c.name << ": " << result.error.toStdString();
            // The passing path is trimmed and loses its trailing slash, so it comes back equal to
            // the cleaned folder path.
            EXPECT_EQ(result.path, folder) << c.name;
        } else {
            // startsWith is used because the message may go on after the reason, for example with
            // the path.
            EXPECT_TRUE(result.error.startsWith(QString::fromUtf8(c.reason))) << c.name << ": " << result.error.toStdString();
        }
    }
}
