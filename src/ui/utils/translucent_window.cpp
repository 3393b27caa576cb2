#include "ui/utils/translucent_window.h"

#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#if defined(ZENTROVA_HAVE_XCB)
#include <qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#endif

#include <algorithm>
#include <memory>

namespace translucent_window {
namespace {

// The largest corner radius the program's cards use is 12 px; a square of
// this side at each corner holds any of them with room to spare.
constexpr int kCornerSide = 24;
// A pixel at least this opaque stays in the window: an antialiased edge pixel
// fainter than that would show mostly as black without a compositor.
constexpr int kOpaqueEnough = 128;

std::function<bool()>& compositing_probe()
{
    static std::function<bool()> probe;
    return probe;
}

#if defined(ZENTROVA_HAVE_XCB)
// Whether a compositing manager owns the _NET_WM_CM_S<n> selection of the X
// screen the program runs on.
bool x11_compositing_active(xcb_connection_t* connection)
{
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen) != 0) {
        std::free(host);
    } else {
        screen = 0;
    }
    const QByteArray name = QByteArrayLiteral("_NET_WM_CM_S") + QByteArray::number(screen);
    const xcb_intern_atom_cookie_t atom_cookie =
        xcb_intern_atom(connection, /*only_if_exists=*/1, static_cast<uint16_t>(name.size()), name.constData());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, atom_cookie, nullptr), &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE) {
        // Nobody has ever claimed the selection on this server.
        return false;
    }
    const xcb_get_selection_owner_cookie_t owner_cookie = xcb_get_selection_owner(connection, atom->atom);
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, owner_cookie, nullptr), &std::free);
    return owner && owner->owner != XCB_NONE;
}
#endif

// Takes the pixels of `square` (in window coordinates) that `window` paints
// fainter than kOpaqueEnough out of `region`, one run of a row at a time.
void subtract_transparent_pixels(QWidget* window, const QRect& square, QRegion& region)
{
    const QPixmap pixmap = window->grab(square);
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    const qreal ratio = pixmap.devicePixelRatio();
    auto transparent = [&](int x, int y) {
        const QPoint at(qMin(image.width() - 1, int(x * ratio)), qMin(image.height() - 1, int(y * ratio)));
        return qAlpha(image.pixel(at)) < kOpaqueEnough;
    };
    for (int y = 0; y < square.height(); ++y) {
        int x = 0;
        while (x < square.width()) {
            if (!transparent(x, y)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < square.width() && transparent(x, y)) {
                ++x;
            }
            region -= QRect(square.left() + start, square.top() + y, x - start, 1);
        }
    }
}

// Applies the mask on every show and resize of the window it watches.
class CornerClip : public QObject {
public:
    explicit CornerClip(QWidget* window) : QObject(window), window_(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && (event->type() == QEvent::Show || event->type() == QEvent::Resize)) {
            apply(event->type() == QEvent::Show);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void apply(bool shown)
    {
        if (busy_ || !window_) {
            return;
        }
        // A compositor may start or stop between two shows; within one
        // showing the answer stays.
        if (shown || !known_) {
            composited_ = compositing_active();
            known_ = true;
        }
        if (composited_) {
            if (!window_->mask().isEmpty()) {
                window_->clearMask();
            }
            return;
        }
        busy_ = true;
        const QRegion painted = painted_region(window_);
        busy_ = false;
        if (painted == QRegion(window_->rect())) {
            window_->clearMask();
        } else {
            window_->setMask(painted);
        }
    }

    QPointer<QWidget> window_;
    bool busy_ = false;
    bool known_ = false;
    bool composited_ = true;
};

} // namespace

bool compositing_active()
{
    if (const std::function<bool()>& probe = compositing_probe()) {
        return probe();
    }
#if defined(ZENTROVA_HAVE_XCB)
    const auto* app = qGuiApp;
    if (const auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        if (xcb_connection_t* connection = x11->connection()) {
            return x11_compositing_active(connection);
        }
    }
#endif
    return true;
}

void set_compositing_probe(std::function<bool()> probe)
{
    compositing_probe() = std::move(probe);
}

QRegion painted_region(QWidget* window)
{
    const QRect whole = window->rect();
    QRegion region(whole);
    const int side = std::min({kCornerSide, whole.width() / 2, whole.height() / 2});
    if (side <= 0) {
        return region;
    }
    const QSize size(side, side);
    for (const QPoint& corner : {whole.topLeft(), QPoint(whole.right() - side + 1, whole.top()),
                                 QPoint(whole.left(), whole.bottom() - side + 1),
                                 QPoint(whole.right() - side + 1, whole.bottom() - side + 1)}) {
        subtract_transparent_pixels(window, QRect(corner, size), region);
    }
    return region;
}

void clip_corners_without_compositor(QWidget* window)
{
    window->installEventFilter(new CornerClip(window));
}

} // namespace translucent_window
