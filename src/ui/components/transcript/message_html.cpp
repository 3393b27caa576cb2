/*
 * Cuts message HTML into Html, Code and Mermaid segments, and pulls paragraph texts and a
 * shell-script disclosure out of HTML, all by regular expression. split_message_html walks the
 * code-block matches in document order. It emits the HTML between matches as trimmed Html segments
 * and each block's text, with character references resolved, as Code or, for a Mermaid fence
 * language, as Mermaid. Every captured text goes through unescape_html, which hands UTF-8 bytes to
 * the parser's reference decoder and converts the result back.
 */
#include "ui/components/transcript/message_html.h"

#include "skedra/parser/html_entities.h"

#include <QRegularExpression>

namespace {

// The shape the Markdown converter writes for fenced blocks; a class that is
// not the first attribute or not "language-..." still matches, without a
// language.
const QRegularExpression kCodeBlock(
    QStringLiteral(R"re(<pre><code(?:\s+class="language-([^"]*)")?[^>]*>(.*?)</code></pre>)re"),
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);

// The optional group needs whitespace before any attribute, so "<pre>" does not count as a
// paragraph; the lazy body stops at the first "</p>".
const QRegularExpression kParagraph(QStringLiteral(R"(<p(?:\s[^>]*)?>(.*?)</p>)"),
                                    QRegularExpression::CaseInsensitiveOption |
                                        QRegularExpression::DotMatchesEverythingOption);

// Case-sensitive and exact: the summary must be followed directly by the pre block with nothing
// between, and the label stops at its first "<".
const QRegularExpression kScriptDisclosure(
    QStringLiteral(R"re(<summary><span class="shell-script-console-marker">&gt;</span>)re"
                   R"re(<span class="shell-script-link">([^<]+)</span></summary>)re"
                   R"re(<pre class="shell-script-code">(.+?)</pre>)re"),
    QRegularExpression::DotMatchesEverythingOption);

// Drops only leading and trailing CR and LF, so the indentation of a code block's first line
// survives: "\n  x = 1\n" gives "  x = 1".
QString strip_line_breaks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto is_break = [](QChar c) { return c == u'\n' || c == u'\r'; };
    while (begin < end && is_break(text[begin])) {
        ++begin;
    }
    while (end > begin && is_break(text[end - 1])) {
        --end;
    }
    return text.mid(begin, end - begin);
}

} // namespace

QString unescape_html(const QString& text)
{
    // Without an "&" there is no reference to resolve, so the text is returned as is and the UTF-8
    // round trip is skipped.
    if (!text.contains(u'&')) {
        return text;
    }
    const QByteArray utf8 = text.toUtf8();
    return QString::fromStdString(skedra::decode_html_references(std::string_view(utf8.constData(), utf8.size())));
}

QList<MessageSegment> split_message_html(const QString& html_content)
{
    QList<MessageSegment> segments;
    if (html_content.isEmpty()) {
        return segments;
    }
    const QString lowered = html_content.toLower();
    // A block needs both "<pre" and "<code" to match, so without either the whole text is one Html
    // segment, left untrimmed.
    if (!lowered.contains(QStringLiteral("<pre")) || !lowered.contains(QStringLiteral("<code"))) {
        segments.append({SegmentType::Html, html_content});
        return segments;
    }

    // Whitespace between two adjacent blocks trims to nothing and gives no segment.
    auto add_html = [&segments](const QString& part) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty()) {
            segments.append({SegmentType::Html, trimmed});
        }
    };

    qsizetype last_end = 0;
    auto matches = kCodeBlock.globalMatch(html_content);
    while (matches.hasNext()) {
        const auto match = matches.next();
        add_html(html_content.mid(last_end, match.capturedStart() - last_end));
        last_end = match.capturedEnd();

        // Lower-cased so "Mermaid" or "MMD" still selects the diagram view.
        const QString language = match.captured(1).trimmed().toLower();
        const QString content = strip_line_breaks(unescape_html(match.captured(2)));
        // Mermaid source is also trimmed of spaces and dropped when empty; a code block is dropped
        // only if nothing remains after line breaks are stripped, so a block of spaces stays a
        // Code segment.
        if (MERMAID_LANGUAGES.contains(language)) {
            const QString source = content.trimmed();
            if (!source.isEmpty()) {
                segments.append({SegmentType::Mermaid, source});
            }
        } else if (!content.isEmpty()) {
            segments.append({SegmentType::Code, content});
        }
    }
    add_html(html_content.mid(last_end));

    // If every match was dropped, for instance only empty code blocks in otherwise blank HTML, the
    // original text comes back as one Html segment, so non-empty input never gives an empty list.
    if (segments.isEmpty()) {
        segments.append({SegmentType::Html, html_content});
    }
    return segments;
}

QStringList paragraph_texts(const QString& html)
{
    QStringList texts;
    auto matches = kParagraph.globalMatch(html);
    while (matches.hasNext()) {
        const QString text = unescape_html(matches.next().captured(1)).trimmed();
        if (!text.isEmpty()) {
            texts.append(text);
        }
    }
    return texts;
}

std::optional<ScriptDisclosure> find_script_disclosure(const QString& html)
{
    // A cheap substring test spares the regular expression on ordinary messages.
    if (!html.contains(QStringLiteral("shell-script-code"))) {
        return std::nullopt;
    }
    const auto match = kScriptDisclosure.match(html);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return ScriptDisclosure{unescape_html(match.captured(1)), unescape_html(match.captured(2))};
}
