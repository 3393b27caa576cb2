/*
 * Tests StylesService, which keeps each themed widget's dark stylesheet as its source and renders
 * that source for the current theme. The theme is light, midnight, dark, or system, which follows
 * a probe of the desktop colour scheme. Sheets set by plain setStyleSheet are adopted as sources,
 * and every switch renders from the source, not from the previous rendering. Theme hooks run after
 * rendering, and rows out of view in a registered scroll area are themed later. The theme is
 * global, so the fixture clears the probe and returns to dark before and after each test.
 */
#include "services/ui/styles_service.h"
#include "services/ui/theme_aware.h"
#include "support/qt_printers.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

// The same rule as a dark source and as its expected light and midnight renderings. Tests compare
// rendered sheets with these strings.
const QString kDarkSheet = QStringLiteral("QLabel { color: #FFFFFF; background-color: #242424; }");
const QString kLightSheet = QStringLiteral("QLabel { color: #535353; background-color: #f5f5f5; }");
const QString kMidnightSheet = QStringLiteral("QLabel { color: #edf4ff; background-color: #0d1726; }");

class StylesServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StylesService::setSystemThemeProbe({});
        StylesService::setTheme(ThemeMode::DARK);
    }
    void TearDown() override
    {
        StylesService::setSystemThemeProbe({});
        StylesService::setTheme(ThemeMode::DARK);
    }
};

// Counts StyleChange events on a watched widget without consuming them, to tell whether a sheet
// was set again.
class CountingStyleChanges : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::StyleChange) {
            ++count;
        }
        return false;
    }
};

// Records how often its theme hook ran and the sheet it had at that moment, to check that hooks
// run after rendering.
class HookedLabel : public QLabel, public ThemeAware {
public:
    using QLabel::QLabel;
    int calls = 0;
    QString sheet_seen;
    void onApplicationThemeChanged() override
    {
        ++calls;
        sheet_seen = styleSheet();
    }
};

// Its hook throws, to check that one failing hook does not stop the others.
class FailingHook : public QWidget, public ThemeAware {
public:
    using QWidget::QWidget;
    void onApplicationThemeChanged() override { throw std::runtime_error("widget gone"); }
};

// Has no ThemeAware base, only a slot with the hook's name, to check that the service also reaches
// it as a slot. Q_OBJECT and the moc include at the end are needed for that slot.
class SlotHookedWidget : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    int calls = 0;
public slots:
    void onApplicationThemeChanged() { ++calls; }
};

TEST_F(StylesServiceTest, PlainSetStyleSheetIsAdoptedAsDarkSource)
{
    StylesService::setTheme(ThemeMode::LIGHT);
    QLabel label;
    // With light active, a plain setStyleSheet with a dark sheet is replaced at once by its light
    // rendering, and the dark sheet is kept as the bound source.
    label.setStyleSheet(kDarkSheet);
    EXPECT_EQ(label.styleSheet(), kLightSheet);
    label.show();
    EXPECT_EQ(StylesService::boundSource(&label), kDarkSheet);

    StylesService::setTheme(ThemeMode::DARK);
    EXPECT_EQ(label.styleSheet(), kDarkSheet);

    // Setting a sheet again on a shown widget.
    StylesService::setTheme(ThemeMode::MIDNIGHT);
    label.setStyleSheet(kDarkSheet);
    EXPECT_EQ(label.styleSheet(), kMidnightSheet);

    // A widget whose sheet was set before it was ever polished is rendered
    // by the time it is shown.
    QLabel later;
    StylesService::setThemedStyleSheet(&later, kDarkSheet);
    // later already has a bound source. The plain setStyleSheet before show replaces it, and by
    // show time it is rendered for midnight.
    later.setStyleSheet(QStringLiteral("QLabel { color: #FFFFFF; }"));
    later.show();
    EXPECT_EQ(later.styleSheet(), "QLabel { color: #edf4ff; }");
}

