/*
 * Checks the terminal_text helpers that read a shell script or the tail of its output. They decide
 * whether a script may wait for input or read a secret, which prompt it opens with, and which last
 * line of output is a prompt or an unfinished line. They also decide whether a prompt asks for a
 * secret, and rewrite a raw chunk for display. Each test is a table of inputs and expected
 * results, checked in a loop that prints the failing input beside the mismatch.
 */
#include "core/message_handler/terminal_text.h"

#include <gtest/gtest.h>

#include "support/qt_printers.h"

using namespace terminal_text;

// A prompt counts in bash, Python and PowerShell, and so does a bare PASSWORD, passphrase or
// confirm word. A word like passwords inside an assignment does not count. Neither does read fed
// from a file by a loop, nor a script of blanks only.
TEST(TerminalText, ScriptsThatMayWaitForInput)
{
    struct Case {
        const char* script;
        bool interactive;
    };
    const Case cases[] = {
        {"$name = Read-Host \"Your name\"", true},
        {"x = input('n: ')", true},
        {"import getpass\np = getpass.getpass()", true},
        {"echo PASSWORD required", true},
        {"ssh-keygen # passphrase", true},
        {"npm init --confirm", true},
        {"select opt in a b; do break; done", true},
        {"read -rsp \"API token: \" x; echo got", true},
        {"read -n 1 -p 'Go on? ' key", true},
        {"while read -r line; do echo $line; done < list.txt", false},
        {"echo continue?", false},  // "?" then end: no word boundary after it
        {"echo 'continue?x'", true},
        {"ls -la && make", false},
        {"passwords=1", false},
        {"   \n  ", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(script_may_require_input(QString::fromUtf8(c.script)), c.interactive) << c.script;
    }
}

// A secret read is found from the silent flag, even when bundled as in -rsp or placed after other
// flags. It is also found from stty -echo, getpass, Read-Host with -AsSecureString or -MaskInput,
// and sudo -S. An -s that belongs to another command (ls -s, already -s) does not count, and
// neither does a plain -p prompt.
TEST(TerminalText, ScriptsThatMayReadASecret)
{
    struct Case {
        const char* script;
        bool secret;
    };
    const Case cases[] = {
        {"read -s -p \"Key: \" k", true},
        {"IFS= read -rsp 'Key: ' k && echo ok", true},
        {"read -r -n 1 -s key", true},
        {"stty -echo; read k; stty echo", true},
        {"import getpass\nk = getpass.getpass('Key: ')", true},
        {"$k = Read-Host \"Key\" -AsSecureString", true},
        {"$k = Read-Host -Prompt 'Key' -MaskInput", true},
        {"echo \"$PW\" | sudo -S apt-get update", true},
        {"echo PASSWORD required", true},
        {"ssh-keygen # passphrase", true},
        {"read -r -p 'Name: ' name; ls -s", false},
        {"read -p 'Sizes: ' n", false},
        {"$n = Read-Host \"Your name\"", false},
        {"already -s", false},
        {"sudo apt-get install -y less", false},
        {"passwords=1", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(script_reads_secret(QString::fromUtf8(c.script)), c.secret) << c.script;
    }
}

// The prompt is the literal argument of Read-Host (positional or -Prompt, any case), of Python
// input or of read -p, trimmed of outer blanks. A variable argument, an empty literal, no argument
// at all, or read -pr x each give an empty string.
TEST(TerminalText, InitialPromptFromTheScript)
{
    struct Case {
        const char* script;
        const char* prompt;
    };
    const Case cases[] = {
        {"$n = Read-Host \"Your name\"", "Your name"},
        {"$n = read-host 'Age'", "Age"},
        {"$n = Read-Host -Prompt \" Token \"", "Token"},
        {"x = input ( \"Value: \" )", "Value:"},
        {"x = input('')", ""},
        {"x = input(prompt)", ""},
        {"Read-Host", ""},
        {"read -rsp \"API token: \" x; echo got", "API token:"},
        {"IFS= read -r -p 'Name: ' name", "Name:"},
        {"read -pr x", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(initial_prompt(QString::fromUtf8(c.script)), QString::fromUtf8(c.prompt)) << c.script;
    }
}

TEST(TerminalText, PromptLines)
{
    struct Case {
        QString tail;
        QString prompt;  // empty: not a prompt
    };
    // Pads Enter value: on the left with x up to 181 characters, a length the expected empty
    // result shows is too long to count as a prompt.
    const QString long_line = QStringLiteral("Enter value:").rightJustified(181, u'x');
    // Trailing blank lines are skipped and the kept line is trimmed, so Enter value:\n\n  \n still
    // yields Enter value:. Output after the prompt yields nothing, and so does a sentence closed
    // by a full stop and a newline.
    const Case cases[] = {
        {QStringLiteral("copying...\nOverwrite file? [y/N] "), QStringLiteral("Overwrite file? [y/N]")},
        {QStringLiteral("Password:"), QStringLiteral("Password:")},
        {QStringLiteral("Введите число"), QStringLiteral("Введите число")},
        {QStringLiteral("ВВЕДИТЕ ИМЯ"), QStringLiteral("ВВЕДИТЕ ИМЯ")},
        {QStringLiteral("Press any key to continue..."), QStringLiteral("Press any key to continue...")},
        {QStringLiteral("Apply changes [Y/n/a]"), QStringLiteral("Apply changes [Y/n/a]")},
        {QStringLiteral("Proceed ?  "), QStringLiteral("Proceed ?")},
        {QStringLiteral("Число 2:"), QStringLiteral("Число 2:")},
        {QStringLiteral("value"), QStringLiteral("value")},
        {QStringLiteral("Enter value:\n\n  \n"), QStringLiteral("Enter value:")},
        {QStringLiteral("Build finished.\n"), {}},
        {QStringLiteral("Enter value:\ndone"), {}},
        {long_line, {}},
        {QString(), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(prompt_line(c.tail), c.prompt) << c.tail.toStdString();
    }
}

TEST(TerminalText, LinesTheOutputStoppedOn)
{
    struct Case {
        QString tail;
        QString line;  // empty: the output did not stop inside a line
    };
    // Unlike prompt_line, this reports only a line the output stopped inside. A trailing newline,
    // text after a carriage return, blanks only, an empty tail or an over-long line all give an
    // empty string. Escape sequences are stripped before the line is returned.
    const Case cases[] = {
        {QStringLiteral("Signing in\nUsername: "), QStringLiteral("Username:")},
        {QStringLiteral("\x1b[1mPIN:\x1b[0m "), QStringLiteral("PIN:")},
        {QStringLiteral("Name: joe\n"), {}},
        {QStringLiteral("Downloading\r 45%"), {}},
        {QStringLiteral("   "), {}},
        {QString(), {}},
        {QStringLiteral("x").repeated(181), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unterminated_line(c.tail), c.line) << c.tail.toStdString();
    }
}

TEST(TerminalText, SecretPrompts)
{
    // Secret prompts are matched in English and Russian wording, yet Введите кодировку must not
    // match just because it starts with the letters of код.
    for (const char* prompt : {"Password:", "Enter passphrase for key:", "OTP code:", "Enter one-time code:",
                               "Введите пароль", "Введите код из SMS", "API token:"}) {
        EXPECT_TRUE(is_secret_prompt(QString::fromUtf8(prompt))) << prompt;
    }
    for (const char* prompt : {"Your name:", "Overwrite file? [y/N]", "Введите кодировку", "Enter value:"}) {
        EXPECT_FALSE(is_secret_prompt(QString::fromUtf8(prompt))) << prompt;
    }
}

TEST(TerminalText, ChunksAsTheBlockShowsThem)
{
    struct Case {
        const char* stream;
        QString raw;
        QString shown;
    };
    // Escape sequences go, and CR LF or a lone CR becomes a newline. A two-character escape and a
    // dangling ESC at the end vanish too. For stderr each non-empty line gets the stderr | prefix
    // while empty lines stay bare.
    const Case cases[] = {
        {"stdout", QStringLiteral("\x1b[31mred\x1b[0m\r\n"), QStringLiteral("red\n")},
        {"stdout", QStringLiteral("a\rb\x1b" "Mc\x1b"), QStringLiteral("a\nbc")},
        {"stdout", QStringLiteral("\x1b[2J"), QString()},
        {"stderr", QStringLiteral("a\n\nb\n"), QStringLiteral("stderr | a\n\nstderr | b\n")},
        {"stderr", QStringLiteral("warn"), QStringLiteral("stderr | warn")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_terminal_chunk(QString::fromLatin1(c.stream), c.raw), c.shown) << c.raw.toStdString();
    }
}
