// The chat window's side panes: projects list, profile strip, right-hand
// panel host and title bar, against a project manager with a fake server.
#include "core/projects/project_manager.h"
#include "services/settings_manager.h"
#include "services/ui/styles_service.h"
#include "support/fake_dialog_service.h"
#include "support/project_records.h"
#include "support/qt_printers.h"
#include "support/scoped_user_folders.h"
#include "ui/common/mac_buttons_container.h"
#include "ui/common/mac_window_button.h"
#include "ui/components/letter_circle.h"
#include "ui/formChat/chat_right_view.h"
#include "ui/formChat/chat_title_bar.h"
#include "ui/formChat/elided_label.h"
#include "ui/formChat/profile_view.h"
#include "ui/formChat/project_list_widget.h"
#include "ui/formChat/projects_view.h"
#include "utils/config.h"

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <gtest/gtest.h>

#include <memory>

namespace {

class ChatPanesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ProjectsConfigModel::set_path(ProjectsConfigModel::default_path());
        SettingsManager::reset_instance();
        ProjectManager::clear();
        ProjectServerCalls calls;
        calls.project_list = [this]() -> QCoro::Task<QList<ProjectModel>> { co_return list; };
        calls.project_get = [](QString id) -> QCoro::Task<Json> { co_return Json{{"id", toStd(id)}}; };
        calls.project_update = [this](ProjectUpdateRequest request) -> QCoro::Task<Json> {
            updates << project_update_body(request);
            co_return Json::object();
        };
        calls.app_features = []() -> QCoro::Task<Json> { co_return Json::object(); };
        calls.project_index_sources = [](QString) -> QCoro::Task<QList<ProjectIndexSource>> { co_return {}; };
        ProjectManager::instance()->set_server_calls(calls);
    }
    void TearDown() override
    {
        ProjectManager::clear();
        SettingsManager::reset_instance();
    }

    ScopedUserFolders folders_;
    FakeDialogService dialogs_;
    // A projects pane 300 px wide listing "long" (named `long_name`) and
    // "short".
    void show_long_and_short(std::unique_ptr<ProjectsView>& view, const QString& long_name)
    {
        list = {make_project("long", {{"name", toStd(long_name)}}), make_project("short")};
        view = std::make_unique<ProjectsView>();
        view->resize(300, 300);
        view->show();
        QTRY_COMPARE(view->project_list()->count(), 2);
        QCoreApplication::processEvents();
    }

    QList<ProjectModel> list;
    QList<Json> updates;
};

void click(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

} // namespace

