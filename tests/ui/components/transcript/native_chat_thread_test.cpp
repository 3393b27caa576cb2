/*
 * Drives a real NativeChatThread widget through its public transcript API, then checks the entries
 * it records, the widget types it builds, their layout order, the vertical scroll position and the
 * signals it emits. The TranscriptTest fixture creates and shows an 800x600 thread before each
 * test. Its helpers load an initial history page, wait until all follow and autoscroll activity
 * has stopped, and send one upward wheel notch as a user scroll. Most tests build entries, let the
 * event loop settle, and then read entries(), layout indices or the scroll bar. Several tests
 * change the global theme or the application style sheet and restore them afterwards, so they
 * share process-wide state.
 */
#include "services/ui/styles_service.h"
#include "support/fake_dialog_service.h"
#include "ui/components/cards/integration_confirmation_widget.h"
#include "ui/components/cards/integration_discovery_widget.h"
#include "ui/components/transcript/activity_widgets.h"
#include "ui/components/transcript/attachment_gallery.h"
#include "ui/components/transcript/bubble_widget.h"
#include "ui/components/transcript/html_message_view.h"
#include "ui/components/transcript/message_body_widget.h"
#include "ui/components/transcript/message_row_widget.h"
#include "ui/components/transcript/native_chat_thread.h"
#include "ui/components/transcript/script_bound_widgets.h"
#include "ui/components/transcript/system_message_widget.h"
#include "ui/components/transcript/transcript_cards.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QMenu>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// A details/summary block holding a script. In the role dispatch table, a plain "sys" row with
// this body must become a ShellScriptDisclosureWidget instead of a system line.
const QString kDisclosure =
    "<details><summary><span class=\"shell-script-console-marker\">&gt;</span>"
    "<span class=\"shell-script-link\">Show script</span></summary>"
    "<pre class=\"shell-script-code\">ls -la</pre></details>";

QString paragraph(int n)
{
    // Long enough to wrap in the bubble, so rows have real height and scroll tests get overflow.
    // The number keeps messages apart: paragraph(3) reads "Message number 3 ...". Prepend tests
    // pass negative numbers.
    return QString("<p>Message number %1 with enough words to wrap over more than one line in the bubble, "
                   "so that rows have some height.</p>")
        .arg(n);
}

class TranscriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets a fresh widget, because the unique_ptr is replaced here and the old one
        // is destroyed.
        thread = std::make_unique<NativeChatThread>();
        thread->resize(800, 600);
        // Shown so the scroll area gets real geometry. Width, height and scroll assertions read
        // zeros on a widget that was never shown.
        thread->show();
        // Layout runs from the event loop, so the test waits until the viewport has a width before
        // anything measures it.
        QTRY_VERIFY(thread->scroll_area()->viewport()->width() > 0);
    }

    QScrollBar* bar() const { return thread->vertical_scroll_bar(); }

    // The state after an initial history page: initial load finished, the
    // view at the bottom and quiet.
    void fill(int count)
    {
        // The batch wraps the appends so the rows are laid out with one repaint. Its end gives at
        // most one follow, as ABatchRepaintsOnceAndFollowsAtMostOnce checks. That follow is what
        // brings this begin-then-clear sequence to the bottom; the sequence arms no forced jump on
        // its own, per InitialLoadJumpsToTheBottomOnlyWhenBegunAfterClear.
        thread->begin_history_initialization();
        thread->clear();
        thread->begin_update_batch();
        for (int i = 0; i < count; ++i) {
            // Even indices are user rows and odd ones assistant rows, so runs alternate and every
            // row starts a new run.
            thread->append_message(i % 2 ? "assistant" : "user", paragraph(i));
        }
        thread->end_update_batch();
        thread->finish_history_load();
        settle();
    }

    void settle()
    {
        // All three flags must be clear: a follow can be scheduled, armed as pending, or still
        // animating. Reading the scroll bar before all three stop gives a value in motion. The
        // wait gives up after 5 s.
        QTRY_VERIFY_WITH_TIMEOUT(
            !thread->is_follow_scheduled() && !thread->is_follow_pending() && !thread->is_autoscroll_running(), 5000);
    }

    void wheel_up()
    {
        QWidget* viewport = thread->scroll_area()->viewport();
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        // An angle delta of +120 on y is one notch upward. It is delivered at the viewport centre
        // as real input. Unlike setValue(), it counts as the user's own scroll, which the history
        // request logic requires.
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
    }

    std::unique_ptr<NativeChatThread> thread;
};

// findChild() needs Q_OBJECT on the class; these widgets are plain.
template <typename T>
T* child_of(QObject* parent)
{
    // findChildren() searches recursively, so this returns the first descendant of any depth that
    // casts to T, in findChildren order, or nullptr when none does.
    for (QObject* child : parent->findChildren<QObject*>()) {
        if (auto* found = dynamic_cast<T*>(child)) {
            return found;
        }
    }
    return nullptr;
}

using WidgetCheck = std::function<bool(QWidget*)>;

template <typename T>
WidgetCheck is()
{
    // Builds a predicate for the dispatch table. It is true when the widget is a T or derives from
    // T.
    return [](QWidget* widget) { return dynamic_cast<T*>(widget) != nullptr; };
}

