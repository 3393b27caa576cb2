#pragma once
// The subtasks of the plan step the work is on, indented under the step.
#include "core/focus/plan_steps.h"

#include <QWidget>

class QVBoxLayout;

class FocusSubtasksWidget : public QWidget {
public:
    explicit FocusSubtasksWidget(QWidget* parent = nullptr);

    // Replaces the rows drawn before.
    void render(const QList<SubtaskRenderData>& subtasks);

private:
    QVBoxLayout* layout_;
};
