// The chat window assembled from its panes, with a recording transcript and
// a fake engine, against a project manager with a fake server.
#include "core/formAppSettings/form_app_settings.h"
#include "core/formChat/form_chat.h"
#include "core/message_handler/message_handler.h"
#include "core/projects/project_manager.h"
#include "services/settings_manager.h"
#include "services/spellcheck/spellcheck_service.h"
#include "ui/components/composer/inline_autocomplete_text_edit.h"
#include "ui/components/composer/message_input_view.h"
#include "support/fake_dialog_service.h"
#include "support/project_records.h"
#include "support/qt_printers.h"
#include "support/scoped_user_folders.h"
#include "ui/formChat/chat_layout_math.h"
#include "ui/formChat/chat_right_view.h"
#include "ui/components/theme_icon_button.h"
#include "ui/formChat/chat_title_bar.h"
#include "ui/formChat/profile_view.h"
#include "ui/formChat/projects_view.h"

#include "fake_chat_engine.h"
#include "recording_transcript.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QPushButton>
#include <QListWidget>
#include <QSlider>
#include <QContextMenuEvent>
#include <QSplitter>
#include <QTextBlock>
#include <QTextLayout>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// Gives each test a ProjectManager whose server calls answer locally with two projects, "a" and
// "b". It lets a test open a FormChat and keeps plain pointers to the transcript and engine the
// window builds.
class FormChatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resetting the projects config path and the settings and project singletons before each
        // test keeps one test's state from leaking into the next.
        ProjectsConfigModel::set_path(ProjectsConfigModel::default_path());
        SettingsManager::reset_instance();
        ProjectManager::clear();
        ProjectServerCalls calls;
        // The list always yields the two projects the tests select, and project_get echoes the
        // requested id back as the project's only field.
        calls.project_list = []() -> QCoro::Task<QList<ProjectModel>> {
            co_return {make_project("a"), make_project("b")};
        };
        calls.project_get = [](QString id) -> QCoro::Task<Json> { co_return Json{{"id", toStd(id)}}; };
        // The remaining server calls answer with empty objects or lists, so loading a project
        // never waits on a network.
        calls.project_update = [](ProjectUpdateRequest) -> QCoro::Task<Json> { co_return Json::object(); };
        calls.app_features = []() -> QCoro::Task<Json> { co_return Json::object(); };
        calls.project_index_sources = [](QString) -> QCoro::Task<QList<ProjectIndexSource>> { co_return {}; };
        ProjectManager::instance()->set_server_calls(calls);
    }
    void TearDown() override
    {
        // The window is destroyed before the manager and settings are cleared, so its teardown
        // still runs against the state it was built with.
        window.reset();
        ProjectManager::clear();
        SettingsManager::reset_instance();
    }

    // With the fake engine unless `make_engine` is given.
    void open(std::function<std::unique_ptr<ChatEngineInterface>(ChatView&)> make_engine = {})
    {
        // Starts from the live dependencies and replaces only the pieces that would reach outside
        // or that the tests must observe.
        ChatViewDeps deps = ChatViewDeps::live();
        // The transcript is created with a Qt parent, so its parent owns it; `transcript` is a
        // plain pointer that is valid only while `window` lives.
        deps.make_transcript = [this](QWidget* parent) {
            transcript = new RecordingTranscript(parent);
            return transcript;
        };
        // Ownership of the engine moves into the window; `engine` stays valid only as long as the
        // window does.
        deps.make_engine = [this](ChatView& v) -> std::unique_ptr<ChatEngineInterface> {
            auto made = std::make_unique<FakeChatEngine>(v);
            engine = made.get();
            return made;
        };
        // A caller's factory replaces the fake, and then `engine` stays null.
        if (make_engine) {
            deps.make_engine = std::move(make_engine);
        }
        ComposerServices composer = ComposerServices::live();
        // The composer's profile call and the index source listing answer with empty results, so
        // opening the window asks no server.
        composer.profile = []() -> QCoro::Task<Json> { co_return Json::object(); };
        deps.composer = composer;
        IndexSourceCalls sources = IndexSourceCalls::live();
        sources.list_sources = [](QString) -> QCoro::Task<QList<ProjectIndexSource>> { co_return {}; };
        deps.index_sources = sources;
        // The lambdas capture `this`; they stay usable because the fixture outlives the window it
        // owns.
        window = std::make_unique<FormChat>(std::move(deps));
    }

    ScopedUserFolders folders_;
    FakeDialogService dialogs_;
    std::unique_ptr<FormChat> window;
    RecordingTranscript* transcript = nullptr;
    FakeChatEngine* engine = nullptr;
};

} // namespace

