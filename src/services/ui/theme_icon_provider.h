#pragma once
// Icons built from SVG assets that follow the theme: the SVG text is
// recoloured like a dark style sheet, or its shape is filled with one colour.
// Results are cached per (asset, theme or colour, size).
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <optional>

class ThemeIconProvider {
public:
    ThemeIconProvider() = delete;

    // A themed pixmap for the theme in force; PNGs and `themed` false load
    // the file as it is.
    static QIcon icon(const QString& asset_path, int size = 64, bool themed = true);

    // A check-able icon: Normal/Off from `off_asset`, Normal/On from
    // `on_asset`; a state with a colour is tinted, one without is themed.
    static QIcon stateful(const QString& on_asset, const QString& off_asset, int size = 64,
                          const std::optional<QString>& on_color = std::nullopt,
                          const std::optional<QString>& off_color = std::nullopt);

    // The SVG recoloured for `theme` ("dark", "light", "midnight") and drawn
    // at size x size; the plain icon when the file is not valid SVG.
    static QPixmap themedPixmap(const QString& asset_path, const QString& theme, int size);

    // The SVG's shape filled with `color` (used as given) at size x size.
    static QPixmap tintedPixmap(const QString& asset_path, const QString& color, int size);
};

// Two-state icons of the right-hand icon bar: On in text_primary, Off in
// text_muted of the palette in force.
class IconHelper {
public:
    IconHelper() = delete;
    static QIcon create(const QString& on_icon, const QString& off_icon);
};
