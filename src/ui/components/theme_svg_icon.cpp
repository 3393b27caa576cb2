#include "ui/components/theme_svg_icon.h"

#include "services/ui/theme_icon_provider.h"

#include <algorithm>

// The size is clamped to at least 1, so zero or negative sizes still give a 1x1 label.
ThemeSvgIcon::ThemeSvgIcon(const QString& asset_path, int size, QWidget* parent, bool themed)
    : QLabel(parent), asset_path_(asset_path), size_(std::max(1, size)), themed_(themed)
{
    setFixedSize(size_, size_);
    setAlignment(Qt::AlignCenter);
    render();
}

void ThemeSvgIcon::onApplicationThemeChanged()
{
    render();
}

void ThemeSvgIcon::render()
{
    // Rendered at twice the size and smoothly scaled down; a 24 px icon is drawn from a 48x48
    // pixmap.
    const int double_size = size_ * 2;
    const QPixmap large = ThemeIconProvider::icon(asset_path_, double_size, themed_).pixmap(double_size, double_size);
    setPixmap(large.scaled(size_, size_, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}