TEST_F(TranscriptTest, RoleDispatchPicksTheEntryWidget)
{
    // One dispatch case: the role and body passed in, an optional script, the kind and role the
    // entry should record, and a check on the widget that was built.
    struct Case {
        QString role;
        QString html;
        QString script;
        QString kind;
        QString recorded_role;
        WidgetCheck widget;
        const char* widget_name;
    };
    // A script-bound row also passes a MessageRowWidget cast, so a plain row has to be told apart
    // by failing the bound-row cast.
    const auto plain_row = [](QWidget* w) {
        return dynamic_cast<MessageRowWidget*>(w) != nullptr && dynamic_cast<ScriptBoundMessageRowWidget*>(w) == nullptr;
    };
    // The table encodes these rules. A script binds only to assistant and bot rows and to info and
    // Error lines; user and tool rows ignore it. A compound role such as "sys tool" is recorded as
    // "sys", while quick replies keep their full role. Unknown roles become system lines.
    const QList<Case> cases = {
        {"user", "<p>a</p>", "", "message", "user", plain_row, "row"},
        {"assistant", "<p>a</p>", "", "message", "assistant", plain_row, "row"},
        {"bot", "<p>a</p>", "", "message", "bot", plain_row, "row"},
        {"tool", "<p>a</p>", "", "message", "tool", plain_row, "row"},
        {"assistant", "<p>a</p>", "ls", "message", "assistant", is<ScriptBoundMessageRowWidget>(), "bound row"},
        {"bot", "<p>a</p>", "ls", "message", "bot", is<ScriptBoundMessageRowWidget>(), "bound row"},
        {"user", "<p>a</p>", "ls", "message", "user", plain_row, "row (script ignored)"},
        {"tool", "<p>a</p>", "ls", "message", "tool", plain_row, "row (script ignored)"},
        {"sys", "<p>a</p>", "", "system", "sys", is<SystemMessageWidget>(), "line"},
        {"info", "<p>a</p>", "", "system", "info", is<SystemMessageWidget>(), "line"},
        {"Error", "<p>a</p>", "", "system", "Error", is<SystemMessageWidget>(), "line"},
        {"sys tool", "<p>a</p>", "", "system", "sys", is<SystemMessageWidget>(), "line"},
        {"sys progress", "<p>a</p>", "", "system", "sys", is<SystemMessageWidget>(), "line"},
        {"something", "<p>a</p>", "", "system", "something", is<SystemMessageWidget>(), "line"},
        {"info", "<p>a</p>", "ls", "system", "info", is<ScriptBoundInfoWidget>(), "bound line"},
        {"Error", "<p>a</p>", "ls", "system", "Error", is<ScriptBoundInfoWidget>(), "bound line"},
        {"sys", kDisclosure, "", "system", "sys", is<ShellScriptDisclosureWidget>(), "disclosure"},
        {"sys integration_confirmation", "<p>Send?</p>", "", "integration_confirmation", "sys",
         is<IntegrationConfirmationWidget>(), "confirmation"},
        {"sys tmp quick_replies", "<p>Yes</p><p>No</p>", "", "quick_replies", "sys tmp quick_replies",
         [](QWidget* w) { return w->findChildren<QPushButton*>().size() == 2; }, "quick replies"},
    };
    for (const Case& c : cases) {
        // Cleared per case, so the only entry is the one under test and it must sit at layout
        // index 0.
        thread->clear();
        thread->append_message(c.role, c.html, {}, c.script);
        ASSERT_EQ(thread->entries().size(), 1) << c.role.toStdString();
        const MessageEntry& entry = thread->entries().first();
        EXPECT_EQ(entry.kind, c.kind) << c.role.toStdString() << " / " << c.widget_name;
        EXPECT_EQ(entry.role, c.recorded_role) << c.role.toStdString();
        EXPECT_TRUE(c.widget(entry.widget)) << c.role.toStdString() << " should give a " << c.widget_name;
        EXPECT_EQ(thread->layout_index_of(entry.widget), 0);
    }
}

TEST_F(TranscriptTest, SystemLineRolesSetColourAndSpacing)
{
    struct Case {
        QString role;
        QString colour;
        bool compact;
    };
    // Only a bare "Error" role gets #FF5151. "Error tmp" falls back to the same grey as the other
    // roles, and only the "tool" and "progress" roles are compact.
    for (const Case& c : QList<Case>{{"sys tool", "#959595", true},
                                     {"info progress", "#959595", true},
                                     {"Error", "#FF5151", false},
                                     {"Error tmp", "#959595", false},
                                     {"sys", "#959595", false}}) {
        // Built directly rather than through the thread, so only the role parsing in the line
        // widget is exercised.
        SystemMessageWidget line(c.role, "<p>x</p>");
        EXPECT_EQ(line.view()->body_color(), c.colour) << c.role.toStdString();
        EXPECT_EQ(line.is_compact_status(), c.compact) << c.role.toStdString();
    }
}

TEST_F(TranscriptTest, QuickRepliesUnescapeAndFireOnce)
{
    QSignalSpy clicked(thread.get(), &NativeChatThread::quickReplyClicked);
    // The blank middle paragraph yields no button, which leaves two. The entity is unescaped in
    // the emitted text.
    thread->append_message("sys tmp quick_replies", "<p>Tom &amp; Jerry</p>\n<p> </p>\n<p>Later</p>");
    const auto buttons = thread->entries().first().widget->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 2);
    buttons[0]->click();
    // The second click emits nothing: a quick-reply set fires once in total, not once per button.
    buttons[1]->click();
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.first().first().toString(), "Tom & Jerry");

    // An empty body still records a quick_replies entry.
    thread->append_message("sys tmp quick_replies", "<p></p>");
    EXPECT_EQ(thread->entries().last().kind, "quick_replies");

    // Prepending and replacing the thinking dock build a plain system line for this role. Only
    // append gives buttons.
    thread->prepend_message("sys tmp quick_replies", "<p>Yes</p>");
    EXPECT_NE(dynamic_cast<SystemMessageWidget*>(thread->entries().first().widget.data()), nullptr);
    thread->show_thinking();
    thread->replace_thinking_with_message("sys tmp quick_replies", "<p>Yes</p>");
    EXPECT_NE(dynamic_cast<SystemMessageWidget*>(thread->entries().last().widget.data()), nullptr);
}

TEST_F(TranscriptTest, QuickRepliesInANarrowChatWrapAndGetTheirWholeHeight)
{
    // A chat about 420 px wide (a small window with the right panel open):
    // the replies take more lines, and the row is as tall as they need.
    thread->resize(420, 600);
    thread->append_message("sys tmp quick_replies",
                           "<p>Create a file notes</p><p>Show the diff</p><p>Run the tests again</p><p>Cancel</p>");
    // A row appended after the replies lets the test check that the replies row ends above the
    // next row's top, with no overlap.
    thread->append_message("assistant", "<p>after</p>");
    settle();
    QWidget* row = thread->entries().first().widget;
    const auto buttons = row->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 4);
    // Wrapping settles after layout, so the wait is on the last button fitting inside the row's
    // height.
    QTRY_VERIFY(buttons.last()->geometry().bottom() < row->height());
    EXPECT_GT(buttons.last()->y(), buttons.first()->y()) << "more than one line";
    for (const QPushButton* button : buttons) {
        // Each button keeps at least its size hint, so wrapping moves buttons to new lines rather
        // than squeezing their text.
        EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
        EXPECT_LE(button->geometry().right(), row->width()) << button->text().toStdString();
    }
    EXPECT_LE(row->geometry().bottom(), thread->entries().last().widget->y());
}

