#pragma once
// The close strip of frameless windows and dialogs: a square close button
// kept 16 pixels below the top and 16 pixels from the trailing edge.
#include "services/ui/theme_aware.h"

#include <QWidget>

#include <functional>

class QPushButton;

class CloseButton : public QWidget, public ThemeAware {
public:
    static constexpr int kEdgeMargin = 16;
    static constexpr int kButtonSize = 32;
    static constexpr int kIconSize = 18;

    // A click calls `close_func`, else closes the window the strip is in.
    explicit CloseButton(QWidget* parent = nullptr, std::function<void()> close_func = {});

    QPushButton* button() const { return button_; }
    QSize sizeHint() const override;
    void onApplicationThemeChanged() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void place_button();

    QPushButton* button_;
    std::function<void()> close_func_;
};
