#pragma once
// The rounded frame around a message's content inside a row.
#include <QFrame>

class QVBoxLayout;

class BubbleWidget : public QFrame {
public:
    explicit BubbleWidget(const QString& role, QWidget* parent = nullptr);

    QString role() const { return role_; }
    QVBoxLayout* content_layout() const { return layout_; }

private:
    QString role_;
    QVBoxLayout* layout_;
};
