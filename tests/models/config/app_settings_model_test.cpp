/*
 * Tests for SettingsManager and AppSettingsModel against app_settings.json in a temporary user
 * folder, plus the in-memory settings_service. The fixture resets the manager singleton around
 * each test. restart() resets it again and returns the settings a fresh start reads, so a test can
 * save through one instance and check what the next one loads. The tests cover the file a first
 * start writes, per-key repair of bad files, older files gaining keys, clamping setters and the
 * volume fraction conversion.
 */
#include "services/settings_manager.h"
#include "services/settings_service.h"
#include "support/scoped_user_folders.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

class AppSettingsTest : public ::testing::Test {
protected:
    // Resetting on both sides keeps a singleton built by another test, with its loaded values, out
    // of this one.
    void SetUp() override { SettingsManager::reset_instance(); }
    void TearDown() override { SettingsManager::reset_instance(); }

    QString path() const { return folders_.source() + QStringLiteral("/app_settings.json"); }
    void write(const QByteArray& text) const
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // The parse is done without exceptions, so a broken file yields a discarded value the
    // assertions can compare instead of throwing inside the test.
    Json stored() const
    {
        QFile file(path());
        if (!file.open(QIODevice::ReadOnly)) {
            return Json();
        }
        return Json::parse(file.readAll().toStdString(), nullptr, false);
    }
    // What a new start reads.
    AppSettingsModel restart()
    {
        // Dropping the singleton makes instance() build a new one, which reads the file from disk.
        SettingsManager::reset_instance();
        return SettingsManager::instance().app_settings;
    }

    ScopedUserFolders folders_;
};

} // namespace

// A first start must write all 18 keys in exactly this order. Its installation id has 36
// characters, and a second start reads that same id back instead of generating a new one.
TEST_F(AppSettingsTest, FirstStartWritesEveryKeyAndKeepsTheInstallationId)
{
    const AppSettingsModel first = restart();
    const Json file = stored();
    std::vector<std::string> keys;
    for (const auto& item : file.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "enable_sound", "volume", "enable_autocomplete", "enable_spellcheck", "project_panel_hidden",
                        "splitter_size", "always_on_top", "opacity", "shell_preference", "focus_panel_hidden",
                        "focus_panel_width", "right_panel_active_index", "llm_mode", "api_server_profile",
                        "installation_id", "update_channel", "tray_hint_shown", "theme"}));
    EXPECT_EQ(file["shell_preference"], "bash");
    EXPECT_EQ(file["splitter_size"], Json::array({0}));
    EXPECT_EQ(first.installation_id().size(), 36);
    EXPECT_EQ(restart().installation_id(), first.installation_id());
}

TEST_F(AppSettingsTest, RepairRulesOnSmallFiles)
{
    struct Case {
        const char* name;
        QByteArray text;
        bool file_kept;     // left as it was
        int volume;
        const char* theme;
        int opacity;
    };
    // Empty and non-JSON files are rewritten with the defaults 20, "system" and 100. A bare 42 is
    // left on disk, but defaults are used. "Dark" is rejected because the check is case-sensitive,
    // yet "midnight" is accepted. A volume of 150 is clamped to 100. "loud" falls back to 20, and
    // opacity 10 is raised to the floor of 40.
    const Case cases[] = {
        {"empty", "", false, 20, "system", 100},
        {"not JSON", "{\"volume\": 30,", false, 20, "system", 100},
        {"not an object", "42", true, 20, "system", 100},
        // One bad value costs only its own key: the rest of the file stays.
        {"theme in other letter case", R"({"theme": "Dark", "volume": 30, "opacity": 70})", false, 30, "system", 70},
        {"volume out of range", R"({"volume": 150, "theme": "midnight", "opacity": 70})", false, 100, "midnight", 70},
        {"wrong type", R"({"volume": "loud", "theme": "light", "opacity": 10})", false, 20, "light", 40},
    };
    for (const Case& c : cases) {
        write(c.text);
        const AppSettingsModel settings = restart();
        EXPECT_EQ(settings.volume(), c.volume) << c.name;
        EXPECT_EQ(settings.theme(), QString::fromLatin1(c.theme)) << c.name;
        EXPECT_EQ(settings.opacity(), c.opacity) << c.name;
        // The kept file is compared as parsed JSON, so only its content matters, not its
        // formatting.
        if (c.file_kept) {
            EXPECT_EQ(stored(), Json::parse(c.text.toStdString())) << c.name;
        } else {
            // Repaired files are written back whole and load cleanly.
            EXPECT_EQ(stored()["volume"], c.volume) << c.name;
            EXPECT_EQ(stored()["theme"], c.theme) << c.name;
        }
    }
}

