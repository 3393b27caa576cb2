#pragma once
// The arithmetic of the chat window's frame: its first size and place, the
// widths of the three splitter panes and the space before the title bar's
// project bar. Pure functions, so the rules can be checked without windows.
#include <QList>
#include <QRect>

#include <optional>

inline constexpr int kChatMinimumWidth = 640;
inline constexpr int kChatMinimumHeight = 360;
// The narrowest chat pane whose transcript still reads: words stay whole,
// table cells hold words and the composer's controls fit in one row.
inline constexpr int kChatReadableWidth = 380;

// 90% of the work area, held within 900..1200 x 620..720, centred; a window
// larger than the area is fitted into it. Without a screen: 100, 100,
// 1200 x 720.
QRect chat_window_initial_geometry(const std::optional<QRect>& available);

// Width limits of the projects pane. `list_minimum`/`list_maximum` are the
// project list's own limits (nullopt: no list).
struct PaneBounds {
    int minimum = 0;
    int maximum = 0;
};
PaneBounds left_pane_bounds(bool hidden, std::optional<int> list_minimum, std::optional<int> list_maximum);

// The pane widths [left, chat, right] for a wish of `left` and `right`
// within the current total: the left width inside its bounds, the right one
// never the whole width, the chat pane at least 1 px. Empty when `current`
// does not hold three widths with a positive sum.
QList<int> splitter_sizes_for(const QList<int>& current, int left, int right, const PaneBounds& left_bounds);

// Whether a splitter of `splitter_width` holds the projects pane at its
// narrowest (`left_minimum`, 0 when hidden), a readable chat pane and the
// right panel open at its narrowest, with `handles` handles between them.
bool right_panel_fits(int splitter_width, int left_minimum, int right_minimum, int handles_width);

// `window` made `missing` px wider for its panes, within the available
// `area` of its screen: it grows to the right, then moves left; it never
// grows past the area's width.
QRect widened_for_panes(const QRect& window, int missing, const QRect& area);

// A saved `splitter_size` counts only as three widths with one above 0.
bool saved_splitter_sizes_valid(const QList<int>& sizes);

// The width before the project bar that lines it up with the projects
// pane's right edge: the pane width minus the buttons and a 20 px gap, 10
// when that is negative.
int project_bar_spacer_for(int left_width, int project_buttons_width);

// What the title bar's spacer becomes for a requested width: on macOS the
// round buttons (plus their gaps and margin) take part of a width above 10;
// never below 1.
int title_spacer_width(int requested, bool macos, int round_buttons_width);
