/*
 * Renders message HTML in a text browser whose fixed height is recomputed from the laid-out
 * document after each resize, relayout, style change or new HTML. The raw source is kept apart
 * from what is shown. rebuild_document_styles builds the default CSS from the body colour, font
 * size and compact flag, themes it, and re-sets the stored source through theme_html_markup, so
 * style and theme changes reach text already shown. CappedHtmlMessageView clamps the height
 * between a cap and a floor. ScriptCodeView adds a width rule from its longest line.
 * preferred_content_width estimates a row's width from the plain text.
 */
#include "ui/components/transcript/html_message_view.h"

#include "services/ui/dialog_service.h"
#include "utils/async/spawn.h"
#include "services/ui/styles_service.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QImage>
#include <QScrollBar>
#include <QTextDocument>
#include <QUrl>

#include <cmath>

namespace {

// Added to the document height in both height calculations.
constexpr int kHeightExtra = 4;
// The capped view is never shorter than this, even when its floor is 0.
constexpr int kMinCappedHeight = 40;
constexpr int kPreferredEmptyWidth = 120;
constexpr int kPreferredPadding = 18;
constexpr int kWideTextLength = 180;
constexpr int kWideLineWidth = 520;
// Only the first 220 characters of each line are measured, so a longer line counts as the width of
// that prefix.
constexpr int kMeasuredPrefix = 220;
constexpr int kListLineCount = 4;
constexpr int kScriptMeasuredPrefix = 260;
constexpr int kScriptWidthPadding = 52;
constexpr int kScriptMinAvailable = 420;
constexpr double kScriptWidthShare = 0.66;

// The __NAME__ placeholders are replaced in rebuild_document_styles. The compact rules are
// inserted only when compact spacing is on, otherwise removed.
const QString kDocumentCss = QStringLiteral(
    "body { color: __BODY_COLOR__; font-size: __BODY_FONT_SIZE__px; line-height: __BODY_LINE_HEIGHT__; }\n"
    "__COMPACT_PARAGRAPH_RULES__"
    "table { border-collapse: collapse; border-spacing: 0; margin: 8px 0 12px 0; width: auto; max-width: 100%; "
    "border: 1px solid rgba(255, 255, 255, 0.04); border-radius: 10px; }\n"
    "th, td { padding: 8px 14px; text-align: left; vertical-align: top; "
    "border-bottom: 1px solid rgba(255, 255, 255, 0.03); font-size: 12px; }\n"
    "th { color: #FFFFFF; font-weight: 700; background: rgba(255, 255, 255, 0.04); }\n"
    "th:first-child, td:first-child { color: #E7EAF0; font-weight: 600; white-space: nowrap; }\n"
    "th + th, td + td { border-left: 1px solid rgba(255, 255, 255, 0.03); }\n"
    "tr:last-child td { border-bottom: none; }\n"
    "code { background: #131518; color: #E4E8EF; border: 1px solid #262B31; border-radius: 6px; "
    "padding: 1px 4px; }\n"
    "pre { background: #0D1014; color: #E4E8EF; border: 1px solid #262B31; border-radius: 10px; "
    "padding: 12px; }\n");

// Zeroes body and paragraph margins and restates the size and line height on every block element.
const QString kCompactRules = QStringLiteral(
    "body { margin: 0; padding: 0; }\n"
    "p { margin: 0; padding: 0; }\n"
    "p, div, span, li, h1, h2, h3, h4, h5, h6 { font-size: __BODY_FONT_SIZE__px; "
    "line-height: __BODY_LINE_HEIGHT__; margin-top: 0; margin-bottom: 0; }\n");

// The application's sheet gives every widget a font size, and a sheet
// outranks setFont(): the body size is stated in the view's own sheet, or
// each polish (a theme switch re-polishes every widget) would put the
// application's size back and bubbles measured for one size would show
// another.
QString view_style_sheet(double body_font_size)
{
    return QStringLiteral(
               "QTextBrowser { background: transparent; color: white; border: none; padding: 0; margin: 0; "
               "font-size: %1px; }")
        .arg(std::max(1L, std::lround(body_font_size)));
}

// A line that starts with any of these, after trimming, makes the text count as list-shaped. "-"
// and "*" match any line beginning with those characters.
const QStringList kListPrefixes = {QStringLiteral("•"), QStringLiteral("-"), QStringLiteral("*"),
                                   QStringLiteral("1."), QStringLiteral("2."), QStringLiteral("3.")};

// Python-like shortest decimal form: 15 -> "15", 11.5 -> "11.5".
QString short_number(double value)
{
    return QString::number(value, 'g', 15);
}

QString expand_tabs(const QString& line)
{
    if (!line.contains(u'\t')) {
        return line;
    }
    QString result;
    for (QChar c : line) {
        if (c == u'\t') {
            // Tab stops fall every 4 output columns. For example, "ab\tc" has 2 characters before
            // the tab, so 2 spaces are added, giving "ab  c".
            result.append(QString(4 - result.size() % 4, u' '));
        } else {
            result.append(c);
        }
    }
    return result;
}

} // namespace

