/*
 * Checks that WebPageExtractor pulls a page's title, visible text, links and images from HTML,
 * resolving relative URLs against kBase. Tests then pass the text through normalize_web_text and
 * the lists through dedupe_web_items, since the expected values depend on both steps. Further
 * cases cover link collection turned off, a nesting depth limit, the item cap of dedupe_web_items
 * and its label length.
 */
#include "core/message_handler/web_page_extractor.h"

#include <gtest/gtest.h>

#include "support/qt_printers.h"

namespace {

// Relative references resolve against this page: b.html into the docs folder, /a to the host root.
const QUrl kBase(QStringLiteral("https://example.test/docs/page.html"));

}  // namespace

TEST(WebPageExtractor, TextTitleLinksAndImages)
{
    const QString html = QStringLiteral(
        "<html><head><title> Docs &amp; Notes </title><style>p{color:red}</style>"
        "<script>var secret = 'hidden';</script></head><body>"
        "<h1>Heading</h1><p>First <a href='/a#top'>Link   one</a> and</p>"
        "<p><a href=\"b.html\">second</a> <a href='/a'>again</a><a href=''>empty</a></p>"
        "<noscript><a href='/ns'>enable scripts</a></noscript>"
        "<svg><text>drawn</text></svg>"
        "<img src='img/x.png' alt=' An image '><img data-src='lazy.png'>"
        "<video src='v.mp4'></video></body></html>");
    const WebPageContent page = WebPageExtractor::extract(html, kBase, true);

    EXPECT_EQ(normalize_web_text(page.title), QStringLiteral("Docs & Notes"));
    const QString text = normalize_web_text(page.joined_text());
    // A blank before a line break stays: only runs that begin with one collapse.
    EXPECT_EQ(text, QStringLiteral("Docs & Notes \nHeading \nFirst Link one and \nsecond again empty"));
    // Script, style and svg contents never reach the text.
    EXPECT_FALSE(text.contains(QStringLiteral("hidden")));
    EXPECT_FALSE(text.contains(QStringLiteral("drawn")));

    // Fragments are cut, so /a#top and the later /a merge and keep the first label with its blanks
    // collapsed. An empty href yields no link. The noscript link keeps its URL but no text, as
    // noscript text is also left out of the page text.
    const Json links = dedupe_web_items(page.links, 100, "text");
    EXPECT_EQ(links, Json::parse(R"([
        {"url": "https://example.test/a", "text": "Link one"},
        {"url": "https://example.test/docs/b.html", "text": "second"},
        {"url": "https://example.test/ns"}
    ])"));
    // Images come from src or data-src with the alt trimmed, and a video source is listed with the
    // alt video.
    const Json images = dedupe_web_items(page.images, 80, "alt");
    EXPECT_EQ(images, Json::parse(R"([
        {"url": "https://example.test/docs/img/x.png", "alt": "An image"},
        {"url": "https://example.test/docs/lazy.png"},
        {"url": "https://example.test/docs/v.mp4", "alt": "video"}
    ])"));
}

TEST(WebPageExtractor, WithoutLinkCollectionTheTextStays)
{
    // With the last argument false no links or images are gathered, yet link text still belongs to
    // the page text.
    const WebPageContent page = WebPageExtractor::extract(
        QStringLiteral("<p>See <a href='/x'>here</a></p><img src='a.png'>"), kBase, false);
    EXPECT_TRUE(page.links.isEmpty());
    EXPECT_TRUE(page.images.isEmpty());
    EXPECT_EQ(normalize_web_text(page.joined_text()), QStringLiteral("See here"));
}

TEST(WebPageExtractor, DeeplyNestedMarkupIsCutNotParsed)
{
    // Half a million levels would take the parser minutes and its clean-up
    // the whole stack; what lies past the depth limit is dropped.
    const QString html = QStringLiteral("<p>top</p>") + QStringLiteral("<div>").repeated(500000) +
                         QStringLiteral("deep");
    const WebPageContent page = WebPageExtractor::extract(html, kBase, true);
    EXPECT_EQ(normalize_web_text(page.joined_text()), QStringLiteral("top"));

    // Ordinary pages, with unclosed paragraphs and list items, are read whole.
    const QString loose = QStringLiteral("<ul>") + QStringLiteral("<li><p>item").repeated(3000) +
                          QStringLiteral("</ul><div><span>end</span></div>");
    const QString text = normalize_web_text(WebPageExtractor::extract(loose, kBase, true).joined_text());
    // 3000 unclosed li and p pairs must not count as deep nesting, or the trailing end would be
    // dropped.
    EXPECT_TRUE(text.endsWith(QStringLiteral("item \nend"))) << text.right(40).toStdString();
}

TEST(WebPageExtractor, DedupeStopsAtTheMaximumAndCutsLabels)
{
    QList<WebPageItem> items;
    for (int i = 0; i < 5; ++i) {
        // Each label is 200 characters and the blank-URL item placed first is skipped, so the
        // first row is x.test/0 with its text cut to 160 characters.
        items << WebPageItem{QStringLiteral("https://x.test/%1").arg(i), QString(200, u'a')};
    }
    items.prepend(WebPageItem{QStringLiteral("  "), QStringLiteral("blank")});
    const Json out = dedupe_web_items(items, 3, "text");
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0]["url"], "https://x.test/0");
    EXPECT_EQ(out[0]["text"].get<std::string>().size(), 160u);
}

TEST(WebPageExtractor, NormalisedText)
{
    struct Case {
        QString raw;
        QString normalized;
    };
    // Blanks, tabs and form feeds collapse to one space, and blank lines and CR LF go. Entities
    // are decoded, and all-blank input ends empty. The last row shows entities left as written
    // when the text holds a closing textarea tag.
    const Case cases[] = {
        {QStringLiteral("  a \t\f b  "), QStringLiteral("a b")},
        {QStringLiteral("a\r\n\r\n  \n b"), QStringLiteral("a\nb")},
        {QStringLiteral("x &lt;y&gt; &amp;&#233;"), QStringLiteral("x <y> &\u00e9")},
        {QStringLiteral("\n\n"), QString()},
        {QStringLiteral("a </textarea> &amp;"), QStringLiteral("a </textarea> &amp;")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalize_web_text(c.raw), c.normalized) << c.raw.toStdString();
    }
}
