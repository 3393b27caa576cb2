/*
 * Shows a project's active focus in one card: a header with the priority badge, title and assignee
 * line, Edit and Deactivate buttons, a status line with a progress bar, the plan as step widgets,
 * a text preview or an empty-state note, and five cost rows. The constructor builds every widget
 * once and ends by calling clear(). render_summary() then refills the widgets from a JSON summary,
 * or falls back to clear() when the summary is missing, not an object or empty. set_loading()
 * disables both buttons, hides the badge and sets a "loading" property for styling, and the button
 * lambdas check that same flag before calling back.
 */
#include "ui/focus/focus_active_summary_card.h"

#include "core/focus/focus_json.h"
#include "core/focus/focus_texts.h"
#include "core/focus/plan_steps.h"
#include "ui/components/base_label.h"
#include "ui/components/button_factory.h"
#include "ui/components/theme_icon_button.h"
#include "ui/components/theme_svg_icon.h"
#include "ui/focus/focus_plan_step_widget.h"
#include "ui/focus/priority_badge.h"
#include "ui/utils/clear_layout.h"
#include "utils/glyph_format.h"
#include "utils/translation.h"
#include "utils/translation_plural.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kActionButtonSize = 36;
constexpr int kActionIconSize = 20;
constexpr int kCostIconSize = 24;

// themed is passed unchanged to ThemeSvgIcon; only the glyph row turns it off. Row order must
// match the indices used in render_costs().
struct CostRow {
    const char* icon;
    bool themed;
};
// time, glyphs, messages, files, changed rows
const CostRow kCostRows[] = {
    {"assets/icons/focus/cost_time_icon.svg", true},
    {"assets/icons/focus/cost_glyph_icon.svg", false},
    {"assets/icons/focus/cost_messages_icon.svg", true},
    {"assets/icons/focus/cost_file_icon.svg", true},
    {"assets/icons/focus/cost_rows_icon.svg", true},
};

// A missing or non-number field gives 0; numbers are read as double and then truncated toward
// zero, so 12.7 counts as 12.
qint64 count_of(const Json& item, const char* key)
{
    const Json* value = focus_field(item, key);
    return value && value->is_number() ? static_cast<qint64>(value->get<double>()) : 0;
}

// Unlike count_of(), this keeps the fraction, so a glyph amount such as 3.5 stays 3.5.
double amount_of(const Json& item, const char* key)
{
    const Json* value = focus_field(item, key);
    return value && value->is_number() ? value->get<double>() : 0.0;
}

QString no_focus_text()
{
    return _(QStringLiteral("No active focus"));
}

} // namespace