TEST_F(StylesServiceTest, SwitchingThemesAlwaysRendersFromTheDarkSource)
{
    QWidget window;
    auto* themed = new QLabel(&window);
    auto* adopted = new QLabel(&window);
    StylesService::setThemedStyleSheet(themed, kDarkSheet);
    // adopted only ever gets a plain setStyleSheet, so its sheet is adopted as a dark source too.
    adopted->setStyleSheet(QStringLiteral("QLabel { border: 1px solid #333333; }"));

    StylesService::setTheme(ThemeMode::LIGHT);
    const QString first_light_themed = themed->styleSheet();
    const QString first_light_adopted = adopted->styleSheet();
    const QString first_light_app = qApp->styleSheet();
    EXPECT_EQ(first_light_themed, kLightSheet);
    EXPECT_EQ(first_light_adopted, "QLabel { border: 1px solid #efefef; }");

    StylesService::setTheme(ThemeMode::MIDNIGHT);
    EXPECT_EQ(themed->styleSheet(), kMidnightSheet);
    // Light, midnight, then light again must give the same sheets as the first light switch, for
    // both widgets and the application. That holds only if each switch renders from the dark
    // source.
    StylesService::setTheme(ThemeMode::LIGHT);
    EXPECT_EQ(themed->styleSheet(), first_light_themed);
    EXPECT_EQ(adopted->styleSheet(), first_light_adopted);
    EXPECT_EQ(qApp->styleSheet(), first_light_app);
}

TEST_F(StylesServiceTest, SheetReplacedBehindTheEnginesBackBecomesTheNewSource)
{
    QLabel label;
    label.show();
    StylesService::setThemedStyleSheet(&label, kDarkSheet);
    StylesService::setTheme(ThemeMode::LIGHT);
    // With light active, a plain setStyleSheet replaces the bound source. The new sheet is treated
    // as dark, so it is rendered for light now and for midnight on the next switch.
    label.setStyleSheet(QStringLiteral("QLabel { color: #8F8F8F; }"));
    EXPECT_EQ(label.styleSheet(), "QLabel { color: #8c8c8c; }");
    StylesService::setTheme(ThemeMode::MIDNIGHT);
    EXPECT_EQ(label.styleSheet(), "QLabel { color: #95a6b9; }");
}

TEST_F(StylesServiceTest, UnchangedRenderingIsNotSetAgain)
{
    QLabel label;
    CountingStyleChanges counter;
    label.installEventFilter(&counter);
    StylesService::setThemedStyleSheet(&label, kDarkSheet);
    const int after_first = counter.count;
    EXPECT_GT(after_first, 0);
    // Setting the same source again and refreshing all widgets must cause no further StyleChange
    // events.
    StylesService::setThemedStyleSheet(&label, kDarkSheet);
    StylesService::refreshWidgets();
    EXPECT_EQ(counter.count, after_first);
}

TEST_F(StylesServiceTest, HooksRunAfterEverySheetIsRenderedAndSurviveFailures)
{
    QWidget window;
    new FailingHook(&window);
    auto* hooked = new HookedLabel(&window);
    auto* slotted = new SlotHookedWidget(&window);
    // The switch has to get past the throwing hook. hooked and slotted are each called exactly
    // once, and hooked already sees the light sheet.
    StylesService::setThemedStyleSheet(hooked, kDarkSheet);

    StylesService::setTheme(ThemeMode::LIGHT);
    EXPECT_EQ(hooked->calls, 1);
    EXPECT_EQ(hooked->sheet_seen, kLightSheet);
    EXPECT_EQ(slotted->calls, 1);
}

TEST_F(StylesServiceTest, SystemThemeFollowsTheProbeAndUnknownIsDark)
{
    // A probe that returns nothing resolves the system theme to dark.
    StylesService::setSystemThemeProbe([] { return std::nullopt; });
    StylesService::setTheme(QStringLiteral("system"));
    EXPECT_EQ(StylesService::resolvedTheme(), ThemeMode::DARK);

    ThemeMode desktop = ThemeMode::DARK;
    // The probe reads desktop by reference, so changing it and calling onSystemColorSchemeChanged
    // acts as the desktop switching. "auto" follows the probe just as "system" does.
    StylesService::setSystemThemeProbe([&desktop] { return std::optional(desktop); });
    StylesService::setTheme(QStringLiteral("auto"));
    QLabel label;
    StylesService::setThemedStyleSheet(&label, kDarkSheet);
    EXPECT_EQ(label.styleSheet(), kDarkSheet);

    desktop = ThemeMode::LIGHT;
    StylesService::onSystemColorSchemeChanged();
    EXPECT_EQ(label.styleSheet(), kLightSheet);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#F5F5F5"));

    // With a theme chosen explicitly the desktop no longer matters.
    StylesService::setTheme(ThemeMode::MIDNIGHT);
    desktop = ThemeMode::DARK;
    StylesService::onSystemColorSchemeChanged();
    EXPECT_EQ(label.styleSheet(), kMidnightSheet);
}

