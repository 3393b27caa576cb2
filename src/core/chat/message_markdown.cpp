/*
 * Turns message text into HTML for the transcript and tool tips. Markdown first has the fences
 * removed from code blocks that hold a pipe table, then goes through md4c with tables on and raw
 * HTML off, its output collected into a byte array. If parsing fails, the text is shown escaped
 * instead. Typed text and tool tips are escaped and wrapped in a pre-wrap paragraph.
 */
#include "core/chat/message_markdown.h"

#include <QRegularExpression>
#include <QStringList>

#include <md4c-html.h>

namespace {

bool is_table_separator(const QString& line)
{
    // A separator row holds only pipes, dashes, colons and whitespace, e.g. "|---|:--:|" or "--- |
    // ---"; the anchors make the whole line fit.
    static const QRegularExpression separator(QStringLiteral(R"(\A(?:\|?[\s:\-|\t]+\|?)\z)"));
    return separator.match(line).hasMatch();
}

bool is_fenced_table(const QString& inner)
{
    QStringList lines;
    for (const QString& line : inner.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) {
            lines << trimmed;
        }
    }
    // Needs a header row with a pipe and at least one more row; blank lines were dropped, so the
    // separator is looked for on the second kept line, or on the third when there are more than
    // two.
    if (lines.size() < 2 || !lines.at(0).contains(QLatin1Char('|'))) {
        return false;
    }
    return is_table_separator(lines.at(1)) || (lines.size() > 2 && is_table_separator(lines.at(2)));
}

void append_html(const MD_CHAR* text, MD_SIZE size, void* userdata)
{
    // md4c hands the output over in chunks; userdata is the QByteArray given to md_html.
    static_cast<QByteArray*>(userdata)->append(text, static_cast<qsizetype>(size));
}

}  // namespace

QString unwrap_fenced_table_markdown(const QString& text)
{
    if (!text.contains(QStringLiteral("```"))) {
        return text;
    }
    // An info string holds neither a newline nor a backtick; the body is the
    // shortest run up to the next fence.
    static const QRegularExpression fence(QStringLiteral("```[^\\n`]*\\n([\\s\\S]*?)```"));
    QString result;
    qsizetype last = 0;
    auto matches = fence.globalMatch(text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        result += text.mid(last, match.capturedStart() - last);
        const QString inner = match.captured(1).trimmed();
        // Example: "```\n| a | b |\n|---|---|\n```" keeps only its two table lines; any other
        // block, and an empty one, is copied with its fences.
        if (!inner.isEmpty() && is_fenced_table(inner)) {
            result += inner;
        } else {
            result += match.captured(0);
        }
        last = match.capturedEnd();
    }
    result += text.mid(last);
    return result;
}

QString markdown_to_html(const QString& text)
{
    const QByteArray source = unwrap_fenced_table_markdown(text).toUtf8();
    QByteArray html;
    html.reserve(source.size() * 2);
    const unsigned parser_flags = MD_FLAG_TABLES | MD_FLAG_NOHTML;
    // A nonzero result is a parse failure; the original text is then shown escaped.
    if (md_html(source.constData(), static_cast<MD_SIZE>(source.size()), &append_html, &html, parser_flags, 0) !=
        0) {
        return plain_text_to_html(text);
    }
    return QString::fromUtf8(html);
}

QString plain_text_to_html(const QString& text)
{
    // Escaping comes first so the inserted <br> tags are not escaped themselves.
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
}

QString typed_text_to_html(const QString& text)
{
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString plain_text_tooltip(const QString& text)
{
    if (text.isEmpty()) {
        return {};
    }
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}
