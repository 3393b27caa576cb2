/*
 * Checks the shared widget kit one component per test, mostly through public accessors and a few
 * rendered pixels. pixel_of renders a widget to an image so painting can be checked colour by
 * colour. Colour checks depend on the theme set through StylesService::setTheme, so those tests
 * set a theme first, and several set the dark theme back at their end so later tests start from
 * the same theme. Menus, snackbars and the emoji picker are driven through signals, QSignalSpy and
 * QTest event helpers rather than by inspecting their internals.
 */
#include "services/ui/styles_service.h"
#include "support/qt_printers.h"
#include "ui/components/base_label.h"
#include "ui/components/button_factory.h"
#include "ui/components/close_button.h"
#include "ui/components/default_button.h"
#include "ui/components/drop_down_button.h"
#include "ui/components/emoji_avatar_picker.h"
#include "ui/components/letter_circle.h"
#include "ui/components/margin_wrapper.h"
#include "ui/components/pie_indicator.h"
#include "ui/components/selector_menu.h"
#include "ui/components/snackbar.h"
#include "ui/components/theme_icon_button.h"
#include "ui/components/theme_svg_icon.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidgetAction>

#include <cmath>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Grabs the widget's current rendering and reads one pixel, so tests can assert painted colours
// without comparing whole images.
QColor pixel_of(QWidget& widget, QPoint at)
{
    return widget.grab().toImage().pixelColor(at);
}

TEST(DefaultButton, LoadingDisablesAndShowsTheSpinner)
{
    // The button type shows up as the inner button's object name.
    DefaultButton button("Save", ButtonType::Negative);
    EXPECT_EQ(button.button()->objectName(), "NegativeButton");
    // Turning loading off before it was ever on creates no overlay, so the overlay is made only on
    // first use.
    button.setLoading(false);
    EXPECT_EQ(button.loadingOverlay(), nullptr);
    EXPECT_TRUE(button.button()->isEnabled());

    // The button is sized and shown first because the overlay must match the button's full rect
    // once loading starts.
    button.resize(120, 40);
    button.show();
    button.setLoading(true);
    ASSERT_NE(button.loadingOverlay(), nullptr);
    EXPECT_FALSE(button.button()->isEnabled());
    EXPECT_TRUE(button.loadingOverlay()->isVisible());
    EXPECT_EQ(button.loadingOverlay()->movie()->state(), QMovie::Running);
    EXPECT_EQ(button.loadingOverlay()->geometry(), button.rect());

    // Ending loading hides the overlay and stops its animation but keeps the overlay object, which
    // the later checks still dereference.
    button.setLoading(false);
    EXPECT_TRUE(button.button()->isEnabled());
    EXPECT_FALSE(button.loadingOverlay()->isVisible());
    EXPECT_EQ(button.loadingOverlay()->movie()->state(), QMovie::NotRunning);

    // click() on the wrapper must produce exactly one clicked emission.
    QSignalSpy clicked(&button, &DefaultButton::clicked);
    button.click();
    EXPECT_EQ(clicked.count(), 1);
    button.setEnabled(false);
    EXPECT_FALSE(button.button()->isEnabled());
}

TEST(DefaultButton, LoaderAnimationDecodes)
{
    // The spinner asset is read straight from the assets tree next to the test data directory, so
    // a broken or changed file fails here before any button shows it.
    QMovie movie(QString::fromUtf8(ZENTROVA_TEST_DATA_DIR "/../../../assets/loaders/sp3.gif"));
    ASSERT_TRUE(movie.isValid());
    EXPECT_EQ(movie.frameCount(), 12);
    ASSERT_TRUE(movie.jumpToFrame(0));
    const QImage frame = movie.currentImage();
    EXPECT_EQ(frame.size(), QSize(48, 48));
    EXPECT_EQ(frame.pixelColor(0, 0).alpha(), 0);        // transparent corner
    EXPECT_EQ(frame.pixelColor(23, 7), QColor(Qt::white));  // the top dot is brightest first
}

