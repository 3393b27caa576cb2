// Renders the widget kit in every theme to PNG files under the build folder
// (tests/theme_renders/) and checks the colours that define each theme.
#include "services/ui/styles_service.h"
#include "support/qt_printers.h"
#include "ui/components/default_button.h"
#include "ui/components/default_menu.h"
#include "ui/components/snackbar.h"
#include "ui/components/standard_dialog.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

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

QString render_folder()
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/theme_renders");
    QDir().mkpath(folder);
    return folder;
}

QImage save(QWidget& widget, const QString& name)
{
    const QImage image = widget.grab().toImage();
    EXPECT_TRUE(image.save(render_folder() + u'/' + name + QStringLiteral(".png")));
    return image;
}

TEST(ThemeRender, WidgetKitInEveryTheme)
{
    for (const ThemeCase& theme : kThemes) {
        const QString name = theme_mode_value(theme.mode);
        SCOPED_TRACE(name.toStdString());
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
        loading->setLoading(true);
        new Snackbar(&panel, "Project saved", SnackbarStyle::Success, 60000);

        const QImage kit = save(panel, "kit_" + name);
        EXPECT_EQ(kit.pixelColor(2, kit.height() / 2).name(), theme.window);
        const QPoint accent_spot = primary->mapTo(&panel, QPoint(6, primary->height() / 2));
        EXPECT_EQ(kit.pixelColor(accent_spot).name(), theme.accent);
        // The loading button is shaded: darker than the plain accent.
        const QPoint shaded_spot = loading->mapTo(&panel, QPoint(6, loading->height() / 2));
        EXPECT_NE(kit.pixelColor(shaded_spot).name(), theme.accent);

        DefaultMenu menu;
        menu.addAction("Rename");
        menu.addAction("Archive");
        menu.addSeparator();
        menu.addAction("Remove")->setEnabled(false);
        menu.ensurePolished();
        menu.adjustSize();
        const QImage menu_image = save(menu, "menu_" + name);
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
        EXPECT_EQ(dialog_image.pixelColor(16, 16).name(), theme.card);
        EXPECT_EQ(dialog_image.pixelColor(0, 0).alpha(), 0);  // rounded, translucent corner
        dialog.close();
    }
    StylesService::setTheme(ThemeMode::DARK);
}

}  // namespace
