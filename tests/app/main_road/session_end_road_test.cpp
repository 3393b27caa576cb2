// The session can end (the server rejects it, or the user signs out) while
// any dialog, question, file picker or menu of the chat window runs its own
// event loop, with code of the window's objects waiting under it: the
// program lives on, the modal returns as dismissed, and the login window
// takes over once the loops have returned.
#include "main_road_fixture.h"

#include "api/account_endpoints.h"
#include "core/formIntegrations/form_project_integration.h"
#include "core/formIntegrations/integration_dialogs.h"
#include "core/formProjectInfo/project_dialogs.h"
#include "core/projects/project_manager.h"
#include "core/formAppSettings/form_app_settings.h"
#include "services/ui/application_service.h"
#include "services/ui/dialog_service.h"
#include "services/ui/modal_runs.h"
#include "ui/components/standard_dialog.h"
#include "ui/components/transcript/attachment_gallery.h"
#include "ui/formChat/shell_consent_dialog_asker.h"
#include "utils/async/spawn.h"

#include <QApplication>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QTimer>

#include <functional>

namespace {

// The two ways a session ends here: Rejected expires the session on the server and lets a later
// profile request meet the rejection, while SignedOut calls ApplicationService::logout directly
// from inside the modal's loop.
enum class SessionEnd { Rejected, SignedOut };

// One row of modal_cases; the test signs in afresh for each row, runs `run`, and ends the session
// the way `end` says once `depth` modals stand open.
struct ModalCase {
    // Serves both as the SCOPED_TRACE label and as the name of the project created for the case.
    const char* name;
    SessionEnd end;
    // Runs the modal over the chat window and returns once it has returned;
    // false when it came back with a choice the user never made.
    std::function<bool(FormChat* window, const QString& project_id)> run;
    // How many modals stand open when the session ends.
    int depth = 1;
};

// A popup such as a context menu is checked before the modal widget because it sits above any
// dialog; null means no loop of either kind is left open.
QWidget* top_modal()
{
    if (QWidget* popup = QApplication::activePopupWidget()) {
        return popup;
    }
    return QApplication::activeModalWidget();
}

// Counts the active popup as one plus each visible modal top-level widget, so a depth of 2 is
// reached only once a question stands over the first dialog.
int visible_modals()
{
    int count = QApplication::activePopupWidget() != nullptr ? 1 : 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->isModal()) {
            ++count;
        }
    }
    return count;
}

// Opens a question over whatever modal stands on top once it shows.
void question_over_top_modal()
{
    // Parented to qApp, not the stack, because the timer must fire from inside the loop of the
    // dialog that `run` opens right after arming it.
    auto* poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll] {
        // Polls every 10 ms and does nothing until some modal has shown.
        QWidget* top = QApplication::activeModalWidget();
        if (top == nullptr) {
            return;
        }
        poll->deleteLater();
        // The question's parent is the modal on top, so it opens over that dialog and raises the
        // count of open modals to two.
        DialogService::instance().messageBox(top, QMessageBox::Question, QStringLiteral("Discard changes"),
                                             QStringLiteral("Discard?"), QMessageBox::Yes | QMessageBox::No,
                                             QMessageBox::No);
    });
    poll->start();
}

