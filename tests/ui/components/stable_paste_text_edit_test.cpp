// Every editable text box of the program, pasted into from a selection whose
// owner goes away in the middle of the paste, by every way a paste comes:
// the box holds the whole text or nothing, and the program lives.
#include "ui/components/stable_paste_text_edit.h"

#include "support/departing_selection.h"
#include "ui/components/masked_plain_text_edit.h"
#include "ui/focus/focus_editor_dialog.h"
#include "ui/formProjectInfo/ui_form_project_info.h"
#include "ui/integrations/ui_form_mcp_connections.h"
#include "ui/integrations/ui_form_mcp_scenario_editor.h"
#include "ui/integrations/ui_form_project_integration.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

namespace {

QString text_of(QWidget* box)
{
    if (auto* plain = qobject_cast<QPlainTextEdit*>(box)) return plain->toPlainText();
    if (auto* rich = qobject_cast<QTextEdit*>(box)) return rich->toPlainText();
    return qobject_cast<QLineEdit*>(box)->text();
}

void clear(QWidget* box)
{
    if (auto* plain = qobject_cast<QPlainTextEdit*>(box)) return plain->clear();
    if (auto* rich = qobject_cast<QTextEdit*>(box)) return rich->clear();
    qobject_cast<QLineEdit*>(box)->clear();
}

// Where mouse presses and drops go: a text edit's viewport, a line edit itself.
QWidget* surface(QWidget* box)
{
    if (auto* area = qobject_cast<QAbstractScrollArea*>(box)) return area->viewport();
    return box;
}

// A widget's own drop handling; drops come from the window system, which a
// test cannot play, so the event is handed straight to the handler.
struct DropHandler : QWidget {
    using QWidget::dropEvent;
};

void drop_onto(QWidget* box, QDropEvent* drop)
{
    void (QWidget::*handler)(QDropEvent*) = &DropHandler::dropEvent;
    (box->*handler)(drop);
}

// The menu's Paste: named "edit-paste" in a text edit's menu; a line edit's
// only says so in its text.
QAction* paste_action(const QMenu& menu)
{
    for (QAction* action : menu.actions()) {
        if (action->objectName() == QLatin1String("edit-paste") || action->text().startsWith(QLatin1String("&Paste"))) {
            return action;
        }
    }
    return nullptr;
}

std::unique_ptr<QMenu> context_menu(QWidget* box)
{
    if (auto* plain = qobject_cast<QPlainTextEdit*>(box)) return std::unique_ptr<QMenu>(plain->createStandardContextMenu());
    if (auto* rich = qobject_cast<QTextEdit*>(box)) return std::unique_ptr<QMenu>(rich->createStandardContextMenu());
    return std::unique_ptr<QMenu>(qobject_cast<QLineEdit*>(box)->createStandardContextMenu());
}

struct PastePath {
    const char* name;
    std::function<void(QWidget* box, QMimeData* selection)> paste;
};

QList<PastePath> paste_paths(std::unique_ptr<QMimeData>& dropped)
{
    QList<PastePath> paths{
        {"Ctrl+V",
         [](QWidget* box, QMimeData* selection) {
             QApplication::clipboard()->setMimeData(selection);
             QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
         }},
        {"Shift+Insert",
         [](QWidget* box, QMimeData* selection) {
             QApplication::clipboard()->setMimeData(selection);
             QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier);
         }},
        {"the menu's Paste",
         [](QWidget* box, QMimeData* selection) {
             QApplication::clipboard()->setMimeData(selection);
             const std::unique_ptr<QMenu> menu = context_menu(box);
             QAction* paste = paste_action(*menu);
             ASSERT_NE(paste, nullptr);
             paste->trigger();
         }},
        {"a drop",
         [&dropped](QWidget* box, QMimeData* selection) {
             dropped.reset(selection);
             QDropEvent drop(QPointF(5, 5), Qt::CopyAction, selection, Qt::LeftButton, Qt::NoModifier);
             drop_onto(box, &drop);
         }},
    };
    // Only a desktop with a primary selection pastes with the middle button
    // (the X11 run of this test).
    if (QApplication::clipboard()->supportsSelection()) {
        paths.append({"the middle button", [](QWidget* box, QMimeData* selection) {
                          QApplication::clipboard()->setMimeData(selection, QClipboard::Selection);
                          QTest::mouseClick(surface(box), Qt::MiddleButton, Qt::NoModifier, QPoint(5, 5));
                      }});
    }
    return paths;
}

