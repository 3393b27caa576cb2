/*
 * Shows one project's statistics for a chosen date range: twelve cards, a trend chart with one
 * point per day, summaries by status and priority, and a sortable table per user, plus CSV export
 * of the last successful load. The selected project comes from ProjectManager; each change enables
 * or disables the controls and calls refresh. refresh starts fetch_stats as a coroutine tagged
 * with a new load_generation_. fetch_stats requests the whole range, then one request per trend
 * day run together, and applies the results only if its generation is still the newest and the
 * project is unchanged, so a late reply never overwrites a newer one. The stats call is injected
 * as a StatsCall, and project_stats is used when none is given.
 */
#include "ui/stats/project_stats_tab.h"

#include "api/project_endpoints.h"
#include "core/focus/focus_status.h"
#include "core/projects/project_manager.h"
#include "services/ui/dialog_service.h"
#include "services/ui/styles_service.h"
#include "ui/components/button_factory.h"
#include "ui/components/theme_icon_button.h"
#include "ui/stats/stat_card.h"
#include "ui/stats/trend_chart.h"
#include "utils/async/gather.h"
#include "utils/async/spawn.h"
#include "utils/glyph_format.h"
#include "utils/paths.h"
#include "utils/translation.h"
#include "utils/translation_marker.h"

#include <QDateEdit>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSaveFile>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace {

// The From field starts this many days before today, and Reset returns to the same range.
constexpr int kDefaultRangeDays = 7;
constexpr int kActionButtonSize = 26;
constexpr int kDateMaximumWidth = 190;

// This order must match the values array in apply_payload, which fills the cards by index.
const char* const kCardTitles[] = {
    N_("Focuses total"),
    N_("Open"),
    N_("Closed"),
    N_("Ostrel time total (HH:MM:SS)"),
    N_("Ostrel time avg (HH:MM:SS)"),
    N_("Glyphs total"),
    N_("Glyphs avg"),
    N_("Rework rate (%)"),
    N_("Current Ostrel Share (%)"),
    N_("Current Ostrel Lines"),
    N_("Ostrel added lines"),
    N_("Ostrel deleted lines"),
};

// This order must match the column indices used by setItem in fill_users_table.
const char* const kColumnHeaders[] = {N_("User"),   N_("Focuses"),     N_("Open"),  N_("Closed"),
                                      N_("Glyphs"), N_("Ostrel time"), N_("Added"), N_("Deleted")};

// A date field takes a date typed over its whole selected text: the typing
// starts in the first section, and the separators typed between the parts
// move on to the next one. A date field of its own would drop such typing.
class TypedDateFilter : public QObject {
public:
    using QObject::QObject;

    // Two cases are handled. First, when the whole text is selected and a digit is typed, the
    // first section is selected so the digit starts the date there instead of going into whatever
    // section was current. Second, when a non-digit such as "." arrives while a later section is
    // fully selected, the field has already moved on after a complete part, so the key is
    // swallowed rather than skipping that section.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* edit = qobject_cast<QDateEdit*>(watched);
        if (edit && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const QLineEdit* line = edit->findChild<QLineEdit*>();
            const QString typed = key->text();
            if (line && !typed.isEmpty() && line->hasSelectedText()) {
                if (typed.at(0).isDigit() && line->selectedText() == line->text()) {
                    edit->setSelectedSection(edit->sectionAt(0));
                } else if (!typed.at(0).isDigit() && edit->currentSectionIndex() > 0
                           && line->selectedText() == edit->sectionText(edit->currentSection())) {
                    // The part before was complete and the field already
                    // moved on: the separator typed after it must not skip
                    // the part now selected.
                    return true;
                }
            }
        }
        // Other keys and other objects take QObject's default, which lets the event through.
        return QObject::eventFilter(watched, event);
    }
};

