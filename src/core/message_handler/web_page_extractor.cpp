/*
 * Turns an HTML string into a title, ordered text pieces and, when requested, absolute link and
 * media addresses, and also provides helpers that tidy plain text and reduce item lists to JSON.
 * extract first cuts the markup at an estimated nesting depth, has gumbo parse what remains, and
 * then walks the tree without recursion. The walk feeds each start tag, end tag and text node to a
 * PageReader, which keeps the title flag, the depth inside skipped elements and the one open link
 * between calls. normalize_web_text decodes character references by parsing the text as the body
 * of a textarea, then collapses blanks and empty lines.
 */
#include "core/message_handler/web_page_extractor.h"

#include <QRegularExpression>
#include <QByteArrayView>
#include <QSet>

#include <cctype>

#include <gumbo.h>

#include <utility>
#include <vector>

namespace {

// Only the text inside these elements is dropped; their start tags still run through the rest of
// start, so a link or line break inside them is still recorded.
const QSet<QString>& skipped_tags()
{
    static const QSet<QString> tags{QStringLiteral("svg"), QStringLiteral("style"), QStringLiteral("script"),
                                    QStringLiteral("noscript")};
    return tags;
}

// Each start of one of these tags adds a lone "\n" piece; joined_text then puts blanks around it.
const QSet<QString>& line_break_tags()
{
    static const QSet<QString> tags{
        QStringLiteral("p"),      QStringLiteral("br"),     QStringLiteral("h1"),      QStringLiteral("h2"),
        QStringLiteral("h3"),     QStringLiteral("li"),     QStringLiteral("tr"),      QStringLiteral("div"),
        QStringLiteral("footer"), QStringLiteral("header"), QStringLiteral("article"), QStringLiteral("section")};
    return tags;
}

QString collapse_blanks(const QString& text)
{
    return text.simplified();
}

// A tag gumbo does not recognize takes its name from the source text of its start tag,
// lower-cased, so a custom element still compares equal at its start and its end.
QString tag_name(const GumboElement& element)
{
    if (element.tag != GUMBO_TAG_UNKNOWN) {
        return QString::fromUtf8(gumbo_normalized_tagname(element.tag));
    }
    GumboStringPiece original = element.original_tag;
    gumbo_tag_from_original_text(&original);
    return QString::fromUtf8(original.data, static_cast<qsizetype>(original.length)).toLower();
}

// Gives an empty string when the attribute is missing, which the callers treat as "no address".
QString attribute(const GumboElement& element, const char* name)
{
    const GumboAttribute* found = gumbo_get_attribute(&element.attributes, name);
    return found ? QString::fromUtf8(found->value) : QString();
}

// Walks the parsed tree as a stream of start tags, end tags and text, the
// shape in which the page is read.
class PageReader
{
public:
    PageReader(const QUrl& base, bool extract_links) : base_(base), extract_links_(extract_links) {}

    void start(const GumboElement& element)
    {
        const QString tag = tag_name(element);
        if (skipped_tags().contains(tag)) {
            ++skip_depth_;
        }
        if (tag == QLatin1String("title")) {
            in_title_ = true;
        }
        if (line_break_tags().contains(tag)) {
            content_.text_parts << QStringLiteral("\n");
        }
        if (!extract_links_) {
            return;
        }
        if (tag == QLatin1String("a")) {
            const QString href = attribute(element, "href");
            if (!href.isEmpty()) {
                // A start tag of another link before this one ends replaces the open link, so text
                // already gathered for the earlier link is not carried over.
                open_link_ = WebPageItem{absolute(href), {}};
            }
        } else if (tag == QLatin1String("img")) {
            QString src = attribute(element, "src");
            if (src.isEmpty()) {
                // Falls back to data-src for images whose real address sits in that attribute.
                src = attribute(element, "data-src");
            }
            if (!src.isEmpty()) {
                content_.images << WebPageItem{absolute(src), attribute(element, "alt").trimmed()};
            }
        } else if (tag == QLatin1String("audio") || tag == QLatin1String("video") ||
                   tag == QLatin1String("source")) {
            const QString src = attribute(element, "src");
            if (!src.isEmpty()) {
                // Audio, video and source entries go into the same images list, with the tag name
                // as their label.
                content_.images << WebPageItem{absolute(src), tag};
            }
        }
    }

    void end(const GumboElement& element)
    {
        const QString tag = tag_name(element);
        // The depth check keeps an unmatched end tag from taking the count below zero.
        if (skipped_tags().contains(tag) && skip_depth_ > 0) {
            --skip_depth_;
        }
        if (tag == QLatin1String("title")) {
            in_title_ = false;
        }
        if (extract_links_ && tag == QLatin1String("a") && open_link_) {
            WebPageItem link = std::move(*open_link_);
            open_link_.reset();
            // Text collected across several text nodes is collapsed to single blanks and then cut
            // to kMaxLabelChars.
            link.label = collapse_blanks(link.label).left(WebPageExtractor::kMaxLabelChars);
            content_.links << link;
        }
    }

