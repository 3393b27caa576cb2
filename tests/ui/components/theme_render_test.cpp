// Renders the widget kit in every theme to PNG files under the build folder
// (tests/theme_renders/) and checks the colours that define each theme.
#include "services/ui/styles_service.h"
#include "support/qt_printers.h"
#include "ui/components/cards/file_change_item.h"
#include "ui/components/default_button.h"
#include "ui/components/default_menu.h"
#include "ui/components/snackbar.h"
#include "ui/components/standard_dialog.h"
#include "ui/integrations/integration_form_style.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace {

// Expected colours per theme, written as QColor::name() gives them: lowercase "#rrggbb".
struct ThemeCase {
    ThemeMode mode;
    const char* window;  // application palette Window
    const char* card;    // dialog card background
    const char* accent;  // primary button background
    const char* menu;    // menu background
};

const ThemeCase kThemes[] = {
    {ThemeMode::DARK, "#242424", "#242424", "#6127d6", "#202020"},
    {ThemeMode::LIGHT, "#f5f5f5", "#f5f5f5", "#5422b8", "#fafafa"},
    {ThemeMode::MIDNIGHT, "#0d1726", "#0d1726", "#7c5cff", "#0b1422"},
};

// The folder sits next to the test executable and is created on every call if missing.
QString render_folder()
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/theme_renders");
    QDir().mkpath(folder);
    return folder;
}

// Saves a PNG named after `name` and returns the grabbed image so the caller can check its pixels.
QImage save(QWidget& widget, const QString& name)
{
    const QImage image = widget.grab().toImage();
    EXPECT_TRUE(image.save(render_folder() + u'/' + name + QStringLiteral(".png")));
    return image;
}

// WCAG relative luminance: each sRGB channel is linearised, then the channels are weighted by
// 0.2126, 0.7152 and 0.0722.
double relative_luminance(const QColor& color)
{
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

// WCAG contrast ratio, from 1 for equal colours up to 21 for black on white: (1 + 0.05) / (0 +
// 0.05) = 21.
double contrast(const QColor& a, const QColor& b)
{
    const double la = relative_luminance(a);
    const double lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of the text drawn inside `area` of `image` against the
// background at the area's left edge: the strongest pixel is the core of a
// glyph stroke.
double text_contrast(const QImage& image, const QRect& area)
{
    // The background is sampled one pixel in from the left edge at mid height. The result starts
    // at 1.0, so an area with no text scores 1 and fails the 3.0 check.
    const QColor background = image.pixelColor(area.left() + 1, area.center().y());
    double best = 1.0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            best = std::max(best, contrast(image.pixelColor(x, y), background));
        }
    }
    return best;
}

// The minimum contrast the tests accept for text against its background.
constexpr double kReadableContrast = 3.0;

TEST(ThemeRender, WidgetKitInEveryTheme)
{
    for (const ThemeCase& theme : kThemes) {
        const QString name = theme_mode_value(theme.mode);
        SCOPED_TRACE(name.toStdString());
        // Each theme is applied before any widget is built, so every widget is styled in that
        // theme.
        StylesService::setTheme(theme.mode);

        QWidget panel;
        panel.resize(520, 220);
        auto* layout = new QVBoxLayout(&panel);
        auto* row = new QHBoxLayout;
        auto* primary = new DefaultButton("Primary", ButtonType::Primary);
        auto* secondary = new DefaultButton("Secondary", ButtonType::Secondary);
        auto* negative = new DefaultButton("Remove", ButtonType::Negative);
        auto* loading = new DefaultButton("Loading", ButtonType::Primary);
        for (DefaultButton* button : {primary, secondary, negative, loading}) {
            button->setMinimumSize(110, 40);
            row->addWidget(button);
        }
        layout->addLayout(row);
        layout->addStretch();
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        // Loading is switched on only after the panel is exposed, so the shaded state is what gets
        // drawn.
        loading->setLoading(true);
        // A 60-second snackbar stays up during the grab; the panel owns and deletes it.
        new Snackbar(&panel, "Project saved", SnackbarStyle::Success, 60000);

        const QImage kit = save(panel, "kit_" + name);
        // The pixel at x = 2, mid height, is bare panel background and must match the palette's
        // Window colour.
        EXPECT_EQ(kit.pixelColor(2, kit.height() / 2).name(), theme.window);
        // Six pixels into the primary button, at mid height, lies its fill, which must equal the
        // accent.
        const QPoint accent_spot = primary->mapTo(&panel, QPoint(6, primary->height() / 2));
        EXPECT_EQ(kit.pixelColor(accent_spot).name(), theme.accent);
        // The loading button is shaded: darker than the plain accent.
        const QPoint shaded_spot = loading->mapTo(&panel, QPoint(6, loading->height() / 2));
        EXPECT_NE(kit.pixelColor(shaded_spot).name(), theme.accent);

        // The menu is never shown. Polishing and resizing it first makes the grab use the theme's
        // style and the menu's full size.
        DefaultMenu menu;
        menu.addAction("Rename");
        menu.addAction("Archive");
        menu.addSeparator();
        menu.addAction("Remove")->setEnabled(false);
        menu.ensurePolished();
        menu.adjustSize();
        const QImage menu_image = save(menu, "menu_" + name);
        // The pixel three pixels in from the left, at mid height, is the menu background.
        EXPECT_EQ(menu_image.pixelColor(3, menu_image.height() / 2).name(), theme.menu);

        StandardDialog dialog(&panel, {.text = "Remove the project from this computer?",
                                       .detailed_text = "Files stay on disk. The server copy is kept for 30 days.",
                                       .buttons = {{"Cancel", ButtonType::Secondary, DialogResult::Rejected},
                                                   {"Remove", ButtonType::Negative, DialogResult::Accepted}},
                                       .tools = {{"confirm", DialogToolType::CheckBox, "I understand", true}},
                                       .branded = true});
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const QImage dialog_image = save(dialog, "dialog_" + name);
        // (16, 16) lies inside the dialog card, while (0, 0) is outside the rounded corner and
        // fully transparent.
        EXPECT_EQ(dialog_image.pixelColor(16, 16).name(), theme.card);
        EXPECT_EQ(dialog_image.pixelColor(0, 0).alpha(), 0);  // rounded, translucent corner
        dialog.close();
    }
    // The dark theme is restored so later tests do not inherit the last theme of the loop.
    StylesService::setTheme(ThemeMode::DARK);
}

