#pragma once
// One figure of the project statistics: a small caption above a large value.
#include <QFrame>

class QLabel;

class StatCard : public QFrame {
public:
    explicit StatCard(const QString& title, QWidget* parent = nullptr);

    void set_value(const QString& value);
    QString value() const;
    QString title() const;

private:
    QLabel* title_;
    QLabel* value_;
};
