/*
 * Tests how theme recolouring treats single colour values and whole style sheets. recolor_color
 * maps one colour into light or midnight and leaves dark untouched. recolor_text finds every
 * colour form in a text and recolours it, swaps chevron icons in light, and in light only keeps or
 * adds white text over saturated accent backgrounds. The contrast helpers compute relative
 * luminance and contrast ratio, so the tests can check that the diff view's text and background
 * pairs and the transcript cards stay readable after recolouring in every theme.
 */
#include "services/theme_recolor.h"

#include "support/qt_printers.h"

#include <QColor>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

struct ColorCase {
    const char* source;
    const char* light;
    const char* midnight;
};

TEST(ThemeRecolor, ColorsFollowTheMapsAndTheHsvRules)
{
    // Results come back in lowercase whatever the input case, and named and short forms are
    // expanded to full hex. rgb() and rgba() keep their form, with a space after each comma.
    // "transparent" is trimmed and lowercased, and text that is not a colour is returned
    // unchanged.
    const ColorCase cases[] = {
        {"#1e1e1e", "#dbdbdd", "#202630"},  // grey outside the maps
        {"#ff0000", "#b80000", "#ff0000"},  // bright colour capped in light only
        {"#2a1a5e", "#2a1a5e", "#38276f"},  // dark colour lifted in midnight only
        {"#10b981", "#10b981", "#10b981"},
        {"white", "#535353", "#edf4ff"},
        {"#fff", "#535353", "#edf4ff"},
        {"#FFFFFF", "#535353", "#edf4ff"},
        {"#6127D6", "#5422b8", "#7c5cff"},
        {"#0d1014", "#fafafa", "#101318"},  // light-only key: midnight uses the HSV rules
        {"black", "#ffffff", "#050b14"},
        {"rgba(255, 255, 255, 0.08)", "rgba(83, 83, 83, 0.08)", "rgba(237, 244, 255, 0.08)"},
        {"rgb(255,255,255)", "rgb(83, 83, 83)", "rgb(237, 244, 255)"},
        {"  Transparent ", "transparent", "transparent"},
        {"not a colour", "not a colour", "not a colour"},
        {"#80ff0000", "#b80000", "#ff0000"},  // Qt's #aarrggbb: alpha dropped
        {"#535353", "#adadaf", "#515760"},    // rendering twice is not idempotent
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(recolor_color(c.source, ThemeMode::LIGHT), c.light);
        EXPECT_EQ(recolor_color(c.source, ThemeMode::MIDNIGHT), c.midnight);
        // Dark is the theme the sources are written for, so its output is the input verbatim,
        // spaces and case included.
        EXPECT_EQ(recolor_color(c.source, ThemeMode::DARK), c.source);
    }
}