// Draws a 2x2 red image, saves it as PNG into memory and returns the bytes as Base64 text, the
// form the image preview case hands to AttachmentGallery.
QString one_pixel_png()
{
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

// Each lambda blocks in the modal's loop until the session end closes it; a case whose modal
// yields no choice returns false, and the others report whether a choice came back, so any true
// result means a choice was made for the user.
QList<ModalCase> modal_cases()
{
    return {
        {"integration action question", SessionEnd::Rejected,
         [](FormChat* window, const QString&) {
             // True only for an approval; a dismissed question must come back false.
             return ask_integration_approval(window->chatView, QStringLiteral("Run the action?"),
                                             QStringLiteral("{\"method\": \"DELETE\"}"));
         }},
        {"project settings", SessionEnd::Rejected,
         [](FormChat* window, const QString& project_id) {
             // Blocks until the settings dialog closes; its outcome is not inspected.
             open_project_settings_dialog(window, project_id);
             return false;
         }},
        {"a question inside the project members", SessionEnd::SignedOut,
         [](FormChat* window, const QString& project_id) {
             // The question is armed before the members dialog opens, since opening it blocks
             // until it closes.
             question_over_top_modal();
             open_project_members_dialog(window, project_id);
             return false;
         },
         2},
        {"project integration", SessionEnd::Rejected,
         [](FormChat* window, const QString& project_id) {
             // The returned value is the dialog's outcome, which a dismissal must leave false.
             return FormProjectIntegration::open_for_project(window, project_id);
         }},
        {"connection", SessionEnd::SignedOut,
         [](FormChat* window, const QString&) { return open_connection_dialog(window).has_value(); }},
        {"a question inside the scenarios", SessionEnd::Rejected,
         [](FormChat* window, const QString&) {
             question_over_top_modal();
             // A minimal connection record: an id and a display name are all the scenarios dialog
             // is given here.
             open_scenarios_dialog(window, Json{{"id", "c1"}, {"display_name", "Jira"}});
             return false;
         },
         2},
        {"standard question", SessionEnd::SignedOut,
         [](FormChat* window, const QString&) {
             // True would mean the removal was confirmed.
             return StandardDialog::ask_remove(window->chatView, QStringLiteral("Archive the project?"));
         }},
        {"standard notice with details", SessionEnd::Rejected,
         [](FormChat* window, const QString&) {
             // A notice offers no choice, so only its return matters.
             StandardDialog::warn(window, QStringLiteral("Logout failed"), QStringLiteral("Server unreachable"));
             return false;
         }},
        {"shell consent question", SessionEnd::SignedOut,
         [](FormChat* window, const QString&) {
             // Asker and reply are shared with the detached task, so both stay alive whichever of
             // the task and this lambda finishes last.
             auto asker = std::make_shared<ShellConsentDialogAsker>(window->chatView);
             auto reply = std::make_shared<std::optional<ShellConsentReply>>();
             // The question is a coroutine, so it is awaited in a spawned task while this lambda
             // waits on the event loop for the reply.
             spawn(
                 qApp,
                 [asker, reply]() -> QCoro::Task<> {
                     *reply = co_await asker->ask({QStringLiteral("Run the script?"), {}, QStringLiteral("Run"),
                                                   QStringLiteral("Cancel"), QStringLiteral("remember"),
                                                   QStringLiteral("Remember")});
                 },
                 QStringLiteral("Asking for consent"));
             // A reply that never arrives fails this expectation and makes the case return false.
             EXPECT_TRUE(QTest::qWaitFor([&] { return reply->has_value(); }, kWaitMs));
             // True only for a reply that arrived and was accepted.
             return reply->has_value() && (*reply)->accepted;
         }},
        {"file picker", SessionEnd::Rejected,
         [](FormChat* window, const QString&) {
             // A picker reports a choice through a non-empty result; a dismissed one gives an
             // empty list.
             return !DialogService::instance()
                         .openFileNames(window->chatView, QStringLiteral("Attach"), QDir::homePath(), {})
                         .isEmpty();
         }},
        {"folder picker", SessionEnd::SignedOut,
         [](FormChat* window, const QString&) {
             return !DialogService::instance()
                         .existingDirectory(window, QStringLiteral("Select Project Directory"), QDir::homePath())
                         .isEmpty();
         }},
        {"save picker", SessionEnd::Rejected,
         [](FormChat* window, const QString&) {
             return !DialogService::instance()
                         .saveFileName(window->chatView, QStringLiteral("Export"), QDir::homePath(), {})
                         .isEmpty();
         }},
        {"composer context menu", SessionEnd::SignedOut,
         [](FormChat* window, const QString&) {
             // A scroll area takes a mouse's context menu through its viewport.
             QWidget* input = window->chatView->message_input()->viewport();
             // sendEvent delivers synchronously, so the menu's loop runs inside it and this
             // returns only after the menu has closed.
             const QPoint at(5, 5);
             QContextMenuEvent event(QContextMenuEvent::Mouse, at, input->mapToGlobal(at));
             QApplication::sendEvent(input, &event);
             return false;
         }},
        {"image preview", SessionEnd::Rejected,
         [](FormChat* window, const QString&) {
             // Parented to the chat view so it goes with the chat window; clicking the first
             // thumbnail opens the preview.
             auto* gallery = new AttachmentGallery({one_pixel_png()}, window->chatView);
             gallery->show();
             QTest::mouseClick(gallery->thumbnails().first(), Qt::LeftButton);
             return false;
         }},
        {"a question over the settings", SessionEnd::SignedOut,
         [](FormChat* window, const QString&) {
             // The settings dialog opens first so the question can stand over it.
             window->open_settings(0);
             return StandardDialog::ask(window->settings_dialog(), QStringLiteral("Remove the connection?"));
         }},
    };
}

// Adds to the main fixture the timer that ends the session from inside a modal loop and the flag
// that proves it fired.
class SessionEndRoadTest : public MainRoadTest
{
protected:
    // Ends the session from inside the modal's own loop once `depth`
    // modals stand open.
    void end_session_when_shown(SessionEnd end, int depth)
    {
        // Lives on qApp so it fires from within whatever nested loop the case is blocked in.
        auto* poll = new QTimer(qApp);
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, end, depth] {
            // Waits until a modal or popup is on top and at least `depth` modals are visible.
            if (top_modal() == nullptr || visible_modals() < depth) {
                return;
            }
            poll->deleteLater();
            // Set before ending the session so the test can tell that the modal really showed.
            ended = true;
            if (end == SessionEnd::SignedOut) {
                ApplicationService::logout();
                return;
            }
            // The server ends the session; the next request learns it.
            server.expireSession(ApiClient::instance().session_id().value_or(QString()));
            // The request runs detached; its failure is the expected outcome, so the exception is
            // swallowed.
            spawn(qApp, []() -> QCoro::Task<> {
                try {
                    co_await profile();
                } catch (const std::exception&) {
                }
            }, QStringLiteral("A request of the ended session"));
        });
        poll->start();
    }

    // Reset before each case is armed.
    bool ended = false;
};

} // namespace