// Each project keeps its own composer draft. Switching to a project with no draft leaves the box
// empty, and switching back restores the earlier text.
TEST_F(FormChatTest, DraftsSurviveAProjectSwitch)
{
    open();
    window->show();
    ProjectManager* manager = ProjectManager::instance();
    // Polls while processing events until the fake server's asynchronous project list has arrived.
    QTRY_COMPARE(manager->projects().size(), 2);
    QCoro::waitFor(manager->_select_project_async("a"));
    EXPECT_TRUE(window->chatView->isEnabled());
    window->chatView->set_text(QStringLiteral("half a thought"));
    QCoro::waitFor(manager->_select_project_async("b"));
    EXPECT_TRUE(window->chatView->plain_text().isEmpty());
    window->chatView->set_text(QStringLiteral("for b"));
    QCoro::waitFor(manager->_select_project_async("a"));
    EXPECT_EQ(window->chatView->plain_text(), QStringLiteral("half a thought"));
    // draft() reads the stored draft of a project that is not on screen.
    EXPECT_EQ(window->draft("b"), QStringLiteral("for b"));
}

TEST_F(FormChatTest, SavedPaneWidthsComeBackAndDragsAreStored)
{
    // Saved before the window is built, so the first width must come from the settings when the
    // window opens.
    SettingsManager::instance().app_settings.set_splitter_size({300, 800, 360});
    SettingsManager::instance().save_settings();
    open();
    window->resize(1200, 720);
    window->show();
    // Lets queued layout and show events run before sizes are read.
    QTest::qWait(0);
    QTRY_COMPARE(window->splitter->sizes().value(0), 300);
    // The right pane's width is checked against the panel's own target, not the saved 360.
    const int right = window->splitter->sizes().value(2);
    EXPECT_EQ(right, window->rightPanel->splitter_target_width());

    // Dragging the left handle moves only the chat pane's edge.
    window->splitter->setSizes({350, window->splitter->sizes()[1] - 50, right});
    // QSplitter::setSizes does not emit splitterMoved, so the slot is called by hand with position
    // 350 and handle index 1.
    window->on_splitter_moved(350, 1);
    EXPECT_EQ(window->splitter->sizes().value(0), 350);
    EXPECT_EQ(window->splitter->sizes().value(2), right);
    EXPECT_EQ(SettingsManager::instance().app_settings.splitter_size().value(0), 350);

    // Hiding the projects pane gives it no width; showing it again gives
    // its smallest width.
    window->handle_toggle_project_panel();
    EXPECT_TRUE(SettingsManager::instance().app_settings.project_panel_hidden());
    EXPECT_EQ(window->splitter->sizes().value(0), 0);
    window->handle_toggle_project_panel();
    EXPECT_EQ(window->splitter->sizes().value(0), 250);
    // The stored width stays 350 through the hide and show: only the drag wrote to the settings.
    EXPECT_EQ(SettingsManager::instance().app_settings.splitter_size().value(0), 350);

    // Collapsing the right panel gives it the icon bar's width.
    window->rightPanel->collapse();
    EXPECT_EQ(window->splitter->sizes().value(2), 48);
}

