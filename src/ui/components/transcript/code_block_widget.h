#pragma once
// A fenced code block of a message: a framed plain-text view of the code
// exactly as written, with a copy button that shows while hovered.
#include "ui/components/transcript/transcript_layout.h"

#include <QFrame>

class QTextBrowser;
class QToolButton;

class CodeBlockWidget : public QFrame, public ContentView {
public:
    static constexpr int kInnerWidthReduction = 54;
    static constexpr int kMinInnerHeight = 18;
    static constexpr int kCopyRestoreMs = 900;

    explicit CodeBlockWidget(const QString& code, QWidget* parent = nullptr);

    QTextBrowser* code_view() const { return code_view_; }
    QToolButton* copy_button() const { return copy_button_; }
    void copy_code();
    // The code exactly as passed in.
    QString toPlainText() const { return code_; }

    int preferred_content_width() const override { return WIDE_CONTENT_WIDTH; }
    void set_content_width(int width) override;
    void _sync_height() override;
    QString content_plain_text() const override { return code_; }
    QString content_html() const override { return code_.toHtmlEscaped(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void show_copy_button();
    void place_copy_button();

    QString code_;
    QTextBrowser* code_view_;
    QToolButton* copy_button_;
};
