#include "services/theme_palette.h"

namespace {

// Explicit values per theme: recolouring the dark palette would not give
// colours that read well as fills and chart series.
const ThemePalette kDarkPalette{
    "#242424", "#303030", "#101010", "#FFFFFF", "#8F8F8F", "#333333", "#6127D6",
    "#FFFFFF", "#E07171", "#79C98B", "#D8B65C", "#4FC3F7", "#FFB74D", "#FF6B6B",
};
const ThemePalette kLightPalette{
    "#F5F5F5", "#FFFFFF", "#FAFAFA", "#535353", "#8C8C8C", "#EFEFEF", "#5422B8",
    "#FFFFFF", "#B42318", "#067647", "#B54708", "#0369A1", "#B45309", "#C81E1E",
};
const ThemePalette kMidnightPalette{
    "#0D1726", "#1B2B40", "#070D17", "#EDF4FF", "#95A6B9", "#243247", "#7C5CFF",
    "#FFFFFF", "#FF8B8B", "#75D69C", "#E7B960", "#65D1FF", "#FFC16B", "#FF7A85",
};

}  // namespace

const ThemePalette& palette_for(const QString& theme)
{
    const QString name = theme.trimmed().toLower();
    if (name == u"light") {
        return kLightPalette;
    }
    if (name == u"midnight") {
        return kMidnightPalette;
    }
    return kDarkPalette;
}
