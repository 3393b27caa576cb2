/*
 * Fetches the icon from ThemeIconProvider at construction and again on each theme change.
 */
#include "ui/components/theme_icon_button.h"

#include "services/ui/theme_icon_provider.h"

ThemeIconButton::ThemeIconButton(const QString& icon_path, QWidget* parent)
    : QPushButton(parent), icon_path_(icon_path)
{
    onApplicationThemeChanged();
}

void ThemeIconButton::onApplicationThemeChanged()
{
    setIcon(ThemeIconProvider::icon(icon_path_));
}
