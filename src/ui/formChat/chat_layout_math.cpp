/*
 * Pure arithmetic for the chat window's frame. Callers pass in the screen's work area, pane limits
 * and the splitter's current widths, and get back a rectangle, pane widths or a spacer width. No
 * widget is touched and no state is shared between calls, so each function can be called alone and
 * in any order.
 */
#include "ui/formChat/chat_layout_math.h"

#include "services/window_geometry.h"

#include <algorithm>

namespace {
constexpr int kStartMinWidth = 900;
constexpr int kStartMaxWidth = 1200;
constexpr int kStartMinHeight = 620;
constexpr int kStartMaxHeight = 720;
constexpr int kLeftPaneFloor = 220;
constexpr int kLeftPaneDefaultMax = 800;
constexpr int kNoMaximum = 16777215;
constexpr int kProjectBarGap = 20;
constexpr int kProjectBarFallback = 10;
// Two 8 px gaps between the round buttons and the container's 18 px margin.
constexpr int kRoundButtonsChrome = 16 + 18;
} // namespace

QRect chat_window_initial_geometry(const std::optional<QRect>& available)
{
    if (!available) {
        return {100, 100, kStartMaxWidth, kStartMaxHeight};
    }
    const QRect& area = *available;
    // On a 1920x1080 area, 90% is 1728x972, which is clamped to 1200x720. On 800x600 it is
    // 720x540, which is raised to 900x620, so the max(0, …) below pins that too-large window at
    // the area's top-left corner.
    const int width = std::clamp(int(area.width() * 0.9), kStartMinWidth, kStartMaxWidth);
    const int height = std::clamp(int(area.height() * 0.9), kStartMinHeight, kStartMaxHeight);
    const QRect centred(area.x() + std::max(0, (area.width() - width) / 2),
                        area.y() + std::max(0, (area.height() - height) / 2), width, height);
    return window_geometry::fit_to_work_area(centred, area, {kChatMinimumWidth, kChatMinimumHeight});
}

PaneBounds left_pane_bounds(bool hidden, std::optional<int> list_minimum, std::optional<int> list_maximum)
{
    if (hidden) {
        return {0, 0};
    }
    // No list gives 220..800. A list minimum of 300 with no maximum gives 300 with no limit,
    // because any list drops the default cap. A list of 300..250 ends as 300..300 at the last
    // step.
    PaneBounds bounds{std::max(kLeftPaneFloor, list_minimum.value_or(0)), kLeftPaneDefaultMax};
    if (list_minimum || list_maximum) {
        const int maximum = list_maximum.value_or(0);
        bounds.maximum = (maximum > 0 && maximum < kNoMaximum) ? maximum : kNoMaximum;
    }
    bounds.maximum = std::max(bounds.maximum, bounds.minimum);
    return bounds;
}

QList<int> splitter_sizes_for(const QList<int>& current, int left, int right, const PaneBounds& left_bounds)
{
    if (current.size() != 3) {
        return {};
    }
    const int total = current[0] + current[1] + current[2];
    if (total <= 0) {
        return {};
    }
    left = std::clamp(left, left_bounds.minimum, left_bounds.maximum);
    right = std::clamp(right, 0, total - 1);
    // The right width wins over the left bounds. With widths summing to 1200, a left of 800 and a
    // right of 500, left drops to 699 and the chat pane keeps 1 px.
    if (left + right >= total) {
        left = std::max(0, total - right - 1);
    }
    const int chat = std::max(1, total - left - right);
    return {left, chat, right};
}

bool right_panel_fits(int splitter_width, int left_minimum, int right_minimum, int handles_width)
{
    return splitter_width >= left_minimum + kChatReadableWidth + right_minimum + handles_width;
}

QRect widened_for_panes(const QRect& window, int missing, const QRect& area)
{
    QRect wider = window;
    // The width is capped at the wider of the window and the area, so a window already wider than
    // its area is never shrunk. A 1000 px window at x 900, 300 px short in a 0..1919 area, becomes
    // 1300 px and is moved to start at x 620.
    wider.setWidth(std::min(window.width() + std::max(0, missing), std::max(window.width(), area.width())));
    if (wider.right() > area.right()) {
        wider.moveRight(area.right());
    }
    if (wider.left() < area.left()) {
        wider.moveLeft(area.left());
    }
    return wider;
}

bool saved_splitter_sizes_valid(const QList<int>& sizes)
{
    return sizes.size() == 3 && std::any_of(sizes.begin(), sizes.end(), [](int w) { return w > 0; });
}

int project_bar_spacer_for(int left_width, int project_buttons_width)
{
    const int spacer = left_width - project_buttons_width - kProjectBarGap;
    return spacer < 0 ? kProjectBarFallback : spacer;
}

int title_spacer_width(int requested, bool macos, int round_buttons_width)
{
    // On macOS a requested 190 with 36 px of buttons becomes 190 - 70 = 120. Widths of 10 or less
    // pass through unchanged.
    if (macos && requested > 10) {
        requested -= round_buttons_width + kRoundButtonsChrome;
    }
    return std::max(1, requested);
}
