/*
 * Sets up a frameless, translucent tool dialog and, each time it is shown, sizes it to its hint
 * within its limits and the screen's available area, then centres it. showEvent calls the virtual
 * fit_to_screen. That method measures how much larger the frame is than the client area and passes
 * everything to the static fitted_geometry. fitted_geometry is pure arithmetic, so it can run
 * without a window. keyPressEvent swallows Enter when the focused widget has a return action of
 * its own.
 */
#include "ui/common/base_dialog.h"

#include "ui/utils/return_action.h"
#include "ui/utils/translucent_window.h"
#include "utils/platform.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace {

// Qt's "no maximum" is QWIDGETSIZE_MAX; only a real limit lowers the fit.
constexpr int kNoLimit = QWIDGETSIZE_MAX;

} // namespace

BaseDialog::BaseDialog(QWidget* parent) : QDialog(parent)
{
    Qt::WindowFlags flags = Qt::FramelessWindowHint | Qt::Tool;
    // Qt::SubWindow is added on every platform except macOS; the other flags are the same
    // everywhere.
    if (!is_macos()) {
        flags |= Qt::SubWindow;
    }
    setWindowFlags(flags);
    setAttribute(Qt::WA_TranslucentBackground);
    translucent_window::clip_corners_without_compositor(this);
    setLayoutDirection(QGuiApplication::layoutDirection());
}

QRect BaseDialog::fitted_geometry(const QRect& available, const QSize& minimum, const QSize& maximum,
                                  const QSize& size_hint, const QSize& frame_extra)
{
    // The largest size is the available area less the margin on both sides, but never below
    // 320x240, even on a tiny screen. For example, an available area of 1920x1080 gives 1872x1032.
    int largest_width = std::max(kSmallestFittedMaximum.width(), available.width() - 2 * kFitMargin);
    int largest_height = std::max(kSmallestFittedMaximum.height(), available.height() - 2 * kFitMargin);
    if (maximum.width() > 0 && maximum.width() < kNoLimit) {
        largest_width = std::min(largest_width, maximum.width());
    }
    if (maximum.height() > 0 && maximum.height() < kNoLimit) {
        largest_height = std::min(largest_height, maximum.height());
    }
    // The larger of minimum and hint, then capped, so the cap wins over the minimum. For example,
    // hint 400, minimum 500 and largest 1872 give 500, while a hint of 3000 gives 1872.
    const int width = std::min(std::max(minimum.width(), size_hint.width()), largest_width);
    const int height = std::min(std::max(minimum.height(), size_hint.height()), largest_height);
    const int frame_width = width + frame_extra.width();
    const int frame_height = height + frame_extra.height();
    // Floor division: a frame wider than the area stays at the area's left.
    const int x = available.x() + std::max(0, (available.width() - frame_width) / 2);
    const int y = available.y() + std::max(0, (available.height() - frame_height) / 2);
    // The position centres the frame, but the size returned is the client size without
    // frame_extra. For example, an area at x 0, 1920 wide, with a 520 px frame gives x = 700.
    return {x, y, width, height};
}

void BaseDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    fit_to_screen();
}

void BaseDialog::keyPressEvent(QKeyEvent* event)
{
    // Only Enter or Return in a widget with a return action is swallowed; every other key,
    // including Enter elsewhere, reaches QDialog's default-button handling.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && has_return_action(focusWidget())) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void BaseDialog::fit_to_screen()
{
    // Before the native window exists, the primary screen is used; with no screen at all the
    // geometry is left unchanged.
    QScreen* screen = windowHandle() ? windowHandle()->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    // This is the size the window system adds around the client area, so the centring can include
    // decorations.
    const QSize frame_extra = frameGeometry().size() - geometry().size();
    const QRect fitted = fitted_geometry(screen->availableGeometry(), minimumSize(), maximumSize(),
                                         sizeHint(), frame_extra);
    resize(fitted.size());
    move(fitted.topLeft());
}