TEST_F(StylesServiceTest, DefaultSystemProbeJudgesThePlatformWindowColour)
{
    // The offscreen platform has a light palette.
    StylesService::setTheme(ThemeMode::SYSTEM);
    EXPECT_EQ(StylesService::resolvedTheme(), ThemeMode::LIGHT);
}

TEST_F(StylesServiceTest, ApplicationPaletteAndSheetFollowTheTheme)
{
    // Each theme sets its own window colour, takes the palette's muted text for disabled text, and
    // puts the PrimaryButton rules in the application sheet.
    const std::pair<ThemeMode, const char*> cases[] = {
        {ThemeMode::DARK, "#242424"}, {ThemeMode::LIGHT, "#F5F5F5"}, {ThemeMode::MIDNIGHT, "#0D1726"}};
    for (const auto& [mode, window] : cases) {
        SCOPED_TRACE(theme_mode_value(mode).toStdString());
        StylesService::setTheme(mode);
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(window));
        EXPECT_EQ(QApplication::palette().color(QPalette::Disabled, QPalette::Text),
                  QColor(StylesService::palette().text_muted));
        EXPECT_TRUE(qApp->styleSheet().contains(u"PrimaryButton"));
    }
    // Checked after the last case, midnight: no #FFFFFF in any letter case is left in the
    // application sheet.
    EXPECT_FALSE(qApp->styleSheet().contains(u"#FFFFFF", Qt::CaseInsensitive));
}

TEST_F(StylesServiceTest, SavedThemeIsAppliedAtStartUp)
{
    // An empty saved value falls back to system. " night " is trimmed and taken as midnight, and
    // applying it changes the palette at once.
    EXPECT_EQ(StylesService::applySavedTheme(QString()), ThemeMode::SYSTEM);
    EXPECT_EQ(StylesService::applySavedTheme(QStringLiteral(" night ")), ThemeMode::MIDNIGHT);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#0D1726"));
}

TEST_F(StylesServiceTest, MissingSheetKeepsThePreviousOneAndNamesTheSheet)
{
    QWidget dialog;
    // setWidgetStyle loads a named base sheet. An unknown name leaves the previous sheet in place,
    // while loadStyleSheet throws a runtime_error naming it.
    StylesService::setWidgetStyle(&dialog, QStringLiteral("settings"));
    const QString applied = dialog.styleSheet();
    EXPECT_FALSE(applied.isEmpty());
    StylesService::setWidgetStyle(&dialog, QStringLiteral("no_such_sheet"));
    EXPECT_EQ(dialog.styleSheet(), applied);
    try {
        StylesService::loadStyleSheet(QStringLiteral("no_such_sheet"));
        FAIL() << "expected an error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "No base stylesheet found for 'no_such_sheet'");
    }
}

TEST_F(StylesServiceTest, BindingEndsWithItsWidget)
{
    auto* label = new QLabel;
    // Only the address is kept. The binding is removed when the widget is destroyed, so a lookup
    // by the old address finds nothing.
    const QWidget* address = label;
    StylesService::setThemedStyleSheet(label, kDarkSheet);
    EXPECT_TRUE(StylesService::boundSource(address).has_value());
    delete label;
    EXPECT_FALSE(StylesService::boundSource(address).has_value());
}

TEST_F(StylesServiceTest, SwitchPolishesEachWidgetOnceForTheNewApplicationSheet)
{
    // Qt re-polishes a widget once per styled ancestor when the application
    // sheet changes; the chat's rows sit deep enough for that to take
    // seconds. Each widget is polished once, and still takes the new colours.
    QWidget window;
    QWidget* parent = &window;
    // Twenty-four nested boxes, each laid out in its parent, put the label under many styled
    // ancestors.
    for (int level = 0; level < 24; ++level) {
        auto* box = new QWidget(parent);
        new QVBoxLayout(box);
        if (parent != &window) {
            parent->layout()->addWidget(box);
        }
        parent = box;
    }
    auto* leaf = new QLabel(QStringLiteral("deep"), parent);
    parent->layout()->addWidget(leaf);
    window.show();
    CountingStyleChanges counter;
    leaf->installEventFilter(&counter);

    const std::pair<ThemeMode, const char*> cases[] = {{ThemeMode::LIGHT, "#535353"}, {ThemeMode::DARK, "#FFFFFF"}};
    for (const auto& [mode, text] : cases) {
        SCOPED_TRACE(theme_mode_value(mode).toStdString());
        counter.count = 0;
        StylesService::setTheme(mode);
        // At most two StyleChange events reach the leaf per switch, not one per ancestor, and its
        // palette still takes the new text colour.
        EXPECT_LE(counter.count, 2);
        EXPECT_EQ(leaf->palette().color(QPalette::WindowText), QColor(text));
    }
}

