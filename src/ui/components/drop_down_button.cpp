/*
 * A push button whose icon is an arrow, tinted through StylesService::themeColor and placed after
 * the text. The tint is redrawn on pointer enter and leave, on theme change and on re-enable.
 * While the button is disabled it has no icon, and the enabled checks keep hover and theme changes
 * from bringing the arrow back.
 */
#include "ui/components/drop_down_button.h"

#include "services/ui/styles_service.h"
#include "services/ui/theme_icon_provider.h"

#include <QEvent>

DropDownButton::DropDownButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    setObjectName(QStringLiteral("DropDownButton"));
    // Right-to-left puts the icon after the text.
    setLayoutDirection(Qt::RightToLeft);
    setIconSize(QSize(kArrowSize, kArrowSize));
    // The minimum height is the arrow size, so the icon never has to shrink.
    setMinimumHeight(kArrowSize);
    setCursor(Qt::PointingHandCursor);
    set_arrow_color(kDefaultArrowColor);
}

void DropDownButton::onApplicationThemeChanged()
{
    if (isEnabled()) {
        set_arrow_color(kDefaultArrowColor);
    }
}

void DropDownButton::enterEvent(QEnterEvent* event)
{
    QPushButton::enterEvent(event);
    if (isEnabled()) {
        set_arrow_color(kHoverArrowColor);
    }
}

void DropDownButton::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    if (isEnabled()) {
        set_arrow_color(kDefaultArrowColor);
    }
}

void DropDownButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    if (event->type() != QEvent::EnabledChange) {
        return;
    }
    if (isEnabled()) {
        set_arrow_color(kDefaultArrowColor);
    } else {
        // Clearing the icon, rather than tinting it, removes the arrow entirely while disabled.
        setIcon(QIcon());
    }
}

void DropDownButton::set_arrow_color(const char* dark_color)
{
    // The constant is passed through themeColor before the arrow asset is tinted at kArrowSize.
    const QString color = StylesService::themeColor(QString::fromLatin1(dark_color));
    setIcon(QIcon(ThemeIconProvider::tintedPixmap(QString::fromLatin1(kArrowAsset), color, kArrowSize)));
}