QString tab_style()
{
    const QString chevron = resource_path(QStringLiteral("assets/icons/chevron_down_small.svg"));
    // %1 becomes the chevron icon path with forward slashes, the form that url() in a style sheet
    // expects.
    return QStringLiteral(R"(
QWidget#ProjectStatsTab { background: #242424; color: #F2F2F2; }
QLabel#ProjectStatsTitle { font-size: 18px; font-weight: 700; color: #FFFFFF; }
QLabel#ProjectStatsCaption { font-size: 12px; color: #B0B0B0; background: transparent; border: none; }
QLabel#ProjectStatsStatus { font-size: 12px; color: #8F8F8F; background: transparent; border: none; }
QLabel#ProjectStatsTrendCaption { font-size: 12px; color: #B8B8B8; }
QLabel#ProjectStatsSummary { font-size: 12px; color: #D8D8D8; }
QWidget#ProjectStatsCardsHost { background: transparent; }
QFrame#ProjectStatsCard { background: #141414; border: 1px solid #2C2C2C; border-radius: 10px; }
QLabel#ProjectStatsCardTitle { font-size: 11px; color: #A8A8A8; background: transparent; border: none; }
QLabel#ProjectStatsCardValue { font-size: 18px; font-weight: 700; color: #F2F2F2; background: transparent; border: none; }
QTableWidget#ProjectStatsUsersTable {
    background: #101010; alternate-background-color: #151515; color: #F2F2F2; gridline-color: #2C2C2C;
    border: 1px solid #2C2C2C; border-radius: 8px; selection-background-color: #333333; selection-color: #FFFFFF;
}
QTableWidget#ProjectStatsUsersTable::item { padding: 6px; border: none; }
QTableWidget#ProjectStatsUsersTable QHeaderView::section {
    background: #1A1A1A; color: #B8B8B8; border: none; border-bottom: 1px solid #2C2C2C; padding: 6px;
}
QDateEdit {
    background: #101010; border: 1px solid #383838; border-radius: 8px; color: #F2F2F2;
    padding: 6px 28px 6px 12px; height: 18px; font-size: 14px;
}
QDateEdit::drop-down { subcontrol-origin: padding; subcontrol-position: top right; width: 22px; border: none; }
QDateEdit::down-arrow { image: url(%1); width: 12px; height: 12px; }
QCalendarWidget QWidget, QCalendarWidget QMenu, QCalendarWidget QAbstractItemView {
    background: #1A1A1A; color: #F2F2F2;
}
QCalendarWidget QToolButton { background: transparent; border: none; font-size: 14px; padding: 6px 8px; color: #F2F2F2; }
QCalendarWidget QSpinBox { background: #1A1A1A; color: #F2F2F2; }
QCalendarWidget QAbstractItemView { selection-background-color: #6127D6; selection-color: #FFFFFF; }
QPushButton#ProjectStatsActionButton { background: transparent; border: none; border-radius: 8px; padding: 0px; }
QPushButton#ProjectStatsActionButton:hover { background: #3D3D3D; }
QPushButton#ProjectStatsActionButton:pressed { background: #2E2E2E; }
QPushButton#ProjectStatsActionButton:disabled { background: transparent; }
)")
        .arg(QDir::fromNativeSeparators(chevron));
}

// A table cell that sorts by a number rather than by its text.
class NumberItem : public QTableWidgetItem {
public:
    // The sort key lives in Qt::UserRole, so the text can be formatted (HH:MM:SS, glyph
    // formatting) while the order follows the number: as text "10" sorts before "9", and as
    // numbers 9 comes first.
    NumberItem(const QString& text, double key) : QTableWidgetItem(text) { setData(Qt::UserRole, key); }

    bool operator<(const QTableWidgetItem& other) const override
    {
        return data(Qt::UserRole).toDouble() < other.data(Qt::UserRole).toDouble();
    }
};

QLabel* styled_label(const QString& text, const char* object_name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(object_name));
    return label;
}

Json value_of(const Json& object, const char* key)
{
    // A missing key or a non-object gives 0, so partial replies fill the cards and table with
    // zeros instead of failing.
    if (!object.is_object()) {
        return Json(0);
    }
    const auto it = object.find(key);
    return it == object.end() ? Json(0) : *it;
}

// The first of the keys that the reply holds, else 0.
Json first_present(const Json& stats, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        // A null value counts as absent, so the lookup moves on to the next key.
        if (stats.contains(key) && !stats[key].is_null()) {
            return stats[key];
        }
    }
    return Json(0);
}

qint64 whole(const Json& object, const char* key)
{
    // The cast truncates toward zero: 3.9 becomes 3.
    return static_cast<qint64>(stats_number(value_of(object, key)));
}