TEST(SelectorMenu, BuildsGroupsAndFiltersByTextOrGroup)
{
    // Five items in three groups: names starting with the prefix go to Code, one name goes to
    // Databases, and the rest go to a third group.
    const QVariantList items{"Jira", "Confluence", "GitHub", "GitLab", "Postgres"};
    const auto group = [](const QVariant& item) {
        const QString name = item.toString();
        if (name.startsWith("Git")) {
            return QStringLiteral("Code");
        }
        return name == "Postgres" ? QStringLiteral("Databases") : QStringLiteral("Atlassian");
    };
    // The final true makes the menu searchable, which the search field and its placeholder
    // confirm.
    SelectorMenu menu(items, [](const QVariant& item) { return item.toString(); }, nullptr, group, {}, true);
    ASSERT_NE(menu.searchField(), nullptr);
    EXPECT_EQ(menu.searchField()->placeholderText(), "Search");
    ASSERT_EQ(menu.itemActions().size(), 5);
    ASSERT_NE(menu.headerAction("Code"), nullptr);

    // The query is trimmed and matched without regard to case against both item text and group
    // name. '  CODE ' matches no item text but matches the Code group, so items 2 and 3 and their
    // header show while the other items and headers hide.
    menu.searchField()->setText("  CODE ");
    EXPECT_TRUE(menu.itemActions()[2]->isVisible());
    EXPECT_TRUE(menu.itemActions()[3]->isVisible());
    EXPECT_FALSE(menu.itemActions()[0]->isVisible());
    EXPECT_TRUE(menu.headerAction("Code")->isVisible());
    EXPECT_FALSE(menu.headerAction("Atlassian")->isVisible());
    EXPECT_FALSE(menu.emptyResultAction()->isVisible());

    // A query that matches nothing reveals the empty-result action with its message.
    menu.searchField()->setText("nothing like this");
    EXPECT_TRUE(menu.emptyResultAction()->isVisible());
    EXPECT_EQ(menu.emptyResultAction()->text(), "No services found");

    QSignalSpy selected(&menu, &SelectorMenu::selected);
    // An item action emits selected with that item's value; a header action emits nothing, so the
    // spy holds a single signal.
    menu.itemActions()[4]->trigger();
    menu.headerAction("Code")->trigger();
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected[0][0].value<QVariant>().toString(), "Postgres");

    // Enter in the search chooses the first entry it shows, once; with
    // nothing shown it chooses nothing.
    menu.searchField()->setText("git");
    // 'git' leaves the two prefix items visible; Return picks the first of them in menu order.
    QTest::keyClick(menu.searchField(), Qt::Key_Return);
    ASSERT_EQ(selected.count(), 2);
    EXPECT_EQ(selected[1][0].value<QVariant>().toString(), "GitHub");
    menu.searchField()->setText("nothing like this");
    QTest::keyClick(menu.searchField(), Qt::Key_Return);
    EXPECT_EQ(selected.count(), 2);
}

TEST(SelectorMenu, HiddenGroupHeadersLeaveTheOpenMenu)
{
    const QVariantList items{"Jira", "GitHub", "Postgres"};
    const auto group = [](const QVariant& item) { return QString::fromLatin1(item.toString() == "Postgres" ? "Databases" : "Tools"); };
    SelectorMenu menu(items, [](const QVariant& item) { return item.toString(); }, nullptr, group, {}, true);
    // The menu is really popped up, and QTRY_VERIFY polls because showing completes through the
    // event loop.
    menu.popup(QPoint(0, 0));
    QTRY_VERIFY(menu.isVisible());
    const auto header_label = [&menu](const QString& name) {
        return static_cast<QWidgetAction*>(menu.headerAction(name))->defaultWidget();
    };
    QTRY_VERIFY(header_label("Tools")->isVisible());

    menu.searchField()->setText("nothing like this");
    // A zero wait lets pending events run before the header widgets' visibility is read.
    QTest::qWait(0);
    EXPECT_FALSE(header_label("Tools")->isVisible());
    EXPECT_FALSE(header_label("Databases")->isVisible());

    // Filtering down to the database item brings back only that item's own header.
    menu.searchField()->setText("post");
    QTRY_VERIFY(header_label("Databases")->isVisible());
    EXPECT_FALSE(header_label("Tools")->isVisible());
    menu.close();
}

