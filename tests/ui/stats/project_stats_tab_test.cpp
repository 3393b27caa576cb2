/*
 * Tests ProjectStatsTab against FakeStats, a scripted statistics call that records each request
 * and answers by the request's start text. FakeStats can also hold a reply behind an AsyncEvent
 * gate, or throw for chosen starts. Each test builds a tab with that call, selects a project
 * through ProjectManager's selectedProjectChanged signal, and waits with QTRY_COMPARE for the
 * status label before reading the cards, summary labels, users table and trend chart. A load is
 * one call for the chosen range, then one call per trend day, so the default week gives eight
 * calls. TrendChart is checked by rendering it to an image and counting pixels near palette
 * colours. One test runs the tab against a signed-in server instead of the fake.
 */
#include "support/qt_printers.h"
#include "support/fake_dialog_service.h"
#include "support/project_records.h"
#include "support/signin_fixture.h"

#include "core/projects/project_manager.h"
#include "services/ui/styles_service.h"
#include "ui/components/theme_icon_button.h"
#include "ui/formChat/chat_right_view.h"
#include "ui/stats/project_stats_tab.h"
#include "ui/stats/stat_card.h"
#include "ui/stats/trend_chart.h"
#include "utils/async/async_event.h"

#include <QDateEdit>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

// Statistics by requested range; a range can be held back until released.
struct FakeStats {
    // One recorded request; from and to are the texts the tab passed, so tests compare them with
    // day() and end-of-day strings.
    struct Call {
        QString project_id;
        QString from;
        QString to;
    };
    QList<Call> calls;
    std::map<QString, Json> replies; // key: the "from" text of the range
    // Answer for any start with no entry in replies; its empty focus_stats leaves every card at
    // zero, and a test may swap it to change what later loads see.
    Json fallback = Json{{"focus_stats", Json::object()}};
    // A gate found for a start makes the call wait on that event before answering, so a test can
    // keep one load pending while another runs.
    std::map<QString, std::shared_ptr<AsyncEvent>> gates;
    // Starts listed here throw after any gate opens; the tab reports this as a failed load or, for
    // a trend day, counts the day as zero.
    QSet<QString> failing;

    ProjectStatsTab::StatsCall call()
    {
        // The lambda holds this, so the FakeStats must outlive every tab given the call. The call
        // is logged before it waits, so calls.size() counts requests started, not finished.
        return [this](QString project_id, QString from, QString to) -> QCoro::Task<Json> {
            calls.append({project_id, from, to});
            const auto gate = gates.find(from);
            if (gate != gates.end()) {
                // Copying the shared_ptr keeps the event alive through the wait even if the gates
                // entry is replaced meanwhile.
                std::shared_ptr<AsyncEvent> event = gate->second;
                co_await event->wait();
            }
            if (failing.contains(from)) {
                throw std::runtime_error("Request timed out. Please try again.");
            }
            const auto reply = replies.find(from);
            co_return reply == replies.end() ? fallback : reply->second;
        };
    }
};

QString day(const QDate& date)
{
    // Builds the start-of-day text the tab sends as a range start: the date's ISO form followed by
    // T00:00:00. Tests use it as the key for replies, gates and failing.
    return date.toString(Qt::ISODate) + QStringLiteral("T00:00:00");
}

QStringList card_values(const ProjectStatsTab& tab)
{
    QStringList values;
    // Reads the cards in the order cards() gives them, so expected lists are positional: first the
    // three focus counts, then the two durations.
    for (const StatCard* card : tab.cards()) {
        values << card->value();
    }
    return values;
}

class ProjectStatsTabTest : public ::testing::Test {
protected:
    // ProjectManager is one shared instance, so clearing it before and after each test keeps one
    // test's selection from leaking into the next.
    void SetUp() override { ProjectManager::clear(); }
    void TearDown() override { ProjectManager::clear(); }

    void select(const std::optional<QString>& id)
    {
        // Emits the selection signal directly; an empty optional stands for no project.
        emit ProjectManager::instance()->selectedProjectChanged(id ? std::optional(make_project(*id))
                                                                   : std::optional<ProjectModel>());
    }

