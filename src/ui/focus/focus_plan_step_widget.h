#pragma once
// One step of the active focus's plan: its state icon, text, status code
// (on the step the work is on, when there is room) and its subtasks.
#include "core/focus/plan_steps.h"

#include <QWidget>

class QLabel;
class QVBoxLayout;

class FocusPlanStepWidget : public QWidget {
public:
    // Narrower rows leave the status code out.
    static constexpr int kStatusMinWidth = 520;

    explicit FocusPlanStepWidget(QWidget* parent = nullptr);

    // Replaces what the widget drew before.
    void render(const StepRenderData& step);

    QLabel* status_label() const { return status_label_; }

    // The icon and the text colours (step, subtask) of a state; unknown
    // states read as pending.
    static QString icon_for_state(const QString& state);
    static QString step_color(const QString& state);
    static QString subtask_color(const QString& state);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void update_status_visibility();

    QVBoxLayout* layout_;
    QLabel* status_label_ = nullptr;
    QString state_;
};

// Sets a dynamic property the focus style sheet selects on and re-polishes.
void set_style_property(QWidget* widget, const char* name, const QVariant& value);
// A `size` px wide column with the state's icon at its top.
QWidget* plan_state_icon(const QString& state, int size, int top_margin, QWidget* parent);
