/*
 * Defines the shared text presets and the two operations on a TextStyle. merged layers a set of
 * optional overrides over a preset, and apply_to_font turns the result into a QFont. Colour and
 * line height travel with the style, but apply_to_font reads neither of them, so callers must
 * apply those separately.
 */
#include "ui/components/text_styles.h"

namespace {

// A percent spacing of 1.0, which apply_to_font adds to the normal 100%, giving 101%.
constexpr std::pair<SpacingUnit, double> kOnePercent{SpacingUnit::percent, 1.0};
constexpr qreal kNormalSpacingPercent = 100.0;

}  // namespace

const TextStyle TextStyles::small{13, QFont::Normal, FontStyle::Normal, std::nullopt, kOnePercent, std::nullopt};
const TextStyle TextStyles::caption14{14, QFont::Normal, FontStyle::Normal, std::nullopt, kOnePercent, 20};
const TextStyle TextStyles::hdln17{17, QFont::Normal, FontStyle::Normal, std::nullopt, std::nullopt, 22};
const TextStyle TextStyles::hdln19{19, QFont::Normal, FontStyle::Normal, std::nullopt, std::nullopt, 26};
const TextStyle TextStyles::body15{15, QFont::Normal, FontStyle::Normal, std::nullopt, kOnePercent, 21};
const TextStyle TextStyles::body13{13, QFont::Normal, FontStyle::Normal, std::nullopt, kOnePercent, 18};
const TextStyle TextStyles::body12{12, QFont::Normal, FontStyle::Normal, std::nullopt, kOnePercent, 16};

// Each override that holds a value replaces the field; unset ones keep this style's value, so an
// override can set an optional field but cannot clear it back to nullopt. Example: body15 merged
// with {weight = Bold} gives 15 pt bold, 1% spacing, line height 21.
TextStyle TextStyle::merged(const Overrides& overrides) const
{
    TextStyle result = *this;
    if (overrides.size) {
        result.size = *overrides.size;
    }
    if (overrides.weight) {
        result.weight = *overrides.weight;
    }
    if (overrides.style) {
        result.style = *overrides.style;
    }
    if (overrides.color) {
        result.color = overrides.color;
    }
    if (overrides.letterSpacing) {
        result.letterSpacing = overrides.letterSpacing;
    }
    if (overrides.lineHeight) {
        result.lineHeight = overrides.lineHeight;
    }
    return result;
}

QFont TextStyle::apply_to_font(const QFont& font) const
{
    QFont result = font;
    result.setPointSize(size);
    result.setWeight(weight);
    // Bold is a shape here: it forces the bold weight over `weight`, and it turns italic off like
    // Normal does.
    result.setItalic(style == FontStyle::Italic);
    if (style == FontStyle::Bold) {
        result.setWeight(QFont::Bold);
    }
    // No spacing resets to 100% so spacing carried in by `font` does not survive; px is absolute,
    // percent is added to 100 (kOnePercent gives 101%).
    if (!letterSpacing) {
        result.setLetterSpacing(QFont::PercentageSpacing, kNormalSpacingPercent);
    } else if (letterSpacing->first == SpacingUnit::px) {
        result.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing->second);
    } else {
        result.setLetterSpacing(QFont::PercentageSpacing, kNormalSpacingPercent + letterSpacing->second);
    }
    return result;
}
