#pragma once
// A message of the user or the assistant: an avatar column and a rounded
// bubble holding the content view, with a hover strip (copy, mode, time).
#include "ui/components/transcript/transcript_layout.h"

#include <QWidget>

class AvatarSlot;
class BubbleWidget;
class QLabel;
class QToolButton;

class MessageRowWidget : public QWidget, public TranscriptEntryHooks {
public:
    static constexpr double kDefaultMaxRatio = 0.8;
    static constexpr int kMinBubbleWidth = 180;
    static constexpr int kMinAvailableWidth = 320;
    static constexpr int kCopyRestoreMs = 900;

    MessageRowWidget(const QString& role, bool show_avatar, QWidget* parent = nullptr,
                     double max_ratio = kDefaultMaxRatio, const QString& sent_at = {}, const QString& llm_mode = {});

    QString role() const { return role_; }
    double max_ratio() const { return max_ratio_; }
    QString time_text() const { return time_text_; }
    // "free", "cheap" or "full"; empty for anything else.
    QString llm_mode() const { return llm_mode_; }
    bool shows_avatar() const { return show_avatar_; }
    AvatarSlot* avatar_slot() const { return avatar_slot_; }
    BubbleWidget* bubble() const { return bubble_; }
    QWidget* content_view() const { return content_widget_; }
    ContentView* content() const { return content_; }
    QWidget* action_strip() const { return action_strip_; }
    QToolButton* copy_button() const { return copy_button_; }
    QLabel* mode_label() const { return mode_label_; }
    QLabel* time_label() const { return time_label_; }

    // Makes `view` (a ContentView) the row's content; the caller adds it to
    // the bubble's layout afterwards.
    void attach_content_view(QWidget* view);
    // The widest the bubble may be at the row's current width.
    int max_bubble_width() const;
    QString message_plain_text() const;
    void copy_message();

    void _update_bubble_width() override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

    void show_action_strip();
    void schedule_strip_check();
    void place_action_strip();
    void watch_hover(QWidget* widget);

private:
    void build_action_strip();

    QString role_;
    double max_ratio_;
    QString time_text_;
    QString llm_mode_;
    bool show_avatar_;
    AvatarSlot* avatar_slot_;
    BubbleWidget* bubble_;
    QWidget* content_widget_ = nullptr;
    ContentView* content_ = nullptr;
    QWidget* action_strip_ = nullptr;
    QToolButton* copy_button_ = nullptr;
    QLabel* mode_label_ = nullptr;
    QLabel* time_label_ = nullptr;
};

// The row of a terminal block: no avatar, the bubble always at its maximum.
class TerminalRowWidget : public MessageRowWidget {
public:
    explicit TerminalRowWidget(const QString& role, QWidget* parent = nullptr);
    void _update_bubble_width() override;
};

// "Lite", "Balance", "Pro" for free, cheap, full; empty otherwise.
QString llm_mode_label(const QString& mode);
