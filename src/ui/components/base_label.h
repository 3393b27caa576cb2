#pragma once
// A label with a shared text preset and a dark-theme text colour (recoloured
// for the theme in force). Other labels derive from it.
#include "ui/components/text_styles.h"

#include <QLabel>

class BaseLabel : public QLabel {
public:
    explicit BaseLabel(QWidget* parent = nullptr, const QString& text = {},
                       const TextStyle& style = TextStyles::caption14,
                       const QString& color = QString::fromLatin1(AppColors::type_dark));

    void setTextStyle(const TextStyle& style, const QString& color);
};
