#pragma once
// Frameless windows, dialogs and menus paint a rounded card on a transparent
// background. Only a compositing manager blends that background with what
// lies under the window: an X server without one shows the transparent
// pixels as they are stored, black. There the window is cut to the pixels it
// paints, so its corners show what lies under it; with a compositor the
// translucent look stays as it is.
#include <functional>

class QRegion;
class QWidget;

namespace translucent_window {

// Whether the screen blends translucent windows with what lies under them.
// On X11 a compositing manager owns the _NET_WM_CM_S<screen> selection;
// Wayland, Windows and macOS always composite, and so does Qt's offscreen
// platform, which keeps the alpha channel in its images.
bool compositing_active();

// Tests decide what compositing_active() answers; an empty function gives the
// question back to the platform.
void set_compositing_probe(std::function<bool()> probe);

// Keeps `window` (a translucent top level) cut to its painted corners while
// no compositor runs: on every show and resize the window's corner squares
// are drawn off screen, and their pixels that the window leaves (mostly)
// transparent are taken out of the window's mask. With a compositor the
// window keeps no mask. The window owns what this installs.
void clip_corners_without_compositor(QWidget* window);

// The part of `window` that it paints: its rectangle without the corner
// pixels it leaves transparent. Exposed for tests.
QRegion painted_region(QWidget* window);

} // namespace translucent_window