TEST_F(TranscriptTest, WelcomeCardAndFileChangesForwardAndRecord)
{
    QSignalSpy examples(thread.get(), &NativeChatThread::integrationExampleClicked);
    QSignalSpy setup(thread.get(), &NativeChatThread::integrationSetupClicked);
    // Arguments: the integration names, the example prompts, and two flags.
    thread->append_integration_discovery(Json::array({"Jira"}), Json::array({"List my open issues"}), true, true);
    ASSERT_EQ(thread->entries().size(), 1);
    EXPECT_EQ(thread->entries().first().kind, "integration_discovery");
    EXPECT_EQ(thread->entries().first().role, "sys");
    auto* card = dynamic_cast<IntegrationDiscoveryWidget*>(thread->entries().first().widget.data());
    ASSERT_NE(card, nullptr);
    ASSERT_FALSE(card->prompt_buttons().isEmpty());
    card->prompt_buttons().first()->click();
    EXPECT_EQ(examples.count(), 1);
    ASSERT_NE(card->setup_button(), nullptr);
    card->setup_button()->click();
    EXPECT_EQ(setup.count(), 1);

    // An empty change list adds no entry.
    thread->append_file_changes(Json::array());
    EXPECT_EQ(thread->entries().size(), 1) << "an empty list adds nothing";
    // Each change object carries a path, a status and addition and deletion counts. The resulting
    // entry is recorded under the assistant role.
    thread->append_file_changes(
        Json::array({{{"path", "a.txt"}, {"status", "modified"}, {"additions", 2}, {"deletions", 1}}}));
    EXPECT_EQ(thread->entries().last().kind, "file_changes");
    EXPECT_EQ(thread->entries().last().role, "assistant");
}

TEST_F(TranscriptTest, AvatarShowsOnTheFirstRowOfARunAndAlwaysOnHistory)
{
    // Live appends show the avatar only when the role differs from the previous entry's. For
    // assistant, assistant, user, user, assistant that gives true, false, true, false, true.
    for (const QString role : {"assistant", "assistant", "user", "user", "assistant"}) {
        thread->append_message(role, "<p>x</p>");
    }
    QList<bool> shown;
    for (const auto& entry : thread->entries()) {
        shown.append(static_cast<MessageRowWidget*>(entry.widget.data())->shows_avatar());
    }
    EXPECT_EQ(shown, (QList<bool>{true, false, true, false, true}));

    // Prepended history rows always show the avatar, even two of the same role in a row. Each
    // prepend takes layout index 0.
    thread->prepend_message("assistant", "<p>old</p>");
    thread->prepend_message("assistant", "<p>older</p>");
    EXPECT_TRUE(static_cast<MessageRowWidget*>(thread->entries()[0].widget.data())->shows_avatar());
    EXPECT_TRUE(static_cast<MessageRowWidget*>(thread->entries()[1].widget.data())->shows_avatar());
    EXPECT_EQ(thread->layout_index_of(thread->entries()[0].widget), 0);
}

TEST_F(TranscriptTest, ThumbnailsBelowLiveTextAndAboveHistoryText)
{
    // The base64 of bytes that are no image. A gallery is still built, because the order check
    // below needs its index to be 0 or more.
    const QStringList images = {QString::fromLatin1(QByteArray("no image").toBase64())};
    thread->append_message("user", "<p>look</p>", images);
    thread->prepend_message("user", "<p>old look</p>", images);
    auto order_of = [](const MessageEntry& entry) {
        auto* row = static_cast<MessageRowWidget*>(entry.widget.data());
        QVBoxLayout* layout = row->bubble()->content_layout();
        const int gallery = layout->indexOf(child_of<AttachmentGallery>(row->bubble()));
        const int body = layout->indexOf(child_of<MessageBodyWidget>(row->bubble()));
        EXPECT_GE(gallery, 0);
        EXPECT_GE(body, 0);
        return gallery < body ? QString("gallery first") : QString("text first");
    };
    // After the prepend, the live row is at index 1 with its text above its gallery. The history
    // row at index 0 has its gallery first.
    EXPECT_EQ(order_of(thread->entries()[1]), "text first");
    EXPECT_EQ(order_of(thread->entries()[0]), "gallery first");
}

TEST_F(TranscriptTest, BindScriptToTheNewestAssistantRowOrLine)
{
    struct Case {
        const char* name;
        std::function<void(NativeChatThread&)> build;
        bool result;
        // The entry expected to be swapped for a bound widget, or -1 when every widget must stay
        // the same.
        int bound_index; // -1: nothing replaced
    };
    const Json changes = Json::array({{{"path", "a.txt"}, {"status", "created"}, {"additions", 1}, {"deletions", 0}}});
    const QList<Case> cases = {
        {"assistant row before a user row",
         [](NativeChatThread& t) {
             // The sixth argument is an llm mode. The last part of this test checks that a bound
             // replacement carries it over.
             t.append_message("assistant", "<p>a</p>", {}, {}, {}, "full");
             t.append_message("user", "<p>u</p>");
         },
         true, 0},
        {"already bound row drops the script",
         [](NativeChatThread& t) {
             // A row that already has a script makes the call return true but replace nothing.
             t.append_message("assistant", "<p>a</p>", {}, "old");
             t.append_message("user", "<p>u</p>");
         },
         true, -1},
        {"file changes are skipped",
         [&changes](NativeChatThread& t) {
             t.append_message("assistant", "<p>a</p>");
             // A file-changes entry after the assistant row is passed over, and the row at index 0
             // is bound.
             t.append_file_changes(changes);
         },
         true, 0},
        {"system line becomes a bound line",
         [](NativeChatThread& t) { t.append_message("info", "<p>ran</p>"); }, true, 0},
        {"only user rows", [](NativeChatThread& t) { t.append_message("user", "<p>u</p>"); }, false, -1},
        {"empty transcript", [](NativeChatThread&) {}, false, -1},
    };
    for (const Case& c : cases) {
        thread->clear();
        c.build(*thread);
        // The old widget pointers are kept so that a replacement shows up as a pointer change at
        // the same index.
        QList<QWidget*> before;
        for (const auto& entry : thread->entries()) {
            before.append(entry.widget);
        }
        EXPECT_EQ(thread->bind_script_to_last_message("echo hi"), c.result) << c.name;
        for (int i = 0; i < before.size(); ++i) {
            const bool replaced = thread->entries()[i].widget.data() != before[i];
            EXPECT_EQ(replaced, i == c.bound_index) << c.name << " entry " << i;
        }
        if (c.bound_index >= 0) {
            QWidget* bound = thread->entries()[c.bound_index].widget;
            EXPECT_TRUE(dynamic_cast<ScriptBoundMessageRowWidget*>(bound) || dynamic_cast<ScriptBoundInfoWidget*>(bound))
                << c.name;
            // The bound widget takes the old widget's slot in the layout, not a new place at the
            // end.
            EXPECT_EQ(thread->layout_index_of(bound), c.bound_index) << c.name;
        }
    }
    thread->clear();
    thread->append_message("assistant", "<p>a</p>");
    // An empty script binds nothing and returns false, even with an assistant row present.
    EXPECT_FALSE(thread->bind_script_to_last_message(""));

    thread->clear();
    thread->append_message("assistant", "<p>keep <b>me</b></p>", {}, {}, {}, "full");
    ASSERT_TRUE(thread->bind_script_to_last_message("ls"));
    auto* bound = dynamic_cast<ScriptBoundMessageRowWidget*>(thread->entries().first().widget.data());
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->llm_mode(), "full");
    // The rebuilt row keeps the rendered body, so the plain text still reads "keep me".
    EXPECT_TRUE(bound->message_view()->toPlainText().contains("keep me"));
}

