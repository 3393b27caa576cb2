#pragma once
// The read-only text area of the transcript cards (terminal output, diffs,
// action previews): a text browser that fits its height to its document,
// between a floor and a cap, and scrolls what lies beyond the cap.
//
// HTML given to it is themed on the markup only: colour literals inside tags
// follow the theme, while the visible text (a diff line "color: white", say)
// is shown exactly as it came.
#include "services/ui/theme_aware.h"

#include <QTextBrowser>

class CardTextView : public QTextBrowser, public ThemeAware {
public:
    // Negative values count as 0; 0 means no cap or no floor.
    explicit CardTextView(QWidget* parent = nullptr, int height_cap = 0, int height_floor = 0);

    // Shows `html` (written for the dark theme) and keeps it for theme switches.
    void set_card_html(const QString& html);
    QString card_html() const { return source_html_; }
    // The document's default CSS (written for the dark theme); set it before
    // the HTML.
    void set_document_style(const QString& css);

    // Document height + 4, lowered to the cap, raised to 40 and to the floor.
    void sync_height();

    int height_cap() const { return height_cap_; }
    int height_floor() const { return height_floor_; }

    void onApplicationThemeChanged() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int height_cap_;
    int height_floor_;
    QString source_html_;
    QString document_css_;
    bool has_html_ = false;
};