    void text(const QString& data)
    {
        // Whitespace-only pieces are dropped, so nothing but real text and "\n" markers reaches
        // text_parts.
        if (skip_depth_ > 0 || data.trimmed().isEmpty()) {
            return;
        }
        if (in_title_) {
            content_.title += data.trimmed() + u' ';
        } else if (open_link_) {
            open_link_->label += data;
        }
        // Title and link text are appended here as well, so they also appear in the body text.
        content_.text_parts << data;
    }

    WebPageContent take() { return std::move(content_); }

private:
    QString absolute(const QString& value) const
    {
        // Relative values resolve against the page's address, and the part from '#' on is removed
        // so two anchors on one page give the same address for dedupe_web_items.
        QString resolved = base_.resolved(QUrl(value.trimmed())).toString();
        const qsizetype hash = resolved.indexOf(u'#');
        if (hash >= 0) {
            resolved.truncate(hash);
        }
        return resolved;
    }

    QUrl base_;
    bool extract_links_;
    WebPageContent content_;
    int skip_depth_ = 0;
    bool in_title_ = false;
    std::optional<WebPageItem> open_link_;
};

// Elements that never hold others, or that the parser closes by itself when
// the next one starts, so they do not deepen the tree.
bool keeps_depth(QByteArrayView tag)
{
    // The tag is lower-cased before lookup; "!doctype" matches because the tag scan in
    // cut_at_nesting_depth accepts '!'.
    static const QSet<QByteArray> tags{"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta",
                                       "source", "track", "wbr", "p", "li", "dt", "dd", "option", "tr", "td",
                                       "th", "!doctype"};
    return tags.contains(tag.toByteArray().toLower());
}

// The page up to the point where its markup nests deeper than `limit`.
// The parser's cost grows with the square of the depth and its clean-up
// recurses once per level, so a hostile page of nothing but "<div>" could
// otherwise stall the tool for minutes or exhaust the stack. The count is a
// cheap estimate from the tags alone; real pages stay far below the limit.
QByteArray cut_at_nesting_depth(const QByteArray& html, int limit)
{
    int depth = 0;
    const qsizetype size = html.size();
    for (qsizetype i = 0; i < size; ++i) {
        // A '<' as the last byte cannot begin a tag and is passed over.
        if (html[i] != '<' || i + 1 >= size) continue;
        // A comment is skipped whole, so markup inside it is not counted; an unclosed comment ends
        // the scan and keeps the whole page.
        if (html.sliced(i).startsWith("<!--")) {
            const qsizetype end = html.indexOf("-->", i + 4);
            if (end < 0) break;
            i = end + 2;
            continue;
        }
        const bool closing = html[i + 1] == '/';
        qsizetype start = i + (closing ? 2 : 1);
        qsizetype end = start;
        while (end < size && (std::isalnum(static_cast<unsigned char>(html[end])) || html[end] == '!')) ++end;
        // Example: "< b" or "<?xml" has no alphanumeric name right after the '<', so it is not
        // counted as a tag.
        if (end == start) continue;
        const QByteArrayView tag(html.constData() + start, end - start);
        const qsizetype close = html.indexOf('>', end);
        if (close < 0) break;
        // A tag written as "<x/>" opens and closes itself, so it leaves the depth unchanged.
        const bool self_closing = html[close - 1] == '/';
        i = close;
        if (keeps_depth(tag) || self_closing) continue;
        if (closing) {
            // Stray closing tags clamp the count at zero rather than earning credit for later
            // openings.
            depth = qMax(0, depth - 1);
        } else if (++depth > limit) {
            // `start - 1` is the index of the '<' of the opening tag that passed the limit, so the
            // result is everything before that tag.
            return html.left(start - 1);
        }
    }
    return html;
}

void walk(const GumboNode* root, PageReader& reader)
{
    // Iterative, so a page nested thousands of levels deep cannot overflow
    // the stack. The second member marks a node whose end is due.
    std::vector<std::pair<const GumboNode*, bool>> stack{{root, false}};
    while (!stack.empty()) {
        auto [node, closing] = stack.back();
        stack.pop_back();
        switch (node->type) {
        case GUMBO_NODE_DOCUMENT:
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            const bool element = node->type != GUMBO_NODE_DOCUMENT;
            const GumboVector& children = element ? node->v.element.children : node->v.document.children;
            // The marker entry pushed for an element comes back only after all its children have
            // been handled, and then yields its end call.
            if (closing) {
                reader.end(node->v.element);
                break;
            }
            if (element) {
                reader.start(node->v.element);
                // Pushed before the children, so it sits beneath them on the stack and pops after
                // them.
                stack.emplace_back(node, true);
            }
            // Children are pushed last-to-first so the first child pops first and document order
            // is kept.
            for (unsigned i = children.length; i > 0; --i) {
                stack.emplace_back(static_cast<const GumboNode*>(children.data[i - 1]), false);
            }
            break;
        }
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_WHITESPACE:
            // gumbo has already decoded character references in these nodes, so the reader gets
            // text as a browser shows it.
            reader.text(QString::fromUtf8(node->v.text.text));
            break;
        case GUMBO_NODE_COMMENT:
            break;
        }
    }
}

}  // namespace

