/*
 * Converts theme choices to and from their stored text: theme_mode_value writes a lower-case name,
 * and normalize_theme reads trimmed text in any case, falling back to SYSTEM.
 */
#include "services/theme_mode.h"

QString theme_mode_value(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::DARK:
        return QStringLiteral("dark");
    case ThemeMode::LIGHT:
        return QStringLiteral("light");
    case ThemeMode::MIDNIGHT:
        return QStringLiteral("midnight");
    case ThemeMode::SYSTEM:
        // SYSTEM falls through to the shared "system" return below the switch.
        break;
    }
    return QStringLiteral("system");
}

ThemeMode normalize_theme(const QString& value)
{
    const QString text = value.trimmed().toLower();
    if (text == u"dark") {
        return ThemeMode::DARK;
    }
    if (text == u"light") {
        return ThemeMode::LIGHT;
    }
    // "night" is read as MIDNIGHT; any unknown text, empty included, gives SYSTEM.
    if (text == u"midnight" || text == u"night") {
        return ThemeMode::MIDNIGHT;
    }
    return ThemeMode::SYSTEM;
}
