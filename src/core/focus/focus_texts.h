#pragma once
// Display texts of the focus panes: the rows of the focus list and the
// active focus card. Kept apart from the widgets so the rules are tested
// without a window.
#include "core/focus/focus_manager.h"
#include "utils/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

// List rows.
QString focus_progress_text(const FocusEntry& entry);
// "AUTOMATIC ACCOUNTING" for the default focus; else the status in words,
// upper-cased, behind "ACTIVE · " for the active one.
QString focus_status_text(const FocusEntry& entry);
// "Updated 01.05 12:00" in the user's local time; a time without a zone is
// the server's UTC. A text that is no date-time is shown as received;
// nothing at all reads "No updates yet".
QString focus_updated_text(const FocusEntry& entry);
// The updated text, then "for {assignee}" when one is known.
QString focus_subtitle_text(const FocusEntry& entry);
// "Glyphs: 1,235 · Ostrel time: 01:02:05".
QString focus_metrics_text(const FocusEntry& entry);
// "MM:SS", or "HH:MM:SS" from one hour on; negatives count as 0.
QString format_focus_time(qint64 seconds);
// A server time stamp ("Z" or an offset, or none for UTC), or an invalid
// date-time when the text is no ISO date-time.
QDateTime parse_focus_time(const QString& text);

// The active focus card, from the normalised summary.
int summary_progress_percent(const Json& summary);
// "In_progress", with " · VERIFY" (or just "VERIFY") when a step is in verify.
QString summary_status_text(const QString& status, bool has_verify_step);
// "0 h", "12 min", "1 h 5 min".
QString cost_time_text(qint64 seconds);
// "+5 / -0 rows", or "0 rows changed".
QString changed_rows_text(const Json& summary);
// The plan preview (cut to 320 characters with "…"), or none when the
// summary has no plan text at all.
std::optional<QString> plan_preview_text(const Json& summary);