TEST_F(TranscriptTest, ScriptBoundLineTogglesOnTextClickWithoutOpeningLinks)
{
    // The fake service records URLs that would be opened, so the test can show that a click on the
    // link text opened none.
    FakeDialogService dialogs;
    thread->append_message("info", "<p><a href=\"https://example.org\">ran</a> the script</p>", {}, "ls");
    auto* line = dynamic_cast<ScriptBoundInfoWidget*>(thread->entries().first().widget.data());
    ASSERT_NE(line, nullptr);
    // A click on a viewport that is not yet visible is not delivered, so the test waits for it.
    QTRY_VERIFY(line->text_view()->viewport()->isVisible());
    // A point 5 px into the text, which starts with the link, expands the script.
    QTest::mouseClick(line->text_view()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(line->is_expanded());
    EXPECT_TRUE(line->code_view()->isVisible());
    // The expanded code view is at least 440 px wide.
    EXPECT_GE(line->code_view()->width(), 440);
    EXPECT_TRUE(dialogs.opened_urls.isEmpty());
    const int expanded_height = line->sizeHint().height();
    line->toggle();
    EXPECT_FALSE(line->code_view()->isVisible());
    // The shrink in size hint lands after a later relayout, so the test polls for it.
    QTRY_VERIFY(line->sizeHint().height() < expanded_height);
}

TEST_F(TranscriptTest, TerminalCardsAreKeptByIdUntilClear)
{
    QSignalSpy submitted(thread.get(), &NativeChatThread::terminalInputSubmitted);
    // Setting input state for an unknown id creates the card. With input off, it starts out
    // "Finished" with no input shown.
    thread->set_terminal_input_state("t1", false);
    TerminalCard* card = thread->terminal("t1");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->status(), "Finished");
    EXPECT_FALSE(card->input_visible());
    EXPECT_EQ(thread->entries().first().kind, "terminal");
    EXPECT_EQ(thread->entries().first().terminal_id, "t1");
    EXPECT_EQ(thread->entries().first().role, "tool");

    // Output with an empty status gives "Running".
    thread->append_terminal_output("tool", "t2", "", "hello\n", "");
    TerminalCard* second = thread->terminal("t2");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->status(), "Running");
    // The same id reuses the card and takes the new status. No second entry is added.
    thread->append_terminal_output("tool", "t2", "", "more\n", "Waiting");
    EXPECT_EQ(thread->terminal("t2"), second);
    EXPECT_EQ(second->status(), "Waiting");
    EXPECT_EQ(thread->entries().size(), 2);

    thread->set_terminal_input_state("t2", true, "$ ");
    EXPECT_TRUE(second->input_visible());
    auto* input = second->widget()->findChild<QLineEdit*>();
    ASSERT_NE(input, nullptr);
    input->setText("yes");
    // Submitting emits terminalInputSubmitted with the terminal id first and the typed text
    // second.
    emit input->returnPressed();
    ASSERT_EQ(submitted.count(), 1);
    EXPECT_EQ(submitted.first().at(0).toString(), "t2");
    EXPECT_EQ(submitted.first().at(1).toString(), "yes");
    // An answer to a secret is typed as bullets.
    thread->set_terminal_input_state("t2", true, "Password:", true);
    EXPECT_EQ(input->echoMode(), QLineEdit::Password);

    // Finalising with an empty status gives "Finished" and hides the input.
    thread->finalize_terminal_output("t2", "");
    EXPECT_EQ(second->status(), "Finished");
    EXPECT_FALSE(second->input_visible());
    // Finalising an unknown id does not create a card.
    thread->finalize_terminal_output("unknown", "Failed");
    EXPECT_EQ(thread->terminal("unknown"), nullptr);

    // clear() forgets every terminal id, so reusing "t2" afterwards builds a new card as the only
    // entry.
    thread->clear();
    EXPECT_EQ(thread->terminal("t2"), nullptr);
    thread->append_terminal_output("tool", "t2", "", "again", "");
    EXPECT_NE(thread->terminal("t2"), nullptr);
    EXPECT_EQ(thread->entries().size(), 1);
}

TEST_F(TranscriptTest, EntriesGoAboveTheThinkingDockWhichKeepsItsPlaceOnScreen)
{
    fill(30);
    thread->show_thinking();
    settle();
    LiveConversationDock* dock = thread->thinking_dock();
    ASSERT_NE(dock, nullptr);
    // The dock's top in viewport coordinates. If it stays equal, the scroll offset was moved by
    // the height of whatever was inserted above.
    const auto dock_y = [&] { return dock->mapTo(thread->scroll_area()->viewport(), QPoint()).y(); };
    const int before = dock_y();
    const int follows = thread->follow_dispatch_count();

    thread->append_message("assistant", paragraph(100) + paragraph(101));
    const MessageEntry& added = thread->entries().last();
    // A new entry goes directly before the dock, one layout index above it.
    EXPECT_EQ(thread->layout_index_of(added.widget) + 1, thread->layout_index_of(dock));
    EXPECT_EQ(dock_y(), before);

    thread->append_message("sys tool", "<p>Reading files</p>");
    // A live "sys tool" line starts capped at height 0 while the dock is shown. The wait is for
    // the cap to lift to 16777215, Qt's QWIDGETSIZE_MAX, meaning no cap.
    QTRY_VERIFY_WITH_TIMEOUT(thread->entries().last().widget->maximumHeight() == 16777215, 3000);
    QTRY_COMPARE(dock_y(), before);
    EXPECT_EQ(thread->follow_dispatch_count(), follows) << "inserts above the dock never follow the bottom";

    // Replacing removes the dock. The message then sits directly above the bottom spacer.
    ASSERT_TRUE(thread->replace_thinking_with_message("assistant", "<p>done</p>"));
    EXPECT_EQ(thread->thinking_dock(), nullptr);
    EXPECT_EQ(thread->layout_index_of(thread->entries().last().widget) + 1,
              thread->layout_index_of(thread->bottom_spacer()));
    // With no dock left, the call still returns true and simply appends the message.
    EXPECT_TRUE(thread->replace_thinking_with_message("assistant", "<p>no dock</p>"));
    EXPECT_EQ(child_of<MessageBodyWidget>(thread->entries().last().widget)->content_html(), "<p>no dock</p>");
}