TEST(SelectorMenu, EmptyAndNonSearchableMenus)
{
    const auto text = [](const QVariant& item) { return item.toString(); };
    // An empty item list yields exactly one disabled placeholder action.
    SelectorMenu empty({}, text, nullptr, {}, {}, true);
    ASSERT_EQ(empty.actions().size(), 1);
    EXPECT_EQ(empty.actions()[0]->text(), "No items");
    EXPECT_FALSE(empty.actions()[0]->isEnabled());

    // Without the searchable flag no search field exists, and the empty-result action stays
    // hidden.
    SelectorMenu plain({"a", "b"}, text);
    EXPECT_EQ(plain.searchField(), nullptr);
    EXPECT_FALSE(plain.emptyResultAction()->isVisible());
    // setItems replaces the existing item actions instead of appending to them.
    plain.setItems({"c"});
    ASSERT_EQ(plain.itemActions().size(), 1);
    EXPECT_EQ(plain.itemActions()[0]->text(), "c");
}

TEST(CloseButton, KeepsItsButtonAtTheTrailingEdge)
{
    QWidget window;
    int closed = 0;
    // The callback runs when the strip's button is clicked, which the counter records.
    CloseButton strip(&window, [&closed] { ++closed; });
    window.show();
    strip.resize(200, 48);
    EXPECT_EQ(strip.button()->pos(), QPoint(152, 16));
    // Flipping the layout direction moves the button from x 152 to x 16 and back, so its position
    // is recomputed when the direction changes, not only on resize.
    strip.setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(strip.button()->pos(), QPoint(16, 16));
    strip.setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(strip.button()->pos(), QPoint(152, 16));
    strip.button()->click();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(strip.button()->toolTip(), "Close");
    // With autoDefault off, the close button does not become a dialog's default button, so Return
    // does not press it.
    EXPECT_FALSE(strip.button()->autoDefault());
}

TEST(DropDownButton, ArrowFollowsHoverAndEnabledState)
{
    // The dark theme is set first because the expected arrow colours depend on the theme.
    StylesService::setTheme(ThemeMode::DARK, nullptr, false);
    DropDownButton button("Language");
    // Renders the icon at 20 by 20 and returns the name of the first fully opaque colour found
    // going down column 10, or an empty string when that column has none.
    const auto arrow_colour = [&button] {
        const QImage image = button.icon().pixmap(20, 20).toImage();
        // The arrow's stroke crosses the middle column.
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixelColor(10, y).alpha() == 255) {
                return image.pixelColor(10, y).name();
            }
        }
        return QString();
    };
    EXPECT_EQ(arrow_colour(), "#8f8f8f");
    // A synthetic enter event stands in for the pointer moving onto the button and switches the
    // arrow to its hover colour.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_EQ(arrow_colour(), "#ffffff");
    button.setEnabled(false);
    // A disabled button drops its icon entirely; re-enabling it restores the normal colour, not
    // the hover colour.
    EXPECT_TRUE(button.icon().isNull());
    button.setEnabled(true);
    EXPECT_EQ(arrow_colour(), "#8f8f8f");

    // A theme change repaints the arrow in the light palette's colour; dark is set back afterwards
    // for the tests that follow.
    StylesService::setTheme(ThemeMode::LIGHT);
    EXPECT_EQ(arrow_colour(), "#8c8c8c");
    StylesService::setTheme(ThemeMode::DARK);
}

TEST(ButtonFactory, IconButtonDefaults)
{
    // With no extras the factory gives a 26 px square with an icon of the same size and no tooltip
    // or accessible name. The button has no parent, so the test deletes it itself.
    ThemeIconButton* bare = create_icon_button("assets/icons/add.svg");
    EXPECT_EQ(bare->size(), QSize(26, 26));
    EXPECT_EQ(bare->iconSize(), QSize(26, 26));
    EXPECT_TRUE(bare->toolTip().isEmpty());
    EXPECT_TRUE(bare->accessibleName().isEmpty());
    delete bare;

    int opened = 0;
    QWidget parent;
    // The factory returns buttons keyed by snake_case names. The callback passed as the third
    // argument fires when the add-project button is clicked.
    const auto buttons = create_formchat_buttons(&parent, {}, [&opened] { ++opened; }, {});
    ThemeIconButton* add = buttons.value("add_project_button");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->objectName(), "AddProjectButton");
    EXPECT_EQ(add->accessibleName(), "Add project");
    add->click();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(buttons.value("settings_button")->toolTip(), "Application settings");
    EXPECT_EQ(create_minimize_button(&parent, {})->objectName(), "MinimizeButton");
}

