#include "skedra/theme/theme.h"

#include <stdexcept>

#include "pytext/str_repr.h"

namespace skedra {

// Keeps the built-in themes in a function-local map built on first use. get_theme looks names up
// in it and, on a miss, lists its keys in sorted order in the error.
const std::map<std::string, const Theme*, std::less<>>& THEMES()
{
    // std::less<> lets find take a string_view without building a std::string.
    static const std::map<std::string, const Theme*, std::less<>> themes{
        {"dark", &DARK_THEME},
        {"default", &DEFAULT_THEME},
        {"forest", &FOREST_THEME},
        {"neutral", &NEUTRAL_THEME},
    };
    return themes;
}

const Theme& get_theme(std::string_view name)
{
    const auto& themes = THEMES();
    auto found = themes.find(name);
    if (found != themes.end())
        return *found->second;
    std::string valid;
    for (const auto& [known, theme] : themes) {
        if (!valid.empty())
            valid += ", ";
        valid += known;
    }
    throw std::invalid_argument("Unknown theme " + pytext::str_repr(name) + ". Valid themes: " + valid);
}

}  // namespace skedra