TEST_F(FormChatTest, TheNarrowestWindowKeepsTheChatReadableAndFoldsTheRightPanel)
{
    open();
    window->resize(1200, 720);
    window->show();
    QTRY_VERIFY(window->splitter->width() > 0);
    QTest::qWait(0);
    ChatRightView* right = window->rightPanel;
    // Both side panes open, as the user left them.
    if (right->is_collapsed()) {
        // Whether the panel starts open depends on saved settings, so the first icon button is
        // clicked only when it is collapsed.
        right->icon_bar()->button(0)->click();
    }
    ASSERT_FALSE(right->is_collapsed());
    EXPECT_GE(window->chatView->width(), kChatReadableWidth);

    // The edge drag stops at the window's minimum size hint.
    window->resize(window->minimumSizeHint().width(), 720);
    QTRY_VERIFY(right->is_collapsed());
    EXPECT_GE(window->chatView->width(), kChatReadableWidth);
    EXPECT_GT(window->projects_view->width(), 0);
    // The three pane widths plus two handles must fit the splitter, so no pane runs past the
    // window's edge.
    EXPECT_LE(window->splitter->sizes().value(0) + window->splitter->sizes().value(1) +
                  window->splitter->sizes().value(2) + 2 * window->splitter->handleWidth(),
              window->splitter->width());
    // Folding for room is not the user's choice and is not stored.
    EXPECT_FALSE(SettingsManager::instance().app_settings.focus_panel_hidden());

    // With the room back the panel opens again.
    window->resize(1200, 720);
    QTRY_VERIFY(!right->is_collapsed());
    EXPECT_GE(window->chatView->width(), kChatReadableWidth);

    // Opened by the user in a narrow window, the panel opens at once (the
    // window widens within its screen, see widened_for_panes).
    window->resize(window->minimumSizeHint().width(), 720);
    QTRY_VERIFY(right->is_collapsed());
    // At the narrow width the click must open the panel at once, without polling.
    right->icon_bar()->button(0)->click();
    EXPECT_FALSE(right->is_collapsed());
    // An open panel is not in the folded-for-room state, so it will not fold again on its own at
    // this width.
    EXPECT_FALSE(right->is_folded_for_room());
}

// The window system (its own edge drag, a tiling layout, a saved geometry)
// goes down to the window's minimum size, not to the hint the window's own
// edge drag honours: there the composer's send button and the right panel's
// icon bar must still be inside the window.
TEST_F(FormChatTest, TheWindowSystemsNarrowestWindowHoldsEveryPane)
{
    open();
    window->resize(1200, 720);
    window->show();
    QTRY_VERIFY(window->splitter->width() > 0);
    ChatRightView* right = window->rightPanel;
    const auto inside_window = [this](const QWidget* widget) {
        // Maps the widget's top-left corner into window coordinates and requires its whole
        // rectangle to lie inside the window.
        const QRect shown(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
        return window->rect().contains(shown);
    };
    // Runs once with the projects pane shown and once with it hidden; the toggle fires only when
    // the current state differs.
    for (const bool projects_hidden : {false, true}) {
        if (window->project_panel_hidden() != projects_hidden) {
            window->handle_toggle_project_panel();
        }
        // Polled because the window's minimum size is recomputed after the toggle, not necessarily
        // at once.
        QTRY_VERIFY(window->minimumWidth() >= window->minimumSizeHint().width());
        EXPECT_GE(window->minimumHeight(), window->minimumSizeHint().height());
        window->resize(window->minimumSize());
        QTest::qWait(0);
        QCoreApplication::processEvents();
        const QList<int> sizes = window->splitter->sizes();
        // A hidden projects pane leaves one visible handle: with a handle width of 5, 5 pixels are
        // counted instead of 10.
        const int handles = (projects_hidden ? 1 : 2) * window->splitter->handleWidth();
        EXPECT_LE(sizes.value(0) + sizes.value(1) + sizes.value(2) + handles, window->splitter->width())
            << projects_hidden;
        EXPECT_GE(window->chatView->width(), kChatReadableWidth) << projects_hidden;
        EXPECT_TRUE(inside_window(right->icon_bar())) << projects_hidden;
        EXPECT_TRUE(inside_window(window->chatView->message_input_view->send_button)) << projects_hidden;
        // Returns to the wide size and waits for the panel to reopen, so the next pass starts from
        // the same layout.
        window->resize(1200, 720);
        QTRY_VERIFY(!right->is_collapsed());
    }
}

TEST_F(FormChatTest, WindowPropertiesFollowTheSettings)
{
    SettingsManager::instance().app_settings.set_always_on_top(true);
    SettingsManager::instance().app_settings.set_opacity(30);
    open();
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // A stored opacity of 30 shows as 0.4, and a slider value of 10 still gives 0.4: values this
    // low end at the same opacity.
    EXPECT_DOUBLE_EQ(window->opacity(), 0.4);
    window->on_window_opacity_slider_changed(10);
    EXPECT_DOUBLE_EQ(window->opacity(), 0.4);
    SettingsManager::instance().app_settings.set_always_on_top(false);
    // The slot is handed the value directly, so the flag is expected to follow its argument.
    window->on_window_always_on_top_changed(false);
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window->has_settings());
    // Out-of-range pages are clamped: 7 becomes 3 and -1 becomes 0.
    EXPECT_EQ(FormChat::clamp_settings_page(7), 3);
    EXPECT_EQ(FormChat::clamp_settings_page(-1), 0);
}

