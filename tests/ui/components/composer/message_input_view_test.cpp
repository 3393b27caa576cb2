/*
 * Tests the composer's control row: the mode combo, the stop and attach buttons, and the
 * free-allowance label. The view gets its project, the stored mode per project, app features and
 * the profile through ComposerServices lambdas that read and write fixture fields. Tests steer it
 * by setting those fields and check store_calls afterward. The plan in the profile caps the mode
 * shown without overwriting the stored choice, and only the user's own picks are stored. Settings
 * are reset before and after each test, and settle lets pending profile answers get applied.
 */
#include "ui/components/composer/message_input_view.h"

#include "services/settings_manager.h"
#include "services/ui/styles_service.h"
#include "support/scoped_user_folders.h"
#include "support/unawaited_tasks.h"
#include "ui/components/composer/inline_autocomplete_text_edit.h"
#include "ui/components/composer/project_index_source_bar.h"
#include "utils/async/async_event.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

class MessageInputViewTest : public ::testing::Test {
protected:
    void SetUp() override { SettingsManager::reset_instance(); }
    void TearDown() override { SettingsManager::reset_instance(); }

    ComposerServices services()
    {
        ComposerServices s;
        // Every lambda captures this; the fixture outlives each view a test builds.
        s.project_id = [this] { return project; };
        s.stored_mode = [this](QString id) { return stored.value(id); };
        s.store_mode = [this](QString id, QString mode) {
            stored[id] = mode;
            // Records each store as "id=mode", in call order.
            store_calls << id + QLatin1Char('=') + mode;
        };
        s.app_features = [this] { return features; };
        s.profile = [this] { return answer_profile(); };
        return s;
    }

    // A member coroutine: the view keeps the call, and a lambda coroutine's
    // captures would die with the view while an answer is held back.
    QCoro::Task<Json> answer_profile()
    {
        if (profile_gate) {
            // A local copy keeps the event alive while waiting, even if profile_gate is reset
            // meanwhile.
            const auto gate = profile_gate;
            co_await gate->wait();
        }
        if (profile_fails) {
            // The exception reaches the view's refresh as a failed request; the usage test shows
            // the label is left unchanged.
            throw std::runtime_error("offline");
        }
        co_return profile;
    }

    IndexSourceCalls no_sources()
    {
        IndexSourceCalls c;
        // No index sources and no project path, so the source bar has nothing to list.
        c.list_sources = [](QString) -> QCoro::Task<QList<ProjectIndexSource>> { co_return {}; };
        c.project_path = [](QString) { return std::optional<QString>(); };
        return c;
    }

    std::unique_ptr<MessageInputView> make()
    {
        // No parent widget; the unique_ptr alone owns the view.
        return std::make_unique<MessageInputView>(nullptr, services(), no_sources());
    }

    void pick(MessageInputView& view, const QString& mode)
    {
        view.mode_combo->setCurrentIndex(view.mode_combo->findData(mode));
    }

    QStringList entries(const MessageInputView& view) const
    {
        QStringList out;
        for (int i = 0; i < view.mode_combo->count(); ++i) {
            out << view.mode_combo->itemData(i).toString();
        }
        return out;
    }

    void settle()
    {
        // Pumps queued events so a profile answer that is not held back is applied before the
        // checks.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }

    ScopedUserFolders folders;
    std::optional<QString> project;
    QHash<QString, std::optional<QString>> stored;
    QStringList store_calls;
    AppFeatures features;
    Json profile = Json::object();
    bool profile_fails = false;
    // While set, profile answers wait for it to open.
    std::shared_ptr<AsyncEvent> profile_gate;
};

}  // namespace

TEST_F(MessageInputViewTest, BuildsTheControlRow)
{
    auto view = make();
    EXPECT_EQ(view->message_input->objectName(), QStringLiteral("MessageInput"));
    EXPECT_EQ(view->message_input->placeholderText(), QStringLiteral("Message to Ostrel"));
    EXPECT_EQ(entries(*view), (QStringList{QStringLiteral("free"), QStringLiteral("cheap"), QStringLiteral("full")}));
    // With no project and no stored setting, the view starts in "cheap".
    EXPECT_EQ(view->selected_llm_mode(), QStringLiteral("cheap"));
    EXPECT_TRUE(view->stop_button->isHidden());
    EXPECT_TRUE(view->free_usage_label->isHidden());
    EXPECT_FALSE(view->attach_button->isHidden());
    EXPECT_TRUE(view->selected_llm_mode_supports_images());
}

