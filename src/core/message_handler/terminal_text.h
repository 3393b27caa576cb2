#pragma once
// Text rules of the live terminal blocks: which scripts may wait for typed
// input, which output line is an input prompt, and how raw shell output is
// cleaned before it is shown. Pure functions, shared by foreground and
// background runs.
#include <QString>

namespace terminal_text {

// Output of this many characters since the last typed line is kept for
// prompt detection; a prompt line may be at most kMaxPromptLine long.
constexpr int kPromptTailChars = 240;
constexpr int kMaxPromptLine = 180;

// True when the script may read from standard input (read-host, input(),
// getpass(), password, confirm, `read -p`, ...). A blank script never does.
bool script_may_require_input(const QString& script);

// True when the script may read something secret: it reads without echo
// (`read -s`, `stty -echo`, getpass(), `Read-Host -AsSecureString` or
// `-MaskInput`, `sudo -S`) or speaks of a password or passphrase. Such a
// script's prompts may never reach the screen (bash shows `read -p`'s
// prompt only on a terminal), so its answers are masked unless a visible
// prompt asks for something plain.
bool script_reads_secret(const QString& script);

// The quoted text of the first Read-Host, input(...) or `read -p` prompt in
// the script, trimmed; empty when there is none.
QString initial_prompt(const QString& script);

// The last non-empty line of `tail` when it looks like a question the
// script waits to have answered; empty otherwise.
QString prompt_line(const QString& tail);

// The line the output stopped on when no line end has followed it yet,
// trimmed and without control sequences; empty when the output ends with a
// line end, when the line is redrawn in place (a progress display) or when
// it is too long for a prompt.
QString unterminated_line(const QString& tail);

// True when the prompt asks for something secret (a password, a passphrase,
// a one-time or verification code): what the user types must not be echoed.
bool is_secret_prompt(const QString& prompt);

// Removes terminal control sequences (colours, cursor moves) and stray ESC.
QString strip_ansi_sequences(const QString& text);

// The text as the block shows it: line ends made LF, control sequences
// removed, and each non-empty standard error line prefixed "stderr | ".
QString format_terminal_chunk(const QString& stream_name, const QString& text);

}  // namespace terminal_text
