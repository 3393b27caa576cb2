/*
 * Tests that WheelFocusService, installed on the application, keeps a wheel over an unfocused
 * drop-down, editable drop-down or spin box from changing its value and lets it scroll the
 * surrounding form instead, while a focused field still takes the wheel. A Form builds a scroll
 * area taller than its view with the focus parked on a line edit, and turn_wheel_over sends one
 * synthetic wheel event to a field.
 */
#include "services/ui/wheel_focus_service.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <functional>

#include <gtest/gtest.h>

namespace {

// A form taller than its scroll area: a name field with the focus at the
// top, a drop-down, an editable drop-down and a spin box half way down.
struct Form {
    Form()
    {
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        name = new QLineEdit;
        layout->addWidget(name);
        // The spacings push the three fields below the first view and leave room after them, so
        // the area can scroll further from its middle.
        layout->addSpacing(400);
        combo = new QComboBox;
        combo->addItems({QStringLiteral("bearer"), QStringLiteral("basic"), QStringLiteral("none")});
        editable = new QComboBox;
        editable->setEditable(true);
        editable->addItems({QStringLiteral("public"), QStringLiteral("sales")});
        spin = new QSpinBox;
        spin->setRange(0, 100);
        spin->setValue(50);
        for (QWidget* field : {static_cast<QWidget*>(combo), static_cast<QWidget*>(editable),
                               static_cast<QWidget*>(spin)}) {
            layout->addWidget(field);
        }
        layout->addSpacing(800);
        area.setWidget(content);
        area.setWidgetResizable(true);
        area.resize(300, 300);
        area.show();
        area.activateWindow();
        name->setFocus();
        // Starting half way down brings the fields into view with room left to scroll.
        area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum() / 2);
    }

    QString values() const
    {
        // One string of all three values lets a test compare before and after in a single check.
        return QStringLiteral("%1|%2|%3").arg(combo->currentText(), editable->currentText()).arg(spin->value());
    }

    QScrollArea area;
    QLineEdit* name = nullptr;
    QComboBox* combo = nullptr;
    QComboBox* editable = nullptr;
    QSpinBox* spin = nullptr;
};

// One notch of the wheel turned towards the user, over the middle of
// `widget`.
void turn_wheel_over(QWidget* widget)
{
    const QPointF position = QRectF(widget->rect()).center();
    // An angle delta of -120 is one standard notch; negative y scrolls the content down, which is
    // why the scroll bar value must rise.
    QWheelEvent wheel(position, widget->mapToGlobal(position), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &wheel);
}

}  // namespace

TEST(WheelFocusService, AWheelOverAnUnfocusedFieldScrollsTheFormAndAFocusedFieldTakesIt)
{
    // Each case builds a new Form so scroll position and focus start fresh.
    WheelFocusService::install(qApp);
    struct Case {
        const char* name;
        std::function<QWidget*(Form&)> field;
    };
    const Case cases[] = {
        {"drop-down", [](Form& f) { return f.combo; }},
        {"editable drop-down", [](Form& f) { return f.editable; }},
        {"spin box", [](Form& f) { return f.spin; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Form form;
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form.area));
        QTRY_VERIFY(form.name->hasFocus());
        QWidget* field = c.field(form);
        // A wheel that gave the field focus first would then change its value, so the policy must
        // stay StrongFocus, without wheel focus.
        EXPECT_EQ(field->focusPolicy(), Qt::StrongFocus) << "a wheel would give it the focus first";

        const QString before = form.values();
        const int scrolled_from = form.area.verticalScrollBar()->value();
        turn_wheel_over(field);
        EXPECT_EQ(form.values(), before);
        EXPECT_GT(form.area.verticalScrollBar()->value(), scrolled_from);

        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        const int scrolled_to = form.area.verticalScrollBar()->value();
        turn_wheel_over(field);
        EXPECT_NE(form.values(), before);
        // Once focused, the field consumes the wheel and the form does not move.
        EXPECT_EQ(form.area.verticalScrollBar()->value(), scrolled_to);
    }
}