// The chosen row of an open drop-down: under the application sheet and
// under the integration dialogs' sheet, in every theme (in light it was white
// on near-white).
TEST(ThemeRender, DropDownsChosenRowIsReadableInEveryTheme)
{
    for (const ThemeCase& theme : kThemes) {
        const QString name = theme_mode_value(theme.mode);
        StylesService::setTheme(theme.mode);
        // Each theme is checked twice: under the application style sheet only, and with the
        // integration dialogs' sheet set on the host.
        for (const bool integration_dialog : {false, true}) {
            SCOPED_TRACE(name.toStdString() + (integration_dialog ? " integration dialog" : " application"));
            QDialog host;
            host.setObjectName(QStringLiteral("ThemeRenderHost"));
            if (integration_dialog) {
                StylesService::setThemedStyleSheet(&host, integration_form_style({QStringLiteral("QDialog")}));
            }
            auto* layout = new QVBoxLayout(&host);
            auto* combo = new QComboBox;
            combo->addItems({QStringLiteral("Lite"), QStringLiteral("Balance"), QStringLiteral("Pro")});
            layout->addWidget(combo);
            host.resize(260, 80);
            host.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
            // Row 1 is made both the combo's choice and the view's current index, so the popup
            // draws it as the chosen row.
            combo->setCurrentIndex(1);
            combo->showPopup();
            QAbstractItemView* view = combo->view();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
            view->setCurrentIndex(view->model()->index(1, 0));
            const QImage popup = view->viewport()->grab().toImage();
            popup.save(render_folder() + QStringLiteral("/drop_down_%1_%2.png")
                                                 .arg(name, integration_dialog ? QStringLiteral("integration")
                                                                               : QStringLiteral("application")));
            // visualRect is in viewport coordinates, the same coordinates as the grabbed viewport
            // image.
            const QRect chosen = view->visualRect(view->model()->index(1, 0));
            const QRect other = view->visualRect(view->model()->index(2, 0));
            // Both the chosen row and an unchosen row must keep readable text.
            EXPECT_GE(text_contrast(popup, chosen), kReadableContrast);
            EXPECT_GE(text_contrast(popup, other), kReadableContrast);
            // The popup is closed before the host is destroyed at the end of the iteration.
            combo->hidePopup();
        }
    }
    StylesService::setTheme(ThemeMode::DARK);
}

// A file row under the pointer keeps its file name readable in every theme
// (in light the row turned near-black under a dark name).
TEST(ThemeRender, FileRowUnderThePointerIsReadableInEveryTheme)
{
    for (const ThemeCase& theme : kThemes) {
        const QString name = theme_mode_value(theme.mode);
        SCOPED_TRACE(name.toStdString());
        StylesService::setTheme(theme.mode);
        // The row is built from a path plus counts of added and deleted lines.
        FileChangeItem item({{"path", "src/main.cpp"}, {"additions", 3}, {"deletions", 1}});
        item.resize(320, item.sizeHint().height());
        item.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&item));
        // The hover state is forced by setting WA_UnderMouse directly, since the test moves no
        // real pointer; update() repaints the row in that state.
        item.setAttribute(Qt::WA_UnderMouse, true);
        item.update();
        const QImage row = item.grab().toImage();
        row.save(render_folder() + QStringLiteral("/file_row_hover_%1.png").arg(name));
        // The label's geometry is in the item's coordinates, matching the image grabbed from the
        // item.
        const QRect path = item.path_label()->geometry();
        EXPECT_GE(text_contrast(row, path), kReadableContrast);
    }
    // The dark theme is restored, as at the end of the other tests.
    StylesService::setTheme(ThemeMode::DARK);
}

}  // namespace
