#pragma once
// A frameless, read-only rich-text view of message HTML whose height always
// equals its laid-out document, so a transcript row is exactly as tall as its
// text. It never follows links or loads resources itself: http and https
// links open in the system browser, images come only from data: URLs.
#include "services/ui/theme_aware.h"
#include "ui/components/transcript/transcript_layout.h"

#include <QTextBrowser>

class HtmlMessageView : public QTextBrowser, public ContentView, public ThemeAware {
public:
    static constexpr double kNormalLineHeight = 1.5;
    static constexpr double kCompactLineHeight = 1.0;
    static constexpr int kNormalDocumentMargin = 4;
    static constexpr int kCompactDocumentMargin = 0;
    static constexpr double kDefaultBodyFontSize = 15.0;
    static inline const QString kDefaultBodyColor = QStringLiteral("#F3F4F6");

    explicit HtmlMessageView(QWidget* parent = nullptr);

    void set_compact_body_spacing(bool compact);
    // An empty colour or absent size keeps the current value.
    void set_body_style(const QString& color = {}, std::optional<double> font_size_px = std::nullopt);
    // Stores `text` as the source and shows it rendered for the theme.
    void setHtml(const QString& text);

    QString source_html() const { return source_html_; }
    QString body_color() const { return body_color_; }
    double body_font_size() const { return body_font_size_; }
    bool compact_body_spacing() const { return compact_; }
    // The document's default CSS as last built (for the theme in force).
    QString document_css() const;

    void onApplicationThemeChanged() override;

    int preferred_content_width() const override;
    void set_content_width(int width) override { setFixedWidth(width); }
    void _sync_height() override;
    QString content_plain_text() const override { return toPlainText(); }
    QString content_html() const override { return toHtml(); }
    QWidget* hover_viewport() const override { return viewport(); }

    QVariant loadResource(int type, const QUrl& name) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild_document_styles();
    void open_link(const QUrl& url);

    QString source_html_;
    bool compact_ = false;
    QString body_color_ = kDefaultBodyColor;
    double body_font_size_ = kDefaultBodyFontSize;
};

// The view with a height cap (content beyond it scrolls inside) and a floor;
// 0 means none.
class CappedHtmlMessageView : public HtmlMessageView {
public:
    explicit CappedHtmlMessageView(QWidget* parent = nullptr, int height_cap = 0, int height_floor = 0);

    int height_cap() const { return height_cap_; }
    int height_floor() const { return height_floor_; }
    void _sync_height() override;

private:
    int height_cap_;
    int height_floor_;
};

// The script that belongs to a message: monospace, 440..980 px wide,
// 120..520 px high.
class ScriptCodeView : public CappedHtmlMessageView {
public:
    static constexpr int kHeightCap = 520;
    static constexpr int kHeightFloor = 120;
    static constexpr int kMinWidth = 440;
    static constexpr int kMaxWidth = 980;

    explicit ScriptCodeView(QWidget* parent = nullptr);

    int preferred_code_width() const;
    void apply_width_cap(int available_width);
};

// HTML of a script block: a "Script" caption over the escaped code.
QString _script_block_html(const QString& code);
QString _script_code_view_stylesheet();

// `html` with the theme transform applied inside its tags only: colour
// literals in the markup follow the theme, the visible text stays as written.
QString theme_html_markup(const QString& html);