TEST(LetterCircle, DiscHueComesFromTheLetter)
{
    LetterCircle empty;
    // The test pins an empty string to HSV hue 48 and 'b' to hue 66, both at saturation 200 and
    // value 255; a non-ASCII letter must still give a valid colour.
    EXPECT_EQ(empty.get_color_from_letter(""), QColor::fromHsv(48, 200, 255));
    EXPECT_EQ(empty.get_color_from_letter("b"), QColor::fromHsv(66, 200, 255));
    EXPECT_EQ(empty.get_color_from_letter(QString::fromUtf8("ß")).isValid(), true);
    const QColor fixed("#123456");
    LetterCircle coloured("bob", 40, nullptr, fixed);
    // A colour given to the constructor overrides the letter-derived colour for any letter.
    EXPECT_EQ(coloured.get_color_from_letter("b"), fixed);

    // The disc fills the square: its centre shows the letter-derived hue
    // without an avatar and the light emoji disc with one (background ignored).
    LetterCircle avatar("bob", 40, nullptr, fixed, QString::fromUtf8("🦊"));
    // Point (3, 20) is near the left edge at mid-height, so it lands inside the disc only if the
    // disc fills the whole square.
    EXPECT_EQ(pixel_of(avatar, {3, 20}).name(), "#f2f2f2");
    LetterCircle blank;
    EXPECT_EQ(pixel_of(blank, {3, 20}).name(), QColor::fromHsv(48, 200, 255).name());
}

TEST(LetterCircle, LetterStaysReadableOnEveryDisc)
{
    // Latin letters land on bright yellow-greens, where white is unreadable.
    const auto contrast = [](const QColor& a, const QColor& b) {
        // Uses the standard relative-luminance contrast ratio: each channel is linearised, the
        // channels are weighted, and the lighter luminance plus 0.05 is divided by the darker plus
        // 0.05. White against black gives 1.05 / 0.05 = 21, and each disc must reach at least 3.
        const auto luminance = [](const QColor& c) {
            const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
        };
        const double la = luminance(a) + 0.05;
        const double lb = luminance(b) + 0.05;
        return std::max(la, lb) / std::min(la, lb);
    };
    LetterCircle circle;
    for (const QString& letter : {QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("Z"), QStringLiteral("0"),
                                  QString::fromUtf8("Ж"), QString::fromUtf8("中")}) {
        const QColor disc = circle.get_color_from_letter(letter);
        EXPECT_GE(contrast(disc, LetterCircle::letter_color(disc)), 3.0) << letter.toStdString();
    }
    // For this fixed disc colour, letter_color is expected to choose white.
    EXPECT_EQ(LetterCircle::letter_color(QColor("#6157D9")), QColor(Qt::white));
}

TEST(EmojiAvatarPicker, FallbackAndRandomChoice)
{
    EmojiAvatarPicker picker;
    // The picker offers 72 avatars, and with no name the fallback letter is U.
    EXPECT_EQ(available_avatars().size(), 72);
    EXPECT_EQ(picker.fallback(), "U");
    // The fallback is the upper-case first letter of the trimmed name, and the accessible name
    // follows it; a blank name falls back to U again.
    picker.set_avatar("", "  ann ");
    EXPECT_EQ(picker.fallback(), "A");
    EXPECT_EQ(picker.accessibleName(), "A");
    picker.set_avatar("", "   ");
    EXPECT_EQ(picker.fallback(), "U");

    const QString current = available_avatars()[5];
    QSignalSpy changed(&picker, &EmojiAvatarPicker::avatarChanged);
    // The emoji is trimmed before it is stored, and set_avatar emits no avatarChanged.
    picker.set_avatar(" " + current + " ");
    EXPECT_EQ(picker.avatar(), current);
    EXPECT_EQ(changed.count(), 0);
    // Across 200 draws random_avatar never returns the current avatar, so the current one is
    // excluded from the choice.
    for (int i = 0; i < 200; ++i) {
        ASSERT_NE(picker.random_avatar(), current);
    }
}

