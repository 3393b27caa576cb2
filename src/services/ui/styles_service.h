#pragma once
// The single owner of every Qt style in the program: the application palette
// and style sheet, and each widget's style sheet.
//
// Every style sheet is authored for the dark theme. The service keeps each
// widget's dark source and renders it for the theme in force, so a theme
// switch re-renders everything from the sources; a plain setStyleSheet() with
// a dark text anywhere in the program is adopted the same way. GUI thread only.
#include "services/theme_mode.h"
#include "services/theme_palette.h"

#include <QString>

#include <functional>
#include <optional>

class QApplication;
class QScrollArea;
class QWidget;

class StylesService {
public:
    // An absent mode means the theme in force; a given one is resolved, with
    // SYSTEM becoming the desktop's theme.
    using Mode = std::optional<ThemeMode>;
    // Tells whether the desktop is dark or light; nullopt when it cannot tell.
    using SystemThemeProbe = std::function<std::optional<ThemeMode>()>;

    StylesService() = delete;

    static ThemeMode normalizeTheme(const QString& value);
    static ThemeMode normalizeTheme(ThemeMode mode) { return mode; }

    // The selected theme, possibly SYSTEM.
    static ThemeMode selectedTheme();
    // The selected theme with SYSTEM resolved; never SYSTEM.
    static ThemeMode resolvedTheme();
    static ThemeMode resolve(Mode mode);
    static const ThemePalette& palette(Mode mode = std::nullopt);

    // Selects `mode`; with refresh, re-applies the application styles and
    // re-renders every open widget. Returns the selected theme.
    static ThemeMode setTheme(ThemeMode mode, QApplication* application = nullptr, bool refresh = true);
    static ThemeMode setTheme(const QString& mode, QApplication* application = nullptr, bool refresh = true);

    // The start-up step: selects the saved theme (the `theme` value of the
    // application settings; empty means "system") without refreshing
    // widgets, then applies the application styles. Returns the selection.
    static ThemeMode applySavedTheme(const QString& saved_theme, QApplication* application = nullptr);

    // Applies the application palette and the app + components sheets.
    // Failures are logged; the previous styles then stay.
    static void setAppStyles(QApplication* application = nullptr, Mode mode = std::nullopt);

    // Loads the sheet file `name` as the widget's dark source. Failures are
    // logged; the widget keeps its previous sheet.
    static void setWidgetStyle(QWidget* widget, const QString& name, Mode mode = std::nullopt);

    // Sets `source` (written for dark) on the widget, rendered for the mode,
    // and remembers it so that later theme switches re-render it.
    static void setThemedStyleSheet(QWidget* widget, const QString& source, Mode mode = std::nullopt);

    // Re-renders the sheets of all widgets for the theme in force, then runs
    // every widget's onApplicationThemeChanged() hook.
    static void refreshWidgets(QApplication* application = nullptr);

    // `text` written for dark, rendered for the mode.
    static QString themeStylesheet(const QString& text, Mode mode = std::nullopt);
    // One colour written for dark, rendered for the mode.
    static QString themeColor(const QString& color, Mode mode = std::nullopt);

    // The sheet file "assets/styles/<name>_dark.qss", else "<name>_styles.qss",
    // rendered for the mode. Throws std::runtime_error when neither exists.
    static QString loadStyleSheet(const QString& name, Mode mode = std::nullopt);

    // Makes the rows of a long list (the direct children of the area's
    // widget) that are out of view when the theme changes take the new theme
    // when they come into view, or a few at a time while the program is
    // idle: a switch then costs what the rows on screen cost.
    static void setLazyThemeArea(QScrollArea* area);
    // Rows of those lists still in an earlier theme.
    static int staleThemeRows();

    // The dark source remembered for `widget`, if it has a binding.
    static std::optional<QString> boundSource(const QWidget* widget);

    // The desktop's colour scheme changed: with SYSTEM selected, re-applies
    // the application styles and re-renders every widget.
    static void onSystemColorSchemeChanged();

    // Replaces how the desktop's theme is read (tests, or a platform with a
    // colour-scheme API); an empty probe restores the default, which judges
    // by the window colour of the platform palette.
    static void setSystemThemeProbe(SystemThemeProbe probe);
};