TEST(ProjectRowLabel, MarksInOrderAndMirrored)
{
    struct Case {
        QString name;
        bool git;
        bool unread;
        std::optional<int> frame;
        bool rtl;
        QString expected;
    };
    const Case cases[] = {
        {"App", false, false, std::nullopt, false, "App"},
        {"App", true, true, 0, false, "App [Git] • ."},
        {"App", true, true, 2, false, "App [Git] • ..."},
        {"App", true, true, 1, true, " .. • App [Git]"},
        {"App", false, true, std::nullopt, true, "• App"},
        {"", false, false, std::nullopt, false, "Untitled"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(project_row_label(c.name, c.git, c.unread, c.frame, c.rtl), c.expected) << c.expected.toStdString();
    }
}

TEST_F(ChatPanesTest, ProjectsListMirrorsTheManager)
{
    list = {make_project("a"), make_project("b", {{"repository_url", "https://git.example/b.git"}})};
    ProjectsView view;
    ProjectManager* manager = view.project_manager();
    QTRY_COMPARE(view.project_list()->count(), 2);
    EXPECT_EQ(view.row_of("b")->text(), QStringLiteral("b [Git]"));

    // Busy projects animate in step; the last one to go idle stops the timer.
    manager->set_project_busy("a", true);
    manager->set_project_busy("b", true);
    EXPECT_TRUE(view.activity_timer()->isActive());
    EXPECT_EQ(view.row_of("a")->text(), QStringLiteral("a ."));
    QMetaObject::invokeMethod(view.activity_timer(), "timeout");
    EXPECT_EQ(view.row_of("a")->text(), QStringLiteral("a .."));
    EXPECT_EQ(view.row_of("b")->text(), QStringLiteral("b [Git] .."));
    manager->set_project_busy("a", false);
    EXPECT_EQ(view.row_of("a")->text(), QStringLiteral("a"));
    EXPECT_TRUE(view.activity_timer()->isActive());
    manager->set_project_busy("b", false);
    EXPECT_FALSE(view.activity_timer()->isActive());

    // A rebuild whose list lacks the selected project leaves no row current.
    view.project_list()->setCurrentRow(1);
    emit manager->projectsUpdated({make_project("c")});
    EXPECT_EQ(view.project_list()->currentRow(), -1);
}

TEST_F(ChatPanesTest, ContextMenuActsOnTheRowUnderThePointer)
{
    list = {make_project("a"), make_project("b")};
    ProjectsView view;
    view.resize(300, 400);
    view.show();
    QTRY_COMPARE(view.project_list()->count(), 2);
    QSignalSpy properties(&view, &ProjectsView::projectPropertiesRequested);

    // Below the last row: no menu.
    view.show_project_context_menu(QPoint(10, 390));
    EXPECT_TRUE(dialogs_.menus_shown.isEmpty());

    const QRect second = view.project_list()->visualItemRect(view.row_of("b"));
    dialogs_.menu_answers << QStringLiteral("Properties");
    view.show_project_context_menu(second.center());
    ASSERT_EQ(dialogs_.menus_shown.size(), 1);
    EXPECT_EQ(dialogs_.menus_shown[0],
              (QStringList{QStringLiteral("Properties"), QStringLiteral("Manage members"), QStringLiteral("Archive")}));
    ASSERT_EQ(properties.size(), 1);
    EXPECT_EQ(properties[0][0].toString(), QStringLiteral("b"));

    // Archive asks first; a refusal changes nothing, an acceptance archives.
    dialogs_.menu_answers << QStringLiteral("Archive");
    view.show_project_context_menu(second.center());
    EXPECT_TRUE(updates.isEmpty());
    dialogs_.menu_answers << QStringLiteral("Archive");
    dialogs_.answers << FakeDialogService::Answer{true, {}};
    view.show_project_context_menu(second.center());
    QTRY_COMPARE(updates.size(), 1);
    EXPECT_EQ(updates[0]["archived"], true);
    EXPECT_EQ(dialogs_.shown.last().text, QStringLiteral("Are you sure you want to archive this project?"));
}

TEST_F(ChatPanesTest, HoverButtonFollowsItsRow)
{
    for (int i = 0; i < 40; ++i) {
        list << make_project(QStringLiteral("p%1").arg(i));
    }
    ProjectsView view;
    view.resize(300, 300);
    view.show();
    QTRY_COMPARE(view.project_list()->count(), 40);
    ProjectListWidget* projects = view.project_list();
    const QRect row = projects->visualItemRect(projects->item(0));
    projects->set_hover_point(row.center());
    QToolButton* button = projects->menu_button();
    ASSERT_TRUE(button->isVisible());
    EXPECT_EQ(button->geometry().right(), row.right() - 7);
    EXPECT_GE(button->y(), row.top());

    QSignalSpy menu(projects, &ProjectListWidget::projectMenuRequested);
    click(button);
    ASSERT_EQ(menu.size(), 1);
    EXPECT_EQ(menu[0][0].toPoint(), button->geometry().center());

    // Scrolled out of view: the button hides.
    projects->scrollToBottom();
    EXPECT_FALSE(button->isVisible());
}

TEST_F(ChatPanesTest, LongProjectNamesAreCutWithTheWholeNameInTheTooltip)
{
    const QString long_name = QString(300, QLatin1Char('n'));
    std::unique_ptr<ProjectsView> view;
    show_long_and_short(view, long_name);
    ProjectListWidget* projects = view->project_list();

    EXPECT_FALSE(projects->horizontalScrollBar()->isVisible());
    const QRect row = projects->visualItemRect(view->row_of("long"));
    EXPECT_LE(row.width(), projects->viewport()->width());

    const auto tooltip_over = [projects](const QRect& rect) {
        QHelpEvent help(QEvent::ToolTip, rect.center(), projects->viewport()->mapToGlobal(rect.center()));
        QCoreApplication::sendEvent(projects->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tooltip_over(projects->visualItemRect(view->row_of("short"))), QString());
    // The whole name, in lines no wider than a tooltip should be.
    EXPECT_EQ(tooltip_over(row).remove(u'\n'), long_name);
}

TEST_F(ChatPanesTest, AHugeProjectNamesTooltipFitsTheScreen)
{
    for (const QString& long_name : {QString(10000, QLatin1Char('n')), QStringLiteral("word ").repeated(2000),
                                     QStringLiteral("<b>bold</b> ").repeated(900)}) {
        SCOPED_TRACE(long_name.left(12).toStdString());
        std::unique_ptr<ProjectsView> view;
        show_long_and_short(view, long_name);
        ProjectListWidget* projects = view->project_list();
        const QRect row = projects->visualItemRect(view->row_of("long"));
        QHelpEvent help(QEvent::ToolTip, row.center(), projects->viewport()->mapToGlobal(row.center()));
        QCoreApplication::sendEvent(projects->viewport(), &help);
        ASSERT_TRUE(QToolTip::isVisible());
        QWidget* tip = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->inherits("QTipLabel") && widget->isVisible()) {
                tip = widget;
            }
        }
        ASSERT_TRUE(tip);
        const QRect screen = projects->screen()->availableGeometry();
        EXPECT_LE(tip->height(), screen.height() / 2);
        EXPECT_LE(tip->width(), screen.width());
        EXPECT_TRUE(QToolTip::text().endsWith(QStringLiteral("…")) || QToolTip::text().endsWith(QStringLiteral("…</p>")));
        // Markup in a name is shown as written.
        EXPECT_FALSE(QToolTip::text().contains(QStringLiteral("<b>")));
        QToolTip::hideText();
        view.reset();
    }
}