FocusActiveSummaryCard::FocusActiveSummaryCard(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("FocusActiveSummaryCard"));
    setAttribute(Qt::WA_StyledBackground, true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    // The property starts out false so style rules keyed on "loading" apply from the first paint.
    setProperty("loading", false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 32, 16, 32);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setSpacing(4);
    auto* badge_holder = new QWidget(this);
    // The fixed-width holder keeps the title column in the same place whether the badge is shown
    // or hidden.
    badge_holder->setFixedWidth(18);
    badge_holder->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* badge_layout = new QVBoxLayout(badge_holder);
    badge_layout->setContentsMargins(0, 10, 0, 0);
    badge_layout->setSpacing(0);
    badge_ = new PriorityBadge(badge_holder);
    badge_layout->addWidget(badge_, 0, Qt::AlignHCenter | Qt::AlignTop);
    header->addWidget(badge_holder, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(0);
    title_ = new BaseLabel(this, no_focus_text(), TextStyles::hdln17, QStringLiteral("#FFFFFF"));
    title_->setWordWrap(true);
    title_->setMinimumWidth(0);
    title_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    subheader_ = new BaseLabel(this, {}, TextStyles::caption14, QStringLiteral("#808080"));
    subheader_->setMinimumWidth(0);
    subheader_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    titles->addWidget(title_);
    titles->addWidget(subheader_);
    header->addLayout(titles, 1);
    layout->addLayout(header);
    layout->addSpacing(12);

    actions_ = new QWidget(this);
    auto* actions = new QHBoxLayout(actions_);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(8);
    actions->addStretch(1);
    edit_ = create_icon_button(QStringLiteral("assets/icons/focus/action_edit.svg"), QStringLiteral("FocusIconButton"),
                               [this] {
                                   // Edit may run with no active focus, and then receives an empty
                                   // id; it is skipped while loading or when no callback is set.
                                   if (on_edit_requested && !is_loading_) {
                                       on_edit_requested(focus_id_.value_or(QString()));
                                   }
                               },
                               kActionButtonSize, kActionIconSize, _(QStringLiteral("Edit")), actions_);
    deactivate_ = create_icon_button(QStringLiteral("assets/icons/focus/action_deactivate.svg"),
                                     QStringLiteral("FocusIconButton"),
                                     [this] {
                                         // Deactivate needs a stored focus id, so after clear() it
                                         // does nothing.
                                         if (on_deactivate_requested && focus_id_ && !is_loading_) {
                                             on_deactivate_requested(*focus_id_);
                                         }
                                     },
                                     kActionButtonSize, kActionIconSize, _(QStringLiteral("Deactivate")), actions_);
    actions->addWidget(edit_);
    actions->addWidget(deactivate_);
    // Hidden until render_summary() finds a non-empty id on a focus that is not the default one.
    actions_->hide();
    layout->addWidget(actions_);
    layout->addSpacing(20);

    auto* status_row = new QHBoxLayout();
    status_ = new BaseLabel(this, {}, TextStyles::caption14, QStringLiteral("#FFFFFF"));
    percent_ = new BaseLabel(this, QStringLiteral("0%"), TextStyles::caption14, QStringLiteral("#FFFFFF"));
    status_row->addWidget(status_);
    status_row->addStretch(1);
    status_row->addWidget(percent_);
    layout->addLayout(status_row);
    layout->addSpacing(10);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("FocusProgressBar"));
    progress_->setRange(0, 100);
    progress_->setTextVisible(false);
    layout->addWidget(progress_);
    layout->addSpacing(24);

    steps_ = new QWidget(this);
    steps_->setObjectName(QStringLiteral("FocusPlanStepsContainer"));
    steps_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    steps_layout_ = new QVBoxLayout(steps_);
    steps_layout_->setContentsMargins(0, 0, 0, 0);
    steps_layout_->setSpacing(12);
    // SetMinAndMaxSize makes the container follow its rows' size hints as step widgets are added
    // and removed.
    steps_layout_->setSizeConstraint(QLayout::SetMinAndMaxSize);
    layout->addWidget(steps_);

    preview_ = new QLabel(this);
    preview_->setObjectName(QStringLiteral("FocusPlanPreview"));
    preview_->setWordWrap(true);
    preview_->setTextFormat(Qt::PlainText);
    layout->addWidget(preview_);
    empty_ = new QLabel(_(QStringLiteral("No plan details yet.")), this);
    empty_->setObjectName(QStringLiteral("FocusPlanEmptyState"));
    empty_->setWordWrap(true);
    layout->addWidget(empty_);
    layout->addSpacing(24);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background-color: #333333; border: none;"));
    layout->addWidget(line);
    layout->addSpacing(20);
    layout->addWidget(new BaseLabel(this, _(QStringLiteral("Costs")), TextStyles::caption14, QStringLiteral("#8F8F8F")));
    layout->addSpacing(16);

    auto* costs = new QWidget(this);
    auto* costs_layout = new QVBoxLayout(costs);
    costs_layout->setContentsMargins(0, 0, 0, 0);
    costs_layout->setSpacing(12);
    // Each kCostRows entry yields one row, and its value label is appended to cost_values_ in the
    // same order, giving indices 0 through 4.
    for (const CostRow& row : kCostRows) {
        auto* line_layout = new QHBoxLayout();
        line_layout->setContentsMargins(0, 0, 0, 0);
        line_layout->setSpacing(8);
        auto* wrapper = new QWidget(costs);
        wrapper->setObjectName(QStringLiteral("FocusCostIconWrapper"));
        wrapper->setAttribute(Qt::WA_StyledBackground, true);
        auto* wrapper_layout = new QVBoxLayout(wrapper);
        wrapper_layout->setContentsMargins(6, 6, 6, 6);
        wrapper_layout->addWidget(new ThemeSvgIcon(QString::fromLatin1(row.icon), kCostIconSize, wrapper, row.themed));
        line_layout->addWidget(wrapper);
        // The dash is replaced straight away by the clear() call at the end of the constructor.
        auto* value = new BaseLabel(costs, QStringLiteral("—"), TextStyles::caption14, QStringLiteral("#FFFFFF"));
        line_layout->addWidget(value, 1);
        cost_values_.append(value);
        costs_layout->addLayout(line_layout);
    }
    layout->addWidget(costs);
    layout->addStretch(1);

    // Starts in the no-focus state: placeholder title, hidden actions and steps, the empty note,
    // and zero costs.
    clear();
}

