#pragma once
// Transcript entries whose text toggles the shell script that belongs to
// them: an info line, an assistant row, and the disclosure built from
// disclosure markup in a message.
#include "ui/components/transcript/message_row_widget.h"

#include <QPushButton>

class HtmlMessageView;
class ScriptCodeView;

// Hover and click handling shared by the script-bound line and row: the
// widget counts as hovered while the pointer is over the toggle button or
// the text view; a left press on the text toggles instead of selecting text
// or following a link.
class ScriptToggleText {
public:
    virtual ~ScriptToggleText() = default;
    bool is_expanded() const { return expanded_; }
    bool is_hovered() const { return hovered_; }

protected:
    // Returns true when the event was consumed.
    bool handle_toggle_event(QObject* owner, QObject* watched, QEvent* event);
    virtual void toggle() = 0;
    virtual void apply_text_style() = 0;
    void reevaluate_hover();

    bool expanded_ = false;
    bool hovered_ = false;
    QPushButton* toggle_ = nullptr;
    HtmlMessageView* text_view_ = nullptr;
};

class ScriptBoundInfoWidget : public QWidget, public TranscriptEntryHooks, public ScriptToggleText {
public:
    ScriptBoundInfoWidget(const QString& role, const QString& html_content, const QString& code,
                          QWidget* parent = nullptr);

    QString role() const { return role_; }
    QPushButton* toggle_button() const { return toggle_; }
    HtmlMessageView* text_view() const { return text_view_; }
    ScriptCodeView* code_view() const { return code_view_; }
    QString base_color() const { return base_color_; }
    QString current_color() const;

    void toggle() override;
    void _update_code_width() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void apply_text_style() override;

private:
    QString role_;
    bool compact_;
    QString base_color_;
    QString hover_color_;
    QWidget* code_row_;
    ScriptCodeView* code_view_;
};

class ScriptBoundMessageRowWidget : public MessageRowWidget, public ScriptToggleText {
public:
    static inline const QString kBaseColor = QStringLiteral("#eef2f7");
    static inline const QString kHoverColor = QStringLiteral("#ffffff");

    ScriptBoundMessageRowWidget(const QString& role, bool show_avatar, const QString& html_content,
                                const QString& script_code, QWidget* parent = nullptr, const QString& sent_at = {},
                                const QString& llm_mode = {});

    QPushButton* toggle_button() const { return toggle_; }
    HtmlMessageView* message_view() const { return text_view_; }
    ScriptCodeView* code_view() const { return code_view_; }

    void toggle() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void apply_text_style() override;

private:
    ScriptCodeView* code_view_;
};

class ShellScriptDisclosureWidget : public QWidget, public TranscriptEntryHooks {
public:
    ShellScriptDisclosureWidget(const QString& label, const QString& code, QWidget* parent = nullptr);

    QPushButton* toggle_button() const { return toggle_; }
    ScriptCodeView* code_view() const { return code_view_; }
    bool is_expanded() const { return expanded_; }

    void toggle();
    void _update_code_width() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool expanded_ = false;
    QPushButton* toggle_;
    QWidget* code_row_;
    ScriptCodeView* code_view_;
};
