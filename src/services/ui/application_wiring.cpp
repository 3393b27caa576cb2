#include "services/ui/application_wiring.h"

#include "api/api_environment.h"
#include "core/focus/focus_manager.h"
#include "core/formChat/form_chat.h"
#include "core/project_runner/project_runner.h"
#include "core/projects/project_manager.h"
#include "services/language_service.h"
#include "services/settings_manager.h"
#include "services/settings_service.h"
#include "services/ui/authentication_setup.h"
#include "services/ui/project_sync_questions.h"
#include "services/ui/window_manager.h"
#include "ui/components/composer/message_input_view.h"
#include "ui/formChat/chat_right_view.h"
#include "ui/formChat/chat_view.h"
#include "ui/formChat/projects_view.h"

#include <QCoreApplication>
#include <QThread>

namespace {

AppSettingsModel& settings()
{
    return SettingsManager::instance().app_settings;
}

// The settings belong to the GUI thread. Shells read the saved shell there
// before their worker starts; a read from any other thread is passed to the
// GUI thread and waits for it, so it must never come from a thread the GUI
// thread itself may be waiting for.
QString saved_shell_preference()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        return settings().shell_preference();
    }
    QString shell;
    QMetaObject::invokeMethod(app, [&shell] { shell = settings().shell_preference(); },
                              Qt::BlockingQueuedConnection);
    return shell;
}

void install_api_environment()
{
    ApiEnvironment& environment = ApiEnvironment::current();
    environment.locale = [] { return LanguageService::currentLocale(); };
    environment.shell_preference = [] { return saved_shell_preference(); };
    environment.server_profile = [] { return std::optional<QString>(settings().api_server_profile()); };
    environment.remember_user = [](const QString& email, const QString& avatar) {
        // An avatar answer may leave out the e-mail: keep what is known.
        if (!email.isEmpty()) {
            settings_service::set_value(QStringLiteral("user.email"), email);
        }
        settings_service::set_value(QStringLiteral("user.avatar"), avatar);
    };
    ProjectRunner::set_shell_preference_source([] { return saved_shell_preference(); });
}

// What the chat window shows beside the chat follows the selected project and
// the profile: the focus service serves the project on screen, the right-hand
// panel's mark follows its refreshes, and every profile answer the composer
// receives reaches the profile strip.
void connect_chat_window(FormChat* window)
{
    ProjectManager* manager = window->projects_view->project_manager();
    FocusManager* focus = FocusManager::instance();
    ChatRightView* panel = window->rightPanel;
    auto follow_project = [focus, panel](const std::optional<ProjectModel>& project) {
        panel->on_selected_project_changed(project);
        focus->set_active_project(project ? std::optional<QString>(project->id) : std::nullopt);
    };
    QObject::connect(manager, &ProjectManager::selectedProjectChanged, window, follow_project);
    follow_project(manager->selectedProject());
    QObject::connect(focus, &FocusManager::focus_list_updated, panel,
                     [panel](const QString& project_id) { panel->on_focus_refreshed(project_id); });
    QObject::connect(focus, &FocusManager::focus_active_updated, panel,
                     [panel](const QString& project_id) { panel->on_focus_refreshed(project_id); });
    QObject::connect(window->chatView->message_input_view, &MessageInputView::profileUpdated, window->projects_view,
                     &ProjectsView::set_profile_data);
}

} // namespace

void wire_application()
{
    install_api_environment();
    install_authentication();
    WindowManager::set_chat_window_factory([] {
        // A sign-out replaces the project manager: each chat window plugs
        // the sync's question into the one it works with.
        install_project_sync_questions();
        auto* window = new FormChat();
        connect_chat_window(window);
        return window;
    });
}
