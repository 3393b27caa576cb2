#include "services/ui/application_wiring.h"

#include "core/formChat/form_chat.h"
#include "services/ui/authentication_setup.h"
#include "services/ui/project_sync_questions.h"
#include "services/ui/window_manager.h"

void wire_application()
{
    install_authentication();
    WindowManager::set_chat_window_factory([] {
        // A sign-out replaces the project manager: each chat window plugs
        // the sync's question into the one it works with.
        install_project_sync_questions();
        return new FormChat();
    });
}