TEST_F(TranscriptTest, OnlyTheNewestUserRowCanBeWithdrawn)
{
    thread->append_message("user", "<p>same</p>");
    thread->append_message("assistant", "<p>answer</p>");
    thread->append_message("user", "<p>same</p>");
    thread->show_thinking();
    thread->append_message("Error", "<p>failed</p>");
    settle();
    // Index 2 is the second user row. The thinking dock is not an entry, so the Error line is
    // index 3.
    QPointer<QWidget> newest = thread->entries().at(2).widget;

    // The match needs the same body and the same image list. A different text or an added image
    // list both fail.
    EXPECT_FALSE(thread->withdraw_last_user_message("<p>other</p>", {}));
    // The same text with images is another message.
    EXPECT_FALSE(thread->withdraw_last_user_message("<p>same</p>", {QStringLiteral("aW1n")}));
    ASSERT_TRUE(thread->withdraw_last_user_message("<p>same</p>", {}));
    QStringList left;
    for (const MessageEntry& entry : thread->entries()) {
        left << entry.role;
    }
    EXPECT_EQ(left, (QStringList{"user", "assistant", "Error"}));
    // The row leaves the layout at once. The widget itself is deleted only after the event loop
    // runs, which the QPointer shows.
    EXPECT_EQ(thread->layout_index_of(newest), -1);
    QTRY_VERIFY(newest.isNull());
    // The older row is a message the server has: the next newest is not it.
    thread->append_message("user", "<p>later</p>");
    EXPECT_FALSE(thread->withdraw_last_user_message("<p>same</p>", {}));
    EXPECT_EQ(thread->entries().size(), 4);
}

TEST_F(TranscriptTest, LiveLineShowsAtOnceWhenTheDockGoesFirst)
{
    thread->show_thinking();
    thread->append_message("sys tool", "<p>Reading</p>");
    QWidget* line = thread->entries().last().widget;
    // A tool line inserted while the dock is shown is held at height 0.
    EXPECT_EQ(line->maximumHeight(), 0);
    thread->hide_thinking();
    // Hiding the dock lifts the cap to QWIDGETSIZE_MAX and leaves no graphics effect on the line.
    QTRY_COMPARE(line->maximumHeight(), 16777215);
    EXPECT_EQ(line->graphicsEffect(), nullptr);
}

TEST_F(TranscriptTest, ABatchRepaintsOnceAndFollowsAtMostOnce)
{
    fill(5);
    const int follows = thread->follow_dispatch_count();
    thread->begin_update_batch();
    // Batches nest. Updates stay off until the outermost end, as the two checks on either side of
    // the inner end show.
    thread->begin_update_batch();
    EXPECT_FALSE(thread->content_widget()->updatesEnabled());
    for (int i = 0; i < 40; ++i) {
        thread->append_message("assistant", paragraph(i));
    }
    thread->end_update_batch();
    EXPECT_FALSE(thread->content_widget()->updatesEnabled());
    thread->end_update_batch();
    EXPECT_TRUE(thread->content_widget()->updatesEnabled());
    settle();
    // Forty appends inside the batch give exactly one follow, dispatched at the outermost end.
    EXPECT_EQ(thread->follow_dispatch_count(), follows + 1);
    EXPECT_EQ(bar()->value(), bar()->maximum());

    // An end with no open batch leaves the depth at 0 and does not go below it.
    thread->end_update_batch();
    EXPECT_EQ(thread->batch_depth(), 0);
    thread->begin_update_batch();
    // clear() closes an open batch: the depth goes back to 0 and updates are on again.
    thread->clear();
    EXPECT_EQ(thread->batch_depth(), 0);
    EXPECT_TRUE(thread->content_widget()->updatesEnabled());
}

TEST_F(TranscriptTest, BatchThatHeldTheDockEndsWithoutFollowing)
{
    fill(30);
    thread->show_thinking();
    settle();
    const int follows = thread->follow_dispatch_count();
    thread->begin_update_batch();
    thread->append_message("assistant", paragraph(1));
    thread->append_terminal_output("tool", "t9", "", "out", "");
    // With the dock shown, a batch that added a row and a terminal card ends without any follow,
    // since new entries go above the dock.
    thread->end_update_batch();
    settle();
    EXPECT_EQ(thread->follow_dispatch_count(), follows);
}

TEST_F(TranscriptTest, FollowsTheNewestEntryUnlessTheUserScrolledUp)
{
    fill(40);
    ASSERT_GT(bar()->maximum(), 200);
    EXPECT_EQ(bar()->value(), bar()->maximum());

    // Within 48 px of the bottom: follow.
    bar()->setValue(bar()->maximum() - 40);
    thread->append_message("assistant", paragraph(1));
    settle();
    EXPECT_EQ(bar()->value(), bar()->maximum());
    EXPECT_FALSE(thread->scroll_button()->isVisible());

    // Further up: stay, and offer the button.
    const int parked = bar()->maximum() - 49;
    bar()->setValue(parked);
    EXPECT_FALSE(thread->is_following());
    thread->append_message("assistant", paragraph(2));
    settle();
    EXPECT_EQ(bar()->value(), parked);
    EXPECT_TRUE(thread->scroll_button()->isVisible());

    // The button returns to the bottom.
    thread->scroll_button()->click();
    settle();
    EXPECT_EQ(bar()->value(), bar()->maximum());
}

TEST_F(TranscriptTest, BurstOfInsertsCoalescesIntoOneFollow)
{
    fill(20);
    const int follows = thread->follow_dispatch_count();
    for (int i = 0; i < 5; ++i) {
        thread->append_message("assistant", paragraph(i));
        // Events run between appends, and the five inserts still produce only one follow dispatch.
        QCoreApplication::processEvents();
    }
    settle();
    EXPECT_EQ(thread->follow_dispatch_count(), follows + 1);
    EXPECT_EQ(bar()->value(), bar()->maximum());
}

TEST_F(TranscriptTest, HistoryIsRequestedOnlyAfterTheUsersOwnScrollToTheTop)
{
    fill(40);
    QSignalSpy requested(thread.get(), &NativeChatThread::loadMoreRequested);

    bar()->setValue(0);
    // setValue(0) is programmatic and never emits loadMoreRequested.
    EXPECT_EQ(requested.count(), 0) << "programmatic scrolling never asks for history";

    bar()->setValue(60);
    // A real wheel from 60 reaches the top and asks once. The loader pill then shows 12 px down
    // from the top.
    wheel_up();
    QTRY_COMPARE(bar()->value(), 0);
    EXPECT_EQ(requested.count(), 1);
    EXPECT_TRUE(thread->history_loader()->isVisible());
    EXPECT_EQ(thread->history_loader()->y(), 12);

    // Nothing more until the load finished and the user scrolls up again.
    bar()->setValue(30);
    // While that load is open, another user scroll to the top asks for nothing.
    wheel_up();
    QTRY_COMPARE(bar()->value(), 0);
    EXPECT_EQ(requested.count(), 1);

    thread->finish_history_load();
    EXPECT_FALSE(thread->history_loader()->isVisible());
    // Already at the top: the action only arms; the next change to 0 asks.
    wheel_up();
    EXPECT_EQ(requested.count(), 1);
    bar()->setValue(20);
    bar()->setValue(0);
    EXPECT_EQ(requested.count(), 2);

    thread->finish_history_load();
    // During an initial history load, user scrolls to the top ask for nothing.
    thread->begin_history_initialization();
    bar()->setValue(40);
    wheel_up();
    QTRY_COMPARE(bar()->value(), 0);
    EXPECT_EQ(requested.count(), 2) << "no requests during an initial load";
}