// The mode icons are drawn for the theme in force: after dark to light they
// match a composer built in the light theme (not white on white).
TEST_F(MessageInputViewTest, ModeIconsFollowAThemeSwitch)
{
    // Links the shipped icon files into the test user folders so the mode icons can load.
    folders.link_shipped_icons();
    StylesService::setTheme(ThemeMode::DARK);
    auto view = make();
    auto image = [](const MessageInputView& of, int index) {
        return of.mode_combo->itemIcon(index).pixmap(QSize(14, 14)).toImage();
    };
    const QImage dark = image(*view, 0);
    StylesService::setTheme(ThemeMode::LIGHT);
    const auto fresh = make();
    // A light-theme icon differs from the dark one. After the switch, every icon of the dark-built
    // view must equal the fresh light view's icon.
    EXPECT_NE(image(*fresh, 0), dark);
    ASSERT_EQ(view->mode_combo->count(), fresh->mode_combo->count());
    for (int i = 0; i < fresh->mode_combo->count(); ++i) {
        EXPECT_EQ(image(*view, i), image(*fresh, i)) << i;
    }
    // Sets the dark theme again for the tests that follow.
    StylesService::setTheme(ThemeMode::DARK);
}

TEST_F(MessageInputViewTest, AnUsageAnswerForAClosedViewIsDropped)
{
    // The chat window can go (a logout) while the usage is loading: the
    // answer must not be applied to the freed view (the sanitizer run
    // catches the write).
    SettingsManager::instance().app_settings.set_llm_mode(QStringLiteral("free"));
    profile_gate = std::make_shared<AsyncEvent>();
    profile = Json::parse(R"({"plan": {"llm_mode": "free"}, "free_glyph_usage": {"limit": 200, "remaining": 50}})");
    auto view = make();
    view->refresh_free_message_usage();
    settle();
    // The view is destroyed while its profile request waits at the gate. Opening the gate lets the
    // request resume, and every leftover task must then finish.
    view.reset();
    profile_gate->set();
    EXPECT_TRUE(finish_unawaited_tasks());
}

TEST_F(MessageInputViewTest, PlanCapsTheProjectsStoredModeWithoutOverwritingIt)
{
    project = QStringLiteral("p");
    // The stored "full" shows until the plan caps it to "cheap". The stored value stays "full",
    // and nothing is written.
    stored[QStringLiteral("p")] = QStringLiteral("full");
    auto view = make();
    EXPECT_EQ(view->selected_llm_mode(), QStringLiteral("full"));

    profile = Json::parse(R"({"plan": {"llm_mode": "cheap"}})");
    view->refresh_free_message_usage();
    settle();
    EXPECT_EQ(view->selected_llm_mode(), QStringLiteral("cheap"));
    EXPECT_EQ(stored.value(QStringLiteral("p")), QStringLiteral("full"));
    EXPECT_TRUE(store_calls.isEmpty());

    // Picking a mode above the plan keeps "cheap" and stores nothing; a pick within the plan is
    // stored for the project.
    pick(*view, QStringLiteral("full"));
    EXPECT_EQ(view->selected_llm_mode(), QStringLiteral("cheap")) << "Pro is above the plan";
    EXPECT_TRUE(store_calls.isEmpty());

    pick(*view, QStringLiteral("free"));
    EXPECT_EQ(store_calls, QStringList{QStringLiteral("p=free")});
}