// project_id and stats are taken by value, because the coroutine can outlive the caller's frame.
// Each call asks for exactly one day, from stats_day_start to stats_day_end.
QCoro::Task<std::pair<double, double>> day_values(ProjectStatsTab::StatsCall stats, QString project_id, QDate day)
{
    try {
        QCoro::Task<Json> request = stats(project_id, stats_day_start(day), stats_day_end(day));
        const Json reply = co_await std::move(request);
        const Json focus_stats = stats_focus_stats(reply);
        co_return std::pair<double, double>{stats_number(value_of(focus_stats, "glyphs_spent_total")),
                                            stats_number(value_of(focus_stats, "ostrel_time_seconds_total"))};
    } catch (const std::exception&) {
        // A failed day counts as zero; the load itself stands.
        co_return std::pair<double, double>{0.0, 0.0};
    }
}

} // namespace

ProjectStatsTab::ProjectStatsTab(QWidget* parent, StatsCall stats)
    : QWidget(parent)
    , stats_(stats ? std::move(stats) : StatsCall([](QString id, QString from, QString to) {
        return project_stats(std::move(id), std::move(from), std::move(to));
    }))
{
    setObjectName(QStringLiteral("ProjectStatsTab"));
    setAttribute(Qt::WA_StyledBackground, true);
    StylesService::setThemedStyleSheet(this, tab_style());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(14);
    layout->addWidget(styled_label(_(QStringLiteral("Project statistics")), "ProjectStatsTitle", this));

    filters_ = new QHBoxLayout();
    QBoxLayout* filters = filters_;
    filters->setSpacing(14);
    const QDate today = QDate::currentDate();
    // One filter object, parented to the tab, serves both date fields.
    auto* date_typing = new TypedDateFilter(this);
    // Adds a caption and a date field as one vertical group to the filters row and returns the
    // field.
    const auto date_group = [&](const QString& caption, const QDate& date) {
        auto* group = new QVBoxLayout();
        group->setSpacing(4);
        group->addWidget(styled_label(caption, "ProjectStatsCaption", this));
        auto* edit = new QDateEdit(date, this);
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        // No narrower than its whole date (the field's own minimum); a pane
        // too narrow for two side by side puts To under From.
        edit->setMaximumWidth(kDateMaximumWidth);
        edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        edit->installEventFilter(date_typing);
        group->addWidget(edit);
        filters->addLayout(group);
        return edit;
    };
    from_ = date_group(_(QStringLiteral("From")), today.addDays(-kDefaultRangeDays));
    to_ = date_group(_(QStringLiteral("To")), today);
    filters->addStretch(1);
    layout->addLayout(filters);

    auto* actions = new QHBoxLayout();
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(10);
    const auto action_button = [&](const char* icon, const char* tooltip, std::function<void()> slot) {
        ThemeIconButton* button = create_icon_button(QString::fromLatin1(icon), QStringLiteral("ProjectStatsActionButton"),
                                                     std::move(slot), kActionButtonSize, std::nullopt,
                                                     _(QString::fromLatin1(tooltip)), this);
        actions->addWidget(button);
        return button;
    };
    apply_ = action_button("assets/icons/stats_apply.svg", "Apply", [this] { refresh(); });
    // Reset restores the default range and reloads at once, without waiting for Apply.
    reset_ = action_button("assets/icons/stats_reset.svg", "Reset", [this] {
        reset_dates();
        refresh();
    });
    export_ = action_button("assets/icons/stats_export.svg", "Export CSV", [this] { export_csv(); });
    actions->addStretch(1);
    layout->addLayout(actions);

    status_ = styled_label({}, "ProjectStatsStatus", this);
    status_->setWordWrap(true);
    // Plain text makes status messages show literally, with no rich-text interpretation.
    status_->setTextFormat(Qt::PlainText);
    status_->hide();
    layout->addWidget(status_);

    auto* cards_host = new QWidget(this);
    cards_host->setObjectName(QStringLiteral("ProjectStatsCardsHost"));
    auto* grid = new QGridLayout(cards_host);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    for (int index = 0; index < int(std::size(kCardTitles)); ++index) {
        auto* card = new StatCard(_(QString::fromLatin1(kCardTitles[index])), cards_host);
        // Cards go into two columns: index 5 lands in row 2, column 1, and the twelve cards fill
        // rows 0 to 5.
        grid->addWidget(card, index / 2, index % 2);
        cards_.append(card);
    }
    layout->addWidget(cards_host);

    QLabel* trend_caption =
        styled_label(_(QStringLiteral("Trend (last 7 days within selected period)")), "ProjectStatsTrendCaption", this);
    trend_caption->setWordWrap(true);
    layout->addWidget(trend_caption);
    chart_ = new TrendChart(this);
    layout->addWidget(chart_);
    by_status_ = styled_label({}, "ProjectStatsSummary", this);
    by_priority_ = styled_label({}, "ProjectStatsSummary", this);
    for (QLabel* label : {by_status_, by_priority_}) {
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
    }

    table_ = new QTableWidget(0, int(std::size(kColumnHeaders)), this);
    table_->setObjectName(QStringLiteral("ProjectStatsUsersTable"));
    QStringList headers;
    for (const char* header : kColumnHeaders) {
        headers << _(QString::fromLatin1(header));
    }
    table_->setHorizontalHeaderLabels(headers);
    table_->setSortingEnabled(true);
    table_->horizontalHeader()->setStretchLastSection(true);
    // Every column at least as wide as its whole title and sort arrow; the
    // table scrolls sideways when the pane is narrower than all of them.
    table_->ensurePolished();
    for (int column = 0; column < table_->columnCount(); ++column) {
        QHeaderView* header = table_->horizontalHeader();
        // Takes the larger of the current width and the hint, so a column is only ever widened
        // here.
        header->resizeSection(column, std::max(header->sectionSize(column), header->sectionSizeHint(column)));
    }
    table_->verticalHeader()->setVisible(false);
    table_->setAlternatingRowColors(true);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(table_, 1);

    ProjectManager* projects = ProjectManager::instance();
    connect(projects, &ProjectManager::selectedProjectChanged, this,
            [this](const std::optional<ProjectModel>& project) { handle_project_changed(project); });
    handle_project_changed(projects->selectedProject());
}

void ProjectStatsTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The figures grow while the user works: opening the page shows them as
    // they stand now, not as they stood when the window was built.
    if (!event->spontaneous() && current_project_id_) {
        refresh();
    }
}

void ProjectStatsTab::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fit_range_fields();
}

// Works in two passes. First each field's minimum width is raised to what its text needs, capped
// at kDateMaximumWidth. Then the row direction is chosen: for example, margins of 14 and 14, two
// fields of 120 and spacing of 14 need 282 px, so a tab 280 px wide stacks To under From.
void ProjectStatsTab::fit_range_fields()
{
    // The field's own minimum leaves a few pixels too few for its date under
    // the sheet's padding, and the line scrolls its first digit away; the
    // room is measured instead: the frame around the line plus the date.
    for (QDateEdit* edit : {from_, to_}) {
        const QLineEdit* line = edit->findChild<QLineEdit*>();
        // Fields that have not been laid out yet, with zero width, cannot be measured and are
        // skipped.
        if (!line || line->width() <= 0) {
            continue;
        }
        // frame is everything in the date field except the inner line: borders, padding and the
        // drop-down area.
        const int frame = edit->width() - line->width();
        // QLineEdit keeps 2 px on either side of its text, and one for the cursor.
        const int needed = frame + line->fontMetrics().horizontalAdvance(line->text()) + 5;
        if (edit->minimumWidth() < needed) {
            edit->setMinimumWidth(std::min(needed, kDateMaximumWidth));
        }
    }
    const QMargins margins = layout()->contentsMargins();
    const auto narrowest = [](const QDateEdit* edit) {
        return std::max(edit->minimumWidth(), edit->minimumSizeHint().width());
    };
    const int side_by_side =
        margins.left() + narrowest(from_) + filters_->spacing() + narrowest(to_) + margins.right();
    const auto direction = width() >= side_by_side ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // The direction is set only when it changes, so each resize does not trigger another relayout.
    if (filters_->direction() != direction) {
        filters_->setDirection(direction);
    }
}

void ProjectStatsTab::set_status(const QString& text)
{
    status_->setText(text);
    // Empty text hides the label, so the status row takes no space when there is nothing to say.
    status_->setVisible(!text.isEmpty());
}

