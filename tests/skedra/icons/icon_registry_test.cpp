/*
 * Tests label splitting into text and icon segments, and icon lookup from a directory of SVG
 * files. The fixture points the registry at the test data fixtures before each test and clears it
 * afterwards, so later tests do not inherit a directory. Lookups return an optional record holding
 * the path data and viewBox size. A missing file or a rejected name gives no value, and a
 * malformed file throws. Records stay cached once read, and lookups from several threads at once
 * return consistent results.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <unistd.h>

#include "skedra/icons/icon_registry.h"

namespace skedra {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(ZENTROVA_TEST_DATA_DIR) / "fixtures";

class IconRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { set_icon_directory(kFixtures); }
    void TearDown() override { set_icon_directory({}); }
};

using Kind = LabelSegment::Kind;

TEST(IconLabels, SplitsLabelsIntoTextAndIcons)
{
    struct Case {
        const char* label;
        std::vector<LabelSegment> segments;
    };
    // An icon name takes ASCII letters, digits, "_" and "-" and stops at anything else. So
    // "arrow-right_2fa" ends at the colon, and the rest stays text. An empty name leaves the whole
    // label as text.
    const Case cases[] = {
        {"fa:fa-car Car", {{Kind::icon, "car"}, {Kind::text, " Car"}}},
        {"fa:fa-car", {{Kind::icon, "car"}}},
        {"AB", {{Kind::text, "AB"}}},
        {"", {{Kind::text, ""}}},
        {"go fa:fa-arrow-right_2fa:fa-x!", {{Kind::text, "go "}, {Kind::icon, "arrow-right_2fa"}, {Kind::text, ":fa-x!"}}},
        {"fa:fa- nothing", {{Kind::text, "fa:fa- nothing"}}},
        // Names stop at anything but ASCII letters, digits, "_" and "-".
        {"fa:fa-../x", {{Kind::text, "fa:fa-../x"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_label(c.label), c.segments) << c.label;
        const bool any_icon = std::any_of(c.segments.begin(), c.segments.end(),
                                          [](const LabelSegment& s) { return s.kind == Kind::icon; });
        // has_icons must agree with whether parse_label produces at least one icon segment.
        EXPECT_EQ(has_icons(c.label), any_icon) << c.label;
    }
}

TEST_F(IconRegistryTest, ReadsViewBoxAndFirstDirectPath)
{
    auto car = get_icon_path("car");
    ASSERT_TRUE(car.has_value());
    // Only a path that is a direct child of the root svg element is used.
    EXPECT_EQ(car->path_data, "M1 2L3 4z");  // the nested path inside <g> does not count
    EXPECT_EQ(car->width, 640);
    EXPECT_EQ(car->height, 480);

    auto plain = get_icon_path("plain");  // no namespace, no viewBox
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->path_data, "M5 5h1z");
    // With no viewBox, the size falls back to 512 by 512.
    EXPECT_EQ(plain->width, 512);
    EXPECT_EQ(plain->height, 512);
}

TEST_F(IconRegistryTest, AliasesUseTheCurrentFile)
{
    auto cog = get_icon_path("cog");
    ASSERT_TRUE(cog.has_value());
    // An alias returns the same record as the icon it names.
    EXPECT_EQ(*cog, *get_icon_path("gear"));
}

TEST_F(IconRegistryTest, MissesAndUnsafeNamesGiveNone)
{
    EXPECT_FALSE(get_icon_path("no-such-icon").has_value());
    EXPECT_FALSE(get_icon_path("pathless").has_value());
    // A name containing path separators is rejected, not resolved relative to the icon directory.
    EXPECT_FALSE(get_icon_path("../fixtures/car").has_value());
    EXPECT_FALSE(get_icon_path("").has_value());
}

TEST_F(IconRegistryTest, BadFilesRaise)
{
    // A malformed file or an out-of-range viewBox raises an error instead of returning no value.
    EXPECT_THROW(get_icon_path("broken"), std::runtime_error);
    EXPECT_THROW(get_icon_path("short-box"), std::runtime_error);
    EXPECT_THROW(get_icon_path("huge-box"), std::runtime_error);
}

TEST_F(IconRegistryTest, FileAddedLaterIsFound)
{
    const fs::path dir = fs::temp_directory_path() / ("skedra-icons-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    set_icon_directory(dir);
    // This miss must not be cached, or the file copied in next would never be found.
    EXPECT_FALSE(get_icon_path("late").has_value());
    fs::copy_file(kFixtures / "gear.svg", dir / "late.svg", fs::copy_options::overwrite_existing);
    auto late = get_icon_path("late");
    ASSERT_TRUE(late.has_value());
    EXPECT_EQ(late->path_data, "M0 0L512 512z");
    // Cached: the record survives the file going away.
    fs::remove_all(dir);
    EXPECT_TRUE(get_icon_path("late").has_value());
}

TEST_F(IconRegistryTest, ConcurrentLookupsAgree)
{
    std::atomic<int> found{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (get_icon_path(i % 2 ? "cog" : "car"))
                    ++found;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Every one of the 8 × 200 lookups must succeed. Half ask for "car" and half for the alias
    // "cog".
    EXPECT_EQ(found.load(), 8 * 200);
}

}  // namespace
}  // namespace skedra