// The boxes a user can type into: text edits and line edits that are not
// read-only, leaving out the line edits inside spin boxes and combo boxes.
QList<QWidget*> editable_boxes(QWidget* form)
{
    QList<QWidget*> boxes;
    for (QWidget* widget : form->findChildren<QWidget*>()) {
        if (auto* plain = qobject_cast<QPlainTextEdit*>(widget); plain && !plain->isReadOnly()) {
            boxes << widget;
        } else if (auto* rich = qobject_cast<QTextEdit*>(widget); rich && !rich->isReadOnly()) {
            boxes << widget;
        } else if (auto* line = qobject_cast<QLineEdit*>(widget); line && !line->isReadOnly()
                   && !qobject_cast<QAbstractSpinBox*>(line->parent()) && !qobject_cast<QComboBox*>(line->parent())) {
            boxes << widget;
        }
    }
    return boxes;
}

// Pastes into `box` by every path, the selection's owner leaving after
// each possible number of reads.
void expect_whole_or_nothing(QWidget* box, const QString& name)
{
    const QString text = QStringLiteral("{\"Authorization\": \"Bearer abc\"} ").repeated(40);
    // A line edit with a length limit keeps what fits.
    QString whole = text.trimmed();
    if (auto* line = qobject_cast<QLineEdit*>(box); line && line->maxLength() < text.size()) {
        whole = text.left(line->maxLength()).trimmed();
    }
    std::unique_ptr<QMimeData> dropped;
    for (const PastePath& path : paste_paths(dropped)) {
        SCOPED_TRACE(path.name);
        SCOPED_TRACE(name.toStdString());
        // A selection that stays counts the reads a whole paste makes.
        auto* staying = new DepartingSelection(text, std::numeric_limits<int>::max());
        clear(box);
        path.paste(box, staying);
        ASSERT_EQ(text_of(box).trimmed(), whole);
        const int reads = staying->reads();
        for (int leave_after = 0; leave_after <= reads; ++leave_after) {
            clear(box);
            path.paste(box, new DepartingSelection(text, leave_after));
            const QString pasted = text_of(box).trimmed();
            EXPECT_TRUE(pasted.isEmpty() || pasted == whole) << "leaving after " << leave_after;
        }
    }
    QApplication::clipboard()->clear();
    if (QApplication::clipboard()->supportsSelection()) {
        QApplication::clipboard()->clear(QClipboard::Selection);
    }
}

} // namespace

TEST(StablePaste, TextBoxesOfEveryKindPasteWholeOrNothing)
{
    PlainTextField plain;
    RichTextField rich;
    ASSERT_TRUE(rich.acceptRichText());
    MaskedPlainTextEdit masked;
    QLineEdit line;
    const QList<std::pair<QWidget*, QString>> boxes{
        {&plain, QStringLiteral("plain text")},
        {&rich, QStringLiteral("rich text")},
        {&masked, QStringLiteral("masked secret")},
        {&line, QStringLiteral("single line")},
    };
    for (const auto& [box, name] : boxes) {
        expect_whole_or_nothing(box, name);
    }
}

TEST(StablePaste, EveryEditableBoxOfTheFormsPastesWholeOrNothing)
{
    const auto member_loader = [](QString) -> QCoro::Task<QList<ProjectMemberModel>> { co_return {}; };
    struct Form {
        const char* name;
        std::function<QWidget*()> make;
    };
    const Form forms[] = {
        {"connection", [] { return new UIFormMcpConnections; }},
        {"scenario editor", [] { return new UIFormMcpScenarioEditor; }},
        {"project integration", [] { return new UIFormProjectIntegration; }},
        {"project settings", [] { return new UIFormProjectInfo(nullptr, true); }},
        {"focus editor",
         [&] { return new FocusEditorDialog(nullptr, QStringLiteral("p1"), {}, nullptr, member_loader); }},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        const std::unique_ptr<QWidget> dialog(form.make());
        const QList<QWidget*> boxes = editable_boxes(dialog.get());
        EXPECT_FALSE(boxes.isEmpty());
        int multi_line = 0;
        for (QWidget* box : boxes) {
            if (qobject_cast<QPlainTextEdit*>(box) || qobject_cast<QTextEdit*>(box)) {
                ++multi_line;
            }
            expect_whole_or_nothing(box, box->objectName().isEmpty() ? QString::fromLatin1(box->metaObject()->className())
                                                                     : box->objectName());
        }
        EXPECT_GT(multi_line, 0);
    }
}
