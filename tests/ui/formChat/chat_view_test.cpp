#include "ui/formChat/chat_view.h"

#include "fake_chat_engine.h"
#include "recording_transcript.h"
#include "services/settings_manager.h"
#include "services/ui/styles_service.h"
#include "support/fake_dialog_service.h"
#include "support/scoped_user_folders.h"
#include "ui/components/composer/attachments_overlay.h"
#include "ui/components/composer/image_attachments_widget.h"
#include "ui/components/composer/inline_autocomplete_text_edit.h"
#include "ui/formChat/queued_messages_panel.h"
#include "ui/formChat/sync_status_panel.h"

#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QVariantAnimation>
#include <gtest/gtest.h>

namespace {

class ChatViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SettingsManager::reset_instance();
        ChatViewDeps deps;
        deps.make_transcript = [this](QWidget* parent) {
            transcript = new RecordingTranscript(parent);
            return transcript;
        };
        deps.make_engine = [this](ChatView& v) {
            auto made = std::make_unique<FakeChatEngine>(v);
            engine = made.get();
            return made;
        };
        deps.selected_project_id = [this] { return selected; };
        deps.mark_project_unread = [this](QString id) { unread.insert(id); };
        deps.clear_project_unread = [this](QString id) { unread.remove(id); };
        deps.open_project_integrations = [this](QWidget*, QString id) { settings_opened << id; };
        deps.now_ms = [this] { return now; };
        ComposerServices composer;
        composer.project_id = [this] { return selected; };
        composer.stored_mode = [](QString) { return std::optional<QString>(); };
        composer.store_mode = [](QString, QString) {};
        composer.app_features = [] { return AppFeatures{}; };
        composer.profile = []() -> QCoro::Task<Json> { co_return Json::object(); };
        deps.composer = composer;
        IndexSourceCalls sources;
        sources.list_sources = [](QString) -> QCoro::Task<QList<ProjectIndexSource>> { co_return {}; };
        sources.project_path = [](QString) { return std::optional<QString>(); };
        deps.index_sources = sources;
        view = std::make_unique<ChatView>(nullptr, std::move(deps));
        view->resize(800, 700);
        view->show();
    }
    void TearDown() override
    {
        view.reset();
        SettingsManager::reset_instance();
    }

    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
        }
    }

    QPushButton* send() const { return view->message_input_view->send_button; }
    QPushButton* stop() const { return view->message_input_view->stop_button; }

    ScopedUserFolders folders;
    FakeDialogService dialogs;
    std::optional<QString> selected = QStringLiteral("A");
    QSet<QString> unread;
    QStringList settings_opened;
    qint64 now = 1000;
    RecordingTranscript* transcript = nullptr;
    FakeChatEngine* engine = nullptr;
    std::unique_ptr<ChatView> view;
};

const QString kB = QStringLiteral("B");

// A user's row as the chat view hands it over.
QString typed(const QString& text)
{
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text + QStringLiteral("</p>");
}

// QTimer's timeout is a private signal; this is what the timer would do.
void fire(QTimer* timer)
{
    QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
}

}  // namespace

