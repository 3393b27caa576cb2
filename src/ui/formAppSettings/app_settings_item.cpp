/*
 * Builds a settings row as a flat group box. A title and its sub-text are stacked in a vertically
 * centred leading column, and a stretch pushes the caller's controls to the trailing edge.
 */
#include "ui/formAppSettings/app_settings_item.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

AppSettingsItem::AppSettingsItem(QWidget* parent, const QString& title, const QString& text,
                                 const QList<QWidget*>& widgets)
    : QGroupBox(parent)
{
    setFlat(true);
    setObjectName(QStringLiteral("AppSettingsItem"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);

    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    title_ = new QLabel(title, this);
    title_->setProperty("class", QStringLiteral("subtle"));
    text_ = new QLabel(text, this);
    text_->setProperty("class", QStringLiteral("subtext"));
    column->addWidget(title_);
    column->addWidget(text_);
    row->addLayout(column);
    row->setAlignment(column, Qt::AlignVCenter);
    row->addStretch(1);
    // Each control is reparented to the row, so the row owns and deletes it.
    for (QWidget* widget : widgets) {
        widget->setParent(this);
        row->addWidget(widget);
    }
}

QString AppSettingsItem::text() const
{
    return text_->text();
}

// Only the sub-text changes; the title stays as it was built.
void AppSettingsItem::setText(const QString& text)
{
    text_->setText(text);
}