TEST_F(FormChatTest, ProjectBarLinesUpWithTheProjectsPane)
{
    open();
    window->resize(1200, 720);
    window->show();
    QTest::qWait(0);
    window->sync_project_bar(300);
    const int buttons = window->add_project_button->width() + window->hide_project_list_button->width() +
                        window->settings_button->width();
    // The spacer takes what the three buttons leave of the pane's 300 pixels, less 20: with
    // buttons totalling 90 pixels, 300 - 90 - 20 = 190.
    EXPECT_EQ(window->title->left_spacer_width(), 300 - buttons - 20);
    window->sync_project_bar(10);
    // At 10 pixels the same formula would go negative, and the spacer is instead expected to take
    // the full 10.
    EXPECT_EQ(window->title->left_spacer_width(), 10);
}

TEST_F(FormChatTest, SettingsEntryPointsOpenTheDialogOnTheirPage)
{
    open();
    window->settings_button->click();
    ASSERT_NE(window->settings_dialog(), nullptr);
    EXPECT_TRUE(window->settings_dialog()->isVisible());
    // The settings button opens page 0, the account entry page 1, and the top-up entry page 2.
    EXPECT_EQ(window->settings_dialog()->navigation->currentRow(), 0);
    // Another entry point while it is open turns the same dialog's page.
    emit window->projects_view->profile_view()->accountRequested();
    EXPECT_EQ(window->settings_dialog()->navigation->currentRow(), 1);

    // A closed dialog is released.
    QPointer<FormAppSettings> dialog = window->settings_dialog();
    dialog->reject();
    QTRY_VERIFY(dialog.isNull());
    EXPECT_EQ(window->settings_dialog(), nullptr);
    emit window->projects_view->profile_view()->topUpRequested();
    // After the release, an entry point builds a new dialog instead of reusing the old one.
    ASSERT_NE(window->settings_dialog(), nullptr);
    EXPECT_EQ(window->settings_dialog()->navigation->currentRow(), 2);
}

TEST_F(FormChatTest, SettingsSwitchesReachTheComposerAndTheWindow)
{
    open();
    window->open_settings(0);
    FormAppSettings* dialog = window->settings_dialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(window->chatView->autocomplete_manager, nullptr);
    // Toggling the checkbox alone reaches the composer; no apply or close step is needed.
    dialog->checkbox_enable_autocomplete->setChecked(false);
    EXPECT_FALSE(window->chatView->autocomplete_manager->is_enabled());
    dialog->checkbox_enable_autocomplete->setChecked(true);
    EXPECT_TRUE(window->chatView->autocomplete_manager->is_enabled());

    dialog->checkbox_always_on_top->setChecked(true);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // A slider moved without a drag previews at once and is kept on close.
    dialog->slider_opacity->setValue(60);
    EXPECT_DOUBLE_EQ(window->opacity(), 0.6);
    // While it previews, the new value is not yet written to the settings.
    EXPECT_NE(SettingsManager::instance().app_settings.opacity(), 60);
    dialog->reject();
    EXPECT_EQ(SettingsManager::instance().app_settings.opacity(), 60);
    EXPECT_DOUBLE_EQ(window->opacity(), 0.6);
}