TEST_F(ChatViewTest, OutputOffScreenIsQueuedAndReplayedAfterTheHistoryPage)
{
    view->append_message(QStringLiteral("assistant"), QStringLiteral("first"), true, {}, QStringLiteral("message"), kB);
    view->append_terminal_output(QStringLiteral("t1"), QStringLiteral("ls\n"), {}, {}, QStringLiteral("tool"), kB);
    view->append_file_changes(Json::parse(R"([{"path": "a.txt", "status": "created"}])"), kB);
    view->append_message(QStringLiteral("sys"), QString(), true, {}, QStringLiteral("message"), kB);
    view->append_message(QStringLiteral("assistant"), QStringLiteral("second"), true, {}, QStringLiteral("message"),
                         kB);
    view->set_terminal_input_state(QStringLiteral("t1"), true, QStringLiteral("Password:"), kB, true);
    view->finalize_terminal_output(QStringLiteral("t1"), QStringLiteral("Completed"), kB);
    EXPECT_TRUE(transcript->rows.isEmpty());
    EXPECT_TRUE(unread.contains(kB));

    selected = kB;
    engine->history_page = {{QStringLiteral("user"), QStringLiteral("older"), QStringLiteral("2024-01-01T00:00:00Z")}};
    view->load_chat_history(kB);
    settle();

    EXPECT_EQ(transcript->htmls(), (QStringList{typed(QStringLiteral("older")), QStringLiteral("<p>first</p>\n"),
                                                QStringLiteral("<p>second</p>\n")}));
    const QStringList expected_tail{QStringLiteral("append_message"), QStringLiteral("append_file_changes:1"),
                                    QStringLiteral("append_message"), QStringLiteral("terminal:t1:ls\n"),
                                    QStringLiteral("input_state:t1:on:secret"),
                                    QStringLiteral("finalize:t1:Completed")};
    EXPECT_EQ(transcript->calls.mid(transcript->calls.size() - expected_tail.size()), expected_tail);
    EXPECT_FALSE(unread.contains(kB));
    EXPECT_TRUE(view->chat_loading_overlay->isHidden());
    EXPECT_EQ(view->last_received_message_text(), QStringLiteral("second"));

    const int drawn = transcript->rows.size();
    view->show_pending_messages(kB);
    EXPECT_EQ(transcript->rows.size(), drawn) << "the queue is emptied by the replay";
}

TEST_F(ChatViewTest, ReplaySkipsRowsTheHistoryPageAlreadyDrew)
{
    const QString at = QStringLiteral("2024-05-01T10:00:00Z");
    view->append_message(QStringLiteral("user"), QStringLiteral("hi"), true, {}, QStringLiteral("message"), kB);
    view->append_message(QStringLiteral("assistant"), QStringLiteral("hello"), true, {}, QStringLiteral("message"),
                         kB, at);
    view->append_message(QStringLiteral("info"), QStringLiteral("done"), true, {}, QStringLiteral("message"), kB);

    selected = kB;
    engine->history_page = {{QStringLiteral("user"), QStringLiteral("hi"), QStringLiteral("2024-05-01T09:59:00Z")},
                            {QStringLiteral("assistant"), QStringLiteral("hello"), at}};
    view->load_chat_history(kB);
    settle();
    EXPECT_EQ(transcript->htmls(), (QStringList{typed(QStringLiteral("hi")), QStringLiteral("<p>hello</p>\n"),
                                                QStringLiteral("<p>done</p>\n")}));
}

TEST_F(ChatViewTest, ReplayWaitsWhenTheUserMovedOn)
{
    view->append_message(QStringLiteral("assistant"), QStringLiteral("later"), true, {}, QStringLiteral("message"), kB);
    selected = kB;
    engine->history_gate = std::make_shared<AsyncEvent>();
    view->load_chat_history(kB);
    EXPECT_FALSE(view->chat_loading_overlay->isHidden());
    selected = QStringLiteral("A");
    engine->history_gate->set();
    settle();
    EXPECT_TRUE(transcript->rows.isEmpty());
    EXPECT_TRUE(unread.contains(kB));
}

TEST_F(ChatViewTest, ImageMessageIsDrawnOnceInARowPerProject)
{
    const QStringList images{QStringLiteral("aW1n")};
    auto draw = [&](const QString& text) {
        view->append_message(QStringLiteral("user"), text, true, images, QStringLiteral("message"),
                             QStringLiteral("A"));
    };
    draw(QStringLiteral("look"));
    draw(QStringLiteral("look"));
    EXPECT_EQ(transcript->rows.size(), 1);
    draw(QStringLiteral("other"));
    draw(QStringLiteral("look"));
    EXPECT_EQ(transcript->rows.size(), 3);
    view->clear_chat_display();
    draw(QStringLiteral("look"));
    EXPECT_EQ(transcript->rows.size(), 1) << "clearing forgets the signature";
}

