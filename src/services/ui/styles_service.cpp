#include "services/ui/styles_service.h"

#include "services/theme_recolor.h"
#include "services/ui/theme_aware.h"
#include "utils/logger.h"
#include "utils/paths.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QPalette>
#include <QPointer>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <stdexcept>

namespace {

struct Binding {
    QString source;
    QString rendered;
};

class ThemeEventFilter;

// All of the engine's state is process-wide and lives on the GUI thread.
struct EngineState {
    ThemeMode selected = ThemeMode::SYSTEM;
    QPointer<QApplication> application;
    QPointer<ThemeEventFilter> filter;
    // Keyed by address; an entry is dropped from the widget's destroyed()
    // signal, so the table never outlives or keeps a widget.
    QHash<const QWidget*, Binding> bindings;
    // Widgets whose sheet the engine is setting right now: the StyleChange
    // and Polish events of that write are the engine's own, not foreign.
    QSet<const QWidget*> applying;
    bool applying_app_styles = false;
    StylesService::SystemThemeProbe probe;
    // The platform's palette as it was before the engine replaced the
    // application palette; the desktop's theme is judged by it afterwards.
    std::optional<QPalette> platform_palette;
    std::optional<ThemeMode> last_system_theme;
    bool system_check_pending = false;
    // Long lists (the chat) whose rows out of view take a theme switch later.
    QList<QPointer<QScrollArea>> lazy_areas;
    // Their rows still in an earlier theme, with the guard that tells when
    // one is gone.
    QHash<const QWidget*, QPointer<QWidget>> stale_rows;
    bool catch_up_scheduled = false;
};

// How long one turn of the idle catch-up may hold the event loop.
constexpr int kCatchUpSliceMs = 8;

EngineState& state()
{
    static EngineState engine;
    return engine;
}

class ScopedFlag {
public:
    explicit ScopedFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~ScopedFlag() { flag_ = false; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;

private:
    bool& flag_;
};

class ScopedApplying {
public:
    explicit ScopedApplying(const QWidget* widget) : widget_(widget) { state().applying.insert(widget_); }
    ~ScopedApplying() { state().applying.remove(widget_); }
    ScopedApplying(const ScopedApplying&) = delete;
    ScopedApplying& operator=(const ScopedApplying&) = delete;

private:
    const QWidget* widget_;
};

QApplication* current_application(QApplication* given)
{
    if (given != nullptr) {
        return given;
    }
    if (!state().application.isNull()) {
        return state().application.data();
    }
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

std::optional<ThemeMode> platform_palette_theme()
{
    if (QCoreApplication::instance() == nullptr) {
        return std::nullopt;
    }
    const QPalette palette = state().platform_palette.value_or(QGuiApplication::palette());
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    if (!window.isValid()) {
        return std::nullopt;
    }
    return window.lightnessF() < 0.5 ? ThemeMode::DARK : ThemeMode::LIGHT;
}

// Qt 6.4 has no colour-scheme API, so the platform palette decides; a desktop
// that cannot be read counts as dark.
ThemeMode system_theme()
{
    const auto& probe = state().probe;
    const std::optional<ThemeMode> theme = probe ? probe() : platform_palette_theme();
    return theme == ThemeMode::LIGHT ? ThemeMode::LIGHT : ThemeMode::DARK;
}

void bind(QWidget* widget, const QString& source, const QString& rendered)
{
    auto& bindings = state().bindings;
    if (!bindings.contains(widget)) {
        const QWidget* key = widget;
        QObject::connect(widget, &QObject::destroyed, [key] {
            state().bindings.remove(key);
            state().applying.remove(key);
        });
    }
    bindings.insert(widget, Binding{source, rendered});
}

// Returns whether the widget's sheet was set (Qt then re-polished the
// widget and everything below it).
bool apply_source(QWidget* widget, const QString& source, ThemeMode theme)
{
    const QString rendered = recolor_text(source, theme);
    bind(widget, source, rendered);
    if (widget->styleSheet() == rendered) {
        return false;
    }
    ScopedApplying applying(widget);
    widget->setStyleSheet(rendered);
    return true;
}

// The widget's sheet rendered again for the theme: from its bound dark
// source, or from the sheet it carries when it has none or someone replaced
// it behind the engine's back. Returns whether the sheet was set.
bool rerender_sheet(QWidget* widget, ThemeMode theme)
{
    const QString sheet = widget->styleSheet();
    const auto binding = state().bindings.constFind(widget);
    QString source;
    if (binding == state().bindings.constEnd()) {
        source = sheet;
    } else if (binding->rendered != sheet && !state().applying.contains(widget)) {
        source = sheet;
    } else {
        source = binding->source;
    }
    return apply_source(widget, source, theme);
}

bool within(const QWidget* widget, const QSet<const QWidget*>& roots)
{
    for (const QWidget* at = widget; at != nullptr; at = at->parentWidget()) {
        if (roots.contains(at)) {
            return true;
        }
    }
    return false;
}

// What Qt does to each widget when a sheet above it changes.
void repolish(QWidget* widget)
{
    if (!widget->testAttribute(Qt::WA_WState_Polished) || widget->windowType() == Qt::Desktop) {
        return;  // polished for the sheets in force when it is first shown
    }
    widget->style()->polish(widget);
    QEvent change(QEvent::StyleChange);
    QCoreApplication::sendEvent(widget, &change);
    widget->update();
}

// Qt answers a change of the application sheet by polishing every widget
// again once for each styled widget above it, which grows with the size of
// the tree times its depth: seconds with a long chat open. Its style caches
// are emptied first, so that Qt finds nothing to re-polish, and the caller
// polishes each widget once. Returns whether the caller has to.
bool swap_application_sheet(QApplication* app, const QString& sheet)
{
    const QString previous = app->styleSheet();
    if (previous == sheet) {
        return false;
    }
    if (previous.isEmpty()) {
        app->setStyleSheet(sheet);  // the first sheet: Qt polishes each widget once
        return false;
    }
    app->style()->unpolish(app);
    app->setStyleSheet(sheet);
    app->style()->polish(app);
    return true;
}

int depth_of(const QObject* object)
{
    int depth = 0;
    for (const QObject* parent = object->parent(); parent != nullptr; parent = parent->parent()) {
        ++depth;
    }
    return depth;
}

// Every widget of the application, parents before children (siblings in the
// application's order).
QList<QPointer<QWidget>> widgets_by_depth()
{
    const QWidgetList all = QApplication::allWidgets();
    QList<std::pair<int, QWidget*>> by_depth;
    by_depth.reserve(all.size());
    for (QWidget* widget : all) {
        by_depth.append({depth_of(widget), widget});
    }
    std::stable_sort(by_depth.begin(), by_depth.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<QPointer<QWidget>> ordered;
    ordered.reserve(by_depth.size());
    for (const auto& entry : by_depth) {
        ordered.append(entry.second);
    }
    return ordered;
}

// The part of the area's list on screen, with a screen's height above and
// below it so that a short scroll finds its rows ready.
bool near_view(const QScrollArea* area, const QWidget* row)
{
    const QWidget* list = area->widget();
    const QSize view = area->viewport()->size();
    const QRect shown(-list->pos(), view);
    return area->isVisible() && row->isVisible() &&
           row->geometry().intersects(shown.adjusted(0, -view.height(), 0, view.height()));
}

QScrollArea* lazy_area_of_list(const QObject* list)
{
    for (const QPointer<QScrollArea>& area : state().lazy_areas) {
        if (!area.isNull() && (area->widget() == list || area->viewport() == list)) {
            return area.data();
        }
    }
    return nullptr;
}

// Marks the rows of the lazy areas that are out of view as stale and
// returns them; a switch leaves them for later.
QSet<const QWidget*> defer_rows_out_of_view()
{
    QSet<const QWidget*> deferred;
    for (const QPointer<QScrollArea>& area : state().lazy_areas) {
        if (area.isNull() || area->widget() == nullptr) {
            continue;
        }
        for (QObject* child : area->widget()->children()) {
            auto* row = qobject_cast<QWidget*>(child);
            if (row == nullptr || row->isWindow() || near_view(area, row)) {
                continue;
            }
            deferred.insert(row);
            state().stale_rows.insert(row, row);
        }
    }
    return deferred;
}

// The widgets to theme now, parents first. Rows of lazy lists out of view
// are left stale; stale rows in view (left by an earlier switch) go to `due`
// to catch up whole.
QList<QPointer<QWidget>> widgets_to_theme_now(QList<QPointer<QWidget>>& due)
{
    QSet<const QWidget*> later = defer_rows_out_of_view();
    for (auto it = state().stale_rows.cbegin(); it != state().stale_rows.cend(); ++it) {
        if (!later.contains(it.key()) && !it.value().isNull()) {
            due.append(it.value());
        }
    }
    for (const QPointer<QWidget>& row : due) {
        later.insert(row.data());
    }
    QList<QPointer<QWidget>> ordered = widgets_by_depth();
    if (!later.isEmpty()) {
        ordered.removeIf(
            [&later](const QPointer<QWidget>& widget) { return widget.isNull() || within(widget.data(), later); });
    }
    return ordered;
}

void call_theme_hook(QWidget* widget);
void repolish_all(const QList<QPointer<QWidget>>& ordered, const QSet<const QWidget*>& done);

// A stale row brought into the theme in force: its sheets, a polish for the
// application sheet and its theme hooks.
void catch_up_row(QWidget* row)
{
    state().stale_rows.remove(row);
    QList<QPointer<QWidget>> subtree{row};
    for (QWidget* widget : row->findChildren<QWidget*>()) {
        subtree.append(widget);  // parents before their children
    }
    const ThemeMode theme = StylesService::resolvedTheme();
    QSet<const QWidget*> resheeted;
    for (const QPointer<QWidget>& widget : subtree) {
        if (!widget.isNull() && rerender_sheet(widget.data(), theme)) {
            resheeted.insert(widget.data());
        }
    }
    repolish_all(subtree, resheeted);
    for (const QPointer<QWidget>& widget : subtree) {
        if (!widget.isNull()) {
            call_theme_hook(widget.data());
        }
    }
}

void catch_up_rows_near_view(QScrollArea* area)
{
    QList<QPointer<QWidget>> due;
    for (auto it = state().stale_rows.begin(); it != state().stale_rows.end();) {
        if (it.value().isNull()) {
            it = state().stale_rows.erase(it);
            continue;
        }
        if (it.value()->parentWidget() == area->widget() && near_view(area, it.value())) {
            due.append(it.value());
        }
        ++it;
    }
    for (const QPointer<QWidget>& row : due) {
        if (!row.isNull()) {
            catch_up_row(row.data());
        }
    }
}

// The rows nobody scrolled to catch up a few at a time while the program is
// idle, so that the chat is wholly in the new theme soon after a switch.
void schedule_catch_up()
{
    if (state().catch_up_scheduled || state().stale_rows.isEmpty()) {
        return;
    }
    state().catch_up_scheduled = true;
    QTimer::singleShot(0, [] {
        state().catch_up_scheduled = false;
        QElapsedTimer clock;
        clock.start();
        while (!state().stale_rows.isEmpty() && clock.elapsed() < kCatchUpSliceMs) {
            const QPointer<QWidget> row = state().stale_rows.begin().value();
            state().stale_rows.erase(state().stale_rows.begin());
            if (!row.isNull()) {
                catch_up_row(row.data());
            }
        }
        schedule_catch_up();
    });
}

void call_theme_hook(QWidget* widget)
{
    try {
        if (auto* aware = dynamic_cast<ThemeAware*>(widget)) {
            aware->onApplicationThemeChanged();
            return;
        }
        if (widget->metaObject()->indexOfMethod("onApplicationThemeChanged()") >= 0) {
            QMetaObject::invokeMethod(widget, "onApplicationThemeChanged", Qt::DirectConnection);
        }
    } catch (const std::exception& error) {
        // One broken hook must not keep the other widgets in the old theme.
        log_warning(QStringLiteral("[StylesService] Theme hook failed: ") + QString::fromUtf8(error.what()),
                    {{QStringLiteral("widget"), widget->metaObject()->className()}});
    }
}

void schedule_system_check()
{
    if (state().system_check_pending) {
        return;
    }
    state().system_check_pending = true;
    QTimer::singleShot(0, [] {
        state().system_check_pending = false;
        StylesService::onSystemColorSchemeChanged();
    });
}

// Qt builds a combo box's pop-up (a window of its own) early and takes the
// pop-up's top and bottom margins from the combo's padding then, and again
// only on the pop-up's own style changes, while the pop-up's height follows
// the padding in force when it opens. A combo made without a parent kept the
// application sheet's margins under its dialog's sheet with less padding and
// opened with one or two rows and a scroll arrow. The pop-up is therefore
// told of each style change of its combo, once the combo has taken it.
void resync_popup_margins_later(QComboBox* combo)
{
    QMetaObject::invokeMethod(
        combo,
        [combo] {
            for (QObject* child : combo->children()) {
                if (child->inherits("QComboBoxPrivateContainer")) {
                    QEvent change(QEvent::StyleChange);
                    QCoreApplication::sendEvent(child, &change);
                }
            }
        },
        Qt::QueuedConnection);
}

// Sees the events of every object of the application and never consumes one:
// it turns dark sheets set by anyone into the theme in force before they are
// painted, keeps combo pop-ups in step with their combos' style, and notices
// the desktop changing its theme.
class ThemeEventFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::Move || type == QEvent::Resize) {
            // A lazy list scrolled or resized: rows that came into view catch up
            // before they are painted.
            if (!state().stale_rows.isEmpty()) {
                if (QScrollArea* area = lazy_area_of_list(watched)) {
                    catch_up_rows_near_view(area);
                }
            }
            return false;
        }
        if (type == QEvent::Show && !state().stale_rows.isEmpty() && watched->isWidgetType()) {
            auto* shown = static_cast<QWidget*>(watched);
            if (state().stale_rows.contains(shown)) {
                QScrollArea* area = lazy_area_of_list(shown->parentWidget());
                if (area == nullptr || near_view(area, shown)) {
                    catch_up_row(shown);
                }
            }
        }
        if (type != QEvent::StyleChange && type != QEvent::Polish && type != QEvent::Show &&
            type != QEvent::ThemeChange) {
            return false;
        }
        if (!watched->isWidgetType()) {
            return false;
        }
        auto* widget = static_cast<QWidget*>(watched);
        if (type == QEvent::StyleChange || type == QEvent::Polish) {
            if (auto* combo = qobject_cast<QComboBox*>(widget)) {
                resync_popup_margins_later(combo);
            }
        }
        if (type == QEvent::ThemeChange) {
            if (widget->isWindow() && state().selected == ThemeMode::SYSTEM) {
                schedule_system_check();
            }
            return false;
        }
        if (state().applying_app_styles || state().applying.contains(widget)) {
            return false;
        }
        const QString sheet = widget->styleSheet();
        const auto binding = state().bindings.constFind(widget);
        const bool bound = binding != state().bindings.constEnd();
        if (bound && sheet == binding->rendered) {
            return false;
        }
        // Unbound widgets without a sheet need nothing: their rendering of
        // the empty source is the empty sheet they already carry.
        if (!bound && sheet.isEmpty()) {
            return false;
        }
        apply_source(widget, sheet, StylesService::resolvedTheme());
        return false;
    }
};

void install_event_filter(QApplication* application)
{
    auto& filter = state().filter;
    if (!filter.isNull() && filter->parent() == application) {
        return;
    }
    filter = new ThemeEventFilter(application);
    application->installEventFilter(filter);
}

QPalette application_palette(const ThemePalette& colors)
{
    QPalette palette;
    const std::pair<QPalette::ColorRole, const QString*> roles[] = {
        {QPalette::Window, &colors.surface},
        {QPalette::WindowText, &colors.text_primary},
        {QPalette::Base, &colors.surface_sunken},
        {QPalette::AlternateBase, &colors.surface_raised},
        {QPalette::ToolTipBase, &colors.surface_raised},
        {QPalette::ToolTipText, &colors.text_primary},
        {QPalette::Text, &colors.text_primary},
        {QPalette::Button, &colors.surface_raised},
        {QPalette::ButtonText, &colors.text_primary},
        {QPalette::BrightText, &colors.text_on_accent},
        {QPalette::Highlight, &colors.accent},
        {QPalette::HighlightedText, &colors.text_on_accent},
        {QPalette::PlaceholderText, &colors.text_muted},
        {QPalette::Link, &colors.accent},
        {QPalette::LinkVisited, &colors.accent},
        {QPalette::Light, &colors.surface_raised},
        {QPalette::Midlight, &colors.border},
        {QPalette::Mid, &colors.border},
        {QPalette::Dark, &colors.surface_sunken},
        {QPalette::Shadow, &colors.surface_sunken},
    };
    for (const auto& [role, color] : roles) {
        palette.setColor(QPalette::All, role, QColor(*color));
    }
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(colors.text_muted));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(colors.text_muted));
    return palette;
}

