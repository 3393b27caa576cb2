#pragma once
// A system, info, error, tool or progress line, indented to the bubbles'
// text column; grey, or red for "Error".
#include "ui/components/transcript/transcript_layout.h"

#include <QWidget>

class HtmlMessageView;

inline constexpr double SYSTEM_LINE_FONT_SIZE = 11.5;

// True when the role's tokens include "tool" or "progress".
bool is_compact_status_role(const QString& role);
// "#FF5151" for exactly "Error", else "#959595".
QString system_line_color(const QString& role);
QString _script_disclosure_hover_color(const QString& base_color);

class SystemMessageWidget : public QWidget, public TranscriptEntryHooks {
public:
    SystemMessageWidget(const QString& role, const QString& html_content, QWidget* parent = nullptr);

    QString role() const { return role_; }
    HtmlMessageView* view() const { return view_; }
    bool is_compact_status() const { return compact_; }

    void _sync_view_width() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QString role_;
    HtmlMessageView* view_;
    bool compact_;
};
