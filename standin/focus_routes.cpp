// Focus plans, the active focus, its counters, and the project statistics
// built from them.
#include "standin/route_table.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <map>

namespace standin {

namespace {

// These are the statuses a request may set; requireStatus checks the normalized input against
// exactly these seven.
const char* const kStatuses[] = {"DRAFT", "IN_PROGRESS", "BLOCKED", "VERIFY", "DONE", "CANCELLED", "ARCHIVED"};
// These statuses count as closed for the open and closed filters and for the statistics. The list
// also holds spellings that requests cannot set, so a stored focus carrying one of them still
// counts as closed.
const char* const kClosedStatuses[] = {"DONE", "CLOSED", "ARCHIVED", "CANCELED", "RESOLVED", "CANCELLED"};
// This is the upper bound for a list page; listFocus clamps the requested limit into 1..100.
constexpr qint64 kMaxFocusPage = 100;
// This is the length of plan_preview in the active-focus view, counted in QString characters.
constexpr int kPlanPreviewChars = 200;
// Matches a leading bracketed word whose first character is a letter, plus the spaces after it:
// "[in progress] x" matches, "[1] x" does not.
const QRegularExpression kStepMarker(QStringLiteral("^\\[([A-Za-z][A-Za-z _]*)\\]\\s*"));

std::string normalizedStatus(const std::string& status)
{
    // Trims, upper-cases and turns spaces into underscores, so " in progress " becomes
    // IN_PROGRESS. Every focus-status comparison in this file goes through it.
    return QString::fromStdString(status).trimmed().toUpper().replace(QLatin1Char(' '), QLatin1Char('_'))
        .toStdString();
}

bool isClosed(const Json& focus)
{
    // A missing status reads as empty and therefore counts as open.
    const std::string status = normalizedStatus(focus.value("status", std::string()));
    return std::find(std::begin(kClosedStatuses), std::end(kClosedStatuses), status)
        != std::end(kClosedStatuses);
}

std::string requireStatus(const Call& call)
{
    const std::string status = normalizedStatus(call.requireString("status"));
    if (std::find(std::begin(kStatuses), std::end(kStatuses), status) == std::end(kStatuses)) {
        // The error names the normalized form, not the raw input.
        throw validationError("Unknown focus status '" + status + "'");
    }
    return status;
}

qint64 requirePriority(const Call& call)
{
    const qint64 priority = call.requireInt("priority");
    // The range is inclusive: 1 and 5 pass, 0 and 6 are refused.
    if (priority < 1 || priority > 5) {
        throw validationError("Field 'priority' must be between 1 and 5");
    }
    return priority;
}

std::string userIdOf(Call& call, const std::string& email)
{
    // Focus records hold user ids as decimal strings, so the numeric id from the user record is
    // converted.
    return std::to_string(call.state.user(email)["id"].get<qint64>());
}

std::string emailOfUserId(Call& call, const std::string& id)
{
    // Scans every user. An id that matches no user gives an empty string.
    for (auto it = call.state.users().begin(); it != call.state.users().end(); ++it) {
        if (std::to_string(it.value()["id"].get<qint64>()) == id) {
            return it.key();
        }
    }
    return {};
}

// The focus with that id in a project the user belongs to; else 404.
Json& focusById(Call& call, const std::string& id)
{
    for (Json& focus : call.state.doc()["focus"]) {
        if (focus["id"] == id) {
            call.project(focus["project_id"].get<std::string>()); // membership, 404 otherwise
            return focus;
        }
    }
    throw notFound("focus");
}

// Activating a draft starts its work, unless the request that activates it
// names the status the focus is to have: a focus saved as a draft stays one.
void makeActive(Call& call, Json& chosen, bool statusChosen = false)
{
    // Clears the flag on every focus in the chosen one's project, the chosen one included, so
    // afterwards it is the only active focus there.
    for (Json& focus : call.state.doc()["focus"]) {
        if (focus["project_id"] == chosen["project_id"]) {
            focus["is_active"] = false;
        }
    }
    chosen["is_active"] = true;
    // Only DRAFT is promoted; any other status, such as BLOCKED, is left as it is.
    if (!statusChosen && normalizedStatus(chosen.value("status", std::string())) == "DRAFT") {
        chosen["status"] = "IN_PROGRESS";
    }
}

void assign(Call& call, Json& focus, const std::string& userId)
{
    focus["assigned_user_id"] = userId;
    // The id is stored either way. The label is the assignee's email when the id resolves to a
    // user, and null otherwise.
    const std::string email = emailOfUserId(call, userId);
    focus["assigned_user_label"] = email.empty() ? Json() : Json(email);
}

// What a list entry shows: the stored focus, with whether this user may change it.
Json entryView(Call& call, const Json& focus)
{
    Json entry = focus;
    const std::string me = userIdOf(call, call.email);
    const Json& members = call.project(focus["project_id"].get<std::string>())["members"];
    // The project's owner is taken to be the first entry of its members list; an empty list means
    // no owner.
    const bool owner = !members.empty() && members[0]["email"] == call.email;
    // can_manage is recomputed for the viewer on every read and overwrites whatever value the
    // stored record holds.
    entry["can_manage"] = owner || focus["created_by_user_id"] == me || focus["assigned_user_id"] == me;
    return entry;
}

// A new focus with every counter at zero, not yet stored.
Json newFocus(Call& call, const std::string& projectId, const std::string& title, const std::string& plan)
{
    // One timestamp serves as both created_at and updated_at, so the two start equal.
    const std::string now = call.state.nowIso();
    // The id comes from the state's focus counter and is stored as a string; the creator is the
    // caller.
    return {
        {"id", std::to_string(call.state.nextId("focus"))},
        {"project_id", projectId},
        {"title", title},
        {"plan_text", plan},
        {"plan_structure", nullptr},
        {"is_active", false},
        {"is_default", false},
        {"created_by_user_id", userIdOf(call, call.email)},
        {"assigned_user_id", nullptr},
        {"can_manage", true},
        {"description", nullptr},
        {"status", "DRAFT"},
        {"assigned_user_label", nullptr},
        {"created_at", now},
        {"updated_at", now},
        {"priority", 3},
        {"total_time_seconds", 0},
        {"glyphs_spent", 0.0},
        {"messages_count", 0},
        {"changed_files_count", 0},
        {"new_rows_count", 0},
        {"added_rows_count", 0},
        {"deleted_rows_count", 0},
    };
}

Json& storeFocus(Call& call, Json focus, bool setActive, bool statusChosen = false)
{
    Json& list = call.state.doc()["focus"];
    // The record is moved into the list before activation, so makeActive finds it among the
    // project's focuses and edits the stored copy.
    list.push_back(std::move(focus));
    if (setActive) {
        makeActive(call, list.back(), statusChosen);
    }
    // The returned reference points into the list and is only good until the list changes size.
    return list.back();
}

Json createFocus(Call& call)
{
    const std::string projectId = call.requireId("project_id");
    const std::string title = call.requireString("title");
    // A title of only whitespace is refused, although the title is stored untrimmed.
    if (QString::fromStdString(title).trimmed().isEmpty()) {
        throw validationError("Focus title must not be empty");
    }
    const std::string plan = call.requireString("plan_text");
    const bool setActive = call.optBool("set_active", true);
    // Without a priority in the request the default is 3, the same value newFocus gives.
    const qint64 priority = call.has("priority") ? requirePriority(call) : 3;
    // The fields read so far are validated before membership is checked; the optional ones below
    // are read after it.
    call.project(projectId);
    Json focus = newFocus(call, projectId, title, plan);
    focus["priority"] = priority;
    if (call.has("plan_structure")) {
        focus["plan_structure"] = call.requireObject("plan_structure");
    }
    if (call.has("description")) {
        focus["description"] = call.requireString("description");
    }
    if (call.has("status")) {
        focus["status"] = requireStatus(call);
    }
    if (call.has("assigned_user_id")) {
        assign(call, focus, call.requireId("assigned_user_id"));
    }
    // Whether the request named a status decides whether activation may turn a DRAFT into
    // IN_PROGRESS.
    return entryView(call, storeFocus(call, std::move(focus), setActive, call.has("status")));
}

Json updateFocus(Call& call)
{
    // Only members get past this lookup, and each field below changes only when the request
    // carries it.
    Json& focus = focusById(call, call.requireId("focus_id"));
    for (const char* key : {"title", "plan_text", "description"}) {
        if (call.has(key)) {
            focus[key] = call.requireString(key);
        }
    }
    if (call.has("status")) {
        focus["status"] = requireStatus(call);
    }
    if (call.has("priority")) {
        focus["priority"] = requirePriority(call);
    }
    if (call.has("plan_structure")) {
        focus["plan_structure"] = call.requireObject("plan_structure");
    }
    if (call.has("assigned_user_id")) {
        const std::string id = call.requireString("assigned_user_id");
        // An empty string clears both the assignee and its label.
        if (id.empty()) {
            focus["assigned_user_id"] = nullptr;
            focus["assigned_user_label"] = nullptr;
        } else {
            assign(call, focus, id);
        }
    }
    // Status was applied above, so makeActive sees the new status. Turning is_active off only
    // clears this focus's flag.
    if (call.has("is_active")) {
        if (call.requireBool("is_active")) {
            makeActive(call, focus, call.has("status"));
        } else {
            focus["is_active"] = false;
        }
    }
    // updated_at moves on every update, even one that changes nothing, and that reorders list
    // results.
    focus["updated_at"] = call.state.nowIso();
    return entryView(call, focus);
}

Json selectFocus(Call& call)
{
    Json& focus = focusById(call, call.requireId("focus_id"));
    // Here an empty assignee is ignored rather than clearing the assignment.
    if (call.has("assigned_user_id") && !call.requireString("assigned_user_id").empty()) {
        assign(call, focus, call.requireString("assigned_user_id"));
    }
    // An archived focus must be reopened before it can be selected again.
    if (normalizedStatus(focus.value("status", std::string())) == "ARCHIVED") {
        throw structuredError(409, "FOCUS_ARCHIVED", "An archived focus cannot be made active");
    }
    // This request chose no status, so a DRAFT becomes IN_PROGRESS.
    makeActive(call, focus);
    focus["updated_at"] = call.state.nowIso();
    return entryView(call, focus);
}

Json deactivateFocus(Call& call)
{
    Json& focus = focusById(call, call.requireId("focus_id"));
    // Only the flag changes. The project may be left with no active focus, and focus/active then
    // answers 404.
    focus["is_active"] = false;
    focus["updated_at"] = call.state.nowIso();
    return entryView(call, focus);
}

Json reopenFocus(Call& call)
{
    Json& focus = focusById(call, call.requireId("focus_id"));
    if (call.has("assigned_user_id") && !call.requireString("assigned_user_id").empty()) {
        assign(call, focus, call.requireString("assigned_user_id"));
    }
    // Any prior status, ARCHIVED or DONE included, becomes IN_PROGRESS. The active flag stays as
    // it was.
    focus["status"] = "IN_PROGRESS";
    focus["updated_at"] = call.state.nowIso();
    return entryView(call, focus);
}

Json archiveFocus(Call& call)
{
    Json& focus = focusById(call, call.requireId("focus_id"));
    focus["status"] = "ARCHIVED";
    // Archiving also clears the active flag.
    focus["is_active"] = false;
    focus["updated_at"] = call.state.nowIso();
    return entryView(call, focus);
}

Json listFocus(Call& call)
{
    const std::string projectId = call.requireId("project_id");
    const std::string scope = call.optString("scope", "mine");
    const std::string state = call.optString("state", "all");
    const QString search = QString::fromStdString(call.optString("search")).trimmed();
    // A negative offset becomes 0, and the limit is clamped to 1..100: limit 0 gives 1 and limit
    // 500 gives 100.
    const qint64 offset = std::max(call.optInt("offset", 0), qint64(0));
    const qint64 limit = std::clamp(call.optInt("limit", 50), qint64(1), kMaxFocusPage);
    if (scope != "mine" && scope != "all") {
        throw validationError("Field 'scope' must be mine or all");
    }
    if (state != "all" && state != "open" && state != "closed" && state != "archived") {
        throw validationError("Field 'state' must be all, open, closed or archived");
    }
    call.project(projectId);
    const std::string me = userIdOf(call, call.email);
    std::vector<const Json*> matching;
    // This stays null when no focus in the project is active. It is taken before filtering, so it
    // is reported even when the active focus is not on the page.
    Json activeId;
    for (const Json& focus : call.state.doc()["focus"]) {
        if (focus["project_id"] != projectId) {
            continue;
        }
        if (focus.value("is_active", false)) {
            activeId = focus["id"];
        }
        const bool archived = normalizedStatus(focus.value("status", std::string())) == "ARCHIVED";
        // "all" is everything but archived, and "closed" leaves out archived ones too. "open" is
        // anything not closed, which also excludes archived, since ARCHIVED is a closed status.
        const bool keep = (state == "archived" && archived) || (state == "all" && !archived)
            || (state == "open" && !isClosed(focus)) || (state == "closed" && isClosed(focus) && !archived);
        // A focus is the caller's when they created it or it is assigned to them.
        const bool mine = focus["created_by_user_id"] == me || focus["assigned_user_id"] == me;
        const auto text = [&](const char* key) {
            return focus[key].is_string() ? QString::fromStdString(focus[key].get<std::string>()) : QString();
        };
        // The search is a case-insensitive substring match over title, plan text and description;
        // fields that are not strings act as empty.
        const bool found = search.isEmpty() || text("title").contains(search, Qt::CaseInsensitive)
            || text("plan_text").contains(search, Qt::CaseInsensitive)
            || text("description").contains(search, Qt::CaseInsensitive);
        if (keep && found && (scope == "all" || mine)) {
            matching.push_back(&focus);
        }
    }
    // The order is newest first. Active focuses lead, then the later updated_at (compared as ISO
    // text), then the higher numeric id.
    std::stable_sort(matching.begin(), matching.end(), [](const Json* a, const Json* b) {
        const auto key = [](const Json* f) {
            return std::make_tuple(f->value("is_active", false), (*f)["updated_at"].get<std::string>(),
                                   std::stoll((*f)["id"].get<std::string>()));
        };
        return key(b) < key(a);
    });
    Json page = Json::array();
    // The loop walks from offset until the page holds limit entries. The total below counts every
    // match, not just this page.
    for (qint64 i = offset; i < qint64(matching.size()) && qint64(page.size()) < limit; ++i) {
        page.push_back(entryView(call, *matching[std::size_t(i)]));
    }
    return {{"focuses", page}, {"total", matching.size()}, {"offset", offset}, {"limit", limit},
            {"active_focus_id", activeId}};
}

Json subtaskView(const Json& subtask)
{
    // Fields are copied into a fixed shape, with WAITING and false passed as the fallbacks for
    // status and is_done.
    return {{"id", subtask.value("id", Json())},
            {"text", textOf(subtask, "text")},
            {"status", textOf(subtask, "status", "WAITING")},
            {"is_done", flagOf(subtask, "is_done", false)},
            {"created_at", subtask.value("created_at", Json())}};
}

// Steps from the structured plan when it has any, else one per plan line.
Json planSteps(const Json& focus)
{
    Json steps = Json::array();
    const Json& structure = focus["plan_structure"];
    // The structure is used only when it holds a non-empty steps array; otherwise the plan text is
    // split into steps.
    if (structure.is_object() && structure.contains("steps") && structure["steps"].is_array()
        && !structure["steps"].empty()) {
        for (const Json& step : structure["steps"]) {
            // Entries that are not objects are dropped without an error, both here and among
            // subtasks.
            if (!step.is_object()) {
                continue;
            }
            Json subtasks = Json::array();
            if (step.contains("subtasks") && step["subtasks"].is_array()) {
                for (const Json& subtask : step["subtasks"]) {
                    if (subtask.is_object()) {
                        subtasks.push_back(subtaskView(subtask));
                    }
                }
            }
            const bool done = flagOf(step, "is_done", false);
            steps.push_back({{"id", step.value("id", Json())},
                             {"text", textOf(step, "text")},
                             {"status", textOf(step, "status", done ? "DONE" : "TODO")},
                             {"is_done", done},
                             {"subtasks", subtasks}});
        }
        return steps;
    }
    int index = 0;
    for (QString line : QString::fromStdString(focus.value("plan_text", std::string())).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty()) {
            continue;
        }
        // A line may open with its status between brackets, as the
        // editor's hint offers: [WAITING], [IN_PROGRESS], [DONE] and the like.
        QString status = QStringLiteral("TODO");
        const QRegularExpressionMatch marker = kStepMarker.match(line);
        if (marker.hasMatch()) {
            // The captured word is upper-cased and spaces become underscores, so "[in progress]"
            // gives IN_PROGRESS; words outside the known statuses are kept.
            status = marker.captured(1).toUpper().replace(QLatin1Char(' '), QLatin1Char('_'));
            line = line.mid(marker.capturedLength()).trimmed();
        }
        // Only DONE marks a text step as finished; steps with any other marked status stay undone.
        const bool done = status == QLatin1String("DONE");
        steps.push_back({{"id", "step-" + std::to_string(++index)},
                         {"text", line.toStdString()},
                         {"status", status.toStdString()},
                         {"is_done", done},
                         {"subtasks", Json::array()}});
    }
    return steps;
}

Json activeFocus(Call& call)
{
    const std::string projectId = call.requireId("project_id");
    call.project(projectId);
    // The answer describes the first active focus of the project in stored order.
    for (const Json& focus : call.state.doc()["focus"]) {
        if (focus["project_id"] != projectId || !focus.value("is_active", false)) {
            continue;
        }
        const Json steps = planSteps(focus);
        int done = 0;
        Json activeSubtasks = Json::array();
        bool activeFound = false;
        for (const Json& step : steps) {
            // Counts finished steps and takes the subtasks of the first unfinished one. When every
            // step is done that list stays empty.
            if (step["is_done"].get<bool>()) {
                ++done;
            } else if (!activeFound) {
                activeFound = true;
                activeSubtasks = step["subtasks"];
            }
        }
        // progress_percent uses integer division: 2 of 3 steps gives 66, and a plan with no steps
        // gives 0.
        const int total = int(steps.size());
        // plan_preview is the start of the raw plan text. A focus without a structure reports an
        // empty version-1 one.
        const QString plan = QString::fromStdString(focus.value("plan_text", std::string()));
        return {
            {"id", focus["id"]},
            {"project_id", focus["project_id"]},
            {"created_by_user_id", focus["created_by_user_id"]},
            {"assigned_user_id", focus["assigned_user_id"]},
            {"assignee_label", focus["assigned_user_label"]},
            {"title", focus["title"]},
            {"description", focus["description"]},
            {"status", focus["status"]},
            {"is_default", focus["is_default"]},
            {"plan_text", focus["plan_text"]},
            {"plan_preview", plan.left(kPlanPreviewChars).toStdString()},
            {"plan_steps", steps},
            {"plan_structure", focus["plan_structure"].is_object()
                                   ? focus["plan_structure"]
                                   : Json{{"version", 1}, {"steps", Json::array()}}},
            {"active_step_subtasks", activeSubtasks},
            {"completed_steps", done},
            {"total_steps", total},
            {"progress_percent", total == 0 ? 0 : done * 100 / total},
            {"updated_at", focus["updated_at"]},
            {"priority", focus["priority"]},
            {"total_time_seconds", focus["total_time_seconds"]},
            {"glyphs_spent", focus["glyphs_spent"]},
            {"messages_count", focus["messages_count"]},
            {"changed_files_count", focus["changed_files_count"]},
            {"new_rows_count", focus["new_rows_count"]},
            {"added_rows_count", focus["added_rows_count"]},
            {"deleted_rows_count", focus["deleted_rows_count"]},
        };
    }
    // Reached when no focus in the project is active.
    throw structuredError(404, "ACTIVE_FOCUS_NOT_FOUND", "The project has no active focus");
}

Json incrementFileChanges(Call& call)
{
    const std::string projectId = call.requireId("project_id");
    qint64 counts[3] = {};
    const char* keys[3] = {"changed_files_count", "added_rows_count", "deleted_rows_count"};
    for (int i = 0; i < 3; ++i) {
        // Missing or negative counts add nothing.
        counts[i] = std::max(call.optInt(keys[i], 0), qint64(0));
    }
    // The paths are echoed back in the answer and are not stored.
    const Json paths = call.has("affected_file_paths") ? call.requireArray("affected_file_paths")
                                                       : Json::array();
    call.project(projectId);
    for (Json& focus : call.state.doc()["focus"]) {
        // Only the project's active focus is credited, and the first one found gets all three
        // counts.
        if (focus["project_id"] == projectId && focus.value("is_active", false)) {
            for (int i = 0; i < 3; ++i) {
                focus[keys[i]] = focus.value(keys[i], qint64(0)) + counts[i];
            }
            // new_rows_count mirrors the running added-rows total.
            focus["new_rows_count"] = focus["added_rows_count"];
            focus["updated_at"] = call.state.nowIso();
            return {{"updated", true}, {"focus_id", focus["id"]}, {"affected_file_paths", paths}};
        }
    }
    // Without an active focus nothing is stored and updated is false, which is not treated as an
    // error.
    return {{"updated", false}};
}

QDateTime parseTime(const std::string& text)
{
    // The millisecond form is tried first, then plain ISO. Text that fits neither yields an
    // invalid QDateTime.
    QDateTime time = QDateTime::fromString(QString::fromStdString(text), Qt::ISODateWithMs);
    if (!time.isValid()) {
        time = QDateTime::fromString(QString::fromStdString(text), Qt::ISODate);
    }
    // setTimeSpec keeps the clock reading and only changes the zone it is read in.
    if (time.isValid() && time.timeSpec() == Qt::LocalTime) {
        time.setTimeSpec(Qt::UTC); // times without a zone are UTC on this server
    }
    return time;
}

QDateTime requireTime(const Call& call, const char* key)
{
    const QDateTime time = parseTime(call.requireString(key));
    if (!time.isValid()) {
        throw validationError(std::string("Field '") + key + "' must be an ISO date-time");
    }
    return time;
}

qint64 lineCount(const std::string& text)
{
    if (text.empty()) {
        return 0;
    }
    // Counts newline characters and adds one for an unterminated last line: "a\nb" and "a\nb\n"
    // both give 2, and empty text gives 0.
    return qint64(std::count(text.begin(), text.end(), '\n')) + (text.back() == '\n' ? 0 : 1);
}

Json projectStats(Call& call)
{
    Json& project = call.requireProject("project_id");
    // A missing bound stays invalid and does not filter.
    const QDateTime from = call.has("date_from") ? requireTime(call, "date_from") : QDateTime();
    const QDateTime to = call.has("date_to") ? requireTime(call, "date_to") : QDateTime();
    qint64 projectLines = 0;
    // The project size in lines sums every file whose content hash has a stored blob; files
    // without one add nothing.
    for (auto it = project["files"].begin(); it != project["files"].end(); ++it) {
        const std::string hash = it.value().get<std::string>();
        if (project["blobs"].contains(hash)) {
            projectLines += lineCount(project["blobs"][hash].get<std::string>());
        }
    }
    const std::string projectId = project["record"]["id"].get<std::string>();

    qint64 total = 0, open = 0, closed = 0, time = 0, added = 0, deleted = 0;
    double glyphs = 0.0;
    std::map<std::string, qint64> byStatus, byPriority;
    std::map<std::string, Json> byUser;
    for (const Json& focus : call.state.doc()["focus"]) {
        if (focus["project_id"] != projectId) {
            continue;
        }
        const QDateTime updated = parseTime(focus["updated_at"].get<std::string>());
        // Focuses are filtered on updated_at, with both bounds inclusive.
        if ((from.isValid() && updated < from) || (to.isValid() && updated > to)) {
            continue;
        }
        // isClosed decides closed here, so archived focuses count as closed in the statistics.
        const bool isDone = isClosed(focus);
        ++total;
        (isDone ? closed : open) += 1;
        time += focus.value("total_time_seconds", qint64(0));
        glyphs += focus.value("glyphs_spent", 0.0);
        added += focus.value("added_rows_count", qint64(0));
        deleted += focus.value("deleted_rows_count", qint64(0));
        ++byStatus[normalizedStatus(focus.value("status", std::string()))];
        // Priorities are keyed by their decimal text, with 3 used for a missing one.
        ++byPriority[std::to_string(focus.value("priority", qint64(3)))];

        // Each focus is credited to its assignee, or to its creator when no assignee id string is
        // stored.
        const std::string owner = focus["assigned_user_id"].is_string()
            ? focus["assigned_user_id"].get<std::string>()
            : focus["created_by_user_id"].get<std::string>();
        Json& row = byUser[owner];
        if (row.is_null()) {
            // A row is created the first time its user appears. Its label is the user's email, or
            // empty when no user has that id.
            row = {{"label", emailOfUserId(call, owner)}, {"user_id", owner},
                   {"focuses_total", 0}, {"focuses_open", 0}, {"focuses_closed", 0},
                   {"glyphs_spent_total", 0.0}, {"ostrel_time_seconds_total", 0},
                   {"ostrel_added_lines_total", 0}, {"ostrel_deleted_lines_total", 0},
                   {"ostrel_net_lines_total", 0}, {"ostrel_owned_lines_total", 0}};
        }
        const qint64 rowAdded = focus.value("added_rows_count", qint64(0));
        const qint64 rowDeleted = focus.value("deleted_rows_count", qint64(0));
        row["focuses_total"] = row["focuses_total"].get<qint64>() + 1;
        row[isDone ? "focuses_closed" : "focuses_open"] = row[isDone ? "focuses_closed" : "focuses_open"].get<qint64>() + 1;
        row["glyphs_spent_total"] = row["glyphs_spent_total"].get<double>() + focus.value("glyphs_spent", 0.0);
        row["ostrel_time_seconds_total"] = row["ostrel_time_seconds_total"].get<qint64>()
            + focus.value("total_time_seconds", qint64(0));
        row["ostrel_added_lines_total"] = row["ostrel_added_lines_total"].get<qint64>() + rowAdded;
        row["ostrel_deleted_lines_total"] = row["ostrel_deleted_lines_total"].get<qint64>() + rowDeleted;
        row["ostrel_net_lines_total"] = row["ostrel_net_lines_total"].get<qint64>() + rowAdded - rowDeleted;
        // A row's owned lines are its running net total floored at 0: added 10 and deleted 15 give
        // net -5 and owned 0.
        row["ostrel_owned_lines_total"] = std::max<qint64>(0, row["ostrel_net_lines_total"].get<qint64>());
    }
    // The project-wide owned figure uses the summed totals, not the sum of the per-user owned
    // lines.
    const qint64 owned = std::max<qint64>(0, added - deleted);
    Json statuses = Json::object();
    for (const auto& [status, count] : byStatus) {
        statuses[status] = count;
    }
    Json priorities = Json::object();
    for (const auto& [priority, count] : byPriority) {
        priorities[priority] = count;
    }
    Json users = Json::array();
    // std::map yields the users ordered by id as text, so "10" comes before "9".
    for (const auto& [id, row] : byUser) {
        users.push_back(row);
    }
    // This is the share of the project's lines that are owned, capped at 100. For example, 50
    // owned of 200 lines gives 25.0, and a project with no lines gives 0.
    const double share = projectLines == 0 ? 0.0 : std::min(100.0, 100.0 * double(owned) / double(projectLines));
    return {{"project_id", projectId},
            {"focus_stats",
             {{"focuses_total", total},
              {"focuses_open", open},
              {"focuses_closed", closed},
              {"ostrel_time_seconds_total", time},
              {"ostrel_time_seconds_avg", total == 0 ? 0.0 : double(time) / double(total)},
              {"glyphs_spent_total", glyphs},
              {"glyphs_spent_avg", total == 0 ? 0.0 : glyphs / double(total)},
              {"rework_rate_percent", 0.0},
              {"ostrel_added_lines_total", added},
              {"ostrel_deleted_lines_total", deleted},
              {"ostrel_net_lines_total", added - deleted},
              {"ostrel_owned_lines_total", owned},
              {"ostrel_owned_share_percent", share},
              {"project_lines_total", projectLines},
              {"by_status", statuses},
              {"by_priority", priorities},
              {"by_user", users}}}};
}

} // namespace

Json createActiveFocus(Call& call, const std::string& projectId, const std::string& title,
                       const std::string& plan)
{
    // Stores a focus with default fields and activates it; because no status was chosen, its DRAFT
    // status becomes IN_PROGRESS.
    return entryView(call, storeFocus(call, newFocus(call, projectId, title, plan), true));
}

void addFocusRoutes(RouteTable& table)
{
    table.addReadOnly(QStringLiteral("focus/list"), listFocus);
    table.add(QStringLiteral("focus/create"), createFocus);
    table.add(QStringLiteral("focus/update"), updateFocus);
    table.add(QStringLiteral("focus/select"), selectFocus);
    table.add(QStringLiteral("focus/deactivate"), deactivateFocus);
    table.add(QStringLiteral("focus/reopen"), reopenFocus);
    table.add(QStringLiteral("focus/archive"), archiveFocus);
    table.addReadOnly(QStringLiteral("focus/active"), activeFocus);
    table.add(QStringLiteral("focus/file-changes/increment"), incrementFileChanges);
    // Project statistics are registered here because they are built from focus records.
    table.addReadOnly(QStringLiteral("project/stats/"), projectStats);
}

} // namespace standin