TEST_F(SessionEndRoadTest, EveryModalOfTheChatWindowOutlivesTheSessionsEnd)
{
    // Each case clears the saved session and signs in again, because the previous case ended its
    // session.
    for (const ModalCase& modal : modal_cases()) {
        SCOPED_TRACE(modal.name);
        AuthService::clear_saved_session();
        signInThroughTheLoginWindow(QStringLiteral("ada@example.com"));
        QPointer<FormChat> window = chatWindow();
        ASSERT_TRUE(window);
        window->show();
        const QString project_id = createAndSelectProject(window, modal.name);

        // The window's objects hold the project manager by reference, and
        // their code keeps running under the loops until the window goes.
        const QPointer<ProjectManager> manager = window->projects_view->project_manager();
        // Checked every millisecond: true if the project manager was destroyed while the window
        // that uses it still existed.
        bool manager_outlived = false;
        QTimer watch;
        watch.setInterval(1);
        QObject::connect(&watch, &QTimer::timeout, [&] { manager_outlived |= window && !manager; });
        watch.start();

        DialogService::setInstance(nullptr);  // the real dialogs, with their own loops
        ended = false;
        end_session_when_shown(modal.end, modal.depth);
        // Blocks until the modal has returned.
        const bool chosen = modal.run(window, project_id);
        // The fake dialogs come back before the assertions, so the next case's sign-in and project
        // creation use them.
        DialogService::setInstance(&dialogs);

        EXPECT_TRUE(ended) << "the modal never showed";
        EXPECT_FALSE(chosen) << "nobody chose anything";
        // The window goes only after the loops have returned, so its deletion is awaited.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, kWaitMs)) << "the chat window stays";
        EXPECT_FALSE(manager_outlived) << "the window outlived the project manager it uses";
        EXPECT_TRUE(manager.isNull()) << "the ended session's project manager stays";
        EXPECT_TRUE(qobject_cast<FormMain*>(WindowManager::current_window()));
        // No tracked modal run may be left open.
        EXPECT_EQ(ModalRuns::open_runs(), 0);
        EXPECT_EQ(top_modal(), nullptr);
        // ASSERT, so a task left running stops the loop before the next case.
        ASSERT_TRUE(finish_unawaited_tasks());
    }
}

// The assistant's script waits for the user's consent when the session ends:
// the question closes as refused, the chat with its engine and tool runner
// goes, and the runner's code that waited on the answer touches none of
// them; the script never runs and nothing more is sent.
TEST_F(SessionEndRoadTest, TheShellQuestionOpenWhenTheSessionEndsRunsNothing)
{
    // Both endings run in turn against the same scripted reply.
    for (const SessionEnd end : {SessionEnd::Rejected, SessionEnd::SignedOut}) {
        SCOPED_TRACE(end == SessionEnd::Rejected ? "rejected" : "signed out");
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString marker = folder.filePath(QStringLiteral("ran.txt"));
        // The reply asks the client to run a shell script; the command is set below and would
        // write ran.txt into the project folder, the marker checked at the end.
        Json script = Json::parse(R"([{"when": {"message": "run the build"},
          "reply": [{"message_type": "function_call", "message": "Running the build",
                     "message_raw_data": {"name": "run_shell_script",
                                          "arguments": {"script": "", "explanation": "Build"}}}]}])");
        script[0]["reply"][0]["message_raw_data"]["arguments"]["script"] = "echo ran > ran.txt";
        server.loadScript(script);

        AuthService::clear_saved_session();
        signInThroughTheLoginWindow(QStringLiteral("ada@example.com"));
        QPointer<FormChat> window = chatWindow();
        ASSERT_TRUE(window);
        window->show();
        const QString project_id = createAndSelectProject(window, "Build");
        // The project's folder is where the script would run.
        ProjectManager::instance()->set_project_info_path(project_id, folder.path());

        DialogService::setInstance(nullptr);  // the real consent question, awaited over the chat
        ended = false;
        // Depth 1: the consent question alone ends the session.
        end_session_when_shown(end, 1);
        // Cleared so that only bodies sent from here on are counted.
        server.clearRequests();
        type_and_press_return(window->chatView, QStringLiteral("run the build"));

        ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, kWaitMs)) << "the chat window stays";
        EXPECT_TRUE(ended) << "the question never showed";
        EXPECT_TRUE(qobject_cast<FormMain*>(WindowManager::current_window()));
        ASSERT_TRUE(finish_unawaited_tasks());
        // Restored only after the detached tasks have finished.
        DialogService::setInstance(&dialogs);
        EXPECT_FALSE(QFile::exists(marker)) << "the script ran after the session ended";
        // The single body is the chat message itself; nothing may follow it.
        EXPECT_EQ(sentBodies().size(), 1) << "something was sent after the session ended";
        EXPECT_EQ(top_modal(), nullptr);
    }
}
