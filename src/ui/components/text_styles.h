#pragma once
// Shared text presets: font size, weight, shape, letter spacing and line
// height, applied by BaseLabel and by widgets that draw text themselves.
#include <QFont>
#include <QString>

#include <optional>
#include <utility>

enum class FontStyle { Normal = 0, Italic = 1, Bold = 2 };
enum class SpacingUnit { px = 0, percent = 1 };

struct TextStyle {
    int size = 14;
    QFont::Weight weight = QFont::Normal;
    FontStyle style = FontStyle::Normal;
    // Informative only: labels take their colour separately.
    std::optional<QString> color;
    std::optional<std::pair<SpacingUnit, double>> letterSpacing;
    std::optional<int> lineHeight;

    // A copy where every field given in `overrides` replaces this one's.
    struct Overrides {
        std::optional<int> size;
        std::optional<QFont::Weight> weight;
        std::optional<FontStyle> style;
        std::optional<QString> color;
        std::optional<std::pair<SpacingUnit, double>> letterSpacing;
        std::optional<int> lineHeight;
    };
    TextStyle merged(const Overrides& overrides) const;

    // A copy of `font` with this style's size, weight, shape and spacing.
    QFont apply_to_font(const QFont& font) const;
};

struct TextStyles {
    static const TextStyle small;
    static const TextStyle caption14;
    static const TextStyle hdln17;
    static const TextStyle hdln19;
    static const TextStyle body15;
    static const TextStyle body13;
    static const TextStyle body12;
};

// Text colours of dark-theme sources (recoloured by the theme engine).
struct AppColors {
    static constexpr const char* type_dark = "#FFFFFF";
    static constexpr const char* grey_dark_500 = "#8F8F8F";
};
