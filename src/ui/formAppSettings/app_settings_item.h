#pragma once
// One row of a settings page: a title over a sub-text on the leading side,
// the row's own controls on the trailing side.
#include <QGroupBox>
#include <QList>

class QLabel;

class AppSettingsItem : public QGroupBox {
public:
    AppSettingsItem(QWidget* parent, const QString& title, const QString& text, const QList<QWidget*>& widgets);

    QString text() const;
    void setText(const QString& text);
    QLabel* title_label() const { return title_; }

private:
    QLabel* title_;
    QLabel* text_;
};