    FakeDialogService dialogs;
    FakeStats stats;
    // Read once when the fixture is built; every expected range is computed from it.
    const QDate today = QDate::currentDate();
};

int count_colour(const QImage& image, const QColor& colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // A pixel matches when red, green and blue each lie within 23 of the target. Alpha is
            // ignored, and the margin lets antialiased edges count.
            if (std::abs(pixel.red() - colour.red()) < 24 && std::abs(pixel.green() - colour.green()) < 24
                && std::abs(pixel.blue() - colour.blue()) < 24) {
                ++count;
            }
        }
    }
    return count;
}

} // namespace

TEST_F(ProjectStatsTabTest, WithoutAProjectEverythingIsEmptyAndDisabled)
{
    ProjectStatsTab tab(nullptr, stats.call());
    EXPECT_EQ(tab.status_label()->text(), QStringLiteral("Project is not selected"));
    for (QWidget* widget : std::initializer_list<QWidget*>{tab.from_edit(), tab.to_edit(), tab.apply_button(),
                                                            tab.reset_button(), tab.export_button()}) {
        EXPECT_FALSE(widget->isEnabled());
    }
    // Twelve cards: counts show 0 and the two duration cards show 00:00:00 even with no data.
    EXPECT_EQ(card_values(tab), QStringList({"0", "0", "0", "00:00:00", "00:00:00", "0", "0", "0", "0", "0", "0", "0"}));
    EXPECT_EQ(tab.by_status_label()->text(), QStringLiteral("By status: -"));
    EXPECT_EQ(tab.by_priority_label()->text(), QStringLiteral("By priority: -"));
    EXPECT_EQ(tab.users_table()->rowCount(), 0);
    EXPECT_TRUE(tab.chart()->labels().isEmpty());
    // Without a project, no request is made at all.
    EXPECT_TRUE(stats.calls.isEmpty());
    // The default range runs from seven days back through today.
    EXPECT_EQ(tab.from_edit()->date(), today.addDays(-7));
    EXPECT_EQ(tab.to_edit()->date(), today);
}

TEST_F(ProjectStatsTabTest, EverythingFitsThePaneAndTheRangeFieldsShowWholeDates)
{
    ProjectStatsTab tab(nullptr, stats.call());
    // As the right-hand panel holds it: never narrower than its narrowest page.
    tab.setMinimumWidth(ChatRightView::kMinimumContentWidth);
    // Both dates have two-digit days and months, which makes the edited text long.
    tab.from_edit()->setDate(QDate(2026, 12, 28));
    tab.to_edit()->setDate(QDate(2026, 12, 31));
    tab.show();
    // Checks the minimum width, the default width and a wider one; processEvents lets the layout
    // apply each resize before anything is measured.
    for (const int width : {ChatRightView::kMinimumContentWidth, ChatRightView::kDefaultContentWidth, 600}) {
        tab.resize(width, 900);
        QCoreApplication::processEvents();
        for (QDateEdit* edit : {tab.from_edit(), tab.to_edit()}) {
            const QLineEdit* line = edit->findChild<QLineEdit*>();
            ASSERT_NE(line, nullptr);
            const int text_width = QFontMetrics(line->font()).horizontalAdvance(line->text());
            // QLineEdit keeps 2 px of its own on either side of the text.
            EXPECT_GE(line->width(), text_width + 4) << width << " " << line->text().toStdString();
            // The field's right edge stays inside the tab.
            EXPECT_LE(edit->geometry().right(), tab.width()) << width;
        }
        // Nothing on the page is wider than the pane: no part of it is cut
        // off at the pane's right edge.
        EXPECT_LE(tab.layout()->minimumSize().width(), width);
    }
    const QHeaderView* header = tab.users_table()->horizontalHeader();
    for (int column = 0; column < header->count(); ++column) {
        // Each column is at least as wide as its size hint, so no header text is cut short.
        EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column))
            << tab.users_table()->horizontalHeaderItem(column)->text().toStdString();
    }
}

