/*
 * Tests how theme names map to modes and how a palette is chosen by name, including the fallbacks
 * for blank and unknown names.
 */
#include "services/theme_mode.h"
#include "services/theme_palette.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace {

TEST(ThemeMode, NormalizesTextsAndAliases)
{
    // Names are trimmed and compared without regard to case. "night" is an alias of midnight, and
    // "auto", "default", empty and unknown names all give SYSTEM.
    const std::pair<const char*, ThemeMode> cases[] = {
        {"  Night ", ThemeMode::MIDNIGHT}, {"midnight", ThemeMode::MIDNIGHT}, {"LIGHT", ThemeMode::LIGHT},
        {"dark", ThemeMode::DARK},         {"AUTO", ThemeMode::SYSTEM},       {"default", ThemeMode::SYSTEM},
        {"", ThemeMode::SYSTEM},           {"sepia", ThemeMode::SYSTEM},      {"system", ThemeMode::SYSTEM},
    };
    for (const auto& [text, mode] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(normalize_theme(QString::fromUtf8(text)), mode);
    }
    EXPECT_EQ(normalize_theme(QString()), ThemeMode::SYSTEM);
    EXPECT_EQ(theme_mode_value(ThemeMode::MIDNIGHT), "midnight");
}

TEST(ThemePalette, PicksThePaletteByNameAndFallsBackToDark)
{
    // Palette names are trimmed too, and names it does not know, including the empty one, get the
    // dark palette.
    EXPECT_EQ(palette_for(" Light ").text_primary, "#535353");
    EXPECT_EQ(palette_for("midnight").surface, "#0D1726");
    EXPECT_EQ(palette_for("dark").accent, "#6127D6");
    EXPECT_EQ(palette_for("").surface, "#242424");
    EXPECT_EQ(palette_for("sepia").spellcheck, "#FF6B6B");
}

}  // namespace