// Sheets name their images as "assets:icons/x.svg": relative url()s would
// resolve against the working folder, which differs between a development
// run and an installed build.
void register_asset_search_path()
{
    static bool registered = false;
    if (!registered) {
        QDir::addSearchPath(QStringLiteral("assets"), resource_path(QStringLiteral("assets")));
        registered = true;
    }
}

QString mode_text(StylesService::Mode mode)
{
    return mode ? theme_mode_value(*mode) : QStringLiteral("None");
}

}  // namespace

namespace {

// Applies the application palette and sheet. Returns whether the widgets
// have to be polished again for the new sheet (swap_application_sheet).
bool apply_app_styles(QApplication* application, StylesService::Mode mode)
{
    if (mode) {
        state().selected = *mode;
    }
    QApplication* app = current_application(application);
    if (app == nullptr) {
        return false;
    }
    state().application = app;
    install_event_filter(app);
    bool repolish_needed = false;
    try {
        // Both sheets are read before anything is set, so a missing file
        // leaves the previous palette and sheet in place.
        const QString sheet = StylesService::loadStyleSheet(QStringLiteral("app")) +
                              StylesService::loadStyleSheet(QStringLiteral("components"));
        if (!state().platform_palette) {
            state().platform_palette = QGuiApplication::palette();
        }
        ScopedFlag applying(state().applying_app_styles);
        app->setPalette(application_palette(StylesService::palette()));
        repolish_needed = swap_application_sheet(app, sheet);
    } catch (const std::exception& error) {
        log_warning(QStringLiteral("[StylesService] Couldn't apply app core styles: ") +
                    QString::fromUtf8(error.what()));
        return false;
    }
    if (state().selected == ThemeMode::SYSTEM) {
        state().last_system_theme = system_theme();
    }
    return repolish_needed;
}

// Polishes each widget once for the sheets in force, except those below a
// widget in `done` (already re-polished by Qt when their sheet was set).
void repolish_all(const QList<QPointer<QWidget>>& ordered, const QSet<const QWidget*>& done)
{
    ScopedFlag applying(state().applying_app_styles);
    for (const QPointer<QWidget>& widget : ordered) {
        if (!widget.isNull() && !within(widget.data(), done)) {
            repolish(widget.data());
        }
    }
}

// Re-renders every widget's sheet for the theme in force and runs the theme
// hooks; with `polish_all`, also polishes the widgets whose sheet did not
// change (the application sheet did).
void refresh_widgets(QApplication* application, bool polish_all)
{
    if (current_application(application) == nullptr) {
        return;
    }
    QList<QPointer<QWidget>> due;
    const QList<QPointer<QWidget>> ordered = widgets_to_theme_now(due);
    const ThemeMode theme = StylesService::resolvedTheme();
    QSet<const QWidget*> resheeted;
    for (const QPointer<QWidget>& widget : ordered) {
        if (widget.isNull()) {
            continue;
        }
        if (rerender_sheet(widget.data(), theme)) {
            resheeted.insert(widget.data());
        }
        widget->update();
    }
    if (polish_all) {
        repolish_all(ordered, resheeted);
    }
    for (const QPointer<QWidget>& widget : ordered) {
        if (!widget.isNull()) {
            call_theme_hook(widget.data());
        }
    }
    for (const QPointer<QWidget>& row : due) {
        if (!row.isNull()) {
            catch_up_row(row.data());
        }
    }
    schedule_catch_up();
}

// A theme switch: the application styles, then every widget.
void retheme(QApplication* application)
{
    refresh_widgets(application, apply_app_styles(application, std::nullopt));
}

}  // namespace

