// The running program reads what the user saved: each setting below is
// changed the way the settings dialog changes it, and the test looks at what
// leaves the program (request headers, the server chosen, the shell a script
// runs in, the completion sound) or at the window that shows it.
#include "main_road_fixture.h"

#include "api/api_client.h"
#include "api/api_server_profiles.h"
#include "core/focus/focus_manager.h"
#include "services/audio_output.h"
#include "services/settings_manager.h"
#include "services/settings_service.h"
#include "services/sound_manager.h"
#include "ui/formChat/chat_right_view.h"

#include <QScopeGuard>

namespace {

AppSettingsModel& settings()
{
    return SettingsManager::instance().app_settings;
}

// Counts what the completion sound would play.
class CountingOutput : public AudioOutput {
public:
    explicit CountingOutput(int& plays) : plays_(plays) {}
    void open() override { open_ = true; }
    bool is_open() const override { return open_; }
    void play_file(const QString&) override { ++plays_; }
    void set_volume(double) override {}
    bool is_playing() const override { return false; }

private:
    int& plays_;
    bool open_ = false;
};

QByteArray headerOf(const StandinServer::RecordedRequest& request, const QByteArray& name)
{
    for (const auto& [key, value] : request.headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

class WiringTest : public MainRoadTest
{
protected:
    void SetUp() override
    {
        MainRoadTest::SetUp();
        SettingsManager::reset_instance();
        SoundManager::reset_instance([this] { return std::make_unique<CountingOutput>(plays); });
    }
    void TearDown() override
    {
        SoundManager::reset_instance();
        SettingsManager::reset_instance();
        MainRoadTest::TearDown();
    }

    StandinServer::RecordedRequest lastRequest() const { return server.requests().constLast(); }

    // Sends `text` and waits until the turn has ended.
    void sendAndWaitForTheEnd(ChatView* chat, const QString& project_id, const QString& text)
    {
        const qsizetype sends = server.requestsTo(QStringLiteral("message/send/")).size();
        type_and_press_return(chat, text);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return server.requestsTo(QStringLiteral("message/send/")).size() > sends; }, kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ProjectManager::instance()->is_project_busy(project_id); },
                                    kWaitMs));
    }

    int plays = 0;
};

} // namespace

TEST_F(WiringTest, SavedLanguageShellAndServerReachTheRequestsAndTheProfileIsRemembered)
{
    const QString email = QStringLiteral("grace@example.com");
    signInThroughTheLoginWindow(email);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return settings_service::get_value(QStringLiteral("user.email")).value_or(QVariant()).toString() == email; },
        kWaitMs))
        << "the profile answer's e-mail is kept for the transcript and the member roles";

    language = QStringLiteral("ru_RU");
    settings().set_shell_preference(QStringLiteral("zsh"));
    QCoro::waitFor(ProjectManager::instance()->update_projects());
    const StandinServer::RecordedRequest request = lastRequest();
    EXPECT_EQ(headerOf(request, "X-Client-Locale"), "ru_RU");
    const Json platform = Json::parse(headerOf(request, "X-Client-Platform").toStdString());
    EXPECT_EQ(platform["shell"], "zsh");

    // A development build may point at another server; "env" is the stand-in
    // the build settings name.
    const QString standin = get_api_base_url();
    ASSERT_TRUE(settings().set_api_server_profile(QStringLiteral("local")));
    EXPECT_EQ(get_api_base_url(), LOCAL_API_BASE_URL);
    ASSERT_TRUE(settings().set_api_server_profile(QStringLiteral("env")));
    EXPECT_EQ(get_api_base_url(), standin);
}

TEST_F(WiringTest, ScriptsRunInTheSavedShellAndTheSoundFollowsTheSavedSwitch)
{
    signInThroughTheLoginWindow(QStringLiteral("ada@example.com"));
    FormChat* window = chatWindow();
    ASSERT_NE(window, nullptr);
    ChatView* chat = window->chatView;
    const QString project_id = createAndSelectProject(window, "Shells");
    ASSERT_FALSE(project_id.isEmpty());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    dialogs.file_answers << folder.path();
    dialogs.answers.append(FakeDialogService::Answer{.accept = true}); // the folder question
    dialogs.answers.append(FakeDialogService::Answer{.accept = true}); // consent

    settings().set_shell_preference(QStringLiteral("sh"));
    settings().set_enable_sound(false);
    SoundManager::reset_instance([this] { return std::make_unique<CountingOutput>(plays); });
    sendAndWaitForTheEnd(chat, project_id, QStringLiteral("run `readlink /proc/$$/exe`"));
    ASSERT_FALSE(chat->findChildren<TerminalWidget*>().isEmpty());
    const QString output = chat->findChildren<TerminalWidget*>().constLast()->output_text();
    EXPECT_TRUE(output.contains(QStringLiteral("dash")) || output.contains(QStringLiteral("/sh")))
        << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("bash"))) << output.toStdString();
    EXPECT_EQ(plays, 0) << "the sound is off in the saved settings";

    settings().set_shell_preference(QStringLiteral("bash"));
    settings().set_enable_sound(true);
    SoundManager::reset_instance([this] { return std::make_unique<CountingOutput>(plays); });
    dialogs.answers.append(FakeDialogService::Answer{.accept = true}); // consent
    // Worded apart from the first send: an identical send within 1.5 s is dropped as a duplicate.
    sendAndWaitForTheEnd(chat, project_id, QStringLiteral("now run `readlink /proc/$$/exe`"));
    EXPECT_TRUE(chat->findChildren<TerminalWidget*>().constLast()->output_text().contains(QStringLiteral("bash")));
    EXPECT_EQ(plays, 1);
}

TEST_F(WiringTest, TheSelectedProjectIsTheFocusServicesAndItsRefreshMarksTheFocusTab)
{
    signInThroughTheLoginWindow(QStringLiteral("ada@example.com"));
    FormChat* window = chatWindow();
    ASSERT_NE(window, nullptr);
    ChatRightView* panel = window->rightPanel;
    panel->expand();
    const QString project_id = createAndSelectProject(window, "Focus");
    ASSERT_FALSE(project_id.isEmpty());
    EXPECT_EQ(FocusManager::instance()->active_project_id(), std::optional<QString>(project_id));

    // Seen once, then the panel is closed: a refresh of its focus data shows
    // the mark on the Focus icon.
    panel->collapse();
    NotificationToolButton* focus_icon = panel->icon_bar()->button(0);
    ASSERT_FALSE(focus_icon->notification_visible());
    FocusManager::instance()->trigger_immediate_refresh(project_id, /*force=*/true);
    QTRY_VERIFY_WITH_TIMEOUT(focus_icon->notification_visible(), kWaitMs);
}
