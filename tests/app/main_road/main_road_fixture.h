#pragma once
// The wired program against the stand-in: the application's own wiring, the
// real windows offscreen, dialogs answered by a fake, and helpers to sign in
// through the login window and to open a project from the list.
#include "support/fake_dialog_service.h"
#include "support/signin_fixture.h"
#include "project_row.h"

#include "api/project_endpoints.h"
#include "core/formChat/form_chat.h"
#include "core/formLogin/form_main.h"
#include "services/auth_service.h"
#include "services/ui/application_wiring.h"
#include "services/ui/window_manager.h"
#include "ui/components/cards/terminal_widget.h"
#include "ui/components/composer/inline_autocomplete_text_edit.h"
#include "ui/components/composer/message_input_view.h"
#include "ui/components/transcript/message_row_widget.h"
#include "ui/formChat/chat_view.h"
#include "ui/formChat/project_list_widget.h"
#include "ui/formChat/projects_view.h"
#include "ui/formChat/queued_messages_panel.h"

#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

// Generous: these waits end as soon as the condition holds, and a loaded
// machine can take many seconds for a sign-in plus a folder scan.
constexpr int kWaitMs = 45000;

class MainRoadTest : public SigninTest
{
protected:
    void SetUp() override
    {
        SigninTest::SetUp();
        WindowManager::reset_for_tests();
        wire_application();
    }
    void TearDown() override
    {
        WindowManager::reset_for_tests();
        SigninTest::TearDown();
    }

    static FormChat* chatWindow() { return qobject_cast<FormChat*>(WindowManager::current_window()); }

    void signInThroughTheLoginWindow(const QString& email)
    {
        dialogs.answers.append({.accept = true, .check_tools = {QStringLiteral("terms_and_privacy"),
                                                                QStringLiteral("personal_data")}});
        AuthService::auth();
        QPointer<FormMain> login = qobject_cast<FormMain*>(WindowManager::current_window());
        ASSERT_TRUE(login);
        login->email_input->setText(email);
        QTest::keyClick(login->email_input, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return login->otp_input->isVisibleTo(login); }, kWaitMs));
        login->otp_input->setText(server.lastOtp(email));
        ASSERT_TRUE(QTest::qWaitFor([] { return chatWindow() != nullptr; }, kWaitMs));
    }

    void type_and_press_return(ChatView* view, const QString& text)
    {
        view->set_text(text);
        QTest::keyClick(view->message_input(), Qt::Key_Return);
    }

    static QStringList transcriptTexts(ChatView* view)
    {
        QStringList texts;
        // Rows carry no meta-object of their own: cast each widget.
        for (const QWidget* widget : view->findChildren<QWidget*>()) {
            if (const auto* row = dynamic_cast<const MessageRowWidget*>(widget)) {
                texts << row->message_plain_text();
            }
        }
        return texts;
    }

    static bool anyTextContains(const QStringList& texts, const QString& part)
    {
        return std::any_of(texts.begin(), texts.end(), [&](const QString& text) { return text.contains(part); });
    }

    QList<Json> sentBodies() const
    {
        QList<Json> bodies;
        for (const auto& request : server.requestsTo(QStringLiteral("message/send/"))) {
            bodies << request.body;
        }
        return bodies;
    }

    // Creates a project through the API and clicks its row in the list;
    // returns its id once it is the selected project.
    QString createAndSelectProject(FormChat* window, const std::string& name)
    {
        ProjectCreateRequest request;
        request.name = name;
        request.valid_extensions = "txt,md";
        const Json created = QCoro::waitFor(project_create(request));
        const QString project_id = QString::fromStdString(created.value("id", std::string()));
        if (!select_project_row(window, project_id, kWaitMs)) {
            ADD_FAILURE() << "the new project never became the selected one";
        }
        return project_id;
    }

    FakeDialogService dialogs;
};