TEST_F(TranscriptTest, PrependKeepsTheSameMessagesInView)
{
    fill(30);
    QSignalSpy requested(thread.get(), &NativeChatThread::loadMoreRequested);
    bar()->setValue(40);
    wheel_up();
    QTRY_COMPARE(requested.count(), 1);
    ASSERT_EQ(bar()->value(), 0);

    QWidget* first_visible = thread->entries().first().widget;
    const auto y_of = [&](QWidget* w) { return w->mapTo(thread->scroll_area()->viewport(), QPoint()).y(); };
    const int y_before = y_of(first_visible);
    // The scroll value and content height before the prepend. Restoring with the new height keeps
    // the first visible row where it was.
    const auto [value, height] = thread->capture_scroll_state();
    for (int i = 0; i < 10; ++i) {
        thread->prepend_message(i % 2 ? "assistant" : "user", paragraph(-i));
    }
    thread->restore_scroll_after_prepend(value, height);
    thread->finish_history_load();
    // finish_history_load() does not hide the pill while the restore is still being applied. The
    // pill goes only after the last restore step.
    EXPECT_TRUE(thread->history_loader()->isVisible()) << "the pill waits for the last restore step";
    QTRY_VERIFY_WITH_TIMEOUT(!thread->history_loader()->isVisible(), 3000);
    EXPECT_GT(bar()->value(), 0);
    // The top row has the same viewport y as before the prepend, and no second request was made.
    EXPECT_EQ(y_of(first_visible), y_before);
    EXPECT_EQ(requested.count(), 1);
}

TEST_F(TranscriptTest, VerticalScrollNeedsMoreThanEightPixelsOfOverflow)
{
    // An empty thread has no vertical scroll. A full page has.
    EXPECT_FALSE(thread->has_vertical_scroll());
    fill(40);
    EXPECT_TRUE(thread->has_vertical_scroll());
    // With a viewport 0 px high, the content overflows it, yet no vertical scroll is reported.
    thread->scroll_area()->setFixedHeight(0);
    QTRY_COMPARE(thread->scroll_area()->viewport()->height(), 0);
    EXPECT_FALSE(thread->has_vertical_scroll());
}

TEST_F(TranscriptTest, InitialLoadJumpsToTheBottomOnlyWhenBegunAfterClear)
{
    thread->begin_history_initialization();
    // Begin before clear: clear drops the initialization, so finishing arms no forced jump.
    thread->clear();
    for (int i = 0; i < 40; ++i) {
        thread->append_message("assistant", paragraph(i));
    }
    thread->finish_history_load();
    EXPECT_FALSE(thread->is_follow_pending()) << "begin, clear, finish: no forced jump";
    settle();

    thread->clear();
    // Clear before begin: finishing arms a forced jump and is already at the bottom when it
    // returns.
    thread->begin_history_initialization();
    for (int i = 0; i < 40; ++i) {
        thread->append_message("assistant", paragraph(i));
    }
    thread->finish_history_load();
    EXPECT_TRUE(thread->is_follow_pending()) << "clear, begin, finish: forced jump armed";
    EXPECT_EQ(bar()->value(), bar()->maximum());
    settle();
    EXPECT_EQ(bar()->value(), bar()->maximum());
}

TEST_F(TranscriptTest, LayoutRefreshGivesEveryEntryTheRowWidth)
{
    thread->append_message("assistant", "<p>short</p>");
    thread->append_message("sys", "<p>line</p>");
    thread->append_message("assistant", "<pre><code>code</code></pre>");
    thread->resize(640, 600);
    // The refresh after a resize lands later, so the test waits for the first entry to take the
    // row width.
    QTRY_VERIFY(thread->entries().first().widget->width() == thread->row_width());
    for (const auto& entry : thread->entries()) {
        EXPECT_EQ(entry.widget->width(), thread->row_width());
    }
    auto* code_row = static_cast<MessageRowWidget*>(thread->entries().last().widget.data());
    // For example, a row width of 600 gives max(320, 600 - 48 - 32) = 520, and a code bubble of
    // int(520 * 0.8) = 416 px.
    const int available = std::max(320, thread->row_width() - 48 - 32);
    EXPECT_EQ(code_row->bubble()->width(), static_cast<int>(available * 0.8));
}

// The rich-text parts of a live reply measure themselves again once shown,
// after the body took its height; the body follows them, and the one segment
// that may grow, the code block, keeps the height of its code.
TEST_F(TranscriptTest, LiveReplyBodyFollowsItsSegmentsHeights)
{
    fill(2);
    thread->append_message("assistant", "<h1>Markdown sample</h1><p>Some <b>bold</b> text.</p>"
                                        "<table><tr><th>Tool</th></tr><tr><td>write_file</td></tr></table>"
                                        "<pre><code>int main() { return 0; }\n</code></pre>"
                                        "<blockquote><p>A quote</p></blockquote>");
    settle();
    auto* row = static_cast<MessageRowWidget*>(thread->entries().last().widget.data());
    MessageBodyWidget* body = nullptr;
    for (QWidget* child : row->findChildren<QWidget*>()) {
        // Keeps the first MessageBodyWidget found and ignores any later ones.
        body = body != nullptr ? body : dynamic_cast<MessageBodyWidget*>(child);
    }
    ASSERT_NE(body, nullptr);
    QWidget* code = nullptr;
    for (QWidget* segment : body->segment_widgets()) {
        // The code segment is found by its object name.
        if (segment->objectName() == QStringLiteral("CodeBlockWidget")) {
            code = segment;
        }
    }
    ASSERT_NE(code, nullptr);
    // The body ends at its own size hint once the segments have measured again. The code block
    // matches its hint as well.
    QTRY_COMPARE_WITH_TIMEOUT(body->height(), body->sizeHint().height(), 3000);
    EXPECT_EQ(code->height(), code->sizeHint().height());
}

} // namespace

