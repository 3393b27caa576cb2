/*
 * Builds one statistics card, a word-wrapped caption above a value label that starts at "0";
 * set_value and value touch only the value label, and title reads the caption.
 */
#include "ui/stats/stat_card.h"

#include <QLabel>
#include <QVBoxLayout>

StatCard::StatCard(const QString& title, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("ProjectStatsCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(4);
    title_ = new QLabel(title, this);
    title_->setObjectName(QStringLiteral("ProjectStatsCardTitle"));
    title_->setWordWrap(true);
    value_ = new QLabel(QStringLiteral("0"), this);
    value_->setObjectName(QStringLiteral("ProjectStatsCardValue"));
    // Plain text, so a value containing angle brackets shows as typed rather than as markup.
    value_->setTextFormat(Qt::PlainText);
    layout->addWidget(title_);
    layout->addWidget(value_);
}

void StatCard::set_value(const QString& value)
{
    value_->setText(value);
}

QString StatCard::value() const
{
    return value_->text();
}

QString StatCard::title() const
{
    return title_->text();
}
