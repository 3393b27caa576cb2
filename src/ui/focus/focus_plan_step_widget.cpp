/*
 * Draws one plan step: a state icon column, the step text wrapped and coloured by state, and a
 * status label, with a FocusSubtasksWidget beneath when the step has subtasks. The state picks the
 * icon and colours through the kLooks table. It is also set as a "state" dynamic property on the
 * widgets, so the focus style sheet can select on it. render rebuilds everything on each call.
 * Whether the status label shows depends on the state and the current width, so it is worked out
 * again after each render and on each resize.
 */
#include "ui/focus/focus_plan_step_widget.h"

#include "core/focus/focus_status.h"
#include "ui/components/base_label.h"
#include "ui/components/theme_svg_icon.h"
#include "ui/focus/focus_subtasks_widget.h"
#include "ui/utils/clear_layout.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Step icons are 24 px; subtask rows use a smaller icon with their own top margin.
constexpr int kStepIconSize = 24;

struct StateLook {
    const char* state;
    const char* step_color;
    const char* subtask_color;
    const char* icon;
};

// Matched by exact state name. The order matters only for the fallback, which is the fourth row.
const StateLook kLooks[] = {
    {"done", "#6B6B6F", "#6B6B6F", "assets/icons/focus/qoal_finished_icon.svg"},
    {"verify", "#FACC15", "#FACC15", "assets/icons/focus/qoal_verify_icon.svg"},
    {"current", "#FFFFFF", "#CFCFCF", "assets/icons/focus/qoal_active_icon.svg"},
    {"pending", "#8F8F8F", "#CFCFCF", "assets/icons/focus/qoal_inactive_icon.svg"},
};

const StateLook& look_of(const QString& state)
{
    for (const StateLook& look : kLooks) {
        if (state == QLatin1String(look.state)) {
            return look;
        }
    }
    // Any state not listed, the empty string included, gets the pending look.
    return kLooks[3];
}

} // namespace

// The fixed width keeps the text columns of rows aligned. top_margin moves the icon down to line
// up with the first line of text, and the trailing stretch keeps it at the top when wrapped text
// makes the row taller.
QWidget* plan_state_icon(const QString& state, int size, int top_margin, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    holder->setFixedWidth(size);
    holder->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, top_margin, 0, 0);
    layout->setSpacing(0);
    auto* icon = new ThemeSvgIcon(FocusPlanStepWidget::icon_for_state(state), size, holder, false);
    layout->addWidget(icon, 0, Qt::AlignHCenter | Qt::AlignTop);
    layout->addStretch(1);
    return holder;
}

// Style sheets evaluate property selectors when a widget is polished, so unpolish followed by
// polish makes a changed property restyle the widget.
void set_style_property(QWidget* widget, const char* name, const QVariant& value)
{
    widget->setProperty(name, value);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

QString FocusPlanStepWidget::icon_for_state(const QString& state)
{
    return QString::fromLatin1(look_of(state).icon);
}

QString FocusPlanStepWidget::step_color(const QString& state)
{
    return QString::fromLatin1(look_of(state).step_color);
}

QString FocusPlanStepWidget::subtask_color(const QString& state)
{
    return QString::fromLatin1(look_of(state).subtask_color);
}

FocusPlanStepWidget::FocusPlanStepWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FocusPlanStepRow"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(6);
    layout_->setSizeConstraint(QLayout::SetMinAndMaxSize);
}

void FocusPlanStepWidget::render(const StepRenderData& step)
{
    // The old label belonged to the cleared layout, so the pointer is dropped until the new label
    // is made.
    clear_layout(layout_);
    status_label_ = nullptr;
    state_ = step.state;
    set_style_property(this, "state", step.state);

    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("FocusPlanStepContent"));
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // An empty status code leaves the tooltip empty rather than showing a label for no status.
    content->setToolTip(step.status.isEmpty() ? QString() : focus_status_label(step.status));
    set_style_property(content, "state", step.state);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->setAlignment(Qt::AlignTop);
    row->addWidget(plan_state_icon(step.state, kStepIconSize, 2, content), 0, Qt::AlignTop);
    row->addSpacing(4);

    auto* text = new BaseLabel(content, step.text, TextStyles::caption14, step_color(step.state));
    text->setObjectName(QStringLiteral("FocusPlanStepText"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setMinimumWidth(0);
    text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(text, 1);

    // Made for every state; update_status_visibility decides whether it shows.
    status_label_ = new QLabel(step.status.isEmpty() ? QString() : focus_status_label(step.status), content);
    status_label_->setObjectName(QStringLiteral("FocusPlanStepStatus"));
    status_label_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    status_label_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    set_style_property(status_label_, "state", step.state);
    row->addWidget(status_label_, 0, Qt::AlignRight | Qt::AlignTop);
    layout_->addWidget(content);
    update_status_visibility();

    if (!step.subtasks.isEmpty()) {
        auto* subtasks = new FocusSubtasksWidget(this);
        subtasks->render(step.subtasks);
        layout_->addWidget(subtasks);
    }
}

void FocusPlanStepWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update_status_visibility();
}

// Example: a current step 600 px wide shows the status; at 480 px it is hidden. A done or pending
// step never shows it at any width.
void FocusPlanStepWidget::update_status_visibility()
{
    if (!status_label_) {
        return;
    }
    const bool working = state_ == QLatin1String("current") || state_ == QLatin1String("verify");
    status_label_->setVisible(working && width() >= kStatusMinWidth);
}