TEST_F(ProjectStatsTabTest, LoadFillsCardsSummariesTableAndTrend)
{
    // Keyed by the range's start, so only the range call gets this reply; trend days use their own
    // starts.
    stats.replies[day(today.addDays(-7))] = Json{{"focus_stats",
        {{"focuses_total", 3},
         {"focuses_open", 1},
         {"focuses_closed", 2},
         {"ostrel_time_seconds_total", 3725.9},
         {"ostrel_time_seconds_avg", "n/a"},
         {"glyphs_spent_total", 1234.5},
         {"glyphs_spent_avg", -0.4},
         {"rework_rate_percent", 12.0},
         {"ostrel_generated_share_percent", 40.5},
         {"ostrel_generated_lines_total", 9},
         {"ostrel_owned_lines_total", 7},
         {"ostrel_added_lines_total", 10},
         {"by_status", {{"DRAFT", 1}, {"DONE", 2}}},
         {"by_priority", {{"10", 1}, {"high", 1}, {"2", 1}}},
         {"by_user", Json::array({
             {{"label", "ada"}, {"glyphs_spent_total", 1234.5}, {"ostrel_time_seconds_total", 360000}},
             {{"label", ""}, {"user_id", nullptr}, {"glyphs_spent_total", 999}, {"ostrel_time_seconds_total", 32400.7}},
         })}}}};
    // The reply for today's trend day. The other trend days get the fallback, or fail.
    stats.replies[day(today)] = Json{{"focus_stats", {{"glyphs_spent_total", 5}, {"ostrel_time_seconds_total", 60}}}};
    stats.failing.insert(day(today.addDays(-1))); // a failed day counts as zero

    ProjectStatsTab tab(nullptr, stats.call());
    select(QStringLiteral("p1"));
    QTRY_COMPARE(tab.status_label()->text(), QStringLiteral("Statistics updated"));

    ASSERT_EQ(stats.calls.size(), 8); // the range, then its last seven days
    EXPECT_EQ(stats.calls[0].from, day(today.addDays(-7)));
    // The range end is sent as the last microsecond of the end date.
    EXPECT_EQ(stats.calls[0].to, today.toString(Qt::ISODate) + QStringLiteral("T23:59:59.999999"));
    // 3725.9 s is 1 h 2 min 5.9 s and shows as 01:02:05, so seconds are truncated. The non-numeric
    // average shows as 00:00:00, 1234.5 shows grouped as 1,235, -0.4 shows as 0, and percents keep
    // one decimal.
    EXPECT_EQ(card_values(tab), QStringList({"3", "1", "2", "01:02:05", "00:00:00", "1,235", "0", "12.0", "40.5", "7",
                                             "10", "0"}));
    EXPECT_EQ(tab.by_status_label()->text(), QStringLiteral("By status: Done: 2, Draft: 1"));
    // Status names appear in title case. Priorities come out as 2, 10, high although the reply
    // lists 10, high, 2, so numeric keys sort by value ahead of text keys.
    EXPECT_EQ(tab.by_priority_label()->text(), QStringLiteral("By priority: 2: 1, 10: 1, high: 1"));

    const QStringList labels = tab.chart()->labels();
    ASSERT_EQ(labels.size(), 7);
    // Seven trend days end today, so the first is today minus six; the range start at today minus
    // seven is not among them.
    EXPECT_EQ(labels.first(), today.addDays(-6).toString(QStringLiteral("MM-dd")));
    EXPECT_EQ(labels.last(), today.toString(QStringLiteral("MM-dd")));

    // Sorting works on the numbers behind the texts.
    QTableWidget* table = tab.users_table();
    ASSERT_EQ(table->rowCount(), 2);
    // Column 5 holds total time: 32400.7 s shows as 09:00:00 and 360000 s as 100:00:00, so hours
    // do not wrap at a day.
    table->sortByColumn(5, Qt::AscendingOrder);
    EXPECT_EQ(table->item(0, 5)->text(), QStringLiteral("09:00:00"));
    EXPECT_EQ(table->item(1, 5)->text(), QStringLiteral("100:00:00"));
    // The row whose label is empty and whose user_id is null is named unknown.
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("unknown"));
    // Sorted as text in descending order, 999 would come before 1,235; getting 1,235 first shows
    // the sort uses the number.
    table->sortByColumn(4, Qt::DescendingOrder);
    EXPECT_EQ(table->item(0, 4)->text(), QStringLiteral("1,235"));
    EXPECT_EQ(table->item(1, 4)->text(), QStringLiteral("999"));
}