QString theme_html_markup(const QString& html)
{
    // Empty HTML and the dark theme come back unchanged; only other themes get the transform.
    if (html.isEmpty() || StylesService::resolvedTheme() == ThemeMode::DARK) {
        return html;
    }
    // Escaped text never holds '<', so every '<' opens a tag and the text
    // between tags is left alone. The tags are themed in one pass, joined by
    // a control character that no colour literal contains.
    const QChar separator(0x1);
    QStringList texts;
    QStringList tags;
    qsizetype position = 0;
    while (position < html.size()) {
        const qsizetype open = html.indexOf(u'<', position);
        if (open < 0) {
            break;
        }
        qsizetype close = html.indexOf(u'>', open);
        // A '<' with no closing '>' takes the rest of the string as its tag, which sets position
        // to the end and stops the loop.
        if (close < 0) {
            close = html.size() - 1;
        }
        texts << html.mid(position, open - position);
        tags << html.mid(open, close - open + 1);
        position = close + 1;
    }
    // If the joined transform changes how many pieces the separator yields, each tag is themed on
    // its own instead, so texts and tags stay paired one to one.
    QStringList themed_tags = StylesService::themeStylesheet(tags.join(separator)).split(separator);
    if (themed_tags.size() != tags.size()) {
        themed_tags.clear();
        for (const QString& tag : tags) {
            themed_tags << StylesService::themeStylesheet(tag);
        }
    }
    QString themed;
    themed.reserve(html.size());
    // Text runs and tags are rejoined alternately, then the text after the last tag is appended.
    // For example, "a<b>c" becomes "a" + themed "<b>" + "c".
    for (qsizetype index = 0; index < tags.size(); ++index) {
        themed += texts[index];
        themed += themed_tags[index];
    }
    themed += html.mid(position);
    return themed;
}

HtmlMessageView::HtmlMessageView(QWidget* parent) : QTextBrowser(parent)
{
    setFrameShape(QFrame::NoFrame);
    // The view never navigates: a link is handed to the desktop only when it
    // is a web address (open_link), never loaded into the view.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { open_link(url); });
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // No built-in context menu is shown; Qt emits customContextMenuRequested instead.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this](const QSizeF&) { _sync_height(); });
    // Fixes the font and default CSS before the view's own sheet is applied.
    rebuild_document_styles();
    StylesService::setThemedStyleSheet(this, view_style_sheet(body_font_size_));
}

void HtmlMessageView::open_link(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) {
        // spawn runs the asynchronous open. Any other scheme is ignored without notice.
        spawn(DialogService::instance().openUrl(url), QStringLiteral("Opening a link"));
    }
}

QVariant HtmlMessageView::loadResource(int type, const QUrl& name)
{
    // Message HTML comes from outside: nothing may reach the file system or
    // the network. Inline data: images are the one kind of resource shown.
    if (type != QTextDocument::ImageResource || name.scheme().toLower() != QStringLiteral("data")) {
        return {};
    }
    // Fully encoded text is ASCII, so converting the payload to Latin-1 loses nothing.
    const QString text = name.toString(QUrl::FullyEncoded);
    const qsizetype comma = text.indexOf(u',');
    if (comma < 0) {
        return {};
    }
    const QString header = text.left(comma);
    const QByteArray payload = text.mid(comma + 1).toLatin1();
    // The payload is percent-decoded in both cases and also base64-decoded when the header ends in
    // ";base64", in any letter case.
    const QByteArray bytes = header.endsWith(QStringLiteral(";base64"), Qt::CaseInsensitive)
                                 ? QByteArray::fromBase64(QByteArray::fromPercentEncoding(payload))
                                 : QByteArray::fromPercentEncoding(payload);
    QImage image;
    // Data that does not decode as an image yields an empty result, so nothing is drawn.
    if (!image.loadFromData(bytes)) {
        return {};
    }
    return image;
}

void HtmlMessageView::set_compact_body_spacing(bool compact)
{
    // An unchanged value returns early, which avoids re-setting the HTML.
    if (compact == compact_) {
        return;
    }
    compact_ = compact;
    rebuild_document_styles();
    _sync_height();
}

