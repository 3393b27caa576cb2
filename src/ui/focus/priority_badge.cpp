/*
 * Maps a focus priority to an icon asset and a translated tooltip, and keeps a fixed-size SVG
 * badge in step with the priority it holds. The static lookups and the badge use the same clamp,
 * so any value outside 1..5 is drawn and described as 3.
 */
#include "ui/focus/priority_badge.h"

#include "utils/paths.h"
#include "utils/translation.h"
#include "utils/translation_marker.h"

namespace {

struct PriorityStyle {
    const char* icon;
    const char* tooltip;
};

// Priority 1 is the most urgent; the focus editor's hint reads the same way.
const PriorityStyle PRIORITY_STYLES[] = {
    {"assets/icons/focus/task_status_critical_icon.svg", N_("Priority 1 – Critical")},
    {"assets/icons/focus/task_status_major_icon.svg", N_("Priority 2 – High")},
    {"assets/icons/focus/task_status_medium_icon.svg", N_("Priority 3 – Normal")},
    {"assets/icons/focus/task_status_minor_icon.svg", N_("Priority 4 – Low")},
    {"assets/icons/focus/task_status_minor_icon.svg", N_("Priority 5 – Minimal")},
};

// Example: 7 or -2 become 3 and pick the third entry, while 1 picks index 0.
const PriorityStyle& style_of(qint64 priority)
{
    if (priority < 1 || priority > 5) {
        priority = 3;
    }
    return PRIORITY_STYLES[priority - 1];
}

} // namespace

PriorityBadge::PriorityBadge(QWidget* parent) : QSvgWidget(parent)
{
    setFixedSize(kSize, kSize);
    hide();
}

QString PriorityBadge::icon_for(qint64 priority)
{
    return QString::fromLatin1(style_of(priority).icon);
}

QString PriorityBadge::tooltip_for(qint64 priority)
{
    return _(QString::fromUtf8(style_of(priority).tooltip));
}

void PriorityBadge::set_priority(std::optional<qint64> priority)
{
    // An unchanged priority does no work, so calling this again with the same value reloads
    // nothing.
    if (priority == priority_) {
        return;
    }
    priority_ = priority;
    update_styles();
}

void PriorityBadge::update_styles()
{
    if (!has_priority()) {
        hide();
        setToolTip({});
        return;
    }
    const QString icon = icon_for(*priority_);
    // Priorities 4 and 5 share an asset, so moving between them only swaps the tooltip and leaves
    // icon_loads unchanged.
    if (icon != icon_path_) {
        icon_path_ = icon;
        ++icon_loads_;
        load(resource_path(icon));
    }
    setToolTip(tooltip_for(*priority_));
    show();
}
