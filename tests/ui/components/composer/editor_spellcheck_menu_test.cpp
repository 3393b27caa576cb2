/*
 * Drives the composer editor's right-click menu against a fake checker that flags only "helo", and
 * reads back through a fake dialog service which entries were offered and what picking one did.
 * SetUp puts "say (helo) now" in the editor and wires in the checker, a project getter and a
 * rehighlight counter through configure_spellcheck. Each test queues answers in
 * dialogs.menu_answers before calling right_click, then checks menus_shown, the editor text and
 * the checker's records.
 */
#include "core/composer/spellcheck_checker.h"
#include "ui/components/composer/inline_autocomplete_text_edit.h"

#include "support/fake_dialog_service.h"

#include <QContextMenuEvent>
#include <QMenu>

#include <memory>
#include <gtest/gtest.h>

namespace {

// Records every word it is asked about, adds or ignores, so tests can tell which calls the editor
// made; a word fails check_word only if it is in misspelt.
struct FakeChecker : SpellcheckChecker {
    bool enabled = true;
    QStringList misspelt{QStringLiteral("helo")};
    QStringList asked;
    QStringList added;
    QStringList ignored;

    bool is_enabled(const QString&) override { return enabled; }
    bool check_word(const QString& word, const QString&) override
    {
        asked << word;
        return !misspelt.contains(word);
    }
    QStringList suggestions(const QString&, int limit) override
    {
        // The same two suggestions every time, cut to limit; the first test expects both, so the
        // editor's limit is at least two.
        return QStringList{QStringLiteral("hello"), QStringLiteral("help")}.mid(0, limit);
    }
    bool add_custom_word(const QString&, const QString& word) override
    {
        added << word;
        return true;
    }
    void ignore_for_session(const QString& word, const QString&) override { ignored << word; }
    QStringList get_misspelled_words(const QString&, const QString&) override { return {}; }
};

// Makes the protected contextMenuEvent public so the fixture can deliver an event without a real
// mouse.
class MenuEditor : public InlineAutocompleteTextEdit {
public:
    using InlineAutocompleteTextEdit::contextMenuEvent;
};

class SpellcheckMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        editor.resize(500, 200);
        editor.setPlainText(QStringLiteral("say (helo) now"));
        // The lambdas read project and rehighlights through this, so a test that changes project
        // after SetUp affects the next click.
        editor.configure_spellcheck(&checker, [this] { return project; }, [this] { ++rehighlights; });
    }

    // Right click on the character at `offset`.
    void right_click(int offset)
    {
        QTextCursor cursor(editor.document());
        cursor.setPosition(offset);
        // cursorRect is the caret before the character at offset; moving 2 pixels right puts the
        // click inside that character. Offset 6 is the "e" of "helo".
        const QPoint at = editor.cursorRect(cursor).center() + QPoint(2, 0);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, editor.viewport()->mapToGlobal(at));
        editor.contextMenuEvent(&event);
    }

    QStringList first_entries() const
    {
        // Only the first six entries are compared: two suggestions, a separator, add, ignore and a
        // separator. Anything after them is not checked.
        return dialogs.menus_shown.isEmpty() ? QStringList() : dialogs.menus_shown.last().mid(0, 6);
    }

    FakeDialogService dialogs;
    FakeChecker checker;
    std::optional<QString> project = QStringLiteral("p");
    int rehighlights = 0;
    // Declared last, so it is destroyed first, before the checker and the fields its lambdas read.
    MenuEditor editor;
};

}  // namespace

TEST_F(SpellcheckMenuTest, MisspeltWordInParenthesesOffersCorrections)
{
    dialogs.menu_answers << QStringLiteral("hello");
    checker.asked.clear();  // the underlines asked about every word already
    right_click(6);
    ASSERT_EQ(dialogs.menus_shown.size(), 1);
    EXPECT_EQ(first_entries(), (QStringList{QStringLiteral("hello"), QStringLiteral("help"), QString(),
                                            QStringLiteral("Add to dictionary"), QStringLiteral("Ignore for session"),
                                            QString()}));
    // The menu asks about the word without its parentheses; the underlines
    // of the corrected line ask again afterwards.
    EXPECT_EQ(checker.asked.value(0), QStringLiteral("helo"));
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("say (hello) now")) << "the parentheses stay";
    // Applying a suggestion asks for exactly one rehighlight.
    EXPECT_EQ(rehighlights, 1);
    ASSERT_NE(editor.spellcheck_highlighter(), nullptr);
    // A single undo brings back the original word, so the replacement is one edit step.
    editor.undo();
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("say (helo) now")) << "one undo step";
}

TEST_F(SpellcheckMenuTest, AddAndIgnoreAcceptTheWord)
{
    // One answer is used per menu, in order: the first click adds the word, the second ignores it.
    dialogs.menu_answers << QStringLiteral("Add to dictionary") << QStringLiteral("Ignore for session");
    right_click(6);
    right_click(6);
    EXPECT_EQ(checker.added, QStringList{QStringLiteral("helo")});
    EXPECT_EQ(checker.ignored, QStringList{QStringLiteral("helo")});
    // Adding and ignoring each ask for a rehighlight.
    EXPECT_EQ(rehighlights, 2);
}

TEST_F(SpellcheckMenuTest, OnlyTheStandardMenuOtherwise)
{
    struct Case {
        const char* name;
        int offset;
        bool enabled;
        bool has_project;
    };
    // Offset 1 is the "a" of "say", a correct word. The other two cases click "helo" with
    // spellchecking disabled or with no project.
    const Case cases[] = {
        {"correct word", 1, true, true},
        {"spellcheck off for the project", 6, false, true},
        {"no project selected", 6, true, false},
    };
    QStringList standard_entries;
    {
        // The caller owns the menu createStandardContextMenu returns; unique_ptr deletes it when
        // the block ends.
        const std::unique_ptr<QMenu> standard(editor.createStandardContextMenu());
        for (QAction* action : standard->actions()) {
            standard_entries << action->text();
        }
    }
    ASSERT_FALSE(standard_entries.isEmpty());
    for (const Case& c : cases) {
        checker.enabled = c.enabled;
        project = c.has_project ? std::optional(QStringLiteral("p")) : std::nullopt;
        // Cleared so the single remaining entry is the menu from this click.
        dialogs.menus_shown.clear();
        right_click(c.offset);
        // This click's own menu, and nothing in it but the editor's standard
        // entries.
        ASSERT_EQ(dialogs.menus_shown.size(), 1) << c.name;
        // Joining with '|' compares every entry's text in order, separators included as empty
        // text.
        EXPECT_EQ(dialogs.menus_shown.last().join(u'|').toStdString(), standard_entries.join(u'|').toStdString())
            << c.name;
    }
}
