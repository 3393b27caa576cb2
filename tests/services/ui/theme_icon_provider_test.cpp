/*
 * Checks ThemeIconProvider against one white-cross SVG by rendering pixmaps and reading single
 * pixels. Themed renders must take each theme's colour, and repeated requests with the same asset,
 * theme or colour, and size must return the same cached pixmap. Tints must colour only the shape,
 * and non-SVG or unthemed icons must match their file. Two tests set the global StylesService
 * theme to LIGHT and set it to DARK again at the end.
 */
#include "services/ui/theme_icon_provider.h"
#include "services/ui/styles_service.h"
#include "support/qt_printers.h"
#include "utils/paths.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

// close.svg is a white cross: its centre pixel is fully covered by the stroke.
const QString kCross = QStringLiteral("assets/icons/close.svg");

// Samples the middle pixel, for example (32, 32) for a 64-pixel render, which for the cross lies
// on the stroke.
QColor centre_of(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

TEST(ThemeIconProvider, ThemedSvgFollowsTheRecolouring)
{
    // Each theme name maps the cross to its own colour; under "dark" it keeps the file's white.
    EXPECT_EQ(centre_of(ThemeIconProvider::themedPixmap(kCross, "dark", 64)), QColor("#ffffff"));
    EXPECT_EQ(centre_of(ThemeIconProvider::themedPixmap(kCross, "light", 64)), QColor("#535353"));
    EXPECT_EQ(centre_of(ThemeIconProvider::themedPixmap(kCross, "midnight", 64)), QColor("#edf4ff"));
}

TEST(ThemeIconProvider, SameAssetThemeAndSizeIsRenderedOnce)
{
    const QPixmap first = ThemeIconProvider::themedPixmap(kCross, "light", 40);
    const QPixmap second = ThemeIconProvider::themedPixmap(kCross, "light", 40);
    // Equal cacheKey values mean the second call returned the stored render rather than painting
    // again; changing only the size from 40 to 41 must give a new key.
    EXPECT_EQ(first.cacheKey(), second.cacheKey());
    EXPECT_NE(ThemeIconProvider::themedPixmap(kCross, "light", 41).cacheKey(), first.cacheKey());
    EXPECT_EQ(ThemeIconProvider::tintedPixmap(kCross, "#ff0000", 20).cacheKey(),
              ThemeIconProvider::tintedPixmap(kCross, "#ff0000", 20).cacheKey());
}

TEST(ThemeIconProvider, TintFillsTheShapeWithOneColour)
{
    const QPixmap tinted = ThemeIconProvider::tintedPixmap(kCross, "#ff0000", 64);
    EXPECT_EQ(centre_of(tinted), QColor("#ff0000"));
    // Pixel (1, 30) sits at the left edge of the render, off the cross, so zero alpha shows the
    // tint did not flood the transparent area.
    EXPECT_EQ(tinted.toImage().pixelColor(1, 30).alpha(), 0);  // outside the shape
}

TEST(ThemeIconProvider, NonSvgAndUnthemedIconsAreTheFilesAsTheyAre)
{
    StylesService::setTheme(ThemeMode::LIGHT, nullptr, false);
    const QImage ico = ThemeIconProvider::icon("assets/icons/app_icon.ico").pixmap(64, 64).toImage();
    const QImage file(resource_path("assets/icons/app_icon.ico"));
    ASSERT_FALSE(file.isNull());
    EXPECT_EQ(ico.pixelColor(32, 10), file.pixelColor(32, 10));
    // The false argument turns theming off, so the centre stays white even though the light theme
    // would paint it #535353.
    const QImage unthemed = ThemeIconProvider::icon(kCross, 64, false).pixmap(64, 64).toImage();
    EXPECT_EQ(unthemed.pixelColor(32, 32), QColor("#ffffff"));
    StylesService::setTheme(ThemeMode::DARK, nullptr, false);
}

TEST(ThemeIconProvider, StatefulTintsOnlyTheStatesWithAColour)
{
    StylesService::setTheme(ThemeMode::LIGHT, nullptr, false);
    // Using the same asset for both states isolates the colour: On takes the given green, while
    // Off keeps the light theme's colour.
    const QIcon icon = ThemeIconProvider::stateful(kCross, kCross, 64, QStringLiteral("#00ff00"));
    EXPECT_EQ(icon.pixmap(64, 64, QIcon::Normal, QIcon::On).toImage().pixelColor(32, 32), QColor("#00ff00"));
    EXPECT_EQ(icon.pixmap(64, 64, QIcon::Normal, QIcon::Off).toImage().pixelColor(32, 32), QColor("#535353"));
    StylesService::setTheme(ThemeMode::DARK, nullptr, false);
}

}  // namespace
