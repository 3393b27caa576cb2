// The focus panes' widgets on their own: badge, list, card and step rows.
#include "support/qt_printers.h"
#include "support/fake_dialog_service.h"

#include "core/focus/focus_manager.h"
#include "ui/components/base_label.h"
#include "ui/components/pie_indicator.h"
#include "ui/components/theme_icon_button.h"
#include "ui/focus/focus_active_summary_card.h"
#include "ui/focus/focus_list.h"
#include "ui/focus/focus_plan_step_widget.h"
#include "ui/focus/priority_badge.h"
#include "ui/formChat/chat_right_view.h"
#include "services/ui/styles_service.h"
#include "utils/i18n.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QSvgRenderer>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Starts from a manageable, in-progress focus titled after its id. Json::update lets fields
// override or add keys before from_json parses the result.
FocusEntry entry(const std::string& id, const Json& fields = Json::object())
{
    Json item = {{"id", id}, {"title", "Focus " + id}, {"can_manage", true}, {"status", "IN_PROGRESS"}};
    item.update(fields);
    return FocusEntry::from_json(item);
}

// Clears the fake's recorded menus, opens the row's context menu and returns the texts of the
// first menu shown, or an empty list when none opened. The const_cast is needed because the list
// arrives const.
QStringList menu_texts(const FocusList& list, int row, FakeDialogService& dialogs)
{
    dialogs.menus_shown.clear();
    const_cast<FocusList&>(list).open_context_menu_for_row(row, QPoint());
    return dialogs.menus_shown.isEmpty() ? QStringList() : dialogs.menus_shown.first();
}

// A placeholder too long for its box is cut with an ellipsis at the same
// place as any longer text that starts like it, and then draws the same.
bool placeholder_fits(QLineEdit* box)
{
    const QString text = box->placeholderText();
    const QImage alone = box->grab().toImage();
    // A long tail of wide letters changes the drawing only if the original placeholder was drawn
    // whole. If it was already cut, both versions end in the same ellipsis and render identically,
    // so differing images mean the placeholder fits.
    box->setPlaceholderText(text + QStringLiteral(" WWWWWWWWWWWWWWWWWWWW"));
    const QImage longer = box->grab().toImage();
    box->setPlaceholderText(text);
    return alone != longer;
}

} // namespace

TEST(PriorityBadge, ScaleFallbackAndHiding)
{
    // A new badge stays hidden until a priority is set.
    PriorityBadge badge;
    EXPECT_TRUE(badge.isHidden());
    struct Case {
        std::optional<qint64> priority;
        bool visible;
        const char* icon;
        const char* tooltip;
    };
    // Priorities 1 and 5 get their own icons. Other nonzero values such as 7 and -1 fall back to
    // priority 3, while 0 and no value hide the badge and clear its tooltip.
    const Case cases[] = {
        {1, true, "task_status_critical_icon.svg", "Priority 1 – Critical"},
        {5, true, "task_status_minor_icon.svg", "Priority 5 – Minimal"},
        {7, true, "task_status_medium_icon.svg", "Priority 3 – Normal"},
        {-1, true, "task_status_medium_icon.svg", "Priority 3 – Normal"},
        {0, false, nullptr, ""},
        {std::nullopt, false, nullptr, ""},
    };
    for (const Case& c : cases) {
        badge.set_priority(c.priority);
        EXPECT_EQ(!badge.isHidden(), c.visible) << c.tooltip;
        EXPECT_EQ(badge.toolTip(), QString::fromUtf8(c.tooltip));
        if (c.icon) {
            EXPECT_TRUE(badge.icon_path().endsWith(QString::fromLatin1(c.icon))) << badge.icon_path().toStdString();
        }
    }

    PriorityBadge once;
    once.set_priority(3);
    // Setting the same priority again must not reload the icon, so the load count stays at one.
    once.set_priority(3);
    EXPECT_EQ(once.icon_loads(), 1);
    EXPECT_TRUE(once.renderer()->isValid()); // the installed asset is real SVG
}

