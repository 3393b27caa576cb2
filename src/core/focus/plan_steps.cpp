/*
 * Turns the active focus's raw plan steps into render data for the summary card. active_step_index
 * picks the one step the work is on. Only that step's subtasks are normalised, merged with the
 * transient subtasks and given display states. Loose JSON values are read through focus_field and
 * focus_text, and flag_of reduces them to booleans.
 */
#include "core/focus/plan_steps.h"

#include "core/focus/focus_json.h"
#include "utils/translation.h"

#include <optional>

namespace {

// Reads a loose truth value. A boolean is taken as is, a number is true when non-zero, and a
// string is true when non-empty. Any other value, such as an array or object, is true when
// non-empty, so null is false. An absent key is false.
bool flag_of(const Json& item, const char* key)
{
    const Json* value = focus_field(item, key);
    if (!value) {
        return false;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    if (value->is_number()) {
        return value->get<double>() != 0;
    }
    if (value->is_string()) {
        return !value->get<std::string>().empty();
    }
    return !value->empty();
}

QString normalized_status(const Json& item)
{
    return focus_text(item, "status").trimmed().toUpper();
}

// Subtasks with their text trimmed and status normalised; blank ones dropped.
Json normalize_subtasks(const Json& raw)
{
    Json result = Json::array();
    if (!raw.is_array()) {
        return result;
    }
    for (const Json& item : raw) {
        const QString text = focus_text(item, "text").trimmed();
        if (text.isEmpty()) {
            continue;
        }
        // The id and created_at are kept as received, or null when absent. is_done is reduced to a
        // plain boolean.
        result.push_back({{"id", focus_field(item, "id") ? item["id"] : Json()},
                          {"text", toStd(text)},
                          {"is_done", flag_of(item, "is_done")},
                          {"created_at", focus_field(item, "created_at") ? item["created_at"] : Json()},
                          {"status", toStd(normalized_status(item))}});
    }
    return result;
}

std::optional<std::size_t> find_matching_subtask(const Json& base, const Json& overlay)
{
    // An id match is tried first. Otherwise the first subtask whose trimmed text equals the
    // overlay's text, ignoring case, is taken.
    const QString id = focus_text(overlay, "id");
    if (!id.isEmpty()) {
        for (std::size_t i = 0; i < base.size(); ++i) {
            if (focus_text(base[i], "id") == id) {
                return i;
            }
        }
    }
    const QString text = focus_text(overlay, "text").trimmed().toLower();
    if (!text.isEmpty()) {
        for (std::size_t i = 0; i < base.size(); ++i) {
            if (focus_text(base[i], "text").trimmed().toLower() == text) {
                return i;
            }
        }
    }
    return std::nullopt;
}

Json merge_subtask(const Json& base, const Json& overlay)
{
    Json merged = base;
    // Only non-null overlay values overwrite the base, so a null in the overlay never erases a
    // field.
    for (auto it = overlay.begin(); it != overlay.end(); ++it) {
        if (!it->is_null()) {
            merged[it.key()] = *it;
        }
    }
    // A status or text left blank after the overlay falls back to the base value. A blank text
    // with a blank base reads "Untitled subtask".
    if (focus_text(merged, "status").isEmpty()) {
        merged["status"] = base.value("status", Json(""));
    }
    if (focus_text(merged, "text").isEmpty()) {
        const QString base_text = focus_text(base, "text");
        merged["text"] = toStd(base_text.isEmpty() ? _(QStringLiteral("Untitled subtask")) : base_text);
    }
    return merged;
}

// The transient subtasks first (merged with the step's own where they
// match), then the step's own that none of them matched.
Json merge_subtasks(const Json& base, const Json& overlay)
{
    // For example, base [A, B] and overlay [b, C], where b matches B, give [B merged with b, C,
    // A].
    if (overlay.empty()) {
        return base;
    }
    if (base.empty()) {
        return overlay;
    }
    Json result = Json::array();
    std::vector<bool> matched(base.size(), false);
    for (const Json& item : overlay) {
        const std::optional<std::size_t> match = find_matching_subtask(base, item);
        if (match) {
            matched[*match] = true;
            result.push_back(merge_subtask(base[*match], item));
        } else {
            result.push_back(item);
        }
    }
    for (std::size_t i = 0; i < base.size(); ++i) {
        if (!matched[i]) {
            result.push_back(base[i]);
        }
    }
    return result;
}

std::optional<std::size_t> active_step_index(const Json& steps)
{
    // A step in verify takes precedence over the first unfinished step. When every step is done,
    // no step is active.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (normalized_status(steps[i]) == VERIFY_STATUS) {
            return i;
        }
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (!flag_of(steps[i], "is_done")) {
            return i;
        }
    }
    return std::nullopt;
}

