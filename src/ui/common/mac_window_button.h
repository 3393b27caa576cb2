#pragma once
// One round macOS window button (close, minimise, zoom), painted by hand:
// grey while its window is inactive, its symbol shown while the pointer is
// over the button group. It acts on the press and keeps every press to
// itself, so a press never starts a window drag.
#include <QPointer>
#include <QWidget>

#include <functional>

class MacButtonsContainer;

class MacWindowButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kButtonSize = 12;

    MacWindowButton(const QString& color, const QString& symbol, QWidget* parent_window,
                    std::function<void()> action, MacButtonsContainer* container = nullptr);

    // The colour the button is filled with now.
    QColor fill_color() const;
    bool shows_symbol() const;
    QString symbol() const { return symbol_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor base_color_;
    QString symbol_;
    QPointer<QWidget> parent_window_;
    std::function<void()> action_;
    QPointer<MacButtonsContainer> container_;
};
