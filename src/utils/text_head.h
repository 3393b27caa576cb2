#pragma once
// Text from outside in a window whose size follows its text (message boxes,
// dialog titles): the window must stay on screen with its buttons whatever
// the text holds, and a long address must wrap rather than run off the edge.
#include <QString>

struct TextHead {
    QString shown;
    // Lines were left out or shortened: the caller keeps the whole text in
    // reach some other way.
    bool cut = false;
};

// The first `max_lines` lines of `text`, each cut to `max_line_chars`
// characters with "…" where it is longer, and no more than `max_chars`
// characters in all (0: no limit beyond the other two); "…" on a line of
// its own where whole lines were left out.
TextHead text_head(const QString& text, int max_lines, int max_line_chars, int max_chars = 0);

// `text` with zero-width spaces in every run of more than `max_run`
// characters without a blank: after the punctuation of addresses and paths
// (@ . / - _ and the like) and at least every `max_run` characters, so a
// word-wrapping label can break it. Only for text that is not copied.
QString with_break_opportunities(const QString& text, int max_run);