void ProjectStatsTab::handle_project_changed(const std::optional<ProjectModel>& project)
{
    // An empty id is handled the same as having no project.
    current_project_id_ = project && !project->id.isEmpty() ? std::optional<QString>(project->id) : std::nullopt;
    const bool enabled = current_project_id_.has_value();
    for (QWidget* widget : std::initializer_list<QWidget*>{from_, to_, apply_, reset_, export_}) {
        widget->setEnabled(enabled);
    }
    if (!enabled) {
        ++load_generation_; // whatever is still loading belongs to no project on screen
        set_status(_(QStringLiteral("Project is not selected")));
        // An empty focus_stats object fills every card and summary from zeros and empties the
        // users table, because by_user is missing and so is not an array. last_payload_ is not
        // changed here.
        apply_payload(Json{{"focus_stats", Json::object()}});
        chart_->set_data({}, {}, {});
        return;
    }
    refresh();
}

void ProjectStatsTab::refresh()
{
    if (!current_project_id_) {
        return;
    }
    set_status(_(QStringLiteral("Loading statistics...")));
    // The generation goes up before the task starts, so every earlier load still running becomes
    // stale.
    const quint64 generation = ++load_generation_;
    const QString project_id = *current_project_id_;
    // project_id and generation are copied into the task, so the values it compares when replies
    // arrive are those of this refresh.
    spawn(this, [this, project_id, generation]() -> QCoro::Task<> { co_await fetch_stats(project_id, generation); },
          QStringLiteral("Loading project statistics"));
}

QCoro::Task<> ProjectStatsTab::fetch_stats(QString project_id, quint64 generation)
{
    // The QPointer shows whether the tab was deleted during an await; members are not touched
    // after a suspension until it is checked.
    QPointer<ProjectStatsTab> self(this);
    // The dates are read before the first await, so edits made during the load do not affect it.
    const QDate from = from_->date();
    const QDate to = to_->date();
    Json payload;
    StatsTrend trend;
    QString failure;
    try {
        QCoro::Task<Json> request = stats_(project_id, stats_day_start(from), stats_day_end(to));
        payload = co_await std::move(request);
        // If the tab is gone after the range reply, the task returns before starting the per-day
        // requests.
        if (!self) {
            co_return;
        }
        QCoro::Task<StatsTrend> trend_request = fetch_trend(project_id, from, to);
        trend = co_await std::move(trend_request);
    } catch (const std::exception& error) {
        // Per-day failures are caught in day_values, so an exception here comes from the range
        // request or from awaiting the day requests. An empty message is replaced by "Unknown
        // error".
        failure = QString::fromUtf8(error.what());
        if (failure.isEmpty()) {
            failure = _(QStringLiteral("Unknown error"));
        }
    }
    // For example, refresh A takes generation 3 and refresh B takes generation 4; if A's reply
    // arrives last, 3 differs from 4 and A is dropped.
    if (!self || generation != load_generation_ || current_project_id_ != project_id) {
        co_return; // a newer load, or another project, owns the tab now
    }
    // A null failure means success. On failure the error text goes into the status summary line,
    // and the cards keep their previous values.
    if (!failure.isNull()) {
        set_status(_(QStringLiteral("Failed to load statistics")));
        by_status_->setText(failure);
        co_return;
    }
    // last_payload_ and last_trend_ change only on success, so an export writes the data last
    // shown.
    last_payload_ = payload;
    last_trend_ = trend;
    set_status(_(QStringLiteral("Statistics updated")));
    apply_payload(payload);
    chart_->set_data(trend.labels, trend.glyphs, trend.times);
}

QCoro::Task<StatsTrend> ProjectStatsTab::fetch_trend(QString project_id, QDate from, QDate to)
{
    // One request per day is created before gather awaits them all; the values come back in the
    // same order as days, which the loop below relies on.
    const QList<QDate> days = stats_trend_days(from, to);
    std::vector<QCoro::Task<std::pair<double, double>>> requests;
    requests.reserve(days.size());
    for (const QDate& day : days) {
        requests.push_back(day_values(stats_, project_id, day));
    }
    const std::vector<std::pair<double, double>> values = co_await gather(std::move(requests));
    StatsTrend trend;
    for (qsizetype i = 0; i < days.size(); ++i) {
        trend.labels << days[i].toString(QStringLiteral("MM-dd"));
        trend.glyphs << values[std::size_t(i)].first;
        trend.times << values[std::size_t(i)].second;
    }
    co_return trend;
}