TEST(FocusList, PagingCounterAndFilters)
{
    FakeDialogService dialogs;
    FocusList list;
    QList<std::tuple<QString, QString, QString, int>> reported;
    // Each report records the scope, state, search text and offset the list asks for.
    list.on_filters_changed = [&](const QString& scope, const QString& state, const QString& search, int offset) {
        reported.append({scope, state, search, offset});
    };

    EXPECT_EQ(list.range_label()->text(), QStringLiteral("0–0 of 0"));
    // The meta reads as 30 in total, offset 25 and page size 25, so the label shows 26–30 of 30,
    // previous is enabled and next is disabled.
    list.render_list(QStringLiteral("p"),
                     {entry("1", {{"plan_text", "[done] a\n[done] b"}}), entry("2", {{"plan_text", "[done] a\nb"}}),
                      entry("3"), entry("d", {{"is_default", true}, {"plan_text", "[done] x"}})},
                     FocusListMeta{30, 25, 25});
    EXPECT_EQ(list.range_label()->text(), QStringLiteral("26–30 of 30"));
    EXPECT_TRUE(list.previous_button()->isEnabled());
    EXPECT_FALSE(list.next_button()->isEnabled());
    // Only an entry whose plan lines are all marked [done] counts. Entry 1 qualifies, entry 2 has
    // an unmarked line and entry 3 has no plan, giving 1/3.
    EXPECT_EQ(list.completed_label()->text(), QStringLiteral("1/3 completed")); // the default focus is left out
    EXPECT_DOUBLE_EQ(list.pie()->percent(), 1.0 / 3.0);
    EXPECT_EQ(list.list_widget()->count(), 4);

    // A search on the second page keeps its offset; a filter change starts over.
    list.search_box()->setText(QStringLiteral("  docs "));
    // The search is reported only on editingFinished, with the text trimmed and the current offset
    // of 25 kept.
    emit list.search_box()->editingFinished();
    // Choosing state index 2 reports 'closed' and resets the offset to 0.
    list.state_combo()->setCurrentIndex(2);
    // The previous button then reports offset 0 as well.
    QTest::mouseClick(list.previous_button(), Qt::LeftButton);
    const QList<std::tuple<QString, QString, QString, int>> expected = {
        {"mine", "all", "docs", 25}, {"mine", "closed", "docs", 0}, {"mine", "closed", "docs", 0}};
    EXPECT_EQ(reported, expected);

    // With only the default entry nothing is counted, so the label reads 0/0 and the pie stays at
    // zero rather than dividing by zero.
    list.render_list(QStringLiteral("p"), {entry("d", {{"is_default", true}})}, FocusListMeta{1, 0, 25});
    EXPECT_EQ(list.completed_label()->text(), QStringLiteral("0/0 completed"));
    EXPECT_EQ(list.pie()->percent(), 0.0);

    // While loading, the search box is disabled, the list widget carries a true loading property
    // and the empty label shows the loading text.
    list.set_loading(true);
    EXPECT_FALSE(list.search_box()->isEnabled());
    EXPECT_TRUE(list.list_widget()->property("loading").toBool());
    EXPECT_EQ(list.empty_label()->text(), QStringLiteral("Loading focuses…"));
    list.set_loading(false);
    // clear hides the list and returns the range, empty text and paging buttons to their starting
    // state.
    list.clear();
    EXPECT_TRUE(list.list_widget()->isHidden());
    EXPECT_EQ(list.empty_label()->text(), QStringLiteral("No focuses yet. Create one to get started."));
    EXPECT_EQ(list.range_label()->text(), QStringLiteral("0–0 of 0"));
    EXPECT_FALSE(list.next_button()->isEnabled());
}

TEST(FocusList, MenusFollowTheEntryAndItsRights)
{
    FakeDialogService dialogs;
    FocusList list;
    QStringList requests;
    list.on_edit_requested = [&](const QString& id) { requests << "edit " + id; };
    list.on_archive_requested = [&](const QString& id) { requests << "archive " + id; };
    list.on_reopen_requested = [&](const QString& id) { requests << "reopen " + id; };
    // Rows in order: open and assigned by label; archived but active with a user id; read-only;
    // default; unassigned; done.
    list.render_list(QStringLiteral("p"),
                     {entry("open", {{"assigned_user_label", "ada@example.com"}}),
                      entry("arch", {{"status", "archived"}, {"is_active", true}, {"assigned_user_id", "user-123456"}}),
                      entry("ro", {{"can_manage", false}}), entry("def", {{"is_default", true}}),
                      entry("nobody"), entry("closed", {{"status", "done"}})},
                     FocusListMeta{6, 0, 25});

    // An open entry offers Set active followed by a dash and the assigned user's label.
    EXPECT_EQ(menu_texts(list, 0, dialogs),
              QStringList({"Edit", "Set active — ada@example.com", "Archive"}));
    // An archived but active entry offers Deactivate and Reopen and activate, and names the user
    // by the last six characters of the id behind an ellipsis.
    EXPECT_EQ(menu_texts(list, 1, dialogs), QStringList({"Edit", "Deactivate", "Reopen and activate — …123456"}));
    // A row that cannot be managed and the default row open no menu, and their actions buttons are
    // hidden.
    EXPECT_TRUE(menu_texts(list, 2, dialogs).isEmpty());
    EXPECT_TRUE(menu_texts(list, 3, dialogs).isEmpty());
    // Assigned to nobody: the action names no one instead of "— —".
    EXPECT_EQ(menu_texts(list, 4, dialogs), QStringList({"Edit", "Set active", "Archive"}));
    // A done entry offers Reopen and activate without a name, since nobody is assigned to it.
    EXPECT_EQ(menu_texts(list, 5, dialogs), QStringList({"Edit", "Reopen and activate", "Archive"}));
    EXPECT_TRUE(list.row_widget(2)->actions_button()->isHidden());
    EXPECT_TRUE(list.row_widget(3)->actions_button()->isHidden());
    EXPECT_FALSE(list.row_widget(0)->actions_button()->isHidden());

    // The chosen entry reaches the list's callback with the row's id.
    dialogs.menu_answers = {QStringLiteral("Reopen and activate — …123456")};
    list.open_context_menu_for_row(1, QPoint());
    dialogs.menu_answers = {QStringLiteral("Archive")};
    // Clicking a row's actions button opens the same menu as the context menu.
    QTest::mouseClick(list.row_widget(0)->actions_button(), Qt::LeftButton);
    // A left click opens the editor of a manageable row only.
    emit list.list_widget()->itemClicked(list.list_widget()->item(2));
    emit list.list_widget()->itemClicked(list.list_widget()->item(0));
    EXPECT_EQ(requests, QStringList({"reopen arch", "archive open", "edit open"}));
}