TEST_F(ChatViewTest, AnUnsentUserRowIsWithdrawnOnlyWhenItIsTheNewest)
{
    const QString project = QStringLiteral("A");
    const QStringList images{QStringLiteral("aW1n")};
    const auto user = [&](const QString& text, const QStringList& attachments = {}) {
        view->append_message(QStringLiteral("user"), text, true, attachments, QStringLiteral("message"), project);
    };
    user(QStringLiteral("kept"));
    view->append_message(QStringLiteral("assistant"), QStringLiteral("answer"), true, {}, QStringLiteral("message"),
                         project);
    user(QStringLiteral("look"), images);
    view->append_message(QStringLiteral("Error"), QStringLiteral("failed"), true, {}, QStringLiteral("message"),
                         project);

    // Another text, or the same text without its images, is not that row.
    view->withdraw_user_message(QStringLiteral("kept"), {}, project);
    view->withdraw_user_message(QStringLiteral("look"), {}, project);
    EXPECT_EQ(transcript->rows.size(), 4);
    view->withdraw_user_message(QStringLiteral("look"), images, project);
    EXPECT_EQ(transcript->htmls(), (QStringList{typed(QStringLiteral("kept")), QStringLiteral("<p>answer</p>\n"),
                                                QStringLiteral("<p>failed</p>\n")}));
    // Sent again, the same image message draws again.
    user(QStringLiteral("look"), images);
    EXPECT_EQ(transcript->rows.size(), 4);

    // Off screen the queued row goes.
    view->append_message(QStringLiteral("user"), QStringLiteral("queued"), true, {}, QStringLiteral("message"), kB);
    view->withdraw_user_message(QStringLiteral("queued"), {}, kB);
    selected = kB;
    view->show_pending_messages(kB);
    EXPECT_EQ(transcript->rows.size(), 4);
}

TEST_F(ChatViewTest, ImagesOfAFailedSendComeBackFirst)
{
    QImage pending(4, 4, QImage::Format_ARGB32);
    pending.fill(Qt::red);
    emit view->message_input()->imagePasted(pending);
    QImage returned(6, 6, QImage::Format_ARGB32);
    returned.fill(Qt::blue);
    view->attachments_widget->add_qimage(returned);
    const QStringList encoded = view->get_images_base64();
    view->clear_images();
    emit view->message_input()->imagePasted(pending);

    const int left_out =
        view->restore_images(QStringList{encoded.last(), QStringLiteral("not an image")} + QStringList(5, encoded.last()));
    const QList<QPixmap>& images = view->attachments_widget->images();
    ASSERT_EQ(images.size(), 5) << "no more than the composer holds";
    EXPECT_EQ(images.first().size(), QSize(6, 6));
    EXPECT_EQ(images.last().size(), QSize(4, 4)) << "the image attached meanwhile stays";
    EXPECT_EQ(left_out, 2) << "the images that did not fit are counted for the user";
    EXPECT_FALSE(view->attachments_overlay->isHidden());
}

TEST_F(ChatViewTest, ReplaceThinkingOffScreenQueuesNothing)
{
    EXPECT_FALSE(view->replace_thinking_with_message(QStringLiteral("assistant"), QStringLiteral("x"), true, {},
                                                     QStringLiteral("message"), kB));
    EXPECT_FALSE(unread.contains(kB));
    view->append_message(QStringLiteral("assistant"), QStringLiteral("x"), true, {}, QStringLiteral("message"), kB);
    selected = kB;
    view->show_pending_messages(kB);
    EXPECT_EQ(transcript->rows.size(), 1);

    EXPECT_FALSE(view->replace_thinking_with_message(QStringLiteral("assistant"), QString()));
    view->show_thinking();
    EXPECT_TRUE(view->thinking_visible());
    EXPECT_TRUE(view->replace_thinking_with_message(QStringLiteral("assistant"), QStringLiteral("y")));
    EXPECT_FALSE(view->thinking_visible());
    EXPECT_EQ(view->thinking_count(kB), 1) << "the engine lowers the count itself";
}