// Linearises each sRGB channel and weights green most and blue least. The result runs from 0 for
// black to 1 for white.
double relative_luminance(const QColor& color)
{
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

double contrast(const QString& first, const QString& second)
{
    const double a = relative_luminance(QColor(first));
    const double b = relative_luminance(QColor(second));
    // The lighter luminance always goes on top, so the ratio is at least 1 in either argument
    // order. White against black gives 1.05/0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// Text and background pairs of the file-change diff, written for dark: every
// pair stays readable in every theme (the context lines used to come out
// dark grey on near-black in light).
TEST(ThemeRecolor, DiffRowsStayReadableInEveryTheme)
{
    const std::pair<const char*, const char*> pairs[] = {
        {"#D6DCE5", "#101215"},  // the view
        {"#D6DCE5", "#0F1012"},  // context row
        {"#77808D", "#0F1012"},  // line numbers
        {"#77E6A4", "#10291B"},  // added row
        {"#FF8F8A", "#321716"},  // deleted row
        {"#7D8794", "#17191C"},  // "unchanged lines"
        {"#DDE3EC", "#1A1C20"},  // the file name on its row under the pointer
    };
    for (ThemeMode theme : {ThemeMode::DARK, ThemeMode::LIGHT, ThemeMode::MIDNIGHT}) {
        for (const auto& [text, background] : pairs) {
            SCOPED_TRACE(std::string(text) + " on " + background + " in " + theme_mode_value(theme).toStdString());
            // Text and background are recoloured separately, and the pair must still reach a ratio
            // of 3.0.
            EXPECT_GE(contrast(recolor_color(text, theme), recolor_color(background, theme)), 3.0);
        }
    }
}

// "#rrggbb" or "rgb(a)(r, g, b[, a])", alpha left out.
QColor colour_of(const QString& text)
{
    // Takes the first three integers and ignores any fourth channel. Any other form goes to QColor
    // unchanged.
    static const QRegularExpression channels(QStringLiteral(R"(rgba?\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+))"));
    const QRegularExpressionMatch match = channels.match(text);
    if (match.hasMatch()) {
        return QColor(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    }
    return QColor(text);
}

// The transcript's buttons, notes and diagram plates are near-black with a
// trace of hue in the dark sources: in light each turns light as the bubble
// around it does, and its text stays readable in every theme.
TEST(ThemeRecolor, TranscriptCardsFollowTheThemeAndStayReadable)
{
    struct Pair {
        const char* what;
        const char* text;
        const char* background;
    };
    const Pair pairs[] = {
        {"code block copy button", "#DCE3EC", "rgba(36, 39, 45, 0.92)"},
        {"the copy button under the pointer", "#FFFFFF", "#2F3540"},
        {"truncated diff note", "#F1C36D", "#1C1912"},
        {"welcome card set-up button", "#CDBBFF", "#302744"},
        {"the set-up button under the pointer", "#E1D7FF", "#3A2E52"},
        {"diagram edge label", "#E7EAF0", "#171A1F"},
        {"diagram drawn without the renderer", "#F9FAFB", "#1F2937"},
    };
    for (ThemeMode theme : {ThemeMode::DARK, ThemeMode::LIGHT, ThemeMode::MIDNIGHT}) {
        for (const Pair& pair : pairs) {
            SCOPED_TRACE(std::string(pair.what) + " in " + theme_mode_value(theme).toStdString());
            // Parsed here because the recoloured background can come back in rgb() or rgba() form.
            // name() then gives six-digit hex for contrast.
            const QColor background = colour_of(recolor_color(pair.background, theme));
            // Card text must reach 4.5, a stricter floor than the 3.0 used for the diff rows.
            EXPECT_GE(contrast(recolor_color(pair.text, theme), background.name()), 4.5);
            if (theme == ThemeMode::LIGHT) {
                // A relative luminance above 0.5 is the test's mark that the background has turned
                // light.
                EXPECT_GT(relative_luminance(background), 0.5) << background.name().toStdString() << " stays dark";
            }
        }
    }
    // The spent confirm button and its border.
    EXPECT_GT(relative_luminance(QColor(recolor_color("#34303C", ThemeMode::LIGHT))), 0.5);
    // The border must still stand out at a ratio of 3.0 against the lightened fill.
    EXPECT_GE(contrast(recolor_color("#8D8796", ThemeMode::LIGHT), recolor_color("#34303C", ThemeMode::LIGHT)), 3.0);
}

struct TextCase {
    const char* name;
    const char* source;
    ThemeMode theme;
    const char* expected;
};

TEST(ThemeRecolor, TextsRecolourEveryColourForm)
{
    // In text, four- and eight-digit hex are left alone, as is a hex colour right after a letter,
    // digit or underscore. Channels above 255 are clamped, and rgba with only three channels
    // becomes rgb. Colour names match in any case, but not inside hyphenated words. Chevron icons
    // get their _light file in light, for both "/" and ":" paths.
    const TextCase cases[] = {
        {"three digit hex", "color:#fff;", ThemeMode::LIGHT, "color:#535353;"},
        {"four and eight digit hex stay", "a:#ffff; b:#ffffffff;", ThemeMode::LIGHT, "a:#ffff; b:#ffffffff;"},
        {"hex after a word character stays", "url(a#fff) x_#fff", ThemeMode::LIGHT, "url(a#fff) x_#fff"},
        {"clamped channel keeps alpha text", "rgba(300, 0, 0, .5)", ThemeMode::MIDNIGHT, "rgba(255, 0, 0, .5)"},
        {"rgba without alpha becomes rgb", "RGBA( 0 ,0, 0 )", ThemeMode::MIDNIGHT, "rgb(5, 11, 20)"},
        {"named colours in any case", "fill=\"White\" stroke=\"BLACK\"", ThemeMode::MIDNIGHT,
         "fill=\"#edf4ff\" stroke=\"#050b14\""},
        {"hyphenated names are not colours", "white-space: pre-wrap; x: off-white", ThemeMode::LIGHT,
         "white-space: pre-wrap; x: off-white"},
        {"chevron swapped in light", "image: url(assets/icons/chevron_down_small.svg);", ThemeMode::LIGHT,
         "image: url(assets/icons/chevron_down_small_light.svg);"},
        {"chevron kept in midnight", "url(chevron_down_small.svg)", ThemeMode::MIDNIGHT,
         "url(chevron_down_small.svg)"},
        {"up chevron swapped in light", "image: url(assets:icons/chevron_up_small.svg);", ThemeMode::LIGHT,
         "image: url(assets:icons/chevron_up_small_light.svg);"},
        {"up chevron kept in midnight", "url(chevron_up_small.svg)", ThemeMode::MIDNIGHT,
         "url(chevron_up_small.svg)"},
        {"dark is unchanged", "QLabel { color: #FFFFFF; }", ThemeMode::DARK, "QLabel { color: #FFFFFF; }"},
        {"empty text", "", ThemeMode::LIGHT, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recolor_text(c.source, c.theme), c.expected);
    }
}

// In light, white text stays white only when its own rule has a saturated accent background. An
// alpha of 0.5 is too translucent to count, while 184 counts and is read on the 0 to 255 scale. A
// StatusBadge gains a white color declaration before its closing brace, while a Card gains
// nothing. Midnight never protects, and an accent that turns light gains no white text.
TEST(ThemeRecolor, LightKeepsWhiteTextOnSaturatedAccents)
{
    // A gradient keeps white text only while its stops stay dark. A gradient that turns light
    // gives way to a later plain background. Only color is protected: border-color and
    // selection-color are recoloured, and selection-background-color does not count as a
    // background for color.
    const TextCase cases[] = {
        {"accent button", "QPushButton#PrimaryButton { background-color: #6127d6; color: #FFFFFF; }",
         ThemeMode::LIGHT, "QPushButton#PrimaryButton { background-color: #5422b8; color: #ffffff; }"},
        {"label without background", "QLabel { color: #FFFFFF; }", ThemeMode::LIGHT, "QLabel { color: #535353; }"},
        {"translucent accent is not protected", "QLabel { background: rgba(97, 39, 214, 0.5); color: white; }",
         ThemeMode::LIGHT, "QLabel { background: rgba(84, 34, 184, 0.5); color: #535353; }"},
        {"alpha out of 255 counts", "QLabel { background: rgba(97, 39, 214, 184); color: white; }",
         ThemeMode::LIGHT, "QLabel { background: rgba(84, 34, 184, 184); color: #ffffff; }"},
        {"badge gains white text", "QLabel#StatusBadge { background: #6127d6; }", ThemeMode::LIGHT,
         "QLabel#StatusBadge { background: #5422b8; \n    color: #ffffff;}"},
        {"card gains nothing", "QFrame#Card { background: #6127d6; }", ThemeMode::LIGHT,
         "QFrame#Card { background: #5422b8; }"},
        {"gradient passed over for the next background",
         "QPushButton { background: qlineargradient(x1:0, stop:0 #000); background-color: #ff0000; color: #fff; }",
         ThemeMode::LIGHT,
         "QPushButton { background: qlineargradient(x1:0, stop:0 #ffffff); background-color: #b80000; color: #ffffff; }"},
        {"border and selection colours are not text",
         "QPushButton { background-color: #6127d6; border-color: #ffffff; selection-color: #ffffff; color: #ffffff; }",
         ThemeMode::LIGHT,
         "QPushButton { background-color: #5422b8; border-color: #535353; selection-color: #535353; color: #ffffff; }"},
        {"selection-background does not count", "QLabel { selection-background-color: #6127d6; color: #fff; }",
         ThemeMode::LIGHT, "QLabel { selection-background-color: #5422b8; color: #535353; }"},
        {"white selected text on the accent highlight",
         "QWidget { color: #FFFFFF; selection-background-color: #6127D6; selection-color: #FFFFFF; }",
         ThemeMode::LIGHT,
         "QWidget { color: #535353; selection-background-color: #5422b8; selection-color: #ffffff; }"},
        {"selection on a grey highlight is recoloured",
         "QWidget { selection-background-color: #333333; selection-color: #FFFFFF; }", ThemeMode::LIGHT,
         "QWidget { selection-background-color: #efefef; selection-color: #535353; }"},
        {"a grey highlight gains dark selected text (the drop-downs' chosen rows)",
         "QComboBox QAbstractItemView { selection-background-color: #303030; }", ThemeMode::LIGHT,
         "QComboBox QAbstractItemView { selection-background-color: #eaeaea;  selection-color: #535353; }"},
        {"the added selected text closes the declaration before it",
         "QComboBox { selection-background-color: #333333 }", ThemeMode::LIGHT,
         "QComboBox { selection-background-color: #efefef ; selection-color: #535353; }"},
        {"a grey highlight in midnight gains nothing", "QComboBox { selection-background-color: #303030; }",
         ThemeMode::MIDNIGHT, "QComboBox { selection-background-color: #1b2b40; }"},
        {"white text on a gradient that stays dark",
         "QLabel#EnvLabel { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #233, stop:1 #477); "
         "color: #fff; }",
         ThemeMode::LIGHT,
         "QLabel#EnvLabel { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #223333, stop:1 #447777); "
         "color: #ffffff; }"},
        {"white text on a gradient that turns light is recoloured",
         "QLabel { background: qlineargradient(x1:0, stop:0 #242424, stop:1 #6127d6); color: #fff; }",
         ThemeMode::LIGHT,
         "QLabel { background: qlineargradient(x1:0, stop:0 #f5f5f5, stop:1 #5422b8); color: #535353; }"},
        {"midnight has no protection", "QPushButton { background-color: #6127d6; color: #FFFFFF; }",
         ThemeMode::MIDNIGHT, "QPushButton { background-color: #7c5cff; color: #edf4ff; }"},
        {"a dark accent that turns light gains no white text (a quick reply under the pointer)",
         "QPushButton:hover { background: #33245A; border: 1px solid #6127D6; }", ThemeMode::LIGHT,
         "QPushButton:hover { background: #ebe4fb; border: 1px solid #5422b8; }"},
    };
    // A selection over an accent highlight keeps white selected text. A grey highlight is
    // recoloured, and in light it gains dark selected text when it has none. The added declaration
    // first closes an unterminated one before it with " ;". Midnight adds nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recolor_text(c.source, c.theme), c.expected);
    }
}

}  // namespace