TEST_F(ProjectStatsTabTest, OnlyTheNewestLoadIsShown)
{
    const QDate older = today.addDays(-30);
    stats.replies[day(today.addDays(-7))] = Json{{"focus_stats", {{"focuses_total", 1}}}};
    stats.replies[day(older)] = Json{{"focus_stats", {{"focuses_total", 99}}}};
    // Holds the first load, whose range starts at the default start.
    auto gate = std::make_shared<AsyncEvent>();
    stats.gates[day(today.addDays(-7))] = gate;

    ProjectStatsTab tab(nullptr, stats.call());
    select(QStringLiteral("p1")); // held back
    // Changing the start and applying begins a second load while the first is still waiting.
    tab.from_edit()->setDate(older);
    tab.apply_button()->click();
    QTRY_COMPARE(tab.status_label()->text(), QStringLiteral("Statistics updated"));
    EXPECT_EQ(tab.cards()[0]->value(), QStringLiteral("99"));

    gate->set(); // the first load ends last: its figures belong to no range on screen
    // Before release, the held range call plus the second load's eight make nine. Releasing lets
    // the first load finish its range call and make its seven trend calls, for 16 in all.
    QTRY_COMPARE(stats.calls.size(), 16); // its trend ran too
    // Extra loop turns give the stale result every chance to land before the check.
    for (int turn = 0; turn < 5; ++turn) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(tab.cards()[0]->value(), QStringLiteral("99"));

    // A failure of the newest load keeps the figures and names the error.
    stats.failing.insert(day(older));
    tab.apply_button()->click();
    QTRY_COMPARE(tab.status_label()->text(), QStringLiteral("Failed to load statistics"));
    // On failure the error message takes the place of the by-status summary.
    EXPECT_EQ(tab.by_status_label()->text(), QStringLiteral("Request timed out. Please try again."));
    EXPECT_EQ(tab.cards()[0]->value(), QStringLiteral("99"));
}

TEST_F(ProjectStatsTabTest, ReversedRangeIsSentAsChosenAndTrendedTheRightWayRound)
{
    ProjectStatsTab tab(nullptr, stats.call());
    // End before start: the range is sent in the order chosen, but the trend runs oldest to newest
    // over three days, from today minus two to today.
    tab.from_edit()->setDate(today);
    tab.to_edit()->setDate(today.addDays(-2));
    select(QStringLiteral("p1"));
    QTRY_COMPARE(tab.status_label()->text(), QStringLiteral("Statistics updated"));
    EXPECT_EQ(stats.calls[0].from, day(today));
    EXPECT_EQ(stats.calls[0].to, today.addDays(-2).toString(Qt::ISODate) + QStringLiteral("T23:59:59.999999"));
    EXPECT_EQ(tab.chart()->labels().size(), 3);
    EXPECT_EQ(tab.chart()->labels().last(), today.toString(QStringLiteral("MM-dd")));

    // Reset puts the default range back and reloads.
    stats.calls.clear();
    // Reset puts from back at today minus seven at once, then a full load of eight calls follows.
    tab.reset_button()->click();
    EXPECT_EQ(tab.from_edit()->date(), today.addDays(-7));
    QTRY_COMPARE(stats.calls.size(), 8);
}

