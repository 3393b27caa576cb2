#pragma once
// Reads a fetched web page for the assistant: its title, its readable text
// (scripts, styles and inline SVG left out), and its links and media, with
// addresses made absolute. The HTML is parsed by gumbo, the HTML5 parser
// that tokenises and builds the tree the way browsers do, so broken markup,
// character references and raw-text elements come out as a browser sees them.
#include "utils/json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

struct WebPageItem {
    QString url;
    QString label;  // a link's text or an image's alt text; may be empty
};

struct WebPageContent {
    QString title;           // the title's words, each followed by one blank
    QStringList text_parts;  // text pieces and line breaks in document order
    QList<WebPageItem> links;
    QList<WebPageItem> images;

    // The text parts joined by single blanks.
    QString joined_text() const { return text_parts.join(u' '); }
};

class WebPageExtractor
{
public:
    static constexpr int kMaxLabelChars = 160;
    // Markup nested deeper than this is not read (the rest of the page is
    // dropped); browsers stop nesting far earlier.
    static constexpr int kMaxNestingDepth = 1000;

    // Links and images are collected only when `extract_links`.
    static WebPageContent extract(const QString& html, const QUrl& base_url, bool extract_links);
};

// Character references decoded, CR made LF, runs of blanks made one blank,
// empty lines dropped, surrounding white space removed.
QString normalize_web_text(const QString& text);

// The items in order without empty or repeated addresses, at most `maximum`,
// as objects {"url", `label_key`: label cut to 160 characters (when not empty)}.
Json dedupe_web_items(const QList<WebPageItem>& items, int maximum, const char* label_key);