// Under the pointer the row's action button covers the row's end: the cut
// name ends before the button instead of losing its last letters under it.
TEST_F(ChatPanesTest, AHoveredLongNameEndsBeforeItsActionButton)
{
    std::unique_ptr<ProjectsView> view;
    show_long_and_short(view, QString(300, QLatin1Char('n')));
    ProjectListWidget* projects = view->project_list();
    projects->set_hover_point(projects->visualItemRect(view->row_of("long")).center());
    const QToolButton* button = projects->menu_button();
    ASSERT_TRUE(button->isVisible());

    // The rows alone, without the button painted over them.
    QImage rows(projects->viewport()->size(), QImage::Format_ARGB32);
    rows.fill(Qt::transparent);
    projects->viewport()->render(&rows, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    const QRect row = projects->visualItemRect(view->row_of("long")).adjusted(0, 2, 0, -2);
    const QRect under_button = button->geometry().adjusted(2, 0, -2, 0) & row;
    ASSERT_FALSE(under_button.isEmpty());
    // The row's background may shade from top to bottom; across, under the
    // button, nothing but background.
    int glyph_pixels = 0;
    for (int y = under_button.top(); y <= under_button.bottom(); ++y) {
        for (int x = under_button.left(); x <= under_button.right(); ++x) {
            glyph_pixels += rows.pixel(x, y) != rows.pixel(under_button.left(), y) ? 1 : 0;
        }
    }
    EXPECT_EQ(glyph_pixels, 0);
}

TEST(ProfileBalance, TextsAndReading)
{
    struct Case {
        Json value;
        QString expected;
    };
    const Case cases[] = {
        {99.99, "99"}, {100, "100"}, {1234567.9, "1,234,567"}, {-5, "0"},
        {"abc", "0"}, {"", "0"}, {"2500", "2,500"}, {nullptr, "—"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(profile_balance_text(profile_balance_from(c.value)), c.expected) << c.value.dump();
    }
}

TEST_F(ChatPanesTest, ProfileStripShowsBalanceAndTopUp)
{
    int fetches = 0;
    ProfileView strip(nullptr, [&]() -> QCoro::Task<Json> {
        ++fetches;
        co_return Json{{"email", "ada@example.org"}, {"avatar", "🦊"}, {"glyph_balance", 99.99}};
    });
    strip.resize(400, 64);
    strip.show();
    QTRY_COMPARE(fetches, 1);
    EXPECT_EQ(strip.refresh_timer()->interval(), 30000);
    EXPECT_EQ(strip.email_label()->full_text(), QStringLiteral("ada@example.org"));
    EXPECT_EQ(strip.avatar()->avatar(), QStringLiteral("🦊"));
    EXPECT_EQ(strip.balance_label()->full_text(), QStringLiteral("99"));
    EXPECT_FALSE(strip.topup_button()->isVisibleTo(&strip));

    QSignalSpy topup(&strip, &ProfileView::topUpRequested);
    QSignalSpy account(&strip, &ProfileView::accountRequested);
    click(strip.balance_label());
    EXPECT_EQ(topup.size(), 0);
    click(strip.email_label());
    EXPECT_EQ(account.size(), 1);

    strip.set_topup_enabled(true);
    EXPECT_TRUE(strip.topup_button()->isVisibleTo(&strip));
    click(strip.balance_label());
    EXPECT_EQ(topup.size(), 1);

    strip.set_profile_data({{"glyph_balance", 100}});
    EXPECT_FALSE(strip.topup_button()->isVisibleTo(&strip));
    EXPECT_EQ(strip.email_label()->full_text(), QStringLiteral("ada@example.org"));
    // An answer without the balance keeps the last known one.
    strip.set_profile_data({{"email", "ada@example.org"}});
    EXPECT_EQ(strip.balance_label()->full_text(), QStringLiteral("100"));
    EXPECT_EQ(strip.glyph_balance(), 100.0);
    strip.set_profile_data({{"glyph_balance", nullptr}});
    EXPECT_EQ(strip.balance_label()->text(), QStringLiteral("—"));
    EXPECT_FALSE(strip.topup_button()->isVisibleTo(&strip));

    // A failed refresh leaves the strip as it was.
    ProfileView failing(nullptr, []() -> QCoro::Task<Json> {
        throw std::runtime_error("offline");
        co_return Json();
    });
    failing.set_profile_data({{"email", "x@example.org"}, {"glyph_balance", 5}});
    failing.refresh_profile();
    QTest::qWait(0);
    EXPECT_EQ(failing.balance_label()->full_text(), QStringLiteral("5"));
}

TEST(ElidedLabelTest, CutsLongTextsAndShowsThemInFull)
{
    ElidedLabel label(TextStyles::body13, QStringLiteral("#FFFFFF"));
    label.resize(60, 20);
    label.set_full_text(QStringLiteral("a.very.long.address@example.org"));
    EXPECT_TRUE(label.text().endsWith(QStringLiteral("…")));
    EXPECT_EQ(label.toolTip(), QStringLiteral("a.very.long.address@example.org"));
    label.set_full_text(QStringLiteral("a"));
    EXPECT_EQ(label.text(), QStringLiteral("a"));
    EXPECT_TRUE(label.toolTip().isEmpty());
}

TEST_F(ChatPanesTest, RightPanelStateSurvivesRestarts)
{
    {
        ChatRightView panel;
        // First start: expanded on the Focus page at 360 px.
        EXPECT_FALSE(panel.is_collapsed());
        EXPECT_EQ(panel.current_page(), 0);
        EXPECT_EQ(panel.last_expanded_width(), 360);
        EXPECT_EQ(panel.splitter_target_width(), 360 + 1 + 48);

        QSignalSpy visibility(&panel, &ChatRightView::panelVisibilityChanged);
        QSignalSpy width(&panel, &ChatRightView::widthChanged);
        click(panel.icon_bar()->button(1));
        EXPECT_FALSE(panel.is_collapsed());
        EXPECT_EQ(panel.current_page(), 1);
        EXPECT_TRUE(visibility.isEmpty());
        click(panel.icon_bar()->button(1));
        EXPECT_TRUE(panel.is_collapsed());
        EXPECT_EQ(panel.splitter_target_width(), 48);
        ASSERT_EQ(visibility.size(), 1);
        EXPECT_TRUE(visibility[0][0].toBool());
        EXPECT_EQ(width.last()[0].toInt(), 48);
        EXPECT_TRUE(SettingsManager::instance().app_settings.focus_panel_hidden());
        EXPECT_EQ(SettingsManager::instance().app_settings.right_panel_active_index(), 1);
        panel.remember_expanded_width(500); // while collapsed, kept for the next expand
    }
    SettingsManager::reset_instance();
    ChatRightView reopened;
    EXPECT_TRUE(reopened.is_collapsed());
    EXPECT_EQ(reopened.current_page(), 1);
    EXPECT_EQ(reopened.last_expanded_width(), 500);
    click(reopened.icon_bar()->button(0));
    EXPECT_FALSE(reopened.is_collapsed());
    EXPECT_EQ(reopened.current_page(), 0);
    EXPECT_TRUE(reopened.icon_bar()->button(0)->isChecked());

    // Widths are clamped and small moves ignored.
    reopened.remember_expanded_width(5000);
    EXPECT_EQ(reopened.last_expanded_width(), 1600);
    reopened.remember_expanded_width(1599);
    EXPECT_EQ(SettingsManager::instance().app_settings.focus_panel_width(), 1600);
    reopened.remember_splitter_width(48 + 1 + 400);
    EXPECT_EQ(reopened.last_expanded_width(), 400);
}

TEST_F(ChatPanesTest, FocusDotOnlyForViewedProjectsWhileCollapsed)
{
    ChatRightView panel;
    NotificationToolButton* focus = panel.icon_bar()->button(0);
    emit ProjectManager::instance()->selectedProjectChanged(make_project("a"));
    panel.on_focus_refreshed("a");
    EXPECT_FALSE(focus->notification_visible()); // expanded: no dot

    panel.collapse();
    panel.on_focus_refreshed("b");
    EXPECT_FALSE(focus->notification_visible()); // not the current project
    panel.on_focus_refreshed("a");
    EXPECT_TRUE(focus->notification_visible());
    const int repaints = focus->repaint_requests();
    panel.on_focus_refreshed("a");
    EXPECT_EQ(focus->repaint_requests(), repaints);

    // A project first seen while collapsed gets no dot.
    emit ProjectManager::instance()->selectedProjectChanged(make_project("c"));
    EXPECT_FALSE(focus->notification_visible());
    panel.on_focus_refreshed("c");
    EXPECT_FALSE(focus->notification_visible());
    panel.expand();
    panel.collapse();
    panel.on_focus_refreshed("c");
    EXPECT_TRUE(focus->notification_visible());
    panel.expand();
    EXPECT_FALSE(focus->notification_visible());
}

// After dark to light the strip's icons are drawn in the light palette, as
// in a strip built after the switch (not white on white).
TEST_F(ChatPanesTest, RightStripIconsFollowAThemeSwitch)
{
    folders_.link_shipped_icons();
    StylesService::setTheme(ThemeMode::DARK);
    RightIconBar bar;
    auto image = [](const RightIconBar& of, int index, QIcon::State state) {
        return of.button(index)->icon().pixmap(QSize(20, 20), QIcon::Normal, state).toImage();
    };
    const QImage dark = image(bar, 0, QIcon::Off);
    StylesService::setTheme(ThemeMode::LIGHT);
    const RightIconBar fresh;
    EXPECT_NE(image(fresh, 0, QIcon::Off), dark);
    for (int i = 0; fresh.button(i) != nullptr; ++i) {
        for (const QIcon::State state : {QIcon::Off, QIcon::On}) {
            EXPECT_EQ(image(bar, i, state), image(fresh, i, state)) << "button " << i;
        }
    }
    StylesService::setTheme(ThemeMode::DARK);
}

TEST(EnvironmentLabel, NamesEnvironmentAndServerWithoutSecrets)
{
    EXPECT_TRUE(environment_label_text("production", "https://api.example", std::nullopt).isEmpty());
    EXPECT_TRUE(environment_label_text("PROD", "https://api.example", std::nullopt).isEmpty());
    EXPECT_EQ(environment_label_text("dev", "http://127.0.0.1:8765", std::nullopt),
              QStringLiteral("DEV / Build default | http://127.0.0.1:8765"));
    const QString label = environment_label_text("staging", "https://user:secret@api.example/base", std::nullopt);
    EXPECT_FALSE(label.contains(QStringLiteral("secret")));
    EXPECT_FALSE(label.contains(QStringLiteral("user")));
    EXPECT_TRUE(label.endsWith(QStringLiteral("https://api.example/base")));
}

TEST_F(ChatPanesTest, TitleBarSpacerRelaysOutOnlyOnChange)
{
    ChatTitleBar bar;
    ASSERT_NE(bar.env_label(), nullptr); // the test build is a development build
    EXPECT_TRUE(bar.env_label()->text().startsWith(initialize_config().app_env.toUpper()));
    bar.set_left_spacer(150);
    bar.set_left_spacer(150);
    EXPECT_EQ(bar.spacer_relayouts(), 1);
    EXPECT_EQ(bar.left_spacer_width(), 150);
    bar.set_left_spacer(0);
    EXPECT_EQ(bar.left_spacer_width(), 1);
}

TEST_F(ChatPanesTest, TitleBarHasRoundButtonsOnTheLeftOnMacOsAndIconButtonsOnTheRightElsewhere)
{
    ChatTitleBar mac(nullptr, true);
    ASSERT_NE(mac.buttons_container(), nullptr);
    QStringList symbols;
    for (const MacWindowButton* button : mac.buttons_container()->findChildren<MacWindowButton*>()) {
        symbols << button->symbol();
    }
    EXPECT_EQ(symbols, (QStringList{QStringLiteral("\u00D7"), QStringLiteral("\u2013"), QStringLiteral("\u2194")}));
    EXPECT_EQ(mac.findChild<QWidget*>(QStringLiteral("CloseButton")), nullptr);
    EXPECT_EQ(mac.left_spacer_width(), 108);

    ChatTitleBar other(nullptr, false);
    EXPECT_EQ(other.buttons_container(), nullptr);
    EXPECT_NE(other.findChild<QWidget*>(QStringLiteral("CloseButton")), nullptr);
    EXPECT_EQ(other.left_spacer_width(), 190);
}
