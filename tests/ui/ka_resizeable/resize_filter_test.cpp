/*
 * Tests make_form_resizable, which watches a form and its descendant widgets. It sets an edge
 * cursor on whichever widget is under the pointer within the margin and puts that widget's own
 * cursor back on leaving the band. On the offscreen platform a press in the band makes the filter
 * resize the form itself, calling the form's begin_live_resize and end_live_resize by name around
 * the drag. Presses elsewhere pass on. Maximised forms, other windows and forms blocked by a modal
 * dialog get no edges. Widgets added later are watched from the next event-loop turn.
 */
#include "ui/ka_resizeable/resize_filter.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// A form with the live-resize hooks the filter looks up by name.
class HookedForm : public QWidget {
    Q_OBJECT
public:
    // Zero margins make the panel cover the whole 400x300 form, so every event in these tests
    // lands on the panel rather than on the form.
    HookedForm()
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        panel = new QLabel(QStringLiteral("panel"));
        layout->addWidget(panel);
        setGeometry(100, 100, 400, 300);
    }
    // Q_INVOKABLE exposes both hooks to the meta-object system, and calls records the order in
    // which the filter invokes them.
    Q_INVOKABLE void begin_live_resize() { calls << QStringLiteral("begin"); }
    Q_INVOKABLE void end_live_resize() { calls << QStringLiteral("end"); }

    QLabel* panel;
    QStringList calls;
};

void send_mouse(QWidget* target, QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(target->mapFromGlobal(global)), QPointF(global), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Requiring WA_SetCursor distinguishes a cursor set on the widget itself from the inherited
// default that cursor() reports when none was set.
bool has_cursor(QWidget* widget, Qt::CursorShape shape)
{
    return widget->testAttribute(Qt::WA_SetCursor) && widget->cursor().shape() == shape;
}

} // namespace

TEST(ResizeFilter, EdgeCursorsFollowTheMarginWhicheverWidgetIsUnderThePointer)
{
    struct Case {
        int margin;
        QPoint point;
        std::optional<Qt::CursorShape> cursor;
    };
    // With margin 8, x = 8 is in the left band and x = 9 is not; with margin 2, x = 4 still is and
    // x = 5 is not. Points near the 400x300 form's corners get the diagonal cursors: top-left and
    // bottom-right use FDiag, the other two corners BDiag.
    const Case cases[] = {
        {8, {8, 150}, Qt::SizeHorCursor},     {8, {9, 150}, std::nullopt},
        {2, {4, 150}, Qt::SizeHorCursor},     {2, {5, 150}, std::nullopt},
        {8, {399, 150}, Qt::SizeHorCursor},   {8, {200, 295}, Qt::SizeVerCursor},
        {8, {2, 2}, Qt::SizeFDiagCursor},     {8, {397, 297}, Qt::SizeFDiagCursor},
        {8, {397, 2}, Qt::SizeBDiagCursor},   {8, {2, 297}, Qt::SizeBDiagCursor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "margin " << c.margin << " at " << c.point.x() << "," << c.point.y());
        // Each case gets a fresh form and filter, so no cursor from the previous case is left
        // behind.
        HookedForm form;
        form.show();
        ResizeFilter* filter = make_form_resizable(&form, c.margin);
        // The panel covers the whole form: the cursor lands on it.
        send_mouse(form.panel, QEvent::MouseMove, form.mapToGlobal(c.point), Qt::NoButton, Qt::NoButton);
        if (c.cursor) {
            EXPECT_TRUE(has_cursor(form.panel, *c.cursor));
            EXPECT_EQ(filter->cursor_widget(), form.panel);
        } else {
            EXPECT_FALSE(form.panel->testAttribute(Qt::WA_SetCursor));
            EXPECT_EQ(filter->cursor_widget(), nullptr);
        }
    }
}