// "backend api - add pagination" under "Backend API:" reads "add pagination".
QString subtask_display_text(const QString& raw_text, const QString& step_text)
{
    QString text = raw_text.trimmed();
    if (text.isEmpty()) {
        text = _(QStringLiteral("Untitled subtask"));
    }
    QString parent = step_text.trimmed().toLower();
    if (parent.isEmpty()) {
        return text;
    }
    // Trailing colons are dropped from the step text. A prefix is then removed only when it is the
    // step text followed by " - ".
    while (parent.endsWith(u':')) {
        parent.chop(1);
    }
    const QString prefix = parent + QStringLiteral(" - ");
    if (text.startsWith(prefix, Qt::CaseInsensitive)) {
        text = text.mid(prefix.size()).trimmed();
    }
    return text;
}

SubtaskRenderData subtask_render_data(const Json& subtask, const QString& step_text)
{
    QString state = QStringLiteral("pending");
    // A subtask in verify reads "verify" even when it is also marked done.
    if (focus_text(subtask, "status").trimmed().toUpper() == VERIFY_STATUS) {
        state = QStringLiteral("verify");
    } else if (flag_of(subtask, "is_done")) {
        state = QStringLiteral("done");
    }
    return {subtask_display_text(focus_text(subtask, "text"), step_text), state};
}

} // namespace

QList<StepRenderData> prepare_plan_steps(const Json& raw_steps, const Json& transient_subtasks)
{
    QList<StepRenderData> result;
    // Anything other than a non-empty array gives no steps.
    if (!raw_steps.is_array() || raw_steps.empty()) {
        return result;
    }
    const Json transient = normalize_subtasks(transient_subtasks);
    const std::optional<std::size_t> active = active_step_index(raw_steps);
    for (std::size_t i = 0; i < raw_steps.size(); ++i) {
        const Json& step = raw_steps[i];
        StepRenderData data;
        data.text = focus_text(step, "text").trimmed();
        if (data.text.isEmpty()) {
            data.text = _(QStringLiteral("Untitled step"));
        }
        data.status = normalized_status(step);
        if (data.status.isEmpty()) {
            data.status = QStringLiteral("WAITING");
        }
        const bool is_active = active && *active == i;
        // A step marked done reads "done" even when it is the active one. Only the active step can
        // read "verify" or "current".
        if (flag_of(step, "is_done")) {
            data.state = QStringLiteral("done");
        } else if (is_active && data.status == VERIFY_STATUS) {
            data.state = QStringLiteral("verify");
        } else if (is_active) {
            data.state = QStringLiteral("current");
        } else {
            data.state = QStringLiteral("pending");
        }
        // Only the step the work is on lists subtasks, so the transient subtasks are merged into
        // that step alone.
        if (data.state == QLatin1String("current") || data.state == QLatin1String("verify")) {
            Json subtasks = normalize_subtasks(step.is_object() ? step.value("subtasks", Json()) : Json());
            if (!transient.empty()) {
                subtasks = merge_subtasks(subtasks, transient);
            }
            for (const Json& subtask : subtasks) {
                data.subtasks.append(subtask_render_data(subtask, data.text));
            }
        }
        result.append(data);
    }
    return result;
}
