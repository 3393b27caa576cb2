#pragma once
// Derives the light and midnight renderings of texts and colours written for
// the dark theme: style sheets, inline CSS and HTML, and SVG sources.
//
// `theme` is a resolved theme (DARK, LIGHT or MIDNIGHT); DARK and SYSTEM
// return their input unchanged. Renderings are not idempotent (#ffffff gives
// #535353 in light, #535353 itself would give #adadaf), so always render from
// the dark source.
#include "services/theme_mode.h"

#include <QString>

// Every rgb()/rgba(), hex (#rgb, #rrggbb) and named (white, black) colour of
// `text` rendered for `theme`; in light, white text on saturated accent
// backgrounds is kept white.
QString recolor_text(const QString& text, ThemeMode theme);

// One colour text rendered for `theme`: "transparent" stays, an rgb()/rgba()
// text keeps its form, anything Qt parses as a colour comes back as #rrggbb
// (alpha dropped); an unparsable text is returned unchanged.
QString recolor_color(const QString& color, ThemeMode theme);

// The placeholder the light rendering writes for text that must stay white;
// it becomes "#ffffff" as the very last step.
inline constexpr char16_t kLightOnAccentToken[] = u"__ZENTROVA_LIGHT_ON_ACCENT__";