TEST(ResizeFilter, LeavingTheEdgeGivesAButtonItsOwnCursorBack)
{
    HookedForm form;
    // The panel's own pointing-hand cursor must return once the pointer leaves the band.
    form.panel->setCursor(Qt::PointingHandCursor);
    form.show();
    make_form_resizable(&form);
    send_mouse(form.panel, QEvent::MouseMove, form.mapToGlobal(QPoint(2, 150)), Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(has_cursor(form.panel, Qt::SizeHorCursor));
    send_mouse(form.panel, QEvent::MouseMove, form.mapToGlobal(QPoint(200, 150)), Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(has_cursor(form.panel, Qt::PointingHandCursor));
}

TEST(ResizeFilter, DraggingTheLeftEdgeStopsAtTheMinimumWidthAndTheRightSideStays)
{
    if (QGuiApplication::platformName() != QStringLiteral("offscreen")) {
        GTEST_SKIP() << "only the offscreen platform refuses the system resize";
    }
    HookedForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The margin is 8, and 200 is the width the leftward drag below stops at.
    ResizeFilter* filter = make_form_resizable(&form, 8, 200, 100);
    const QRect start = form.geometry();
    const QPoint grab = form.mapToGlobal(QPoint(2, 150));

    send_mouse(form.panel, QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(filter->is_resizing());
    EXPECT_EQ(form.calls, QStringList{QStringLiteral("begin")});
    send_mouse(form.panel, QEvent::MouseMove, grab + QPoint(50, 0), Qt::NoButton, Qt::LeftButton);
    // Moving 50 px right shifts the left edge by 50 and shrinks the width by 50, while the top and
    // height stay the same.
    EXPECT_EQ(form.geometry(), QRect(start.left() + 50, start.top(), start.width() - 50, start.height()));
    // A 300 px drag would leave 400 − 300 = 100 px. The width is clamped to 200 instead, with the
    // right edge held where it started.
    send_mouse(form.panel, QEvent::MouseMove, grab + QPoint(300, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(form.geometry().width(), 200);
    EXPECT_EQ(form.geometry().right(), start.right());
    send_mouse(form.panel, QEvent::MouseButtonRelease, grab + QPoint(300, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(filter->is_resizing());
    EXPECT_EQ(form.calls, (QStringList{QStringLiteral("begin"), QStringLiteral("end")}));
}

TEST(ResizeFilter, APressAwayFromTheEdgesPassesOn)
{
    HookedForm form;
    form.show();
    ResizeFilter* filter = make_form_resizable(&form);
    send_mouse(form.panel, QEvent::MouseButtonPress, form.mapToGlobal(QPoint(200, 150)), Qt::LeftButton,
               Qt::LeftButton);
    EXPECT_FALSE(filter->is_resizing());
    EXPECT_TRUE(form.calls.isEmpty());
}

TEST(ResizeFilter, AMaximisedFormHasNoEdges)
{
    HookedForm form;
    form.showMaximized();
    QTRY_VERIFY(form.isMaximized());
    ResizeFilter* filter = make_form_resizable(&form);
    // x = 1 would be inside the band of a normal form.
    send_mouse(form.panel, QEvent::MouseMove, form.mapToGlobal(QPoint(1, 100)), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(filter->cursor_widget(), nullptr);
    send_mouse(form.panel, QEvent::MouseButtonPress, form.mapToGlobal(QPoint(1, 100)), Qt::LeftButton,
               Qt::LeftButton);
    EXPECT_FALSE(filter->is_resizing());
}

TEST(ResizeFilter, WidgetsAddedLaterAreWatchedFromTheNextTurn)
{
    HookedForm form;
    form.show();
    ResizeFilter* filter = make_form_resizable(&form);
    EXPECT_TRUE(filter->is_watching(form.panel));
    auto* late = new QWidget;
    auto* nested = new QLabel(late);
    form.layout()->addWidget(late);
    // The filter does not pick up a widget the moment it is added to the layout; the QTRY below
    // waits for a later event-loop turn.
    EXPECT_FALSE(filter->is_watching(late));
    QTRY_VERIFY(filter->is_watching(late));
    // The nested label is watched as well, and the added widget gets mouse tracking, so plain
    // moves reach the filter without a button held.
    EXPECT_TRUE(filter->is_watching(nested));
    EXPECT_TRUE(late->hasMouseTracking());
}

// A dialog parented to the form is a window of its own: where it lies over
// the form's edge band, its clicks are its own. While a modal dialog blocks
// the form, the form's edges do not resize either.
TEST(ResizeFilter, OnlyTheFormsOwnWindowResizes)
{
    // DialogButton sends events to a button of a shown dialog lying over the band.
    // FormEdgeUnderModal sends them to the form's own band while an opened modal dialog blocks the
    // form.
    enum class Target { DialogButton, FormEdgeUnderModal };
    const Target targets[] = {Target::DialogButton, Target::FormEdgeUnderModal};
    for (const Target target : targets) {
        SCOPED_TRACE(target == Target::DialogButton ? "a dialog's button over the band" : "the form under a modal");
        HookedForm form;
        form.show();
        // A 16 px margin puts both test points well inside the band.
        ResizeFilter* filter = make_form_resizable(&form, 16);
        auto* dialog = new QDialog(&form);
        auto* button = new QPushButton(QStringLiteral("×"), dialog);
        button->setGeometry(0, 0, 40, 40);
        // The button's centre lies 4 px inside the form's right edge.
        dialog->setGeometry(form.geometry().right() - 24, form.geometry().top() + 100, 200, 200);
        if (target == Target::FormEdgeUnderModal) {
            // open() shows the dialog window-modal, blocking the form; show() leaves the form
            // unblocked.
            dialog->open();
        } else {
            dialog->show();
        }
        QTRY_VERIFY(dialog->isVisible());
        // Processing events lets the dialog's show and any modality change settle before the
        // events are sent.
        QCoreApplication::processEvents();

        QWidget* receiver = target == Target::DialogButton ? static_cast<QWidget*>(button) : form.panel;
        const QPoint point = target == Target::DialogButton ? button->mapToGlobal(button->rect().center())
                                                            : form.mapToGlobal(QPoint(form.width() - 4, 50));
        // Checks that the point really lies over the form, so the missing cursor and resize cannot
        // come from a point outside it.
        ASSERT_TRUE(form.rect().contains(form.mapFromGlobal(point)));
        send_mouse(receiver, QEvent::MouseMove, point, Qt::NoButton, Qt::NoButton);
        EXPECT_EQ(filter->cursor_widget(), nullptr);
        send_mouse(receiver, QEvent::MouseButtonPress, point, Qt::LeftButton, Qt::LeftButton);
        EXPECT_FALSE(filter->is_resizing());
        EXPECT_TRUE(form.calls.isEmpty());
        if (target == Target::DialogButton) {
            EXPECT_TRUE(button->isDown()) << "the press reached the button";
        }
        // The release completes the click, so no button is left pressed before the next case.
        send_mouse(receiver, QEvent::MouseButtonRelease, point, Qt::LeftButton, Qt::NoButton);
    }
}

#include "resize_filter_test.moc"
