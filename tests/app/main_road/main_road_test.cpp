// The main road through the real windows, offscreen, against the stand-in and
// its own assistant: sign in, pick a project, bind it to a folder when the
// first message asks for one, have the assistant run a command after consent,
// watch its output in a terminal block, and get the closing reply; a message
// typed while the first is under way waits in the queue and goes after it.
#include "main_road_fixture.h"

TEST_F(MainRoadTest, SignInBindAFolderRunACommandAfterConsentThenAQueuedMessageGoesNext)
{
    const QString email = QStringLiteral("ada@example.com");
    signInThroughTheLoginWindow(email);
    FormChat* window = chatWindow();
    ASSERT_NE(window, nullptr);
    ChatView* chat = window->chatView;

    // A project made elsewhere (the project dialog is not part of this road)
    // shows up in the list; the user clicks it.
    ProjectCreateRequest request;
    request.name = "Road";
    request.valid_extensions = "txt,md";
    const Json created = QCoro::waitFor(project_create(request));
    const QString project_id = QString::fromStdString(created.value("id", std::string()));
    ASSERT_FALSE(project_id.isEmpty());
    ProjectManager* manager = ProjectManager::instance();
    QCoro::waitFor(manager->update_projects());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->projects_view->row_of(project_id) != nullptr; }, kWaitMs));
    ProjectListWidget* list = window->projects_view->project_list();
    const QRect row = list->visualItemRect(window->projects_view->row_of(project_id));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->project_id() == project_id; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat->message_input()->isEnabled(); }, kWaitMs));

    // The first message asks for the project's folder, then synchronises it.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile readme(folder.filePath(QStringLiteral("README.md")));
    ASSERT_TRUE(readme.open(QIODevice::WriteOnly));
    readme.write("# Road\n");
    readme.close();
    dialogs.file_answers << folder.path();
    dialogs.answers.append(FakeDialogService::Answer{.accept = true}); // "You need to select the project directory"
    dialogs.answers.append(FakeDialogService::Answer{.accept = true}); // the shell consent

    type_and_press_return(chat, QStringLiteral("run a command"));
    EXPECT_TRUE(chat->plain_text().isEmpty());

    // Consent, then the script's output live in a terminal block. The output
    // comes in pieces: wait for the line that lists the bound folder too.
    const auto terminal_shows = [&](const QString& text) {
        const auto blocks = chat->findChildren<TerminalWidget*>();
        return !blocks.isEmpty() && blocks.first()->output_text().contains(text);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return terminal_shows(QStringLiteral("Hello from the stand-in")); }, kWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return terminal_shows(QStringLiteral("README.md")); }, kWaitMs))
        << "the script ran in the bound folder";

    // The results go back and the closing reply quotes them.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return anyTextContains(transcriptTexts(chat), QStringLiteral("run_shell_script finished")); }, kWaitMs));
    const QList<Json> bodies = sentBodies();
    EXPECT_EQ(bodies[0]["message"], "run a command");
    EXPECT_EQ(bodies[0]["use_saved_structure"], false);
    EXPECT_TRUE(bodies[0]["project_structure"].dump().find("README.md") != std::string::npos)
        << "the structure of the bound folder went with the first message";
    ASSERT_EQ(bodies[1]["tool_results"].size(), 1);
    EXPECT_EQ(bodies[1]["tool_results"][0]["tool_call"]["name"], "run_shell_script");
    EXPECT_NE(bodies[1]["tool_results"][0]["output"].get<std::string>().find("Hello from the stand-in"),
              std::string::npos);

    QStringList asked;
    for (const FakeDialogService::Shown& shown : dialogs.shown) {
        asked << shown.text;
    }
    EXPECT_TRUE(asked.contains(QStringLiteral("Allow Zentrova to run this shell script?"))) << asked.join(u'|').toStdString();
    EXPECT_EQ(manager->get_project_path(project_id).value_or(QString()), normalize_project_path(folder.path()));

    // The chain has ended: nothing busy, the Stop button gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->is_project_busy(project_id); }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat->message_input_view->stop_button->isVisible(); }, kWaitMs));

    // A message typed while another is under way waits in the queue and goes
    // out once that one has its answer.
    type_and_press_return(chat, QStringLiteral("hello there"));
    type_and_press_return(chat, QStringLiteral("and one more thing"));
    EXPECT_EQ(chat->queue_panel->row_count(), 1);
    EXPECT_TRUE(chat->plain_text().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return anyTextContains(transcriptTexts(chat), QStringLiteral("You wrote: \"and one more thing\"")); },
        kWaitMs));
    EXPECT_EQ(chat->queue_panel->row_count(), 0);
    QStringList sent;
    for (const Json& body : sentBodies()) {
        sent << QString::fromStdString(body.value("message", std::string()));
    }
    EXPECT_EQ(sent.mid(sent.size() - 2), (QStringList{"hello there", "and one more thing"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->is_project_busy(project_id); }, kWaitMs));
}