TEST(PieIndicator, PercentIsClampedOnSet)
{
    PieIndicator pie(nullptr, 1.7);
    EXPECT_DOUBLE_EQ(pie.percent(), 1.7);  // the constructor stores it as passed
    // setPercent clamps into the range 0 to 1: 1.7 becomes 1.0 and -0.2 becomes 0.0.
    pie.setPercent(1.7);
    EXPECT_DOUBLE_EQ(pie.percent(), 1.0);
    pie.setPercent(-0.2);
    EXPECT_DOUBLE_EQ(pie.percent(), 0.0);

    StylesService::setTheme(ThemeMode::DARK, nullptr, false);
    pie.resize(40, 40);
    // The pixel near the top centre of the 40 px pie shows one colour at 0 and another once the
    // pie is set full.
    EXPECT_EQ(pixel_of(pie, {20, 5}).name(), "#3d3d3d");
    pie.setPercent(1.0);
    EXPECT_EQ(pixel_of(pie, {20, 5}).name(), "#79c98b");
}

TEST(MarginWrapper, NormalizesMargins)
{
    // Accepts an int, or a list of one, two or four ints. Two values are read as horizontal then
    // vertical, so {10, 20} gives 10 on the left and right and 20 on the top and bottom.
    EXPECT_EQ(normalize_margins(5), QMargins(5, 5, 5, 5));
    EXPECT_EQ(normalize_margins(QVariantList{7}), QMargins(7, 7, 7, 7));
    EXPECT_EQ(normalize_margins(QVariantList{10, 20}), QMargins(10, 20, 10, 20));
    EXPECT_EQ(normalize_margins(QVariantList{1, 2, 3, 4}), QMargins(1, 2, 3, 4));
    // A three-item list, a string, a double and a null variant must each throw invalid_argument
    // with the same message; a call that does not throw is reported together with the value it
    // accepted.
    for (const QVariant& bad : {QVariant(QVariantList{1, 2, 3}), QVariant("4"), QVariant(2.5), QVariant()}) {
        try {
            normalize_margins(bad);
            ADD_FAILURE() << "accepted " << bad.toString().toStdString();
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Margins must be int, (all,), (horiz, vert), or (L, T, R, B)");
        }
    }
}

TEST(Snackbar, CentredNearTheBottomAndDeletedAfterFading)
{
    QWidget parent;
    parent.resize(300, 200);
    // QPointer becomes null when the snackbar deletes itself, which the final wait relies on.
    QPointer<Snackbar> bar = new Snackbar(&parent, "Copied", SnackbarStyle::Success, 10);
    // The style is appended in lower case to the object name.
    EXPECT_EQ(bar->objectName(), "Snackbar_success");
    EXPECT_EQ(bar->x(), (300 - bar->width()) / 2);
    // The bar is centred horizontally, and in a 200 px tall parent its top sits at 140.
    EXPECT_EQ(bar->y(), 140);

    QWidget narrow;
    narrow.resize(20, 100);
    // In a parent narrower than the bar, centring puts the bar's left edge at a negative x. The
    // text is set as plain text, so markup in a message is not interpreted.
    auto* wide = new Snackbar(&narrow, QString(80, u'w'), SnackbarStyle::Error);
    EXPECT_LT(wide->x(), 0);
    EXPECT_EQ(wide->textFormat(), Qt::PlainText);

    // The first bar, made with a fourth argument of 10, must fade out and delete itself within the
    // 5 second wait.
    EXPECT_TRUE(QTest::qWaitFor([&bar] { return bar.isNull(); }, 5000));
}