void HtmlMessageView::set_body_style(const QString& color, std::optional<double> font_size_px)
{
    bool changed = false;
    // Also counts as unchanged when the colour equals the current one; changed stays false.
    if (!color.isEmpty() && color != body_color_) {
        body_color_ = color;
        changed = true;
    }
    if (font_size_px) {
        // Sizes below 1 px are raised to 1. For example, 0.5 becomes 1.0.
        const double size = std::max(1.0, *font_size_px);
        if (size != body_font_size_) {
            body_font_size_ = size;
            // The view's own sheet must carry the new size, or a re-polish would bring back the
            // old one.
            StylesService::setThemedStyleSheet(this, view_style_sheet(body_font_size_));
            changed = true;
        }
    }
    if (changed) {
        rebuild_document_styles();
        _sync_height();
    }
}

QString HtmlMessageView::document_css() const
{
    return document()->defaultStyleSheet();
}

void HtmlMessageView::rebuild_document_styles()
{
    QFont body_font = font();
    // The rounded pixel size goes to both the widget and the document, so measuring and drawing
    // use one font.
    body_font.setPixelSize(std::max(1, static_cast<int>(std::lround(body_font_size_))));
    setFont(body_font);
    document()->setDefaultFont(body_font);
    document()->setDocumentMargin(compact_ ? kCompactDocumentMargin : kNormalDocumentMargin);

    // These strings match kCompactLineHeight and kNormalLineHeight.
    const QString line_height = compact_ ? QStringLiteral("1.0") : QStringLiteral("1.5");
    QString css = kDocumentCss;
    css.replace(QStringLiteral("__COMPACT_PARAGRAPH_RULES__"), compact_ ? kCompactRules : QString());
    css.replace(QStringLiteral("__BODY_COLOR__"), body_color_);
    css.replace(QStringLiteral("__BODY_FONT_SIZE__"), short_number(body_font_size_));
    css.replace(QStringLiteral("__BODY_LINE_HEIGHT__"), line_height);
    document()->setDefaultStyleSheet(StylesService::themeStylesheet(css));
    // A new default sheet applies only to HTML set afterwards.
    if (!source_html_.isEmpty()) {
        // This calls the base setHtml so that source_html_ is left as it was. Callers sync the
        // height themselves afterwards.
        QTextBrowser::setHtml(theme_html_markup(source_html_));
    }
}

void HtmlMessageView::setHtml(const QString& text)
{
    source_html_ = text;
    // The view shows the themed copy, while source_html_ keeps the raw text for later rebuilds.
    QTextBrowser::setHtml(theme_html_markup(source_html_));
    _sync_height();
}

void HtmlMessageView::onApplicationThemeChanged()
{
    // Rebuilding the styles shows the stored source again for the new theme.
    rebuild_document_styles();
    _sync_height();
}

void HtmlMessageView::_sync_height()
{
    // The document wraps at the visible width. For example, a 57.6 px document gives a fixed
    // height of 61.
    document()->setTextWidth(std::max(0, viewport()->width()));
    setFixedHeight(static_cast<int>(document()->size().height() + kHeightExtra));
}

void HtmlMessageView::resizeEvent(QResizeEvent* event)
{
    QTextBrowser::resizeEvent(event);
    // A new width changes the wrapping and therefore the height.
    _sync_height();
}

int HtmlMessageView::preferred_content_width() const
{
    const QString text = toPlainText().trimmed();
    if (text.isEmpty()) {
        return kPreferredEmptyWidth;
    }
    QStringList lines;
    for (const QString& line : text.split(u'\n')) {
        // A line's own indentation (text shown as typed) takes room too.
        qsizetype end = line.size();
        // Only trailing whitespace is trimmed, and blank lines are skipped.
        while (end > 0 && line[end - 1].isSpace()) {
            --end;
        }
        if (end > 0) {
            lines.append(line.left(end));
        }
    }
    if (lines.isEmpty()) {
        lines.append(text);
    }
    const QFontMetricsF metrics(font());
    double longest = 0;
    // Four or more non-empty lines, or any line starting with a list marker, count as a list.
    bool list_shape = lines.size() >= kListLineCount;
    for (const QString& line : lines) {
        longest = std::max(longest, metrics.horizontalAdvance(line.left(kMeasuredPrefix)));
        for (const QString& prefix : kListPrefixes) {
            list_shape = list_shape || line.trimmed().startsWith(prefix);
        }
    }
    if (text.size() >= kWideTextLength || longest >= kWideLineWidth || list_shape) {
        return WIDE_CONTENT_WIDTH;
    }
    // Short text gets its longest line plus 18 px, but at least 120. For example, a 200 px line
    // gives 218, and a 40 px line gives 120.
    return std::max(kPreferredEmptyWidth, static_cast<int>(longest) + kPreferredPadding);
}

