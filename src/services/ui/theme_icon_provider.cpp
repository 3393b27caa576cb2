/*
 * Builds icons from image assets that follow the theme. themedPixmap rewrites an SVG's text for a
 * theme before parsing it, and tintedPixmap fills the drawn shape with one colour. Each keeps its
 * results in its own process-wide cache, keyed by asset path, variant and size. icon and stateful
 * choose per asset between loading the file as it is and going through those two; icon reads the
 * resolved theme from StylesService at call time. If an SVG cannot be read or parsed, the file is
 * loaded as a plain QIcon instead.
 */
#include "services/ui/theme_icon_provider.h"

#include "services/theme_recolor.h"
#include "services/ui/styles_service.h"
#include "utils/paths.h"

#include <QCache>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>

namespace {

// Recolouring SVG text is costly; toolbar buttons and list rows are rebuilt
// on every theme switch, so each (asset, theme or colour, size) is drawn once.
constexpr int kCacheEntries = 256;

// The two caches are separate, so a theme name and a colour string with the same text never share
// an entry. Each holds up to kCacheEntries pixmaps, because insert uses QCache's default cost of
// 1.
QCache<QString, QPixmap>& themed_cache()
{
    static QCache<QString, QPixmap> cache(kCacheEntries);
    return cache;
}

QCache<QString, QPixmap>& tinted_cache()
{
    static QCache<QString, QPixmap> cache(kCacheEntries);
    return cache;
}

// Newlines keep the fields apart, so ("a.svg", "dark", 24) becomes "a.svg\ndark\n24". Callers
// clamp the size first, so requests for size 0 and size 1 share the key ending "\n1".
QString cache_key(const QString& asset_path, const QString& variant, int size)
{
    return asset_path + u'\n' + variant + u'\n' + QString::number(size);
}

QPixmap plain_pixmap(const QString& asset_path, int size)
{
    return QIcon(resource_path(asset_path)).pixmap(size, size);
}

// The transparent fill keeps any area the SVG does not cover see-through in the finished icon.
QPixmap paint_svg(QSvgRenderer& renderer, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, size, size));
    return pixmap;
}

// The SVG is read as text so recolor_text can rewrite its colours for the normalized theme before
// the SVG renderer parses it. An unreadable file or a rewritten text that fails to parse falls
// back to the plain icon.
QPixmap render_themed(const QString& asset_path, const QString& theme, int size)
{
    QFile file(resource_path(asset_path));
    if (!file.open(QIODevice::ReadOnly)) {
        return plain_pixmap(asset_path, size);
    }
    const QString source = QString::fromUtf8(file.readAll());
    const QString rendered = recolor_text(source, normalize_theme(theme));
    QSvgRenderer renderer(rendered.toUtf8());
    if (!renderer.isValid()) {
        return plain_pixmap(asset_path, size);
    }
    return paint_svg(renderer, size);
}

// SourceIn keeps the alpha of what was drawn and replaces every colour with `color`, so a
// multi-coloured SVG becomes a one-colour silhouette. Here the file is parsed straight from its
// path, with no text rewriting.
QPixmap render_tinted(const QString& asset_path, const QString& color, int size)
{
    QSvgRenderer renderer(resource_path(asset_path));
    if (!renderer.isValid()) {
        return plain_pixmap(asset_path, size);
    }
    QPixmap pixmap = paint_svg(renderer, size);
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), QColor(color));
    return pixmap;
}

// On a miss the pixmap is rendered once and copied for the caller before insert. The copy is
// needed because the cache owns the pointer from then on and may evict and delete it.
QPixmap cached(QCache<QString, QPixmap>& cache, const QString& key, const auto& render)
{
    if (const QPixmap* hit = cache.object(key)) {
        return *hit;
    }
    auto* pixmap = new QPixmap(render());
    const QPixmap result = *pixmap;
    cache.insert(key, pixmap);
    return result;
}

// The suffix check ignores case, so "Icon.SVG" counts as SVG. Any other type, such as PNG, skips
// recolouring in icon().
bool is_svg(const QString& asset_path)
{
    return QFileInfo(asset_path).suffix().toLower() == u"svg";
}

}  // namespace

// Sizes below 1 are raised to 1 before the key is formed, so a request for size 0 is drawn and
// cached as a 1x1 pixmap.
QPixmap ThemeIconProvider::themedPixmap(const QString& asset_path, const QString& theme, int size)
{
    size = std::max(1, size);
    return cached(themed_cache(), cache_key(asset_path, theme, size),
                  [&] { return render_themed(asset_path, theme, size); });
}

QPixmap ThemeIconProvider::tintedPixmap(const QString& asset_path, const QString& color, int size)
{
    size = std::max(1, size);
    return cached(tinted_cache(), cache_key(asset_path, color, size),
                  [&] { return render_tinted(asset_path, color, size); });
}

// The theme comes from resolvedTheme(), which is never SYSTEM, and is turned into its text value.
// A call made after a theme switch therefore lands on that theme's cache entries. Non-SVG or
// unthemed assets never touch the cache.
QIcon ThemeIconProvider::icon(const QString& asset_path, int size, bool themed)
{
    if (!themed || !is_svg(asset_path)) {
        return QIcon(resource_path(asset_path));
    }
    const QString theme = theme_mode_value(StylesService::resolvedTheme());
    return QIcon(themedPixmap(asset_path, theme, size));
}

QIcon ThemeIconProvider::stateful(const QString& on_asset, const QString& off_asset, int size,
                                  const std::optional<QString>& on_color, const std::optional<QString>& off_color)
{
    size = std::max(1, size);
    // A state with a colour is tinted. A state without one goes through icon(), which themes it
    // for the theme in force.
    const auto state_pixmap = [size](const QString& asset, const std::optional<QString>& color) {
        if (color) {
            return tintedPixmap(asset, *color, size);
        }
        return icon(asset, size).pixmap(size, size);
    };
    QIcon result;
    result.addPixmap(state_pixmap(off_asset, off_color), QIcon::Normal, QIcon::Off);
    result.addPixmap(state_pixmap(on_asset, on_color), QIcon::Normal, QIcon::On);
    return result;
}

// The palette is read once at creation, so the icon keeps these colours until it is created again
// after a theme switch.
QIcon IconHelper::create(const QString& on_icon, const QString& off_icon)
{
    const ThemePalette& colors = StylesService::palette();
    return ThemeIconProvider::stateful(on_icon, off_icon, 64, colors.text_primary, colors.text_muted);
}