TEST_F(StylesServiceTest, RowsOfALongListOutOfViewCatchUpWhenShownOrWhileIdle)
{
    // A switch themes the rows on screen at once; the rest of a long list
    // takes the new theme before it scrolls into view, or while idle.
    QScrollArea area;
    // Eighty rows of 40 px make 3200 px of content in a 200 px high area, so most rows start out
    // of view.
    area.resize(300, 200);
    auto* list = new QWidget;
    auto* layout = new QVBoxLayout(list);
    std::vector<QPointer<HookedLabel>> rows;
    for (int index = 0; index < 80; ++index) {
        auto* row = new HookedLabel(QStringLiteral("row %1").arg(index));
        row->setFixedHeight(40);
        StylesService::setThemedStyleSheet(row, kDarkSheet);
        layout->addWidget(row);
        rows.emplace_back(row);
    }
    area.setWidget(list);
    // Registers the area, so a switch themes its visible rows at once and the others later.
    StylesService::setLazyThemeArea(&area);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));

    StylesService::setTheme(ThemeMode::LIGHT);
    EXPECT_EQ(rows.front()->styleSheet(), kLightSheet);
    EXPECT_EQ(rows.front()->calls, 1);
    // The last row is out of view: still dark, its hook not yet run, and counted as stale.
    EXPECT_EQ(rows.back()->styleSheet(), kDarkSheet);
    EXPECT_EQ(rows.back()->calls, 0);
    EXPECT_GT(StylesService::staleThemeRows(), 0);

    // Scrolled to the end: the rows that come into view are in the new theme
    // before anything else happens.
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    // Scrolling alone brings the row up to date, and its hook ran once, after the light sheet was
    // set.
    EXPECT_EQ(rows.back()->styleSheet(), kLightSheet);
    EXPECT_EQ(rows.back()->calls, 1);
    EXPECT_EQ(rows.back()->sheet_seen, kLightSheet);

    // A stale row that goes away is forgotten; the rest catch up while idle.
    delete rows[40].data();
    // The deleted row must leave the stale count, or waiting for zero would time out after 5
    // seconds. Its QPointer goes null, and the loop skips it.
    EXPECT_TRUE(QTest::qWaitFor([] { return StylesService::staleThemeRows() == 0; }, 5000));
    for (const QPointer<HookedLabel>& row : rows) {
        if (!row.isNull()) {
            EXPECT_EQ(row->styleSheet(), kLightSheet) << row->text().toStdString();
            EXPECT_EQ(row->calls, 1) << row->text().toStdString();
        }
    }

    // A switch back before the rows caught up leaves every row in the final
    // theme, those in view at once.
    area.verticalScrollBar()->setValue(0);
    // Midnight then dark in quick succession: the rows in view take dark at once, and the rest
    // reach dark, not midnight, once idle.
    StylesService::setTheme(ThemeMode::MIDNIGHT);
    StylesService::setTheme(ThemeMode::DARK);
    EXPECT_EQ(rows.front()->styleSheet(), kDarkSheet);
    EXPECT_TRUE(QTest::qWaitFor([] { return StylesService::staleThemeRows() == 0; }, 5000));
    for (const QPointer<HookedLabel>& row : rows) {
        if (!row.isNull()) {
            EXPECT_EQ(row->styleSheet(), kDarkSheet) << row->text().toStdString();
            // sheet_seen being dark shows each row's last hook call came after its dark sheet was
            // set.
            EXPECT_EQ(row->sheet_seen, kDarkSheet) << row->text().toStdString();
        }
    }
}

TEST_F(StylesServiceTest, ThemeColorAndStylesheetTakeAnExplicitMode)
{
    // With an explicit mode, themeColor and themeStylesheet render for that mode. Without one,
    // under the fixture's dark theme, the colour comes back unchanged. normalizeTheme trims and
    // ignores letter case.
    EXPECT_EQ(StylesService::themeColor("#1e1e1e", ThemeMode::LIGHT), "#dbdbdd");
    EXPECT_EQ(StylesService::themeColor("#1e1e1e"), "#1e1e1e");
    EXPECT_EQ(StylesService::themeStylesheet(kDarkSheet, ThemeMode::MIDNIGHT), kMidnightSheet);
    EXPECT_EQ(StylesService::normalizeTheme(" Night "), ThemeMode::MIDNIGHT);
}

}  // namespace

#include "styles_service_test.moc"
