#pragma once
// The user's theme choice. Every style sheet is written for DARK; the other
// two are derived from it at run time, and SYSTEM follows the desktop.
#include <QString>

enum class ThemeMode { SYSTEM, DARK, LIGHT, MIDNIGHT };

// "system", "dark", "light" or "midnight".
QString theme_mode_value(ThemeMode mode);

// Trims and lower-cases `value`; "auto" and "default" mean SYSTEM, "night"
// means MIDNIGHT, a member's value gives that member, anything else SYSTEM.
ThemeMode normalize_theme(const QString& value);
