#pragma once
// The group that holds the three macOS window buttons of the chat title bar;
// while the pointer is over the group, every button shows its symbol.
#include <QWidget>

class QHBoxLayout;

class MacButtonsContainer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLeadingMargin = 18;
    static constexpr int kSpacing = 8;

    explicit MacButtonsContainer(QWidget* parent_window);

    // The caller adds the buttons here.
    QHBoxLayout* buttons_layout() const { return layout_; }
    bool is_hovered() const { return hover_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void repaint_buttons();

    QHBoxLayout* layout_;
    bool hover_ = false;
};
