#pragma once
// The floating one-line status over the bottom of the transcript (folder
// sync, shell runs) with its Cancel button. It fades in and out and sinks a
// little as it fades; the chat view decides when it is wanted.
#include <QFrame>

#include <functional>

class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;
class QVariantAnimation;

class SyncStatusPanel : public QFrame {
public:
    static constexpr int kMaxWidth = 520;
    static constexpr int kMinWidth = 280;
    static constexpr int kMargin = 14;
    static constexpr int kSlidePx = 8;
    static constexpr int kFadeMs = 190;
    static constexpr int kMinFadeMs = 90;

    // `transcript_geometry` gives the transcript's rectangle in the parent;
    // `on_faded_out` runs when a fade-out has finished and the panel hid.
    SyncStatusPanel(QWidget* parent, std::function<QRect()> transcript_geometry,
                    std::function<void()> on_faded_out);

    QLabel* label() const { return label_; }
    QPushButton* cancel_button() const { return cancel_; }
    QVariantAnimation* animation() const { return animation_; }

    void set_text(const QString& text) { text_ = text; }
    // Cancel stops a folder sync only; lines of shell runs show without it,
    // which leaves their text the whole width.
    void set_cancellable(bool cancellable);
    QString text() const { return text_; }
    bool requested_visible() const { return requested_; }
    double opacity() const;

    // Fades towards shown or hidden; a hidden panel asked to show appears at
    // once at full opacity.
    void animate(bool visible);
    // Sizes and places the panel over the transcript; only while it is
    // visible or wanted.
    void place();

    // Pure geometry, for the panel and its tests.
    static int panel_width(int transcript_width);
    static QRect panel_rect(const QRect& transcript, int width, int height_hint, double opacity);
    static int fade_duration_ms(double from, double to);

private:
    void set_opacity(double opacity);
    void finish_fade();
    void elide_text();

    std::function<QRect()> transcript_geometry_;
    std::function<void()> on_faded_out_;
    QLabel* label_;
    QPushButton* cancel_;
    QGraphicsOpacityEffect* effect_;
    QVariantAnimation* animation_;
    QString text_;
    bool requested_ = false;
};