TEST_F(ProjectStatsTabTest, ExportWritesUtf8CsvWithByteOrderMark)
{
    QTemporaryDir folder;
    auto gate = std::make_shared<AsyncEvent>();
    stats.gates[day(today.addDays(-7))] = gate;
    ProjectStatsTab tab(nullptr, stats.call());
    select(QStringLiteral("p1"));
    // The gated load is still pending, so export refuses before asking for a file.
    tab.export_button()->click(); // the load has not ended yet
    EXPECT_EQ(tab.status_label()->text(), QStringLiteral("Nothing to export"));
    EXPECT_TRUE(dialogs.file_captions.isEmpty());
    gate->set();
    QTRY_COMPARE(tab.status_label()->text(), QStringLiteral("Statistics updated"));

    const QString path = folder.filePath(QStringLiteral("stats.csv"));
    // Three answers for three clicks: a writable path, a path in a folder that does not exist so
    // opening it fails, and an empty path meaning cancel.
    dialogs.file_answers = {path, folder.filePath(QStringLiteral("missing/folder/stats.csv")), QString()};
    tab.export_button()->click();
    EXPECT_EQ(tab.status_label()->text(), QStringLiteral("CSV exported"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray csv = file.readAll();
    // The file starts with a byte order mark, then the header row, with CRLF line ends.
    EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBFsection,metric,value\r\n"));
    // Two blank lines separate three sections.
    EXPECT_EQ(csv.count("\r\n\r\n"), 2);
    EXPECT_TRUE(csv.contains("\r\ntrend,date,glyphs_spent_total,ostrel_time_seconds_total\r\n"));
    // The trend header plus one row per trend day gives eight lines starting with trend.
    EXPECT_EQ(csv.count("\r\ntrend,"), 8);

    tab.export_button()->click();
    EXPECT_TRUE(tab.status_label()->text().startsWith(QStringLiteral("Failed to export CSV: ")));
    tab.export_button()->click(); // cancelled: nothing changes
    EXPECT_TRUE(tab.status_label()->text().startsWith(QStringLiteral("Failed to export CSV: ")));
    // Each click asks for a file once, including the cancelled one.
    EXPECT_EQ(dialogs.file_captions, QStringList({"Save CSV", "Save CSV", "Save CSV"}));
}

TEST_F(ProjectStatsTabTest, NothingToExportBeforeALoad)
{
    // The only range call fails, so no figures are ever loaded.
    stats.failing.insert(day(today.addDays(-7)));
    ProjectStatsTab tab(nullptr, stats.call());
    select(QStringLiteral("p1"));
    QTRY_COMPARE(tab.status_label()->text(), QStringLiteral("Failed to load statistics"));
    tab.export_button()->click();
    EXPECT_EQ(tab.status_label()->text(), QStringLiteral("Nothing to export"));
    EXPECT_TRUE(dialogs.file_captions.isEmpty());
}

TEST(TrendChart, PaintsBothSeriesOnOneScale)
{
    // Sets the theme so palette() returns the colours the pixel counts look for.
    StylesService::setTheme(ThemeMode::DARK, nullptr, false);
    const ThemePalette& palette = StylesService::palette();
    TrendChart chart;
    chart.resize(320, 160);
    const auto paint = [&] {
        QImage image(chart.size(), QImage::Format_ARGB32);
        // Starting transparent means only what the chart paints can match.
        image.fill(Qt::transparent);
        chart.render(&image);
        return image;
    };

    const QImage empty = paint();
    // With no data the primary colour does not appear at all.
    EXPECT_EQ(count_colour(empty, QColor(palette.chart_primary)), 0);

    // The primary series rises from 0 to 100 while the secondary stays flat at 50.
    chart.set_data({QStringLiteral("05-07"), QStringLiteral("05-08")}, {0.0, 100.0}, {50.0, 50.0});
    const QImage lines = paint();
    EXPECT_GT(count_colour(lines, QColor(palette.chart_primary)), 150);
    EXPECT_GT(count_colour(lines, QColor(palette.chart_secondary)), 150);
    // The time series sits half way up the shared scale.
    const int middle_y = 14 + (160 - 28 - 14) / 2;
    bool found = false;
    // Searches rows 70 to 76 at x = 160, comparing only red and green with the secondary colour.
    for (int dy = -3; dy <= 3 && !found; ++dy) {
        const QColor pixel = lines.pixelColor(160, middle_y + dy);
        found = std::abs(pixel.red() - QColor(palette.chart_secondary).red()) < 24
            && std::abs(pixel.green() - QColor(palette.chart_secondary).green()) < 24;
    }
    EXPECT_TRUE(found);

    // One day: frame, legend and label, but no line.
    chart.set_data({QStringLiteral("05-08")}, {10.0}, {10.0});
    const QImage single = paint();
    const int legend = count_colour(single, QColor(palette.chart_primary));
    EXPECT_GT(legend, 0);
    // Without the line, primary pixels stay below half the two-point count.
    EXPECT_LT(legend, count_colour(lines, QColor(palette.chart_primary)) / 2);
}

// Runs against the signed-in server from SigninTest instead of FakeStats.
class ProjectStatsStandinTest : public SigninTest {};

TEST_F(ProjectStatsStandinTest, ShowsTheServersFiguresForTheProject)
{
    FakeDialogService dialogs;
    signIn();
    signInClient();
    const QString project = QString::fromStdString(createProject("Stats"));
    for (const char* title : {"One", "Two"}) {
        // Creates two focuses with status DONE; each must be accepted with 200.
        ASSERT_EQ(client->post(QStringLiteral("focus/create"), {{"project_id", toStd(project)}, {"title", title},
                                                                {"plan_text", ""}, {"status", "DONE"}})
                      .status,
                  200);
    }
    // Default construction uses the tab's own statistics call.
    ProjectStatsTab tab;
    emit ProjectManager::instance()->selectedProjectChanged(make_project(project));
    QTRY_COMPARE(tab.status_label()->text(), QStringLiteral("Statistics updated"));
    // Card 0 is the total and card 2 the closed count; both focuses are closed.
    EXPECT_EQ(tab.cards()[0]->value(), QStringLiteral("2"));
    EXPECT_EQ(tab.cards()[2]->value(), QStringLiteral("2"));
    EXPECT_EQ(tab.by_status_label()->text(), QStringLiteral("By status: Done: 2"));
    EXPECT_EQ(tab.users_table()->rowCount(), 1);
    EXPECT_EQ(tab.users_table()->item(0, 0)->text(), QStringLiteral("ada@example.com"));
    // This fixture does not clear ProjectManager itself, so the test does it here.
    ProjectManager::clear();
}

TEST_F(ProjectStatsTabTest, ADateTypedOverTheWholeFieldIsTheOneLoaded)
{
    ProjectStatsTab tab(nullptr, stats.call());
    select(QStringLiteral("p1"));
    QTRY_COMPARE(tab.status_label()->text(), QStringLiteral("Statistics updated"));

    const QDate typed = today.addDays(-20);
    // Types the date once with separators and once without; both must give the typed date.
    for (const char* form : {"dd.MM.yyyy", "ddMMyyyy"}) {
        QDateEdit* from = tab.from_edit();
        from->setDate(today);
        from->setFocus();
        // Selecting everything first makes the keys replace the whole field.
        from->selectAll();
        QTest::keyClicks(from, typed.toString(QString::fromLatin1(form)));
        EXPECT_EQ(from->date(), typed) << form;

        stats.calls.clear();
        tab.apply_button()->click();
        // Eight calls: the range plus seven trend days.
        QTRY_COMPARE(stats.calls.size(), 8);
        EXPECT_EQ(stats.calls[0].from, day(typed)) << form;
    }
}

TEST_F(ProjectStatsTabTest, OpeningThePageLoadsTheFiguresAsTheyStandNow)
{
    QWidget page;
    // The page owns and deletes the tab; neither is shown yet.
    auto* tab = new ProjectStatsTab(&page, stats.call());
    select(QStringLiteral("p1"));
    QTRY_COMPARE(tab->status_label()->text(), QStringLiteral("Statistics updated"));
    EXPECT_EQ(tab->cards()[0]->value(), QStringLiteral("0"));

    // A new fallback changes only what later calls return.
    stats.fallback = Json{{"focus_stats", {{"focuses_total", 3}}}};
    // Showing the page starts a fresh load, which picks up the new figure 3.
    page.show();
    QTRY_COMPARE(tab->cards()[0]->value(), QStringLiteral("3"));
}