TEST_F(FormChatTest, AlwaysOnTopKeepsTheOpenSettingsDialogOverTheRebuiltWindow)
{
    open();
    window->show();
    // Both native windows must exist before their window handles can be compared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->open_settings(0);
    FormAppSettings* dialog = window->settings_dialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    // New window flags give the chat window a new native window, shown on top.
    dialog->checkbox_always_on_top->setChecked(true);
    ASSERT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    ASSERT_TRUE(dialog->isVisible());
    // The dialog's transient parent must be the chat window's current native window, not the one
    // the flag change replaced.
    EXPECT_EQ(dialog->windowHandle()->transientParent(), window->windowHandle());
    // Polled because focus moves to the dialog only after the rebuilt window is shown.
    QTRY_COMPARE(QGuiApplication::focusWindow(), dialog->windowHandle());
}

TEST_F(FormChatTest, MisspeltWordsAreUnderlinedInTheComposerWithCorrections)
{
    open();
    window->show();
    ProjectManager* manager = ProjectManager::instance();
    QTRY_COMPARE(manager->projects().size(), 2);
    QCoro::waitFor(manager->_select_project_async("a"));
    SpellcheckService* service = manager->spellcheck_service();
    ASSERT_NE(service, nullptr);
    if (!service->has_dictionary()) {
        // Reports the test as skipped and ends it here.
        GTEST_SKIP() << "no en_US dictionary on this machine";
    }
    service->set_enabled(QStringLiteral("a"), true);

    InlineAutocompleteTextEdit* input = window->chatView->message_input();
    input->setFocus();
    // Typed one key at a time, so the spellcheck runs as it would while the user types.
    QTest::keyClicks(input, QStringLiteral("say helo"));
    QStringList underlined;
    // Underlines are read from the first block layout's formats, and each spellcheck range is
    // mapped back to the word it covers.
    for (const QTextLayout::FormatRange& range : input->document()->firstBlock().layout()->formats()) {
        if (range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline) {
            underlined << input->toPlainText().mid(range.start, range.length);
        }
    }
    EXPECT_EQ(underlined, QStringList{QStringLiteral("helo")});

    QTextCursor cursor(input->document());
    // Position 5 lies inside "helo": "say " fills positions 0 to 3, so "h" is at 4 and "e" at 5.
    cursor.setPosition(5);
    const QPoint at = input->cursorRect(cursor).center();
    // The context menu event is built by hand with local and global positions and sent straight to
    // the viewport; the fake dialog service records the menu's entries.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, input->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(input->viewport(), &event);
    ASSERT_FALSE(dialogs_.menus_shown.isEmpty());
    EXPECT_TRUE(dialogs_.menus_shown.last().contains(QStringLiteral("hello")))
        << dialogs_.menus_shown.last().join(u'|').toStdString();
    EXPECT_TRUE(dialogs_.menus_shown.last().contains(QStringLiteral("Add to dictionary")));
}

// The conversation engine itself, without a server: the sends it refuses
// never reach one.
std::unique_ptr<ChatEngineInterface> engine_without_server(ChatView& view)
{
    return std::make_unique<MessageHandler>(view, view, EngineServices{});
}