TEST_F(MessageInputViewTest, AutoFollowsTheFeatureFlag)
{
    project = QStringLiteral("p");
    stored[QStringLiteral("p")] = QStringLiteral("auto");
    auto view = make();
    EXPECT_EQ(view->selected_llm_mode(), QStringLiteral("cheap")) << "Auto is not offered yet";

    // With the flag on, "auto" is offered first and the stored "auto" is restored.
    view->sync_auto_mode_feature({{QStringLiteral("auto_llm_mode"), true}});
    EXPECT_EQ(entries(*view).first(), QStringLiteral("auto"));
    EXPECT_EQ(view->selected_llm_mode(), QStringLiteral("auto"));

    // Without the flag, "auto" is removed and the view falls back to "cheap", without storing that
    // choice.
    view->sync_auto_mode_feature({});
    EXPECT_FALSE(entries(*view).contains(QStringLiteral("auto")));
    EXPECT_EQ(view->selected_llm_mode(), QStringLiteral("cheap"));
    EXPECT_TRUE(store_calls.isEmpty()) << "choices made by code are not stored";

    profile = Json::parse(R"({"plan": {"llm_mode": "free"}})");
    // The stored "auto" is not offered and the plan says "free", so the plan's mode is used.
    view->apply_profile(profile);
    EXPECT_EQ(view->selected_llm_mode(), QStringLiteral("free")) << "stored auto, not offered, plan known";
}

TEST_F(MessageInputViewTest, WithoutAProjectThePlanWinsButChoicesGoToTheAppSetting)
{
    SettingsManager::instance().app_settings.set_llm_mode(QStringLiteral("full"));
    auto view = make();
    EXPECT_EQ(view->selected_llm_mode(), QStringLiteral("full"));
    view->apply_profile(Json::parse(R"({"plan": {"llm_mode": "cheap"}})"));
    EXPECT_EQ(view->selected_llm_mode(), QStringLiteral("cheap"));

    pick(*view, QStringLiteral("free"));
    EXPECT_EQ(SettingsManager::instance().app_settings.llm_mode(), QStringLiteral("free"));
    // A fresh instance reads the setting back from disk, which shows the pick was saved.
    SettingsManager::reset_instance();
    EXPECT_EQ(SettingsManager::instance().app_settings.llm_mode(), QStringLiteral("free")) << "saved to the file";
}

TEST_F(MessageInputViewTest, UsageRefreshShowsTheFreeAllowanceAndEmitsTheProfile)
{
    SettingsManager::instance().app_settings.set_llm_mode(QStringLiteral("free"));
    auto view = make();
    QSignalSpy updated(view.get(), &MessageInputView::profileUpdated);
    profile = Json::parse(R"({"plan": {"llm_mode": "free"}, "glyph_balance": 0,
                              "free_glyph_usage": {"limit": 200, "remaining": 50}})");
    view->refresh_free_message_usage();
    settle();
    EXPECT_EQ(updated.count(), 1);
    // 50 remaining out of a limit of 200 is 50 / 200 = 25%.
    EXPECT_EQ(view->free_usage_label->text(), QStringLiteral("25%"));
    EXPECT_FALSE(view->free_usage_label->isHidden());

    profile_fails = true;
    view->refresh_free_message_usage();
    settle();
    EXPECT_EQ(view->free_usage_label->text(), QStringLiteral("25%")) << "a failed refresh changes nothing";

    // A balance of 5 hides the allowance.
    view->set_free_glyph_usage(Json::parse(R"({"limit": 200, "remaining": 50})"), Json(5));
    EXPECT_TRUE(view->free_usage_label->isHidden()) << "a positive balance hides the allowance";
    // A profile answer without the balance keeps the last known one.
    profile_fails = false;
    profile = Json::parse(R"({"plan": {"llm_mode": "free"}, "free_glyph_usage": {"limit": 200, "remaining": 50}})");
    view->refresh_free_message_usage();
    settle();
    // The profile answer has no glyph_balance, so the balance stays 5 and the label stays hidden.
    EXPECT_EQ(view->glyph_balance(), 5.0);
    EXPECT_TRUE(view->free_usage_label->isHidden());
    // A usage value that is not an object leaves the label hidden.
    view->set_free_glyph_usage(Json("not a map"));
    EXPECT_TRUE(view->free_usage_label->isHidden());
}