void ProjectStatsTab::apply_payload(const Json& payload)
{
    const Json stats = stats_focus_stats(payload);
    // This order matches kCardTitles, and the loop below sets all twelve cards by index.
    const QString values[] = {
        stats_display_value(value_of(stats, "focuses_total")),
        stats_display_value(value_of(stats, "focuses_open")),
        stats_display_value(value_of(stats, "focuses_closed")),
        stats_format_hms(value_of(stats, "ostrel_time_seconds_total")),
        stats_format_hms(value_of(stats, "ostrel_time_seconds_avg")),
        format_whole_glyphs(stats_number(value_of(stats, "glyphs_spent_total"))),
        format_whole_glyphs(stats_number(value_of(stats, "glyphs_spent_avg"))),
        stats_display_value(value_of(stats, "rework_rate_percent")),
        stats_display_value(first_present(stats, {"ostrel_owned_share_percent", "ostrel_generated_share_percent"})),
        stats_display_value(first_present(stats, {"ostrel_owned_lines_total", "ostrel_generated_lines_total"})),
        stats_display_value(value_of(stats, "ostrel_added_lines_total")),
        stats_display_value(value_of(stats, "ostrel_deleted_lines_total")),
    };
    for (int i = 0; i < cards_.size(); ++i) {
        cards_[i]->set_value(values[i]);
    }
    by_status_->setText(stats_format_dict_block(_(QStringLiteral("By status")), value_of(stats, "by_status"), false,
                                                &focus_status_label));
    by_priority_->setText(
        stats_format_dict_block(_(QStringLiteral("By priority")), value_of(stats, "by_priority"), true));
    fill_users_table(value_of(stats, "by_user"));
}

void ProjectStatsTab::fill_users_table(const Json& users)
{
    // Sorting is switched off while filling: with it on, each setItem could re-sort the table and
    // move the row being filled, so later cells would land in another row. Turning it back on
    // re-sorts by the current sort column.
    table_->setSortingEnabled(false);
    table_->setRowCount(0);
    // Anything other than an array, including the 0 that value_of returns for a missing key,
    // leaves the table empty.
    if (users.is_array()) {
        table_->setRowCount(int(users.size()));
        int row = 0;
        for (const Json& user : users) {
            const auto number_item = [](qint64 value) { return new NumberItem(QString::number(value), double(value)); };
            const double glyphs = stats_number(value_of(user, "glyphs_spent_total"));
            const qint64 seconds = whole(user, "ostrel_time_seconds_total");
            table_->setItem(row, 0, new QTableWidgetItem(stats_user_name(user)));
            table_->setItem(row, 1, number_item(whole(user, "focuses_total")));
            table_->setItem(row, 2, number_item(whole(user, "focuses_open")));
            table_->setItem(row, 3, number_item(whole(user, "focuses_closed")));
            table_->setItem(row, 4, new NumberItem(format_whole_glyphs(glyphs), glyphs));
            table_->setItem(row, 5, new NumberItem(stats_format_hms(Json(seconds)), double(seconds)));
            table_->setItem(row, 6, number_item(whole(user, "ostrel_added_lines_total")));
            table_->setItem(row, 7, number_item(whole(user, "ostrel_deleted_lines_total")));
            ++row;
        }
    }
    table_->setSortingEnabled(true);
}

void ProjectStatsTab::reset_dates()
{
    const QDate today = QDate::currentDate();
    from_->setDate(today.addDays(-kDefaultRangeDays));
    to_->setDate(today);
}

void ProjectStatsTab::export_csv()
{
    // Before any successful load last_payload_ is not an object, so the export stops here.
    if (!last_payload_.is_object() || last_payload_.empty()) {
        set_status(_(QStringLiteral("Nothing to export")));
        return;
    }
    const QString name = QStringLiteral("project_stats_")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".csv");
    const QString path = DialogService::instance().saveFileName(
        this, _(QStringLiteral("Save CSV")), QDir::home().filePath(name), QStringLiteral("CSV Files (*.csv)"));
    // An empty path means the dialog was cancelled, and the status is left as it was.
    if (path.isEmpty()) {
        return;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
    // short write leaves any existing file as it was.
    QSaveFile file(path);
    const QByteArray text = stats_csv_text(stats_csv_rows(stats_focus_stats(last_payload_), last_trend_));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        set_status(_(QStringLiteral("Failed to export CSV")) + QStringLiteral(": ") + file.errorString());
        return;
    }
    set_status(_(QStringLiteral("CSV exported")));
}