TEST_F(AppSettingsTest, OlderFileGainsNewKeysAtTheNextSave)
{
    // A file written before update_channel existed: the default "stable" is used in memory, but
    // the file only gains the key at the next save. That save keeps the stored installation id and
    // indents by four spaces.
    write(R"({"volume": 35, "installation_id": "fixed-id", "theme": "light"})");
    SettingsManager& manager = SettingsManager::instance();
    EXPECT_EQ(manager.app_settings.update_channel(), QStringLiteral("stable"));
    EXPECT_FALSE(stored().contains("update_channel"));
    manager.save_settings();
    EXPECT_EQ(stored()["update_channel"], "stable");
    EXPECT_EQ(stored()["installation_id"], "fixed-id");
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("{\n    \"enable_sound\": true,"));  // indentation 4
}

// Setters clamp rather than reject numbers: 150 becomes 100, 5 becomes 40, 5000 becomes 1600 and
// -3 becomes 0. Text setters return false for an unknown value and keep the old one, so the theme
// stays "system".
TEST_F(AppSettingsTest, SettersKeepValuesLoadable)
{
    SettingsManager& manager = SettingsManager::instance();
    AppSettingsModel& s = manager.app_settings;
    s.set_volume(150);
    s.set_opacity(5);
    s.set_focus_panel_width(5000);
    s.set_right_panel_active_index(-3);
    EXPECT_FALSE(s.set_theme(QStringLiteral("Dark")));
    EXPECT_FALSE(s.set_llm_mode(QStringLiteral("turbo")));
    EXPECT_TRUE(s.set_llm_mode(QStringLiteral("full")));
    manager.save_settings();
    const AppSettingsModel reread = restart();
    EXPECT_EQ(reread.volume(), 100);
    EXPECT_EQ(reread.opacity(), 40);
    EXPECT_EQ(reread.focus_panel_width(), 1600);
    EXPECT_EQ(reread.right_panel_active_index(), 0);
    EXPECT_EQ(reread.theme(), QStringLiteral("system"));
    EXPECT_EQ(reread.llm_mode(), QStringLiteral("full"));
}

// setVolume() takes a fraction and volume() reports a whole percent, so 0.5 gives 50. The loop
// checks that every percent from 0 to 100 survives the trip through sound_volume(), and 1.7 is
// clamped to 100.
TEST_F(AppSettingsTest, VolumeFractionRoundTrips)
{
    AppSettingsModel s;
    s.setVolume(0.5);
    EXPECT_EQ(s.volume(), 50);
    EXPECT_DOUBLE_EQ(s.sound_volume(), 0.5);
    for (int percent = 0; percent <= 100; ++percent) {
        s.set_volume(percent);
        s.setVolume(s.sound_volume());
        EXPECT_EQ(s.volume(), percent);
    }
    s.setVolume(1.7);
    EXPECT_EQ(s.volume(), 100);
}

// settings_service keeps values only in memory. An unset key gives an empty optional, and a second
// set_value() replaces the first.
TEST(SettingsService, KeepsValuesInMemory)
{
    EXPECT_FALSE(settings_service::get_value(QStringLiteral("user.avatar")).has_value());
    settings_service::set_value(QStringLiteral("user.email"), QStringLiteral("a@b.c"));
    settings_service::set_value(QStringLiteral("user.email"), QStringLiteral("d@e.f"));
    EXPECT_EQ(settings_service::get_value(QStringLiteral("user.email"))->toString(), QStringLiteral("d@e.f"));
}