// The chat view holds the transcript only as a ChatTranscript: rows go in and
// clicks come out through that interface alone.
TEST(NativeChatThreadAsTranscript, RowsAndClicksGoThroughTheChatViewsInterface)
{
    NativeChatThread thread;
    thread.resize(600, 400);
    // Everything below goes through the base interface reference. Only the checks read the
    // concrete thread.
    ChatTranscript& transcript = thread;
    transcript.append_message(QStringLiteral("assistant"), QStringLiteral("<p>Hello</p>"), {}, {}, {}, {});
    transcript.append_message(QStringLiteral("info"), QStringLiteral("Done"), {}, {}, {}, {});
    // The names array holds a number beside a string, and the card is still built as the third
    // entry.
    transcript.append_integration_discovery(Json::parse(R"(["Jira", 3])"), Json::parse(R"(["Find my tickets"])"),
                                            true, true);
    ASSERT_EQ(thread.entries().size(), 3);

    // The spy watches the interface's signal, so a click must reach it through ChatTranscript.
    QSignalSpy examples(&transcript, &ChatTranscript::integrationExampleClicked);
    auto* card = dynamic_cast<IntegrationDiscoveryWidget*>(thread.entries().last().widget.data());
    ASSERT_NE(card, nullptr);
    ASSERT_FALSE(card->prompt_buttons().isEmpty());
    // The user's own example takes the third prompt.
    ASSERT_EQ(card->prompt_buttons().size(), 3);
    // The last of the three prompt buttons carries the example string that was passed in.
    card->prompt_buttons().last()->click();
    ASSERT_EQ(examples.count(), 1);
    EXPECT_EQ(examples.at(0).at(0).toString(), QStringLiteral("Find my tickets"));
}

TEST_F(TranscriptTest, BottomInsetLeavesRoomUnderTheLastRowAndSurvivesClear)
{
    // Rows are laid out after the event loop has run, so the plain maximum
    // is read once the initial page has settled at the bottom.
    fill(30);
    const int plain_maximum = bar()->maximum();
    ASSERT_GT(plain_maximum, 0);
    ASSERT_EQ(bar()->value(), plain_maximum);

    thread->set_bottom_inset(54);
    // The bottom spacer is the base padding plus the inset.
    EXPECT_EQ(thread->bottom_spacer()->height(), TRANSCRIPT_BASE_BOTTOM_PADDING + 54);
    // A reader at the bottom stays there, so the last row rises above the panel.
    QTRY_COMPARE_WITH_TIMEOUT(bar()->maximum(), plain_maximum + 54, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(bar()->value(), plain_maximum + 54, 3000);

    thread->clear();
    // clear() keeps the inset, and an inset of 0 brings the spacer back to the base padding.
    EXPECT_EQ(thread->bottom_spacer()->height(), TRANSCRIPT_BASE_BOTTOM_PADDING + 54);
    thread->set_bottom_inset(0);
    EXPECT_EQ(thread->bottom_spacer()->height(), TRANSCRIPT_BASE_BOTTOM_PADDING);
}

namespace {

// The entry at the top of the view and how far the view starts into it.
std::pair<QWidget*, int> reading_point(const NativeChatThread& thread)
{
    QWidget* viewport = thread.scroll_area()->viewport();
    for (const auto& entry : thread.entries()) {
        // Each entry's top in viewport coordinates. The first entry whose bottom is below the
        // viewport top is the one being read.
        const int top = entry.widget->mapTo(viewport, QPoint()).y();
        if (top + entry.widget->height() > 0) {
            // The offset is how many pixels of that entry are above the view: a top at -30 gives
            // 30.
            return {entry.widget, -top};
        }
    }
    // No entry reaches into the view.
    return {nullptr, 0};
}

} // namespace

// A sheet set on a widget above the rows makes Qt re-polish every row below
// it: with a long chat a theme switch took seconds. The transcript's own
// sheets stay as they are in every theme, and its background still follows
// the theme.
TEST_F(TranscriptTest, ThemeSwitchSetsNoSheetAboveTheRowsAndRepaintsTheBackground)
{
    fill(3);
    // The thread, the scroll area, its viewport and the content widget, which are all the widgets
    // above the rows. Their sheets must be identical in both themes.
    QWidget* above_rows[] = {thread.get(), thread->scroll_area(), thread->scroll_area()->viewport(),
                             thread->content_widget()};
    const auto sheets = [&] {
        QStringList texts;
        for (QWidget* widget : above_rows) {
            texts << widget->styleSheet();
        }
        return texts;
    };
    const auto background = [&] {
        const QImage image = thread->grab().toImage();
        // A pixel two rows above the bottom, in the middle, below the rows, where only the
        // background shows.
        return image.pixelColor(thread->width() / 2, image.height() - 2);
    };
    StylesService::setTheme(ThemeMode::DARK);
    const QStringList dark = sheets();
    EXPECT_EQ(background(), QColor("#1A1A1A"));

    StylesService::setTheme(ThemeMode::LIGHT);
    EXPECT_EQ(sheets(), dark);
    // In light mode the background is whatever themeColor() maps the dark colour to, and it
    // differs from the dark one.
    EXPECT_EQ(background(), QColor(StylesService::themeColor("#1A1A1A")));
    EXPECT_NE(background(), QColor("#1A1A1A"));
    // Restores the dark theme so later tests start from it.
    StylesService::setTheme(ThemeMode::DARK);
}

// A menu or tool tip opened inside the transcript (a code block's or a
// diagram source's context menu, a diagram's Save menu, a button's tip) is a
// window of its own: it must not take the rows' transparent background,
// which shows black.
TEST_F(TranscriptTest, MenusAndTipsInsideTheTranscriptKeepABackgroundInEveryTheme)
{
    StylesService::setAppStyles(qApp);
    // A scope guard whose deleter restores the dark theme and clears the application sheet. It
    // runs even when an ASSERT returns early from the test.
    const std::unique_ptr<void, void (*)(void*)> app_sheet(qApp, [](void*) {
        StylesService::setTheme(ThemeMode::DARK, nullptr, false);
        qApp->setStyleSheet({});
    });
    ASSERT_FALSE(qApp->styleSheet().isEmpty());
    fill(1);
    QWidget* content = thread->findChild<QWidget*>(QStringLiteral("NativeChatContent"));
    ASSERT_NE(content, nullptr);
    // What the window paints itself at `point`, over a colour no theme uses
    // (the window system's own fill left out).
    const QColor unpainted(Qt::magenta);
    // The image is pre-filled with magenta, and the window is rendered with DrawChildren only,
    // leaving out DrawWindowBackground. A pixel that is still magenta means the widget painted
    // nothing there.
    auto painted_at = [&](QWidget* window, const QPoint& point) {
        QImage image(window->size(), QImage::Format_ARGB32);
        image.fill(unpainted);
        window->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image.pixelColor(point);
    };
    for (const ThemeMode mode : {ThemeMode::DARK, ThemeMode::LIGHT}) {
        SCOPED_TRACE(theme_mode_value(mode).toStdString());
        StylesService::setTheme(mode);
        QMenu menu(content);
        menu.addAction(QStringLiteral("Copy"));
        menu.addAction(QStringLiteral("Select All"));
        menu.ensurePolished();
        menu.adjustSize();
        // Beside the entries, inside the border.
        EXPECT_EQ(painted_at(&menu, QPoint(4, menu.height() / 2)), menu.palette().color(QPalette::Window));

        QToolTip::showText(content->mapToGlobal(QPoint(10, 10)), QStringLiteral("Copy"), content);
        QWidget* tip = nullptr;
        // The tool tip is a top-level window of Qt's private QTipLabel class, found by class name
        // among the visible windows.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->inherits("QTipLabel") && window->isVisible()) {
                tip = window;
            }
        }
        ASSERT_NE(tip, nullptr);
        // The tip paints its palette's AlternateBase colour 3 px below its top.
        EXPECT_EQ(painted_at(tip, QPoint(tip->width() / 2, 3)), tip->palette().color(QPalette::AlternateBase));
        QToolTip::hideText();
    }
}