QStringList FocusActiveSummaryCard::cost_texts() const
{
    QStringList texts;
    for (const BaseLabel* value : cost_values_) {
        texts << value->text();
    }
    return texts;
}

void FocusActiveSummaryCard::clear()
{
    // Resetting both ids also changes the callbacks: Deactivate becomes a no-op and Edit passes an
    // empty id.
    focus_id_.reset();
    project_id_.reset();
    title_->setText(no_focus_text());
    actions_->hide();
    subheader_->clear();
    badge_->set_priority(std::nullopt);
    status_->clear();
    set_progress_percent(0);
    clear_steps();
    steps_->hide();
    preview_->hide();
    empty_->setText(_(QStringLiteral("No plan details yet.")));
    empty_->show();
    // An empty object makes every count and amount fall back to 0, so the rows read for example "0
    // messages".
    render_costs(Json::object());
}

void FocusActiveSummaryCard::render_summary(const QString& project_id, const std::optional<Json>& summary)
{
    // clear() resets project_id_, so the project id is stored again afterwards; the card stays
    // tied to the project even when it has no focus.
    if (!summary || !summary->is_object() || summary->empty()) {
        clear();
        project_id_ = project_id;
        return;
    }
    const Json& data = *summary;
    project_id_ = project_id;
    const QString id = focus_text(data, "id");
    focus_id_ = id;
    // Only a boolean true counts; a missing field, or a field of any other type, is treated as not
    // default.
    const bool is_default = focus_field(data, "is_default") && data["is_default"].is_boolean() && data["is_default"].get<bool>();
    actions_->setVisible(!id.isEmpty() && !is_default);

    const QString title = focus_text(data, "title");
    title_->setText(title.isEmpty() ? no_focus_text() : title);
    // Falls back to the raw user id when there is no display label; if both are empty, the
    // subheader is cleared.
    QString assignee = focus_text(data, "assignee_label");
    if (assignee.isEmpty()) {
        assignee = focus_text(data, "assigned_user_id");
    }
    subheader_->setText(assignee.isEmpty()
                            ? QString()
                            : format_named(_(QStringLiteral("Active for {assignee}")),
                                           {{QStringLiteral("assignee"), assignee}}));
    set_progress_percent(summary_progress_percent(data));

    const Json* raw_steps = focus_field(data, "plan_steps");
    QList<StepRenderData> steps;
    // Steps are prepared only for a non-empty array; when active_step_subtasks is missing, an
    // empty array is passed in its place.
    if (raw_steps && raw_steps->is_array() && !raw_steps->empty()) {
        const Json* transient = focus_field(data, "active_step_subtasks");
        steps = prepare_plan_steps(*raw_steps, transient ? *transient : Json::array());
    }
    // A single step in the "verify" state is enough to change the status text chosen below.
    const bool has_verify = std::any_of(steps.begin(), steps.end(), [](const StepRenderData& step) {
        return step.state == QLatin1String("verify");
    });
    status_->setText(summary_status_text(focus_text(data, "status"), has_verify));
    const Json* priority = focus_field(data, "priority");
    // A non-number priority gives nullopt, which the badge receives the same way clear() passes
    // it.
    badge_->set_priority(priority && priority->is_number() ? std::optional<qint64>(priority->get<qint64>())
                                                           : std::nullopt);
    // A render while loading keeps the badge hidden, consistent with set_loading(true).
    if (is_loading_) {
        badge_->hide();
    }

    if (!steps.isEmpty()) {
        preview_->hide();
        empty_->hide();
        steps_->show();
        // Old step widgets are removed first, so repeated renders do not stack up rows.
        clear_steps();
        for (const StepRenderData& step : steps) {
            auto* widget = new FocusPlanStepWidget(steps_);
            widget->render(step);
            steps_layout_->addWidget(widget);
        }
    } else {
        // With no steps, the card shows the plan preview text or, failing that, the empty note.
        render_plan_preview(data);
    }
    render_costs(data);
}