// An invitation to a very long address ran past both sides of the dialog:
// the message now breaks into lines inside its parent, the address too where
// it is wider than a line, and its last line stays where a short one sits.
TEST(Snackbar, AMessageTooWideForItsParentBreaksIntoLinesInsideIt)
{
    QWidget parent;
    parent.resize(440, 300);
    const QString address =
        QStringLiteral("averyveryveryveryveryverylongaddress.of.someone@an-extremely-long-subdomain.example.com");
    const QString message = QStringLiteral("Invitation sent to ") + address;
    // A one-line bar in the same parent gives the bottom edge that the wrapped bar must match.
    auto* one_line = new Snackbar(&parent, QStringLiteral("Sent"));
    auto* bar = new Snackbar(&parent, message);
    EXPECT_GE(bar->x(), 0);
    EXPECT_LE(bar->geometry().right(), parent.width() - 1);
    EXPECT_GT(bar->text().count(u'\n'), 0);
    // Line breaks may replace spaces, so newlines and spaces are stripped on both sides before
    // comparing; the letters must then be identical.
    EXPECT_EQ(bar->text().remove(u'\n').remove(u' '), QString(message).remove(u' ')) << "every letter kept";
    EXPECT_EQ(bar->geometry().bottom(), one_line->geometry().bottom());

    // A 5000-letter word is capped at four lines, at most three newlines, ends in an ellipsis and
    // still stays inside the parent's right edge.
    auto* endless = new Snackbar(&parent, QString(5000, u'w'));
    EXPECT_LE(endless->text().count(u'\n'), 3);
    EXPECT_TRUE(endless->text().endsWith(QStringLiteral("…")));
    EXPECT_LE(endless->geometry().right(), parent.width() - 1);
}

TEST(TextStyles, FontAndSheetOfALabel)
{
    // body13 is 13 pt with percentage letter spacing of 101, where 100 is Qt's normal spacing.
    const QFont font = TextStyles::body13.apply_to_font(QFont());
    EXPECT_EQ(font.pointSize(), 13);
    EXPECT_EQ(font.letterSpacingType(), QFont::PercentageSpacing);
    EXPECT_DOUBLE_EQ(font.letterSpacing(), 101.0);
    // merged overrides only the fields it is given. A Bold style sets the weight to Bold, a
    // DemiBold weight alone leaves italic off, and px spacing switches the font to absolute
    // spacing.
    const QFont bold = TextStyles::small.merged({.style = FontStyle::Bold}).apply_to_font(QFont());
    EXPECT_EQ(bold.weight(), QFont::Bold);
    const QFont demi = TextStyles::small.merged({.weight = QFont::DemiBold}).apply_to_font(QFont());
    EXPECT_EQ(demi.weight(), QFont::DemiBold);
    EXPECT_FALSE(demi.italic());
    const QFont px = TextStyles::hdln17.merged({.letterSpacing = std::pair{SpacingUnit::px, 2.0}}).apply_to_font(QFont());
    EXPECT_EQ(px.letterSpacingType(), QFont::AbsoluteSpacing);

    StylesService::setTheme(ThemeMode::DARK, nullptr, false);
    // The label's style sheet carries the theme colour, plus a line height when the text style
    // defines one. small defines none, so only the colour appears, and under dark it is #FFFFFF.
    BaseLabel label(nullptr, "Hello", TextStyles::caption14, AppColors::grey_dark_500);
    EXPECT_EQ(label.styleSheet(), "color:#8F8F8F; line-height: 20px;");
    BaseLabel no_height(nullptr, "Hello", TextStyles::small);
    EXPECT_EQ(no_height.styleSheet(), "color:#FFFFFF;");
}

TEST(ThemeSvgIcon, RedrawsOnThemeChange)
{
    // The icon recolours itself on a theme change: its centre pixel follows the dark and then the
    // midnight colour. The theme is set back to dark at the end.
    StylesService::setTheme(ThemeMode::DARK);
    ThemeSvgIcon icon("assets/icons/close.svg", 24);
    EXPECT_EQ(icon.size(), QSize(24, 24));
    EXPECT_EQ(icon.pixmap().toImage().pixelColor(12, 12).name(), "#ffffff");
    StylesService::setTheme(ThemeMode::MIDNIGHT);
    EXPECT_EQ(icon.pixmap().toImage().pixelColor(12, 12).name(), "#edf4ff");
    StylesService::setTheme(ThemeMode::DARK);
}

}  // namespace