TEST_F(ChatViewTest, ContentReachesTheTranscriptAsSafeHtml)
{
    struct Case {
        const char* name;
        QString content;
        bool markdown;
        QString type;
        QString html;
    };
    const Case cases[] = {
        {"markdown", QStringLiteral("**bold**"), true, QStringLiteral("message"),
         QStringLiteral("<p><strong>bold</strong></p>\n")},
        {"raw html in a reply is escaped", QStringLiteral("<b onclick=x>hi</b>"), true, QStringLiteral("message"),
         QStringLiteral("<p>&lt;b onclick=x&gt;hi&lt;/b&gt;</p>\n")},
        {"tool call text is not converted", QStringLiteral("**run** <x>"), true, QStringLiteral("function_call"),
         QStringLiteral("**run** &lt;x&gt;")},
        {"engine html passes unchanged", QStringLiteral("<p>Reply</p>"), false, QStringLiteral("message"),
         QStringLiteral("<p>Reply</p>")},
    };
    for (const Case& c : cases) {
        transcript->rows.clear();
        view->append_message(QStringLiteral("assistant"), c.content, c.markdown, {}, c.type);
        ASSERT_EQ(transcript->rows.size(), 1) << c.name;
        EXPECT_EQ(transcript->rows.first().html, c.html) << c.name;
    }
}

TEST_F(ChatViewTest, AUsersRowShowsTheTextAsTyped)
{
    // Line breaks, blank lines and indentation stay; nothing in the text is
    // read as Markdown or markup.
    const QString typed_text = QStringLiteral("line one\nline two\n\n    indented **not bold** <b>x</b> & y");
    const auto shown = [&](const QString& method) {
        transcript->rows.clear();
        if (method == u"append") {
            view->append_message(QStringLiteral("user"), typed_text);
        } else if (method == u"replace") {
            view->replace_thinking_with_message(QStringLiteral("user"), typed_text);
        } else {
            view->prepend_message(QStringLiteral("user"), typed_text);
        }
        EXPECT_EQ(transcript->rows.size(), 1) << method.toStdString();
        QTextDocument document;
        document.setHtml(transcript->rows.value(0).html);
        return document.toPlainText();
    };
    for (const QString method : {QStringLiteral("append"), QStringLiteral("replace"), QStringLiteral("prepend")}) {
        EXPECT_EQ(shown(method), typed_text) << method.toStdString();
    }
}

TEST_F(ChatViewTest, NestedBatchesOpenTheTranscriptBatchOnce)
{
    view->begin_chat_batch();
    {
        auto inner = view->chat_batch();
        EXPECT_EQ(transcript->batches_opened, 1);
    }
    EXPECT_EQ(transcript->batches_closed, 0);
    view->end_chat_batch();
    EXPECT_EQ(transcript->batches_closed, 1);
    view->end_chat_batch();
    EXPECT_EQ(transcript->batches_closed, 1);
    EXPECT_EQ(view->chat_batch_depth(), 0);
}

TEST_F(ChatViewTest, ThinkingIsCountedPerProject)
{
    view->show_thinking();
    view->show_thinking(QStringLiteral("A"));
    view->hide_thinking();
    EXPECT_TRUE(transcript->thinking);
    view->hide_thinking(QStringLiteral("A"));
    EXPECT_FALSE(transcript->thinking);

    view->show_thinking(kB);
    EXPECT_FALSE(transcript->thinking);
    EXPECT_EQ(view->thinking_count(kB), 1);
    selected = kB;
    view->show_pending_messages(kB);
    EXPECT_TRUE(transcript->thinking) << "the replay shows the dock of the project";
}

