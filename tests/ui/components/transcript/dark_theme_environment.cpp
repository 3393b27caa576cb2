// Transcript colours are written for the dark theme; the offscreen platform
// looks light, so every test here starts from the dark theme explicitly.
#include "services/ui/styles_service.h"

#include <gtest/gtest.h>

namespace {

class DarkThemeEnvironment : public ::testing::Environment {
public:
    void SetUp() override { StylesService::setTheme(ThemeMode::DARK, nullptr, false); }
};

[[maybe_unused]] ::testing::Environment* const dark_theme =
    ::testing::AddGlobalTestEnvironment(new DarkThemeEnvironment);

} // namespace