// A text past the send limit is pasted, refused, and then lives through a
// window dragged to its narrowest and back and through the autocomplete and
// spellcheck passes over it: it stays whole, and inside the box, above the
// composer's buttons.
TEST_F(FormChatTest, RefusedLongPasteLivesThroughResizesAndStaysAboveTheButtons)
{
    open(engine_without_server);
    window->resize(1100, 760);
    window->show();
    ProjectManager* manager = ProjectManager::instance();
    QTRY_COMPARE(manager->projects().size(), 2);
    QCoro::waitFor(manager->_select_project_async("a"));
    SpellcheckService* service = manager->spellcheck_service();
    // Spelling checks are optional here, so the test still runs on a machine without a dictionary.
    const bool spelling = service != nullptr && service->has_dictionary();
    if (spelling) {
        service->set_enabled(QStringLiteral("a"), true);
    }
    ChatView* chat = window->chatView;
    QStringList completions_asked;
    chat->autocomplete_manager->set_enabled(true);
    // The completion request records each text it is asked about and always answers "and more";
    // the second argument is ignored.
    chat->autocomplete_manager->set_request([&](QString text, std::optional<QString>) -> QCoro::Task<Json> {
        completions_asked << text;
        co_return Json("and more");
    });

    QString text;
    // Appends the same sentence until the text first passes 30000 characters; trimmed() then drops
    // the final newline.
    while (text.size() <= 30000) {
        text += QStringLiteral("Please read this helo paragraph once more and tell me what it says.\n");
    }
    text = text.trimmed();
    // Pasted through the clipboard and Ctrl+V, so the input's paste path handles the text.
    QApplication::clipboard()->setText(text);
    InlineAutocompleteTextEdit* input = chat->message_input();
    input->setFocus();
    QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(input->toPlainText(), text);

    QTest::keyClick(input, Qt::Key_Return);
    // The refusal shows up as an "info" row in the transcript; polled because the send runs
    // asynchronously.
    QTRY_VERIFY(!transcript->rows.isEmpty());
    EXPECT_EQ(transcript->rows.last().role, QStringLiteral("info"));
    EXPECT_TRUE(transcript->rows.last().html.contains(QStringLiteral("Message is too long")));
    EXPECT_EQ(input->toPlainText(), text);
    // The end of the text, where the cursor is, shows inside the box.
    QCoreApplication::processEvents();
    // The cursor sits at the end of the pasted text, so its rectangle lying inside the viewport
    // shows the box scrolled to the end.
    EXPECT_TRUE(input->viewport()->rect().contains(input->cursorRect().center()));

    const QSize wide = window->size();
    // The narrowest width is the larger of the minimum width and the hint, matching where the edge
    // drag stops.
    const int narrowest = std::max(window->minimumWidth(), window->minimumSizeHint().width());
    // Steps down 150 pixels at a time, processing events at each step, e.g. 1100, 950, 800 and so
    // on, until the next step would reach the narrowest width.
    for (int width = wide.width(); width > narrowest; width -= 150) {
        window->resize(width, wide.height());
        QCoreApplication::processEvents();
    }
    window->resize(narrowest, wide.height());
    QCoreApplication::processEvents();
    window->resize(wide);
    QCoreApplication::processEvents();

    // Emits the timer's timeout directly, so the completion request runs without waiting for the
    // interval.
    QMetaObject::invokeMethod(chat->autocomplete_timer, "timeout", Qt::DirectConnection);
    QTRY_COMPARE(input->suggestion(), QStringLiteral("and more"));
    ASSERT_FALSE(completions_asked.isEmpty());
    // Every request must carry the whole text: the count of exact matches equals the number of
    // requests only when none was cut or altered.
    EXPECT_EQ(completions_asked.count(text), completions_asked.size());
    input->refresh_spellcheck();
    if (spelling) {
        bool underlined = false;
        // Any spellcheck underline in the last block counts, since the long text repeats the
        // misspelt word in every line.
        for (const QTextLayout::FormatRange& range : input->document()->lastBlock().layout()->formats()) {
            underlined = underlined || range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline;
        }
        EXPECT_TRUE(underlined);
    }
    EXPECT_EQ(input->toPlainText(), text);

    // The box scrolls within its own space: its text area ends above the
    // control row.
    MessageInputView* composer = chat->message_input_view;
    // The viewport's rectangle is mapped into composer coordinates, like each control's rectangle
    // below, so the two can be compared.
    const QRect text_area(input->viewport()->mapTo(composer, QPoint(0, 0)), input->viewport()->size());
    for (QWidget* control : {static_cast<QWidget*>(composer->send_button), static_cast<QWidget*>(composer->mode_combo),
                             static_cast<QWidget*>(composer->attach_button)}) {
        const QRect place(control->mapTo(composer, QPoint(0, 0)), control->size());
        // The object name in the failure message tells which control the text area overlaps.
        EXPECT_FALSE(text_area.intersects(place)) << control->objectName().toStdString();
    }
}