TEST_F(ChatViewTest, ScriptWaitsForTheProjectsNextQualifyingMessage)
{
    view->attach_script_to_next_message(QStringLiteral("echo hi"), kB);
    selected = kB;
    view->append_message(QStringLiteral("user"), QStringLiteral("q"), true, {}, QStringLiteral("message"), kB);
    view->append_message(QStringLiteral("sys"), QStringLiteral("ran"), true, {}, QStringLiteral("message"), kB);
    view->append_message(QStringLiteral("sys"), QStringLiteral("again"), true, {}, QStringLiteral("message"), kB);
    ASSERT_EQ(transcript->rows.size(), 3);
    EXPECT_TRUE(transcript->rows.at(0).script.isEmpty());
    EXPECT_EQ(transcript->rows.at(1).script, QStringLiteral("echo hi"));
    EXPECT_TRUE(transcript->rows.at(2).script.isEmpty());
}

TEST_F(ChatViewTest, StatusPanelStaysAtLeast900MsThenFadesAndSinks)
{
    view->show_sync_status(QStringLiteral("Syncing files"), QStringLiteral("sync:A"), QStringLiteral("A"));
    auto* panel = view->sync_status_panel;
    EXPECT_FALSE(panel->isHidden());
    EXPECT_DOUBLE_EQ(panel->opacity(), 1.0);
    EXPECT_EQ(view->sync_status_text(), QStringLiteral("Syncing files"));
    EXPECT_EQ(panel->label()->text(), QStringLiteral("Syncing files"));
    EXPECT_EQ(panel->width(), 520);
    const int shown_y = panel->y();

    now += 300;
    view->hide_sync_status(QStringLiteral("sync:A"));
    EXPECT_TRUE(view->sync_status_hide_timer->isActive());
    EXPECT_EQ(view->sync_status_hide_timer->interval(), 601);
    EXPECT_FALSE(panel->isHidden());

    now += 601;
    view->sync_status_hide_timer->stop();
    view->sync_status_indicator();
    EXPECT_FALSE(panel->requested_visible());
    EXPECT_EQ(panel->animation()->duration(), 190);
    panel->animation()->setCurrentTime(95);
    EXPECT_GT(panel->y(), shown_y);
    panel->animation()->setCurrentTime(190);
    EXPECT_TRUE(panel->isHidden());
    EXPECT_TRUE(view->sync_status_text().isEmpty());
}

TEST_F(ChatViewTest, StatusPanelShowsTheLastLineOfTheSelectedProject)
{
    view->show_sync_status(QStringLiteral("Running shell command."), QStringLiteral("shell:A:1"), QStringLiteral("A"));
    view->show_sync_status(QStringLiteral("Syncing"), QStringLiteral("sync:A"), QStringLiteral("A"));
    view->sync_status_refresh_timer->stop();
    view->sync_status_indicator();
    EXPECT_EQ(view->sync_status_text(), QStringLiteral("Syncing"));
    view->hide_sync_status(QStringLiteral("sync:A"));
    EXPECT_EQ(view->sync_status_text(), QStringLiteral("Running shell command."));

    view->hide_sync_status(QStringLiteral("shell:A:1"));
    now += 1000;
    view->sync_status_indicator();
    view->sync_status_panel->animation()->setCurrentTime(1000);
    view->show_sync_status(QStringLiteral("B syncing"), QStringLiteral("sync:B"), kB);
    EXPECT_TRUE(view->sync_status_panel->isHidden());
    selected = kB;
    view->show_pending_messages(kB);
    EXPECT_FALSE(view->sync_status_panel->isHidden());
    EXPECT_EQ(view->sync_status_text(), QStringLiteral("B syncing"));
}