// In the pane's default and narrowest width, in English and in Russian, the
// search box shows its whole placeholder and each filter its whole choice.
TEST(FocusList, SearchPlaceholderAndFiltersFitThePane)
{
    // The real app style sheet is applied because the widths under test depend on it. The language
    // and the sheet are reset after the loops.
    StylesService::setTheme(ThemeMode::DARK, nullptr, false);
    StylesService::setAppStyles(qApp);
    for (const char* locale : {"en_US", "ru_RU"}) {
        i18n().set_language(QString::fromLatin1(locale));
        // Both the default and the narrowest content width of the right-hand pane are checked.
        for (const int width : {ChatRightView::kDefaultContentWidth, ChatRightView::kMinimumContentWidth}) {
            SCOPED_TRACE(std::string(locale) + " at " + std::to_string(width) + " px");
            QWidget pane;
            StylesService::setWidgetStyle(&pane, QStringLiteral("focus"));
            auto* layout = new QVBoxLayout(&pane);
            layout->setContentsMargins(0, 0, 0, 0);
            auto* list = new FocusList(&pane);
            layout->addWidget(list);
            pane.resize(width, 640);
            pane.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
            EXPECT_EQ(list->width(), width);
            EXPECT_TRUE(placeholder_fits(list->search_box())) << list->search_box()->width() << " px search box";
            for (QComboBox* filter : {list->scope_combo(), list->state_combo()}) {
                // Each filter combo must be at least as wide as its size hint, so its current
                // choice is not cut off.
                EXPECT_GE(filter->width(), filter->sizeHint().width()) << filter->currentText().toStdString();
            }
        }
    }
    i18n().set_language(QStringLiteral("en_US"));
    qApp->setStyleSheet({});
}