// Rows reflow for another width or theme; the reader keeps the same entry
// at the top of the view, at the same point of its text.
TEST_F(TranscriptTest, ReaderKeepsTheirPlaceAcrossResizesAndThemeSwitches)
{
    // The application's own sheets, as in the program; dropped again after.
    StylesService::setAppStyles(qApp);
    // Same guard as above: the dark theme and an empty application sheet come back even if an
    // assertion fails.
    const std::unique_ptr<void, void (*)(void*)> app_sheet(qApp, [](void*) {
        StylesService::setTheme(ThemeMode::DARK, nullptr, false);
        qApp->setStyleSheet({});
    });
    fill(60);
    // Halfway down, so the reading point is in the middle of some entry, away from both ends.
    bar()->setValue(bar()->maximum() / 2);
    const auto [reading, offset] = reading_point(*thread);
    ASSERT_NE(reading, nullptr);
    const int height = reading->height();
    // Copied into the lambda by name because C++17 lambdas cannot capture structured bindings.
    const auto expect_same_place = [&, reading = reading, offset = offset](const char* step) {
        const auto [now, now_offset] = reading_point(*thread);
        EXPECT_EQ(now, reading) << step;
        // The offset scales with the entry's new height. An offset of 30 in a 100 px entry that
        // grows to 150 px must become 45, within 1 px.
        EXPECT_NEAR(now_offset, offset * reading->height() / static_cast<double>(height), 1.0) << step;
    };

    thread->resize(480, 600);
    // The narrower width is applied after a later layout refresh, so the test waits for the row
    // width first.
    QTRY_COMPARE(reading->width(), thread->row_width());
    QApplication::processEvents();
    ASSERT_GT(reading->height(), height) << "the narrower rows wrap onto more lines";
    expect_same_place("narrower");

    StylesService::setTheme(ThemeMode::LIGHT);
    QApplication::processEvents();
    expect_same_place("light");

    thread->resize(800, 600);
    QTRY_COMPARE(reading->width(), thread->row_width());
    QApplication::processEvents();
    expect_same_place("wider, light");

    StylesService::setTheme(ThemeMode::DARK);
    QApplication::processEvents();
    expect_same_place("dark again");
}

TEST_F(TranscriptTest, ReaderAtTheBottomStaysThereWhenRowsGrowTaller)
{
    fill(60);
    ASSERT_EQ(bar()->value(), bar()->maximum());
    const int maximum = bar()->maximum();
    thread->resize(480, 600);
    // The rows get taller, so the maximum grows. The reader who was at the bottom must be moved to
    // the new maximum and still be following.
    QTRY_VERIFY(bar()->maximum() > maximum);
    QApplication::processEvents();
    EXPECT_EQ(bar()->value(), bar()->maximum());
    EXPECT_TRUE(thread->is_following());
}

namespace {

// A left-to-right flowchart of `nodes` boxes in one row: far wider than a
// narrow chat.
QString wide_flowchart_html(int nodes)
{
    // nodes boxes joined by nodes - 1 arrows, so 15 nodes give 14 arrow lines. The arrow is
    // HTML-escaped because the source is embedded in HTML.
    QString source = QStringLiteral("flowchart LR\n");
    for (int i = 1; i < nodes; ++i) {
        source += QStringLiteral("    N%1[Step number %1 of the build] --&gt; N%2[Step number %2 of the build]\n")
                      .arg(i)
                      .arg(i + 1);
    }
    return QStringLiteral("<p>Here is the plan:</p><pre><code class=\"language-mermaid\">") + source
           + QStringLiteral("</code></pre>");
}

} // namespace

// At the smallest window, a long chat that gets a row wider than the view
// (a wide diagram, before and after the layout refresh fixes its width)
// keeps its rows in the view: nothing scrolls the content sideways, whether
// focus moves into the far end of the row or a sideways wheel turns.
TEST_F(TranscriptTest, ARowWiderThanTheViewNeverTakesTheRowsOutOfIt)
{
    thread->resize(420, 400);
    fill(60);
    QScrollArea* area = thread->scroll_area();
    QWidget* content = area->widget();
    const auto rows_in_view = [&] {
        // In view means the content sits at x 0 and is no wider than the viewport.
        return content->x() == 0 && content->width() <= area->viewport()->width();
    };

    thread->append_message(QStringLiteral("assistant"), wide_flowchart_html(15));
    EXPECT_TRUE(rows_in_view()) << "at once: content " << content->width() << " px at x " << content->x();
    settle();
    QTest::qWait(0);
    EXPECT_TRUE(rows_in_view()) << "settled: content " << content->width() << " px at x " << content->x();

    // Focus moving to the last focusable widget of the newest row, as after
    // the focused widget went away.
    QWidget* last_focusable = nullptr;
    // Keeps the last visible tab-focusable widget in child order, which is taken as the far end of
    // the newest row.
    for (QWidget* widget : content->findChildren<QWidget*>()) {
        if (widget->focusPolicy() & Qt::TabFocus && widget->isVisibleTo(content)) {
            last_focusable = widget;
        }
    }
    if (last_focusable != nullptr) {
        // ensureWidgetVisible() is what a focus change would do. It must not shift the content
        // sideways.
        area->ensureWidgetVisible(last_focusable);
        EXPECT_TRUE(rows_in_view()) << "after focus: content at x " << content->x();
    }
    // A sideways wheel with an angle delta of -600 on x, sent straight to the viewport.
    QWheelEvent sideways(QPointF(10, 10), area->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(-600, 0),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(area->viewport(), &sideways);
    EXPECT_TRUE(rows_in_view()) << "after a sideways wheel: content at x " << content->x();
    // No horizontal range exists at all, so nothing can scroll the rows out of view.
    EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0);
}
