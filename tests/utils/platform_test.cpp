/*
 * Checks the platform helpers: the default shell chosen for a system name, how a stored preference
 * is normalised, and the shell menu for each system. It also checks the key order and values of
 * the platform descriptor and header, and a clamp that favours its lower bound when the bounds are
 * crossed. Calls made without a system name read the machine running the tests.
 */
#include "utils/platform.h"

#include <gtest/gtest.h>

TEST(Platform, DefaultShellPerSystem)
{
    struct Case {
        const char* system;
        const char* shell;
    };
    // System names are trimmed and compared without case, so " darwin " and "LINUX" still match;
    // an unrecognised system falls back to sh.
    for (const Case& c : {Case{"Windows", "powershell"}, Case{" darwin ", "zsh"}, Case{"LINUX", "bash"},
                          Case{"FreeBSD", "sh"}}) {
        EXPECT_EQ(get_default_shell_preference(QString::fromLatin1(c.system)), QString::fromLatin1(c.shell))
            << c.system;
    }
    EXPECT_EQ(get_default_shell_preference(), QStringLiteral("bash")); // this machine runs Linux
}

TEST(Platform, NormalisedShellKeepsUnknownNamesAndFillsBlanks)
{
    // A blank or null preference becomes the system's default, while a non-blank name is only
    // trimmed, even when it is not a known shell.
    EXPECT_EQ(normalize_shell_preference(QStringLiteral("   "), QStringLiteral("Windows")), QStringLiteral("powershell"));
    EXPECT_EQ(normalize_shell_preference(QString(), QStringLiteral("Darwin")), QStringLiteral("zsh"));
    EXPECT_EQ(normalize_shell_preference(QStringLiteral(" fish "), QStringLiteral("Linux")), QStringLiteral("fish"));
}

TEST(Platform, ShellOptionsInMenuOrder)
{
    const QList<ShellOption> windows = get_shell_options(QStringLiteral("Windows"));
    ASSERT_EQ(windows.size(), 4);
    EXPECT_EQ(windows[2], (ShellOption{QStringLiteral("cmd"), QStringLiteral("Command Prompt (cmd)")}));
    EXPECT_EQ(get_shell_options(QStringLiteral("Darwin")).front().value, QStringLiteral("zsh"));
    EXPECT_EQ(get_shell_options(QStringLiteral("Linux")).back(),
              (ShellOption{QStringLiteral("pwsh"), QStringLiteral("PowerShell")}));
}

TEST(Platform, DescriptorKeysInOrder)
{
    // detected_shell repeats $SHELL, while the shell key holds the normalised preference; the
    // blank argument therefore yields Linux's default, bash.
    qputenv("SHELL", "/bin/zsh");
    const Json descriptor = get_platform_descriptor(QStringLiteral("  "));
    std::vector<std::string> keys;
    for (const auto& item : descriptor.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"system", "release", "version", "arch", "qt_version", "shell",
                                               "detected_shell"}));
    EXPECT_EQ(descriptor["system"], "Linux");
    EXPECT_EQ(descriptor["shell"], "bash");
    EXPECT_EQ(descriptor["detected_shell"], "/bin/zsh");

    const Json header = Json::parse(toStd(get_platform_header(QStringLiteral("zsh"))));
    EXPECT_EQ(header["shell"], "zsh");
    EXPECT_TRUE(is_windows() == false && is_macos() == false);
}

TEST(Platform, ClampLetsTheLowerBoundWin)
{
    // When the bounds are crossed, as in clamp(5, 10, 1), the value is first raised to 10, and the
    // lower bound is returned rather than 1.
    EXPECT_EQ(clamp(5, 10, 1), 10);
    EXPECT_EQ(clamp(5, 0, 3), 3);
    EXPECT_EQ(clamp(-1, 0, 3), 0);
    EXPECT_DOUBLE_EQ(clamp(0.5, 0.0, 1.0), 0.5);
}
