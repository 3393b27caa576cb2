#pragma once
// The named colours of each theme, for code that paints or colours things
// itself (the Qt application palette, charts, status colours, underlines).
#include <QString>

struct ThemePalette {
    QString surface;
    QString surface_raised;
    QString surface_sunken;
    QString text_primary;
    QString text_muted;
    QString border;
    QString accent;
    QString text_on_accent;
    QString danger;
    QString success;
    QString warning;
    QString chart_primary;
    QString chart_secondary;
    QString spellcheck;
};

// The palette of the theme named `theme` (trimmed, any case); any name other
// than "light" or "midnight" gives the dark palette.
const ThemePalette& palette_for(const QString& theme);