WebPageContent WebPageExtractor::extract(const QString& html, const QUrl& base_url, bool extract_links)
{
    // The depth cut runs on the UTF-8 bytes before parsing, so the parser never sees the over-deep
    // part.
    const QByteArray utf8 = cut_at_nesting_depth(html.toUtf8(), WebPageExtractor::kMaxNestingDepth);
    // Parse errors are not needed, and recording them costs a copy of the
    // open-element stack each, which makes a deeply nested page quadratic.
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    GumboOutput* output = gumbo_parse_with_options(&options, utf8.constData(), static_cast<size_t>(utf8.size()));
    PageReader reader(base_url, extract_links);
    // A null result leaves the reader empty, and take returns empty content.
    if (output) {
        walk(output->document, reader);
        gumbo_destroy_output(&options, output);
    }
    return reader.take();
}

QString normalize_web_text(const QString& text)
{
    static const QRegularExpression blanks(QStringLiteral("[ \\t\\f\\x0b]+"));
    static const QRegularExpression line_runs(QStringLiteral("\\n\\s*"));
    // Text from the HTML reader has its references decoded already; text
    // bodies (plain text, JSON) may still carry them.
    QString out = text;
    // Text containing "</textarea" would end the textarea early, so in that case and when there is
    // no '&', references are left as they are.
    if (out.contains(u'&') && !out.contains(QLatin1String("</textarea"), Qt::CaseInsensitive)) {
        // A textarea holds text in which only character references are
        // markup; its parser drops one leading line feed, hence the extra one.
        const QByteArray document = "<textarea>\n" + out.toUtf8();
        GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, document.constData(),
                                                       static_cast<size_t>(document.size()));
        if (output) {
            QString decoded;
            // Depth-first search for the first textarea; only element nodes are descended into.
            std::vector<const GumboNode*> stack{output->root};
            while (!stack.empty()) {
                const GumboNode* node = stack.back();
                stack.pop_back();
                if (node->type != GUMBO_NODE_ELEMENT) continue;
                if (node->v.element.tag == GUMBO_TAG_TEXTAREA) {
                    const GumboVector& inner = node->v.element.children;
                    for (unsigned j = 0; j < inner.length; ++j) {
                        const auto* text_node = static_cast<const GumboNode*>(inner.data[j]);
                        if (text_node->type == GUMBO_NODE_TEXT || text_node->type == GUMBO_NODE_WHITESPACE) {
                            decoded += QString::fromUtf8(text_node->v.text.text);
                        }
                    }
                    // Only the first textarea found is read; its text is the whole input.
                    break;
                }
                const GumboVector& children = node->v.element.children;
                for (unsigned i = children.length; i > 0; --i) {
                    stack.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
                }
            }
            gumbo_destroy_output(&kGumboDefaultOptions, output);
            // If parsing returns null, `out` keeps the undecoded text.
            out = decoded;
        }
    }
    out.replace(u'\r', u'\n');
    out.replace(blanks, QStringLiteral(" "));
    // Example: "a \r\n\r\n  b" becomes "a \n\n\n  b", then "a \n\n\n b", then "a \nb", because \s
    // also matches line feeds and so swallows empty lines together with leading blanks.
    out.replace(line_runs, QStringLiteral("\n"));
    return out.trimmed();
}

Json dedupe_web_items(const QList<WebPageItem>& items, int maximum, const char* label_key)
{
    Json out = Json::array();
    QSet<QString> seen;
    for (const WebPageItem& item : items) {
        // Checked before each item, so the array never exceeds `maximum`, and a `maximum` of zero
        // or less gives an empty array.
        if (static_cast<int>(out.size()) >= maximum) {
            break;
        }
        // Addresses are compared after trimming, so two that differ only in surrounding blanks
        // count as one, and the first one seen is kept.
        const QString url = item.url.trimmed();
        if (url.isEmpty() || seen.contains(url)) {
            continue;
        }
        seen.insert(url);
        Json entry{{"url", url.toStdString()}};
        const QString label = item.label.trimmed();
        if (!label.isEmpty()) {
            entry[label_key] = label.left(WebPageExtractor::kMaxLabelChars).toStdString();
        }
        out.push_back(std::move(entry));
    }
    return out;
}
