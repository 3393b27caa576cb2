/*
 * Shortens outside text for windows whose size follows their text, and makes long unbroken runs
 * wrappable. text_head walks the lines under a per-line limit and a shared character budget, and
 * marks the result as cut. with_break_opportunities scans blank-separated runs and adds zero-width
 * spaces only inside runs longer than max_run, copying the blanks unchanged.
 */
#include "utils/text_head.h"

#include <QStringList>

#include <algorithm>

namespace {

const QChar kEllipsis(0x2026);
const QChar kZeroWidthSpace(0x200B);

bool breaks_after(QChar c)
{
    static const QString kPunctuation = QStringLiteral("@./\\-_:?&=+,;|");
    return kPunctuation.contains(c);
}

} // namespace

TextHead text_head(const QString& text, int max_lines, int max_line_chars, int max_chars)
{
    TextHead head;
    const QStringList lines = text.split(u'\n');
    QStringList shown;
    // Without max_chars the budget is lines times line width, so it never binds first. Example: 2
    // lines of 5 characters on "abcdefg\nhi\nxyz" gives "abcd…", then "hi", then "…" on a line of
    // its own for the dropped line.
    int budget = max_chars > 0 ? max_chars : max_lines * max_line_chars;
    qsizetype i = 0;
    for (; i < lines.size() && i < max_lines && budget > 0; ++i) {
        QString line = lines[i];
        const int limit = std::min(max_line_chars, budget);
        if (line.size() > limit) {
            // limit - 1 leaves room for the ellipsis, so a shortened line is exactly limit long; a
            // limit of 1 leaves only "…".
            line = line.left(std::max(0, limit - 1)) + kEllipsis;
            head.cut = true;
        }
        budget -= int(line.size());
        shown << line;
    }
    if (i < lines.size()) {
        if (!shown.isEmpty() && !shown.last().endsWith(kEllipsis)) {
            shown << QString(kEllipsis);
        }
        head.cut = true;
    }
    head.shown = shown.join(u'\n');
    return head;
}

QString with_break_opportunities(const QString& text, int max_run)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && !text[end].isSpace()) {
            ++end;
        }
        if (end - start <= max_run) {
            out += QStringView(text).mid(start, end - start);
        } else {
            // Characters since the last break opportunity.
            int since_break = 0;
            for (qsizetype i = start; i < end; ++i) {
                const QChar c = text[i];
                out += c;
                ++since_break;
                // A surrogate pair is never split, and the run's end needs
                // no break.
                if (c.isHighSurrogate() || i + 1 == end) {
                    continue;
                }
                // since_break > 1 stops a break straight after another one. With max_run 4,
                // "ab/cdefghij" becomes ab/, cdef and ghij, joined by zero-width spaces.
                if (since_break >= max_run || (breaks_after(c) && since_break > 1)) {
                    out += kZeroWidthSpace;
                    since_break = 0;
                }
            }
        }
        while (end < text.size() && text[end].isSpace()) {
            out += text[end];
            ++end;
        }
        start = end;
    }
    return out;
}
