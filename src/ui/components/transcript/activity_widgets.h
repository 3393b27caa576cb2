#pragma once
// The transcript's small activity widgets: thinking dots, the live dock
// that holds them, the scroll-to-bottom button and the history pill. None
// decides when it is shown; the transcript places and switches them.
#include <QFrame>
#include <QTimer>
#include <QToolButton>

class AvatarSlot;
class QLabel;

class ThinkingDotsWidget : public QWidget {
public:
    static constexpr int kTickMs = 22;
    static constexpr double kPhaseStep = 0.14;

    explicit ThinkingDotsWidget(QWidget* parent = nullptr);

    double phase() const { return phase_; }
    bool is_animating() const { return timer_.isActive(); }
    // One animation step, as the timer makes it.
    void tick();

    // Radius and opacity (0..255) of dot `index` at the current phase.
    double dot_radius(int index) const;
    int dot_alpha(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    double phase_ = 0.0;
    QTimer timer_;
};

class LiveConversationDock : public QWidget {
public:
    explicit LiveConversationDock(QWidget* parent = nullptr);

    AvatarSlot* avatar_slot() const { return avatar_slot_; }
    ThinkingDotsWidget* dots() const { return dots_; }
    void show_thinking();

private:
    AvatarSlot* avatar_slot_;
    ThinkingDotsWidget* dots_;
};

class ScrollToBottomButton : public QToolButton {
public:
    static constexpr int kSize = 38;
    explicit ScrollToBottomButton(QWidget* parent = nullptr);
};

class HistoryLoaderWidget : public QFrame {
public:
    explicit HistoryLoaderWidget(QWidget* parent = nullptr);
    QLabel* label() const { return label_; }

private:
    QLabel* label_;
};