TEST_F(ChatViewTest, ShellLinesShowWholeWithoutCancelAndKeepTheLastBubbleClear)
{
    // Cancel stops a folder sync only; a shell line takes the whole width.
    const QString background = QStringLiteral("Shell command is running in background. Live output appears in chat.");
    view->show_sync_status(background, QStringLiteral("background-shell:A"), QStringLiteral("A"));
    auto* panel = view->sync_status_panel;
    EXPECT_TRUE(panel->cancel_button()->isHidden());
    EXPECT_EQ(panel->label()->text(), background);
    EXPECT_TRUE(panel->label()->toolTip().isEmpty());
    // The transcript makes room under its last row for the floating panel.
    EXPECT_GE(transcript->bottom_inset, panel->height());

    view->show_sync_status(QStringLiteral("Syncing files"), QStringLiteral("sync:A"), QStringLiteral("A"));
    view->sync_status_refresh_timer->stop();
    view->sync_status_indicator();
    EXPECT_FALSE(panel->cancel_button()->isHidden());

    view->hide_sync_status(QStringLiteral("sync:A"));
    view->hide_sync_status(QStringLiteral("background-shell:A"));
    now += 1000;
    view->sync_status_indicator();
    panel->animation()->setCurrentTime(panel->animation()->duration());
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(transcript->bottom_inset, 0);
}

TEST(SyncStatusPanelGeometry, WidthAndPlacement)
{
    struct Case {
        int transcript_width;
        int width;
        int x;
    };
    const Case cases[] = {{250, 226, 14}, {1000, 520, 240}, {300, 276, 14}, {600, 520, 40}, {20, 1, 14}};
    for (const Case& c : cases) {
        const int width = SyncStatusPanel::panel_width(c.transcript_width);
        EXPECT_EQ(width, c.width) << c.transcript_width;
        const QRect rect = SyncStatusPanel::panel_rect(QRect(0, 0, c.transcript_width, 600), width, 30, 1.0);
        EXPECT_EQ(rect.x(), c.x) << c.transcript_width;
        EXPECT_EQ(rect.y(), 600 - 40 - 14);
    }
    EXPECT_EQ(SyncStatusPanel::panel_rect(QRect(0, 0, 500, 600), 280, 40, 0.0).y(), 600 - 40 - 14 + 8);
    EXPECT_EQ(SyncStatusPanel::fade_duration_ms(1.0, 0.0), 190);
    EXPECT_EQ(SyncStatusPanel::fade_duration_ms(0.3, 0.0), 90);
}

TEST(QueuedMessageRow, LabelText)
{
    struct Case {
        QString message;
        int images;
        QString expected;
    };
    const QString long_text(130, QLatin1Char('x'));
    const Case cases[] = {
        {long_text, 2, QString(117, QLatin1Char('x')) + QStringLiteral("...")},
        {QStringLiteral("  "), 1, QStringLiteral("Image attachment")},
        {QString(), 3, QStringLiteral("Image attachments: 3")},
        {QStringLiteral(" fix it "), 1, QStringLiteral("fix it (+1 image)")},
        {QStringLiteral("fix it"), 2, QStringLiteral("fix it (+2 images)")},
        {QStringLiteral("fix it"), 0, QStringLiteral("fix it")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QueuedMessagesPanel::row_text(c.message, c.images), c.expected) << c.message.toStdString();
    }
}

TEST_F(ChatViewTest, QueuedPanelFollowsTheEnginesQueue)
{
    engine->queue = {{1, QStringLiteral("one"), 0}, {2, QStringLiteral("two"), 1}};
    view->sync_queued_messages_indicator(kB);
    EXPECT_TRUE(view->queue_panel->isHidden()) << "not the selected project";
    view->sync_queued_messages_indicator();
    EXPECT_FALSE(view->queue_panel->isHidden());
    EXPECT_EQ(view->queue_panel->row_count(), 2);
    auto buttons = view->queue_panel->findChildren<QPushButton*>(QStringLiteral("QueuedMessageRemoveButton"));
    ASSERT_EQ(buttons.size(), 2);
    buttons.at(1)->click();
    EXPECT_EQ(engine->actions.last(), QStringLiteral("remove:2"));
    engine->queue.clear();
    view->sync_queued_messages_indicator();
    EXPECT_TRUE(view->queue_panel->isHidden());
}

