/*
 * Chooses the LLM mode from the plan in the profile reply, the mode stored for a project and the
 * app setting. Ranks follow plan_values, so free < cheap < full and auto has none. saved_mode
 * falls back from the stored mode to the plan, then to the app setting, and ends at cheap. The
 * free-allowance label is read from the same profile.
 */
#include "core/composer/llm_mode_policy.h"

#include <cmath>

namespace llm_mode {

namespace {

// A JSON number, or text that reads as one; none otherwise.
std::optional<double> as_number(const Json& value)
{
    if (value.is_number()) {
        return value.get<double>();
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? 1.0 : 0.0;
    }
    if (value.is_string()) {
        bool ok = false;
        // Text is trimmed first, so " 12 " reads as 12; text that parses to infinity or NaN gives
        // none.
        const double number = QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
        if (ok && std::isfinite(number)) {
            return number;
        }
    }
    return std::nullopt;
}

}  // namespace

const QStringList& values()
{
    static const QStringList all{kAuto, kFree, kCheap, kFull};
    return all;
}

const QStringList& plan_values()
{
    static const QStringList plan{kFree, kCheap, kFull};
    return plan;
}

std::optional<int> rank(const QString& mode)
{
    const qsizetype index = plan_values().indexOf(mode);
    if (index < 0) {
        return std::nullopt;
    }
    return static_cast<int>(index);
}

bool accepts_images(const QString& mode)
{
    return values().contains(mode);
}

std::optional<QString> normalize(const std::optional<QString>& mode)
{
    const QString text = mode.value_or(QString()).trimmed().toLower();
    if (values().contains(text)) {
        return text;
    }
    return std::nullopt;
}

std::optional<QString> plan_mode(const Json& profile)
{
    if (!profile.is_object()) {
        return std::nullopt;
    }
    const auto plan = profile.find("plan");
    if (plan == profile.end() || !plan->is_object()) {
        return std::nullopt;
    }
    const auto mode = plan->find("llm_mode");
    if (mode == plan->end() || !mode->is_string()) {
        return std::nullopt;
    }
    // E.g. " Full " becomes "full"; "auto" normalizes but is refused here, as a plan carries only
    // free, cheap or full.
    const auto normalized = normalize(QString::fromStdString(mode->get<std::string>()));
    if (normalized && plan_values().contains(*normalized)) {
        return normalized;
    }
    return std::nullopt;
}

bool exceeds_plan(const QString& mode, const std::optional<QString>& plan)
{
    if (!plan || mode == kAuto) {
        return false;
    }
    const auto mode_rank = rank(mode);
    const auto plan_rank = rank(*plan);
    // A mode without a rank never exceeds. Example: full (2) under plan cheap (1) exceeds; free
    // (0) does not.
    return mode_rank && plan_rank && *mode_rank > *plan_rank;
}

QString saved_mode(bool has_project, const std::optional<QString>& stored, const std::optional<QString>& plan,
                   bool auto_offered, const QString& app_setting)
{
    if (has_project && stored) {
        // Auto is never capped by the plan, but exists only while offered.
        if (*stored == kAuto && auto_offered) {
            return kAuto;
        }
        if (!plan) {
            // With no plan a stored mode stands, except auto while it is not offered, which
            // becomes cheap.
            return *stored == kAuto ? kCheap : *stored;
        }
        // E.g. stored full under plan cheap exceeds it, so the plan's cheap is chosen; a stored
        // auto that is not offered has no rank and also falls to the plan.
        if (rank(*stored) && !exceeds_plan(*stored, plan)) {
            return *stored;
        }
    }
    if (plan) {
        return *plan;
    }
    const auto setting = normalize(app_setting);
    // An unknown setting, or auto while it is not offered, gives cheap.
    if (!setting || (*setting == kAuto && !auto_offered)) {
        return kCheap;
    }
    return *setting;
}

Json usage_record(const Json& profile)
{
    if (!profile.is_object()) {
        return nullptr;
    }
    for (const char* key : {"free_glyph_usage", "free_message_usage"}) {
        const auto found = profile.find(key);
        // free_glyph_usage wins when it is a non-empty object; an empty object is passed over for
        // free_message_usage.
        if (found != profile.end() && found->is_object() && !found->empty()) {
            return *found;
        }
    }
    return nullptr;
}

double glyph_balance(const Json& value)
{
    return std::max(0.0, as_number(value).value_or(0.0));
}

QString free_usage_text(const QString& selected_mode, const Json& usage, double balance)
{
    // The label shows only in free mode, with a usage record and a zero balance; any glyph balance
    // hides it.
    if (selected_mode != kFree || !usage.is_object() || usage.empty() || balance != 0.0) {
        return {};
    }
    const auto limit_it = usage.find("limit");
    const double limit = limit_it == usage.end() ? -1.0 : as_number(*limit_it).value_or(-1.0);
    const auto remaining_it = usage.find("remaining");
    // A missing or negative limit, or a missing or null remaining count, means no cap: "∞".
    if (limit < 0 || remaining_it == usage.end() || remaining_it->is_null()) {
        return QStringLiteral("∞");
    }
    const auto remaining = as_number(*remaining_it);
    if (!remaining) {
        return {};
    }
    // Example: remaining 37 of limit 200 gives 18.5, rounded half up to "19%"; a limit of 0 gives
    // "0%", and a count above the limit is held at 100.
    double percent = limit > 0 ? std::max(0.0, *remaining) / limit * 100.0 : 0.0;
    percent = std::clamp(percent, 0.0, 100.0);
    return QString::number(static_cast<int>(std::floor(percent + 0.5))) + QLatin1Char('%');
}

}  // namespace llm_mode
