/*
 * Implements the terminal text rules using regular expression tables that are built on first use
 * and kept as function-local statics. Each public check walks its table in order and stops at the
 * first match. The `read` prompt fragment is shared by the interactive check and the
 * initial-prompt extraction, so both agree on what counts as `read -p`. Prompt detection looks
 * only at the last visible line of an output tail, and cleaning strips control sequences before
 * text is shown.
 */
#include "core/message_handler/terminal_text.h"

#include <QRegularExpression>
#include <QStringList>

#include <array>

namespace terminal_text {
namespace {

using Re = QRegularExpression;
// Unicode properties make `\b` and caseless matching work on Cyrillic words as well as ASCII ones.
constexpr auto kCaseless = Re::CaseInsensitiveOption | Re::UseUnicodePropertiesOption;
constexpr auto kDotAll = kCaseless | Re::DotMatchesEverythingOption;

// A `read` builtin with a prompt: the option cluster that ends in "p"
// (-p, -rp, -rsp; "p" takes the next word) in the same command. The shell
// shows that prompt only on a terminal, so the output may never carry it.
const QString kReadPrompt = QStringLiteral(R"re(\bread\b[^\n;&|]*\s-[a-zA-Z]*p\s+)re");

const std::array<Re, 9>& interactive_patterns()
{
    // The table is built once, on the first call, and reused afterwards; C++ makes that one-time
    // initialisation safe across threads.
    static const std::array<Re, 9> patterns{
        Re(QStringLiteral(R"re(\bread-host\s)re"), kCaseless | Re::MultilineOption),
        Re(QStringLiteral(R"re(\binput\s*\()re"), kCaseless | Re::MultilineOption),
        Re(QStringLiteral(R"re(\bgetpass\s*\()re"), kCaseless | Re::MultilineOption),
        Re(QStringLiteral(R"re(\bpassword\b)re"), kCaseless | Re::MultilineOption),
        Re(QStringLiteral(R"re(\bpassphrase\b)re"), kCaseless | Re::MultilineOption),
        Re(QStringLiteral(R"re(\bconfirm\b)re"), kCaseless | Re::MultilineOption),
        Re(QStringLiteral(R"re(\bselect\s)re"), kCaseless | Re::MultilineOption),
        Re(QStringLiteral(R"re(\bcontinue\?\b)re"), kCaseless | Re::MultilineOption),
        Re(kReadPrompt),
    };
    return patterns;
}

const std::array<Re, 7>& secret_reading_patterns()
{
    // An option cluster with "s" in the same command as `read` (-s, -rs,
    // -sp ...); sudo's -S takes the password from standard input.
    static const std::array<Re, 7> patterns{
        Re(QStringLiteral(R"re(\bread\b[^\n;&|]*\s-[a-z]*s)re"), Re::MultilineOption),
        Re(QStringLiteral(R"re(\bstty\b[^\n;&|]*\s-echo\b)re"), Re::MultilineOption),
        Re(QStringLiteral(R"re(\bgetpass\s*\()re"), kCaseless),
        Re(QStringLiteral(R"re(\bread-host\b[^\n;|]*\s-(?:assecurestring|maskinput)\b)re"), kCaseless),
        Re(QStringLiteral(R"re(\bsudo\b[^\n;&|]*\s-[a-z]*S)re"), Re::MultilineOption),
        Re(QStringLiteral(R"re(\bpassword\b)re"), kCaseless),
        Re(QStringLiteral(R"re(\bpassphrase\b)re"), kCaseless),
    };
    return patterns;
}

const std::array<Re, 8>& initial_prompt_patterns()
{
    // Patterns are tried in this order and the first match anywhere in the script wins. A
    // Read-Host prompt is therefore returned even when an input(...) call comes earlier in the
    // script.
    static const std::array<Re, 8> patterns{
        Re(QStringLiteral(R"re(Read-Host\s+"([^"]+)")re"), kCaseless),
        Re(QStringLiteral(R"re(Read-Host\s+'([^']+)')re"), kCaseless),
        Re(QStringLiteral(R"re(Read-Host\s+-Prompt\s+"([^"]+)")re"), kCaseless),
        Re(QStringLiteral(R"re(Read-Host\s+-Prompt\s+'([^']+)')re"), kCaseless),
        Re(QStringLiteral(R"re(input\s*\(\s*"([^"]+)"\s*\))re"), kCaseless),
        Re(QStringLiteral(R"re(input\s*\(\s*'([^']+)'\s*\))re"), kCaseless),
        Re(kReadPrompt + QStringLiteral(R"re("([^"\n]+)")re")),
        Re(kReadPrompt + QStringLiteral(R"re('([^'\n]+)')re")),
    };
    return patterns;
}

const std::array<Re, 13>& prompt_patterns()
{
    // Each pattern is matched against one trimmed line, so `$` is the end of that line; "Enter
    // your name:" matches the first pattern and "Continue?" the third.
    static const std::array<Re, 13> patterns{
        Re(QStringLiteral(R"re((enter|input|type|provide).{0,40}:$)re"), kDotAll),
        Re(QStringLiteral(R"re((password|passphrase|otp|code).{0,20}:$)re"), kDotAll),
        Re(QStringLiteral(R"re((continue|proceed|confirm).{0,20}\?\s*$)re"), kDotAll),
        Re(QStringLiteral(R"re(press\s+(?:any\s+)?(?:key|enter)\s+to\s+continue(?:\s*\.\s*)*$)re"), kDotAll),
        Re(QStringLiteral(R"re(\[[^\]]*[Yy]/[Nn][^\]]*\]\s*$)re"), kDotAll),
        Re(QStringLiteral(R"re(\[[^\]]*[Yy]/[Nn]/[Aa][^\]]*\]\s*$)re"), kDotAll),
        Re(QStringLiteral(R"re((choice|selection|option).{0,20}:$)re"), kDotAll),
        Re(QStringLiteral(R"re(^(?:число|значение)(?:\s+\d+)?\s*:?\s*$)re"), kDotAll),
        Re(QStringLiteral(R"re(\b(введите|введи|укажите|укажи|напишите|напиши|выберите|выбери)\b.{0,80}$)re"), kDotAll),
        Re(QStringLiteral(R"re(\b(пароль|код)\b.{0,80}$)re"), kDotAll),
        Re(QStringLiteral(R"re(^(?:number|value|число|значение)(?:\s+\d+)?\s*:?\s*$)re"), kDotAll),
        Re(QStringLiteral(R"re(\b(enter|input|type|provide)\b.{0,80}$)re"), kDotAll),
        Re(QStringLiteral(R"re(\b(пароль|код|otp)\b.{0,80}$)re"), kDotAll),
    };
    return patterns;
}

}  // namespace

bool script_may_require_input(const QString& script)
{
    if (script.trimmed().isEmpty()) {
        return false;
    }
    for (const Re& pattern : interactive_patterns()) {
        if (pattern.match(script).hasMatch()) {
            return true;
        }
    }
    return false;
}

bool script_reads_secret(const QString& script)
{
    for (const Re& pattern : secret_reading_patterns()) {
        if (pattern.match(script).hasMatch()) {
            return true;
        }
    }
    return false;
}

QString initial_prompt(const QString& script)
{
    for (const Re& pattern : initial_prompt_patterns()) {
        const auto match = pattern.match(script);
        if (match.hasMatch()) {
            return match.captured(1).trimmed();
        }
    }
    return {};
}

QString prompt_line(const QString& tail)
{
    // Every common line separator splits, not just LF, so text after a vertical tab or U+2028
    // still counts as a new line.
    static const Re line_break(QStringLiteral("[\\r\\n\\x0b\\x0c\\x1c\\x1d\\x1e\\x85\\x{2028}\\x{2029}]"));
    QString last;
    for (const QString& line : tail.split(line_break)) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) {
            last = trimmed;
        }
    }
    // A line longer than kMaxPromptLine (180) is treated as ordinary output, even if it ends with
    // a colon.
    if (last.isEmpty() || last.size() > kMaxPromptLine) {
        return {};
    }
    for (const Re& pattern : prompt_patterns()) {
        if (pattern.match(last).hasMatch()) {
            return last;
        }
    }
    return {};
}

QString unterminated_line(const QString& tail)
{
    // With no LF, lastIndexOf gives -1 and the whole tail is the line; a tail ending in LF gives
    // an empty line, and so an empty result.
    const QString line = tail.mid(tail.lastIndexOf(u'\n') + 1);
    // A CR means the line is being redrawn in place; "Downloading 40%\rDownloading 50%" yields
    // nothing. The check runs on the raw text, before control sequences are stripped.
    if (line.contains(u'\r')) {
        return {};
    }
    const QString shown = strip_ansi_sequences(line).trimmed();
    return shown.size() > kMaxPromptLine ? QString() : shown;
}

bool is_secret_prompt(const QString& prompt)
{
    static const Re secret(
        QStringLiteral(R"re(password|passphrase|passcode|\bpin\b|\botp\b|one[- ]?time|\bcode\b|2fa|token|)re"
                       R"re(secret|пароль|\bкод\b)re"),
        kCaseless);
    return secret.match(prompt).hasMatch();
}

QString strip_ansi_sequences(const QString& text)
{
    static const Re csi(QStringLiteral("\\x1b\\[[\\x30-\\x3f]*[\\x20-\\x2f]*[\\x40-\\x7e]"));
    static const Re two_char(QStringLiteral("\\x1b[\\x40-\\x5f]"));
    QString out = text;
    // CSI sequences (ESC, '[', parameters, final byte) must go first: '[' lies in the
    // two-character range, so removing that form first would leave the parameters behind as
    // visible text.
    out.remove(csi);
    out.remove(two_char);
    out.remove(QChar(0x1b));
    return out;
}

QString format_terminal_chunk(const QString& stream_name, const QString& text)
{
    QString out = text;
    // CRLF is replaced before lone CR so that "a\r\nb" becomes "a\nb" and not "a\n\nb".
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(u'\r', u'\n');
    out = strip_ansi_sequences(out);
    if (out.isEmpty() || stream_name != QLatin1String("stderr")) {
        return out;
    }
    QStringList lines = out.split(u'\n');
    for (QString& line : lines) {
        // Empty lines, including the one after a trailing LF, get no prefix, so a chunk that ends
        // a line does not leave a stray "stderr | " behind.
        if (!line.isEmpty()) {
            line.prepend(QStringLiteral("stderr | "));
        }
    }
    return lines.join(u'\n');
}

}  // namespace terminal_text
