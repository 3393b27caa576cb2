#pragma once
// Icons made from the SVG assets of the resources folder.
#include <QColor>
#include <QIcon>
#include <QString>

// The icon of the asset at resource_path(path).
QIcon svg_icon(const QString& path);
// A one-colour silhouette: the asset rendered into a transparent `size` by
// `size` pixmap, then filled with `color` where the shape covers it.
QIcon svg_icon_colored(const QString& path, int size, const QColor& color);