ThemeMode StylesService::normalizeTheme(const QString& value)
{
    return normalize_theme(value);
}

ThemeMode StylesService::selectedTheme()
{
    return state().selected;
}

ThemeMode StylesService::resolvedTheme()
{
    return state().selected == ThemeMode::SYSTEM ? system_theme() : state().selected;
}

ThemeMode StylesService::resolve(Mode mode)
{
    if (!mode) {
        return resolvedTheme();
    }
    return *mode == ThemeMode::SYSTEM ? system_theme() : *mode;
}

const ThemePalette& StylesService::palette(Mode mode)
{
    return palette_for(theme_mode_value(resolve(mode)));
}

ThemeMode StylesService::setTheme(ThemeMode mode, QApplication* application, bool refresh)
{
    state().selected = mode;
    if (application != nullptr) {
        state().application = application;
    }
    if (refresh) {
        retheme(application);
    }
    return state().selected;
}

ThemeMode StylesService::setTheme(const QString& mode, QApplication* application, bool refresh)
{
    return setTheme(normalize_theme(mode), application, refresh);
}

ThemeMode StylesService::applySavedTheme(const QString& saved_theme, QApplication* application)
{
    setTheme(saved_theme, application, false);
    setAppStyles(application);
    return selectedTheme();
}

void StylesService::setAppStyles(QApplication* application, Mode mode)
{
    if (apply_app_styles(application, mode)) {
        QList<QPointer<QWidget>> due;
        repolish_all(widgets_to_theme_now(due), {});
        for (const QPointer<QWidget>& row : due) {
            if (!row.isNull()) {
                catch_up_row(row.data());
            }
        }
        schedule_catch_up();
    }
}