namespace {

// The queued rows that lie wholly inside the panel's scroll area.
int visible_queue_rows(ChatView& view)
{
    QCoreApplication::processEvents();
    view.layout()->activate();
    auto* scroll = view.queue_panel->findChild<QScrollArea*>();
    const QRect viewport = scroll->viewport()->rect();
    int visible = 0;
    for (QLabel* label : view.queue_panel->findChildren<QLabel*>(QStringLiteral("QueuedMessageLabel"))) {
        const QRect rect(label->mapTo(scroll->viewport(), QPoint()), label->size());
        visible += label->isVisibleTo(scroll->viewport()) && viewport.contains(rect) ? 1 : 0;
    }
    return visible;
}

}  // namespace

TEST_F(ChatViewTest, QueuedPanelGrowsToShowEveryRowUpToItsLimit)
{
    const auto visible_rows = [this] { return visible_queue_rows(*view); };
    engine->queue = {{1, QStringLiteral("one"), 0}};
    view->sync_queued_messages_indicator();
    EXPECT_EQ(visible_rows(), 1);
    engine->queue = {{1, QStringLiteral("one"), 0}, {2, QStringLiteral("two"), 0}, {3, QStringLiteral("three"), 0}};
    view->sync_queued_messages_indicator();
    EXPECT_EQ(visible_rows(), 3);
}

// Messages queued one after another under the program's own sheets, whose
// thin scroll bars leave the scroll area no height of its own to fall back on.
TEST_F(ChatViewTest, QueuedPanelGrowsRowByRowUnderTheApplicationSheet)
{
    ASSERT_TRUE(QFile::link(QStringLiteral(ZENTROVA_SOURCE_ROOT "/assets"), folders.source() + QStringLiteral("/assets")));
    StylesService::setTheme(ThemeMode::DARK, nullptr, false);
    StylesService::setAppStyles(qApp);
    ASSERT_FALSE(qApp->styleSheet().isEmpty());
    QList<QueuedMessageSummary> queued;
    for (const qint64 id : {1, 2, 3, 4}) {
        queued.append({id, QStringLiteral("queued message %1").arg(id), 0});
        engine->queue = queued;
        view->sync_queued_messages_indicator();
        EXPECT_EQ(visible_queue_rows(*view), queued.size());
    }
    qApp->setStyleSheet({});
}

TEST_F(ChatViewTest, SendAndStopFollowBusyAndInput)
{
    EXPECT_FALSE(send()->isHidden());
    EXPECT_FALSE(send()->isEnabled()) << "nothing to send";
    EXPECT_TRUE(stop()->isHidden());

    view->show_thinking();
    EXPECT_TRUE(send()->isHidden());
    EXPECT_FALSE(stop()->isHidden());
    EXPECT_TRUE(stop()->isEnabled());

    QTest::keyClicks(view->message_input(), QStringLiteral("x"));
    EXPECT_FALSE(send()->isHidden());
    EXPECT_TRUE(send()->isEnabled());
    EXPECT_TRUE(stop()->isHidden());

    QTest::keyClick(view->message_input(), Qt::Key_Backspace);
    EXPECT_TRUE(send()->isHidden());
    EXPECT_FALSE(stop()->isHidden());

    view->hide_thinking();
    view->attachments_widget->add_qimage(QImage(4, 4, QImage::Format_ARGB32));
    EXPECT_TRUE(send()->isEnabled()) << "an image alone can be sent";
}