void FocusActiveSummaryCard::set_loading(bool is_loading)
{
    is_loading_ = is_loading;
    setProperty("loading", is_loading);
    edit_->setEnabled(!is_loading);
    deactivate_->setEnabled(!is_loading);
    if (is_loading) {
        badge_->hide();
    } else if (badge_->has_priority()) {
        badge_->show();
    }
}

void FocusActiveSummaryCard::set_progress_percent(int percent)
{
    // Example: 130 shows as 100% and -5 shows as 0%.
    percent = std::clamp(percent, 0, 100);
    progress_->setValue(percent);
    // Qt does not restyle a widget when a dynamic property changes, so unpolish and polish
    // re-evaluate the "complete" selector; at 100 the property becomes true.
    progress_->setProperty("complete", percent >= progress_->maximum());
    progress_->style()->unpolish(progress_);
    progress_->style()->polish(progress_);
    percent_->setText(QString::number(percent) + u'%');
}

void FocusActiveSummaryCard::clear_steps()
{
    clear_layout(steps_layout_);
}

void FocusActiveSummaryCard::render_plan_preview(const Json& summary)
{
    clear_steps();
    steps_->hide();
    // When there is no preview text (nullopt), the empty-state note is shown in place of the
    // preview.
    const std::optional<QString> text = plan_preview_text(summary);
    if (text) {
        preview_->setText(*text);
        preview_->show();
        empty_->hide();
    } else {
        preview_->hide();
        empty_->show();
    }
}

void FocusActiveSummaryCard::render_costs(const Json& summary)
{
    // Indices follow the kCostRows order: time, glyphs, messages, files, changed rows.
    cost_values_[0]->setText(cost_time_text(count_of(summary, "total_time_seconds")));
    cost_values_[1]->setText(format_glyph_count(amount_of(summary, "glyphs_spent")));
    const qint64 messages = count_of(summary, "messages_count");
    // _n picks the singular or plural form from the count, so 1 gives "1 message" and 3 gives "3
    // messages".
    cost_values_[2]->setText(format_named(_n("{messages} message", "{messages} messages", messages),
                                          {{QStringLiteral("messages"), QString::number(messages)}}));
    const qint64 files = count_of(summary, "changed_files_count");
    cost_values_[3]->setText(format_named(_n("{files} changed file", "{files} changed files", files),
                                          {{QStringLiteral("files"), QString::number(files)}}));
    cost_values_[4]->setText(changed_rows_text(summary));
}