void StylesService::setLazyThemeArea(QScrollArea* area)
{
    state().lazy_areas.removeIf([](const QPointer<QScrollArea>& known) { return known.isNull(); });
    if (area != nullptr && !state().lazy_areas.contains(area)) {
        state().lazy_areas.append(area);
    }
}

int StylesService::staleThemeRows()
{
    return static_cast<int>(state().stale_rows.size());
}

void StylesService::setWidgetStyle(QWidget* widget, const QString& name, Mode mode)
{
    try {
        setThemedStyleSheet(widget, loadStyleSheet(name, ThemeMode::DARK), mode);
    } catch (const std::exception& error) {
        log_warning(QStringLiteral("[StylesService] Couldn't apply ") + name + QStringLiteral(" style ") +
                    mode_text(mode) + QStringLiteral(" mode: ") + QString::fromUtf8(error.what()));
    }
}

void StylesService::setThemedStyleSheet(QWidget* widget, const QString& source, Mode mode)
{
    if (widget == nullptr) {
        return;
    }
    apply_source(widget, source, resolve(mode));
}

void StylesService::refreshWidgets(QApplication* application)
{
    refresh_widgets(application, false);
}

QString StylesService::themeStylesheet(const QString& text, Mode mode)
{
    if (text.isEmpty()) {
        return text;
    }
    return recolor_text(text, resolve(mode));
}

