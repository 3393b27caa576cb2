#pragma once
// Hover bookkeeping shared by the row's action strip and the code block's
// copy button: after the pointer leaves one of the watched widgets, look
// again a moment later and keep the floating control only while the pointer
// is still over one of them.
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

inline constexpr int HOVER_RECHECK_MS = 80;

// True when the global cursor position lies inside any live widget of the
// list (its visible rectangle, in global coordinates).
bool pointer_over_any(const QList<QPointer<QWidget>>& widgets);

// Runs `check` after HOVER_RECHECK_MS, unless `guard` is gone by then.
void schedule_hover_check(QObject* guard, std::function<void()> check);
