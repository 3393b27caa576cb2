/*
 * Draws the subtask rows of a plan step. Each row is a 16 px state icon column beside wrapped text
 * coloured by FocusPlanStepWidget::subtask_color, indented under the step. render clears the
 * earlier rows before building new ones, so an empty list leaves the widget with no rows.
 */
#include "ui/focus/focus_subtasks_widget.h"

#include "ui/components/base_label.h"
#include "ui/focus/focus_plan_step_widget.h"
#include "ui/utils/clear_layout.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {
constexpr int kSubtaskIconSize = 16;
} // namespace

FocusSubtasksWidget::FocusSubtasksWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FocusSubtasksContainer"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout_ = new QVBoxLayout(this);
    // The 32 px left margin sets the subtasks in under the step's text.
    layout_->setContentsMargins(32, 2, 0, 2);
    layout_->setSpacing(4);
    layout_->setSizeConstraint(QLayout::SetMinAndMaxSize);
}

void FocusSubtasksWidget::render(const QList<SubtaskRenderData>& subtasks)
{
    clear_layout(layout_);
    for (const SubtaskRenderData& subtask : subtasks) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("FocusSubtaskRow"));
        row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Both the row and its label carry the state property, so style sheet rules can target
        // either one.
        set_style_property(row, "state", subtask.state);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->setAlignment(Qt::AlignTop);
        line->addWidget(plan_state_icon(subtask.state, kSubtaskIconSize, 1, row), 0, Qt::AlignTop);
        auto* text = new BaseLabel(row, subtask.text, TextStyles::body12,
                                   FocusPlanStepWidget::subtask_color(subtask.state));
        text->setObjectName(QStringLiteral("FocusSubtaskLabel"));
        set_style_property(text, "state", subtask.state);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        text->setMinimumWidth(0);
        text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        line->addWidget(text, 1);
        layout_->addWidget(row);
    }
}