QString StylesService::themeColor(const QString& color, Mode mode)
{
    return recolor_color(color, resolve(mode));
}

QString StylesService::loadStyleSheet(const QString& name, Mode mode)
{
    register_asset_search_path();
    for (const QString& suffix : {QStringLiteral("_dark.qss"), QStringLiteral("_styles.qss")}) {
        QFile file(resource_path(QStringLiteral("assets/styles/") + name + suffix));
        if (file.open(QIODevice::ReadOnly)) {
            return themeStylesheet(QString::fromUtf8(file.readAll()), mode);
        }
    }
    throw std::runtime_error("No base stylesheet found for '" + name.toStdString() + "'");
}

std::optional<QString> StylesService::boundSource(const QWidget* widget)
{
    const auto binding = state().bindings.constFind(widget);
    if (binding == state().bindings.constEnd()) {
        return std::nullopt;
    }
    return binding->source;
}

void StylesService::onSystemColorSchemeChanged()
{
    if (state().selected != ThemeMode::SYSTEM) {
        return;
    }
    if (state().last_system_theme == system_theme()) {
        return;  // a theme event that did not change dark/light
    }
    retheme(nullptr);
}

void StylesService::setSystemThemeProbe(SystemThemeProbe probe)
{
    state().probe = std::move(probe);
}
