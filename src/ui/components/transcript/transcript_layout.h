#pragma once
// Shared geometry of the transcript's entries and the content width protocol
// through which rows, bubbles and the views inside them agree on sizes.
//
// A row asks its content view for the width it would like, fixes the view's
// width, and the view re-fits its own height; no layout ever chooses a
// content view's height, which keeps rows exact without relayout loops.
#include <QFont>
#include <QString>

class QWidget;

inline constexpr int AVATAR_SLOT_WIDTH = 48;
inline constexpr int ROW_SPACING = 8;
inline constexpr int BUBBLE_HORIZONTAL_PADDING = 13;
inline constexpr int INFO_LEFT_MARGIN = AVATAR_SLOT_WIDTH + ROW_SPACING + BUBBLE_HORIZONTAL_PADDING;
inline constexpr int INFO_RIGHT_MARGIN = 10;
inline constexpr int QUICK_REPLY_LEFT_MARGIN = AVATAR_SLOT_WIDTH + ROW_SPACING;
inline constexpr int TRANSCRIPT_BASE_BOTTOM_PADDING = 14;

// The answer of preferred_content_width() that means "as wide as the bubble
// may grow".
inline constexpr int WIDE_CONTENT_WIDTH = 10000;

// A widget that fills a bubble or sits inside another content view.
class ContentView {
public:
    virtual ~ContentView() = default;

    virtual int preferred_content_width() const = 0;
    // The fixed width setter; a container passes the width on to its
    // children and then re-fits its own height.
    virtual void set_content_width(int width) = 0;
    // Re-fits the fixed height to the content laid out at the current width.
    virtual void _sync_height() = 0;
    virtual QString content_plain_text() const = 0;
    // The HTML the view shows (a message body: the HTML it was built from).
    virtual QString content_html() const = 0;
    // A scrolling viewport that also needs hover tracking, if any.
    virtual QWidget* hover_viewport() const { return nullptr; }
};

// Hooks an entry widget may offer; the transcript's layout refresh calls
// them in this order after fixing the entry's width to the row width.
class TranscriptEntryHooks {
public:
    virtual ~TranscriptEntryHooks() = default;
    virtual void _update_bubble_width() {}
    virtual void _sync_view_width() {}
    virtual void _update_code_width() {}
};

// The face of code, scripts, terminal output, diffs and diagram sources: the
// desktop's own fixed-width font, whatever the platform calls it.
QFont transcript_monospace_font(double pixel_size);
// The same face as a CSS font-family value.
QString transcript_monospace_css();