TEST(FocusActiveSummaryCard, RendersProgressPlanAndCosts)
{
    FocusActiveSummaryCard card;
    QStringList requests;
    card.on_edit_requested = [&](const QString& id) { requests << "edit " + id; };
    card.on_deactivate_requested = [&](const QString& id) { requests << "deactivate " + id; };

    // The raw values check that 150% clamps to 100%, that an empty status shows the step's status,
    // and how each cost is formatted.
    const std::optional<Json> summary = normalize_active_summary(Json{
        {"id", "f1"},
        {"title", "Ship docs"},
        {"assigned_user_id", "u-42"},
        {"status", ""},
        {"priority", 1},
        {"progress_percent", 150},
        {"plan_steps", Json::array({{{"text", "Write"}, {"status", "VERIFY"}, {"is_done", false}}})},
        {"total_time_seconds", 3600},
        {"glyphs_spent", 2500.5},
        {"messages_count", 12000},
        {"changed_files_count", 3},
        {"added_rows_count", 5},
    });
    card.render_summary(QStringLiteral("p"), summary);
    EXPECT_EQ(card.title_label()->text(), QStringLiteral("Ship docs"));
    EXPECT_EQ(card.subheader_label()->text(), QStringLiteral("Active for u-42"));
    EXPECT_EQ(card.status_label()->text(), QStringLiteral("VERIFY"));
    EXPECT_EQ(card.percent_label()->text(), QStringLiteral("100%"));
    EXPECT_TRUE(card.progress_bar()->property("complete").toBool());
    EXPECT_FALSE(card.actions_row()->isHidden());
    EXPECT_FALSE(card.badge()->isHidden());
    EXPECT_FALSE(card.steps_container()->isHidden());
    EXPECT_TRUE(card.plan_preview()->isHidden());
    // 3600 s reads as 1 h 0 min, and 2500.5 glyphs round up to 2,501 with a group separator.
    // Messages get no separator, and the rows line shows a removed count of 0.
    EXPECT_EQ(card.cost_texts(), QStringList({"1 h 0 min", "2,501 glyphs", "12000 messages", "3 changed files",
                                              "+5 / -0 rows"}));
    // One of each is counted in the singular.
    card.render_summary(QStringLiteral("p"), normalize_active_summary(Json{{"id", "f1"}, {"title", "One"},
                                                                          {"glyphs_spent", 1}, {"messages_count", 1},
                                                                          {"changed_files_count", 1}}));
    // mid(1, 3) skips the time entry and takes the three counted items.
    EXPECT_EQ(card.cost_texts().mid(1, 3), QStringList({"1 glyph", "1 message", "1 changed file"}));
    card.render_summary(QStringLiteral("p"), summary);

    // While loading the buttons do nothing and the badge hides.
    card.set_loading(true);
    // Clicking Edit during loading records nothing; once loading ends, only the deactivate click
    // reaches its callback.
    card.edit_button()->click();
    EXPECT_TRUE(card.badge()->isHidden());
    card.set_loading(false);
    card.deactivate_button()->click();
    EXPECT_EQ(requests, QStringList({"deactivate f1"}));

    // The default focus has no actions; a plan without steps shows a preview.
    card.render_summary(QStringLiteral("p"), normalize_active_summary(Json{
                                                 {"id", "d"}, {"is_default", true}, {"progress_percent", -5},
                                                 {"plan_text", std::string(400, 'x')}}));
    EXPECT_TRUE(card.actions_row()->isHidden());
    EXPECT_EQ(card.percent_label()->text(), QStringLiteral("0%"));
    EXPECT_FALSE(card.progress_bar()->property("complete").toBool());
    EXPECT_TRUE(card.steps_container()->isHidden());
    EXPECT_EQ(card.plan_preview()->text().size(), 318);

    // Cleared while loading: no badge comes back when loading ends.
    card.set_loading(true);
    // Clearing during loading leaves no badge to show when loading ends; the card falls back to
    // its empty title, empty state and zero costs.
    card.clear();
    card.set_loading(false);
    EXPECT_TRUE(card.badge()->isHidden());
    EXPECT_EQ(card.title_label()->text(), QStringLiteral("No active focus"));
    EXPECT_FALSE(card.empty_state()->isHidden());
    EXPECT_EQ(card.cost_texts(), QStringList({"0 h", "0 glyphs", "0 messages", "0 changed files", "0 rows changed"}));
}

TEST(FocusPlanStepWidget, StatusCodeShowsOnTheWorkingStepWhenWide)
{
    FocusPlanStepWidget current;
    // A step is rendered from its text, a status code, a state and a list of subtasks.
    current.render({QStringLiteral("Build"), QStringLiteral("IN_PROGRESS"), QStringLiteral("current"),
                    {{QStringLiteral("sub"), QStringLiteral("pending")}}});
    FocusPlanStepWidget pending;
    pending.render({QStringLiteral("Later"), QStringLiteral("TODO"), QStringLiteral("pending"), {}});
    current.show();
    pending.show();
    // The status label shows only on the current step and only at widths of at least
    // kStatusMinWidth; the pending step never shows it.
    for (int width : {400, 600}) {
        current.resize(width, 80);
        pending.resize(width, 80);
        // Processing events lets the resize handling run before visibility is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(!current.status_label()->isHidden(), width >= FocusPlanStepWidget::kStatusMinWidth) << width;
        EXPECT_TRUE(pending.status_label()->isHidden()) << width;
    }
    EXPECT_EQ(current.property("state").toString(), QStringLiteral("current"));
    EXPECT_EQ(current.status_label()->text(), QStringLiteral("In progress")) << "words, not the code";
    EXPECT_EQ(current.findChildren<QLabel*>(QStringLiteral("FocusSubtaskLabel")).size(), 1);

    // A new render replaces the rows; the old ones go at the next loop turn.
    current.render({QStringLiteral("Build"), QStringLiteral("VERIFY"), QStringLiteral("verify"), {}});
    // Only deferred deletions are flushed, so the replaced subtask labels are gone before counting
    // and no other queued events run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(current.findChildren<QLabel*>(QStringLiteral("FocusSubtaskLabel")).isEmpty());
    EXPECT_EQ(current.findChildren<QLabel*>(QStringLiteral("FocusPlanStepText")).size(), 1);
}