CappedHtmlMessageView::CappedHtmlMessageView(QWidget* parent, int height_cap, int height_floor)
    : HtmlMessageView(parent), height_cap_(std::max(0, height_cap)), height_floor_(std::max(0, height_floor))
{
    // A cap or floor of 0 sets no Qt limit.
    if (height_cap_ > 0) {
        setMaximumHeight(height_cap_);
    }
    if (height_floor_ > 0) {
        setMinimumHeight(height_floor_);
    }
    _sync_height();
}

void CappedHtmlMessageView::_sync_height()
{
    document()->setTextWidth(std::max(0, viewport()->width()));
    int height = static_cast<int>(document()->size().height() + kHeightExtra);
    if (height_cap_ > 0) {
        height = std::min(height, height_cap_);
    }
    // The cap is applied first, then the 40 px minimum, then the floor, so a floor above the cap
    // wins. For example, with cap 520, a 600 px document gives 520. With no cap or floor, a 10 px
    // document gives 40.
    height = std::max(height, kMinCappedHeight);
    if (height_floor_ > 0) {
        height = std::max(height, height_floor_);
    }
    setFixedHeight(height);
}

ScriptCodeView::ScriptCodeView(QWidget* parent) : CappedHtmlMessageView(parent, kHeightCap, kHeightFloor)
{
    // The view starts hidden; it is shown elsewhere.
    hide();
    setLineWrapMode(QTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Vertical scrolling is allowed here because the height stops at 520 px.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Minimum);
    StylesService::setThemedStyleSheet(this, _script_code_view_stylesheet());
}

int ScriptCodeView::preferred_code_width() const
{
    const QString text = toPlainText().trimmed();
    if (text.isEmpty()) {
        return kMinWidth;
    }
    const QFontMetricsF metrics(font());
    double longest = 0;
    for (const QString& line : text.split(u'\n')) {
        // Tabs are expanded before measuring so that they take their displayed width. Only the
        // first 260 characters count.
        longest = std::max(longest, metrics.horizontalAdvance(expand_tabs(line).left(kScriptMeasuredPrefix)));
    }
    return std::max(kMinWidth, static_cast<int>(longest) + kScriptWidthPadding);
}

void ScriptCodeView::apply_width_cap(int available_width)
{
    const int available = std::max(kScriptMinAvailable, available_width);
    const int maximum = std::min(kMaxWidth, static_cast<int>(available * kScriptWidthShare));
    // For example, available 1000 gives a maximum of 660, so a preferred width of 500 is kept.
    // Available 300 is raised to 420, giving a maximum of 277, but the 440 minimum wins.
    const int target = std::max(kMinWidth, std::min(preferred_code_width(), maximum));
    // The width is set only when the widget's width or its limits differ from the target.
    if (width() != target || minimumWidth() != target || maximumWidth() != target) {
        setFixedWidth(target);
    }
    _sync_height();
}

QString _script_block_html(const QString& code)
{
    // The code is HTML-escaped. pre-wrap keeps its spacing and wraps long lines.
    return QStringLiteral(
               "<div style=\"margin: 0; padding: 0;\">"
               "<div style=\"color: #8d97a6; font-size: 10.5px; font-weight: 600; margin: 0 0 8px 0; "
               "letter-spacing: 0.08em; text-transform: uppercase;\">Script</div>"
               "<pre style=\"margin: 0; white-space: pre-wrap; color: #e7eaf0; line-height: 1.45;\">%1</pre>"
               "</div>")
        .arg(code.toHtmlEscaped());
}

QString _script_code_view_stylesheet()
{
    return QStringLiteral(
        "QTextBrowser { background: #131518; color: #e4e8ef; border: 1px solid #262b31; border-radius: 12px; "
        "padding: 10px 12px; font-family: %1; font-size: 11.5px; "
        "selection-background-color: #2b4c7e; }\n"
        "QTextBrowser QScrollBar:vertical { background: transparent; width: 8px; margin: 8px 6px 8px 0; }\n"
        "QTextBrowser QScrollBar::handle:vertical { background: rgba(255,255,255,0.20); border-radius: 4px; "
        "min-height: 28px; }\n"
        "QTextBrowser QScrollBar::add-line:vertical, QTextBrowser QScrollBar::sub-line:vertical { "
        "background: transparent; border: none; height: 0px; }\n"
        "QTextBrowser QScrollBar::add-page:vertical, QTextBrowser QScrollBar::sub-page:vertical { "
        "background: transparent; }")
        .arg(transcript_monospace_css());
}