TEST_F(ChatViewTest, StopClickPulsesThenEnds)
{
    view->show_thinking();
    stop()->click();
    EXPECT_EQ(engine->actions.last(), QStringLiteral("stop_current_flow"));
    EXPECT_TRUE(view->stop_feedback_active(QStringLiteral("A")));
    EXPECT_TRUE(view->stop_animation_timer->isActive());
    EXPECT_EQ(view->stop_animation_timer->interval(), 140);
    EXPECT_EQ(view->stop_feedback_clear_timer->interval(), 1400);

    QStringList alphas;
    for (int i = 0; i < 5; ++i) {
        fire(view->stop_animation_timer);
        alphas << stop()->styleSheet().section(QStringLiteral(", "), 3, 3).section(QLatin1Char(')'), 0, 0);
    }
    EXPECT_EQ(alphas, (QStringList{QStringLiteral("0.55"), QStringLiteral("0.75"), QStringLiteral("1.0"),
                                   QStringLiteral("0.75"), QStringLiteral("0.55")}));

    view->hide_thinking();
    EXPECT_FALSE(stop()->isHidden()) << "Stop stays while the click is acknowledged";
    fire(view->stop_feedback_clear_timer);
    EXPECT_FALSE(view->stop_animation_timer->isActive());
    EXPECT_TRUE(stop()->styleSheet().isEmpty());
    EXPECT_TRUE(stop()->isHidden());

    stop()->show();
    view->begin_stop_feedback(QStringLiteral("A"));
    selected = kB;
    fire(view->stop_animation_timer);
    EXPECT_FALSE(view->stop_feedback_active(QStringLiteral("A"))) << "another project ends it";
}

TEST_F(ChatViewTest, ReturnSendsShiftReturnAndKeypadEnterBreakTheLine)
{
    auto* input = view->message_input();
    QTest::keyClicks(input, QStringLiteral("a"));
    QTest::keyClick(input, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(input, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(input->toPlainText(), QStringLiteral("a\n\n"));
    EXPECT_TRUE(engine->actions.isEmpty());
    QTest::keyClick(input, Qt::Key_Return);
    settle();
    EXPECT_EQ(engine->actions, QStringList{QStringLiteral("process_message")});
    EXPECT_EQ(input->toPlainText(), QStringLiteral("a\n\n"));
}

TEST_F(ChatViewTest, PastedImagesStopAtFive)
{
    for (int i = 0; i < 6; ++i) {
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(QColor(i * 40, 0, 0));
        emit view->message_input()->imagePasted(image);
    }
    EXPECT_EQ(view->attachments_widget->images().size(), 5);
    EXPECT_FALSE(view->attachments_overlay->isHidden());
    EXPECT_EQ(view->get_images_base64().size(), 5);
    view->clear_images();
    EXPECT_TRUE(view->attachments_overlay->isHidden());

    emit view->message_input()->imageFilePasted(QStringLiteral("/no/such/file.png"));
    EXPECT_TRUE(view->attachments_widget->images().isEmpty());
}

TEST_F(ChatViewTest, TranscriptClicksReachTheEngine)
{
    emit transcript->quickReplyClicked(QStringLiteral("Yes, go on"));
    settle();
    EXPECT_EQ(view->plain_text(), QStringLiteral("Yes, go on"));
    EXPECT_EQ(engine->actions.last(), QStringLiteral("process_message"));

    emit transcript->terminalInputSubmitted(QStringLiteral("abc"), QStringLiteral("ja, привет"));
    EXPECT_EQ(engine->actions.last(), QStringLiteral("terminal_input"));
    EXPECT_EQ(engine->params, QStringLiteral(R"({"terminal_id":"abc","text":"ja, привет"})"));

    selected.reset();
    emit transcript->integrationSetupClicked();
    settle();
    EXPECT_TRUE(settings_opened.isEmpty());
    selected = QStringLiteral("A");
    emit transcript->integrationSetupClicked();
    settle();
    EXPECT_EQ(settings_opened, QStringList{QStringLiteral("A")});
    EXPECT_EQ(engine->actions.last(), QStringLiteral("load_history:A"));
}

TEST_F(ChatViewTest, MissingFolderAsksThenPicks)
{
    dialogs.answers.append(FakeDialogService::Answer{.accept = true, .check_tools = {}});
    dialogs.file_answers.append(QStringLiteral("/home/me/project"));
    EXPECT_EQ(view->request_directory_from_user(), QStringLiteral("/home/me/project"));
    EXPECT_EQ(dialogs.shown.first().detailed_text, QStringLiteral("You need to select the project directory"));
    EXPECT_EQ(view->request_directory_from_user(), QString()) << "cancelled";
}
