/*
 * Turns resource SVG assets into icons, either unchanged or as a flat single-colour silhouette
 * drawn at a chosen square size.
 */
#include "utils/svg_icon.h"

#include "utils/paths.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

QIcon svg_icon(const QString& path)
{
    return QIcon(resource_path(path));
}

QIcon svg_icon_colored(const QString& path, int size, const QColor& color)
{
    QPixmap pixmap(size, size);
    // Cleared first, so pixels the SVG does not cover stay transparent through the source-in fill.
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(resource_path(path));
    QPainter painter(&pixmap);
    renderer.render(&painter);
    // Source-in keeps the rendered shape's coverage and replaces its colours.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    painter.end();
    return QIcon(pixmap);
}
