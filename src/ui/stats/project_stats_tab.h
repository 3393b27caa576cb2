#pragma once
// The second page of the chat window's right-hand panel: the focus
// statistics of the selected project for a chosen date range (twelve
// figures, a trend of the range's last seven days, summaries by status and
// priority, a sortable table per user) and their export to a CSV file.
#include "core/stats/project_stats_format.h"
#include "models/project_model.h"
#include "utils/json.h"

#include <QCoroTask>
#include <QDate>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QDateEdit;
class QLabel;
class QTableWidget;
class StatCard;
class ThemeIconButton;
class TrendChart;

class ProjectStatsTab : public QWidget {
public:
    // The server's statistics of a project between two ISO date-times.
    using StatsCall = std::function<QCoro::Task<Json>(QString project_id, QString date_from, QString date_to)>;

    // `stats` defaults to the server client's project statistics.
    explicit ProjectStatsTab(QWidget* parent = nullptr, StatsCall stats = {});

    // Fills the users table from `by_user` (exposed for the benchmark).
    void fill_users_table(const Json& users);

    // Widgets and state, for tests.
    QDateEdit* from_edit() const { return from_; }
    QDateEdit* to_edit() const { return to_; }
    ThemeIconButton* apply_button() const { return apply_; }
    ThemeIconButton* reset_button() const { return reset_; }
    ThemeIconButton* export_button() const { return export_; }
    QLabel* status_label() const { return status_; }
    QLabel* by_status_label() const { return by_status_; }
    QLabel* by_priority_label() const { return by_priority_; }
    QTableWidget* users_table() const { return table_; }
    TrendChart* chart() const { return chart_; }
    const QList<StatCard*>& cards() const { return cards_; }
    const Json& last_payload() const { return last_payload_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit_range_fields();
    void handle_project_changed(const std::optional<ProjectModel>& project);
    void refresh();
    QCoro::Task<> fetch_stats(QString project_id, quint64 generation);
    QCoro::Task<StatsTrend> fetch_trend(QString project_id, QDate from, QDate to);
    void apply_payload(const Json& payload);
    void reset_dates();
    void export_csv();
    void set_status(const QString& text);

    StatsCall stats_;
    std::optional<QString> current_project_id_;
    // Each load takes the next number; only the newest load may draw, so the
    // figures always belong to the range of the last Apply, Reset or
    // project change.
    quint64 load_generation_ = 0;
    Json last_payload_ = Json::object();
    StatsTrend last_trend_;

    QBoxLayout* filters_ = nullptr;
    QDateEdit* from_ = nullptr;
    QDateEdit* to_ = nullptr;
    ThemeIconButton* apply_ = nullptr;
    ThemeIconButton* reset_ = nullptr;
    ThemeIconButton* export_ = nullptr;
    QLabel* status_ = nullptr;
    QList<StatCard*> cards_;
    TrendChart* chart_ = nullptr;
    QLabel* by_status_ = nullptr;
    QLabel* by_priority_ = nullptr;
    QTableWidget* table_ = nullptr;
};
