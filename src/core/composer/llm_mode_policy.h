#pragma once
// Which LLM mode the next message goes out in: the modes on offer, the cap
// set by the account plan, the choice remembered per project, and the free
// Lite allowance shown beside the mode. Pure rules; the composer applies them.
#include "utils/json.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace llm_mode {

inline const QString kAuto = QStringLiteral("auto");
inline const QString kFree = QStringLiteral("free");
inline const QString kCheap = QStringLiteral("cheap");
inline const QString kFull = QStringLiteral("full");

// All four, in the combo's order (Auto first while it is offered).
const QStringList& values();
// The modes a plan can carry, lowest first.
const QStringList& plan_values();
// 0, 1, 2 for free, cheap, full; none for auto and anything else.
std::optional<int> rank(const QString& mode);
bool accepts_images(const QString& mode);

// Trimmed and lower-cased; none unless it is one of the four.
std::optional<QString> normalize(const std::optional<QString>& mode);
// The plan's mode of a profile reply: `plan.llm_mode` when it is free,
// cheap or full; none for every other shape or value.
std::optional<QString> plan_mode(const Json& profile);
// Whether picking `mode` goes over the plan: never for auto or without a plan.
bool exceeds_plan(const QString& mode, const std::optional<QString>& plan);

// The mode to select for a project (stored = its remembered mode) or, with
// no project, from the app setting.
QString saved_mode(bool has_project, const std::optional<QString>& stored, const std::optional<QString>& plan,
                   bool auto_offered, const QString& app_setting);

// The profile's free-usage record: `free_glyph_usage`, else
// `free_message_usage`; null unless a non-empty object.
Json usage_record(const Json& profile);
// A number (or numeric text) as a balance, never below 0; 0 otherwise.
double glyph_balance(const Json& value);
// The label beside the mode combo: "" (hidden), "∞" or a whole percent.
QString free_usage_text(const QString& selected_mode, const Json& usage, double balance);

}  // namespace llm_mode
