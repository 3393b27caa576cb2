/*
 * Keeps a per-project cache of focus-list pages and an active-focus summary, both fetched through
 * replaceable server calls, and announces each new result with a signal. A single-shot timer
 * refreshes the project on screen, and callers can also ask for an immediate refresh or trigger
 * one by running a create, update or state action. A session counter is captured before each
 * asynchronous step and checked after it, so work started before end_session drops its results.
 * Pause depths, kept per project and for pauses that named no project, hold back timer refreshes.
 * The anonymous helpers turn loose JSON into typed entries, and a malformed number throws, which
 * fails the refresh that read it.
 */
#include "core/focus/focus_manager.h"

#include "utils/async/spawn.h"

#include <QPointer>
#include <QTimer>

#include <cmath>
#include <iostream>
#include <stdexcept>

namespace {

// Created lazily by instance() and cleared by the destructor only when it points at the manager
// being destroyed.
FocusManager* g_instance = nullptr;

// Key in pause_depth_ for pauses that named no project; auto_refresh_pause_depth adds its count to
// the count of every project.
const QString kAnyProject; // pauses that named no project

// A Qt single-shot timer counting down the automatic refresh.
class QtFocusRefreshTimer : public FocusRefreshTimer {
public:
    // Fires on_timeout only when it is set, because the manager's destructor clears it before the
    // timer member is destroyed.
    QtFocusRefreshTimer()
    {
        // Each expiry fires once; on_timer, refresh completion and resume_auto_refresh must start
        // it again for refreshing to continue.
        timer_.setSingleShot(true);
        timer_.setInterval(FocusManager::AUTO_REFRESH_INTERVAL_MS);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (on_timeout) {
                on_timeout();
            }
        });
    }
    void start() override { timer_.start(); }
    void stop() override { timer_.stop(); }
    bool is_active() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

// Unlike focus_field, a present null is returned rather than treated as missing, so callers can
// tell the two apart; fetch_page, for one, reads a missing total as the page size and a null total
// as 0.
const Json* find(const Json& item, const char* key)
{
    if (!item.is_object()) {
        return nullptr;
    }
    const auto it = item.find(key);
    return it == item.end() ? nullptr : &*it;
}

// Lets the numeric readers return 0 for "" instead of throwing on it.
bool is_empty_value(const Json& value)
{
    return value.is_null() || (value.is_string() && value.get<std::string>().empty());
}

// A string comes back without quotes; any other value comes back as its JSON text, so the number
// 42 becomes "42".
QString as_text(const Json& value)
{
    return value.is_string() ? toQString(value.get<std::string>()) : toQString(value.dump());
}

// Missing gives the empty text.
QString text_or_empty(const Json& item, const char* key)
{
    const Json* value = find(item, key);
    return value && !value->is_null() ? as_text(*value) : QString();
}

// Missing and null both give nullopt, while a present "" gives an empty text, so callers that need
// a real value test isEmpty as well.
std::optional<QString> text_or_none(const Json& item, const char* key)
{
    const Json* value = find(item, key);
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    return as_text(*value);
}

// Loose truthiness: numbers are true when nonzero, strings, arrays and objects when non-empty, and
// null is false; the explicit string test is what makes "" false.
bool truth(const Json& value)
{
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (value.is_number()) {
        return value.get<double>() != 0;
    }
    if (value.is_string() || value.is_array() || value.is_object()) {
        return !value.empty() && !(value.is_string() && value.get<std::string>().empty());
    }
    return false;
}

// A missing key reads as false.
bool truth_of(const Json& item, const char* key)
{
    const Json* value = find(item, key);
    return value && truth(*value);
}

// Whole numbers, fractions cut toward zero and whole-number text; anything
// else fails the refresh, as a malformed answer should.
qint64 whole_number(const Json& value, const char* key)
{
    if (value.is_number_integer()) {
        return value.get<qint64>();
    }
    // NaN and infinities fall through to the throw below.
    if (value.is_number_float() && std::isfinite(value.get<double>())) {
        // The cast cuts toward zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<qint64>(value.get<double>());
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? 1 : 0;
    }
    if (value.is_string()) {
        bool ok = false;
        // The text is trimmed first, so " 42 " gives 42, while "4.5" fails toLongLong and throws.
        const qint64 number = toQString(value.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok) {
            return number;
        }
    }
    throw std::runtime_error(std::string("Invalid whole number for ") + key + ": " + value.dump());
}

// 0 when missing, null or empty.
qint64 count_of(const Json& item, const char* key)
{
    const Json* value = find(item, key);
    // An empty string gives 0, but non-numeric text such as "abc" still reaches whole_number and
    // throws.
    return value && !is_empty_value(*value) ? whole_number(*value, key) : 0;
}

// A missing or null priority defaults to 3; unlike count_of, "" is not treated as absent, so it
// throws.
qint64 priority_of(const Json& item)
{
    const Json* value = find(item, "priority");
    return value && !value->is_null() ? whole_number(*value, "priority") : 3;
}

// Missing, null or "" give 0.0; a JSON number or numeric text is read as a double, and anything
// else throws.
double real_of(const Json& item, const char* key)
{
    const Json* value = find(item, key);
    if (!value || is_empty_value(*value)) {
        return 0.0;
    }
    if (value->is_number()) {
        return value->get<double>();
    }
    if (value->is_string()) {
        bool ok = false;
        const double number = toQString(value->get<std::string>()).trimmed().toDouble(&ok);
        if (ok) {
            return number;
        }
    }
    throw std::runtime_error(std::string("Invalid number for ") + key + ": " + value->dump());
}

// The list entries prefer "new_rows_count" when "added_rows_count" is absent.
qint64 added_rows_of(const Json& item)
{
    // The test is on presence alone, so a present but null "added_rows_count" still wins and gives
    // 0 rather than the fallback.
    if (!find(item, "added_rows_count")) {
        return count_of(item, "new_rows_count");
    }
    return count_of(item, "added_rows_count");
}

// A present value, null included, is copied as it stands.
Json value_or_null(const Json& item, const char* key)
{
    const Json* value = find(item, key);
    return value ? *value : Json(nullptr);
}

// The fallback applies only when the key is missing; a present null stays null, so a subtask whose
// status is null keeps null rather than "WAITING".
Json text_or_default(const Json& item, const char* key, const char* fallback)
{
    const Json* value = find(item, key);
    return value ? *value : Json(fallback);
}

// Every subtask comes out with the same five keys, whatever the input held.
Json subtask_map(const Json& subtask)
{
    Json map = Json::object();
    map["id"] = value_or_null(subtask, "id");
    map["text"] = text_or_default(subtask, "text", "");
    map["status"] = text_or_default(subtask, "status", "WAITING");
    map["is_done"] = truth_of(subtask, "is_done");
    map["created_at"] = value_or_null(subtask, "created_at");
    return map;
}

// Always returns an array, empty when the key is missing or does not hold an array, so readers of
// the normalized summary can iterate without checks.
Json subtask_list(const Json& owner, const char* key)
{
    Json list = Json::array();
    const Json* subtasks = find(owner, key);
    if (subtasks && subtasks->is_array()) {
        for (const Json& subtask : *subtasks) {
            list.push_back(subtask_map(subtask));
        }
    }
    return list;
}

// Converted the same way from_json reads "id", so a numeric id 7 matches a cached entry whose id
// text is "7".
QString focus_id_text(const Json& focus_id)
{
    return as_text(focus_id);
}

void report_to_stdout(const QString& line)
{
    std::cout << line.toStdString() << std::endl;
}

} // namespace

// Structured steps win when plan_structure holds a non-empty "steps" array; otherwise each
// non-blank line of plan_text is a step, and it counts as done when it starts with "[done]" in any
// case. E.g. "[DONE] a\n\n b\n[done]c" gives 2 done out of 3.
std::pair<int, int> FocusEntry::progress() const
{
    if (plan_structure && plan_structure->is_object()) {
        const Json* steps = find(*plan_structure, "steps");
        if (steps && steps->is_array() && !steps->empty()) {
            int done = 0;
            for (const Json& step : *steps) {
                if (truth_of(step, "is_done")) {
                    ++done;
                }
            }
            return {done, static_cast<int>(steps->size())};
        }
    }
    int done = 0;
    int total = 0;
    for (const QString& line : plan_text.split(u'\n')) {
        const QString step = line.trimmed();
        if (step.isEmpty()) {
            continue;
        }
        ++total;
        if (step.startsWith(QStringLiteral("[done]"), Qt::CaseInsensitive)) {
            ++done;
        }
    }
    return {done, total};
}

// Falls back to an ellipsis plus the last six characters of the user id, so "user-123456789" shows
// as "…456789"; with neither label nor id it shows a dash.
QString FocusEntry::assignee_display() const
{
    if (assigned_user_label && !assigned_user_label->isEmpty()) {
        return *assigned_user_label;
    }
    if (assigned_user_id && !assigned_user_id->isEmpty()) {
        return QStringLiteral("…") + assigned_user_id->right(6);
    }
    return QStringLiteral("—");
}

// Throws when a count, priority or "glyphs_spent" is malformed, and that fails the whole page in
// fetch_page.
FocusEntry FocusEntry::from_json(const Json& item)
{
    FocusEntry entry;
    entry.id = text_or_empty(item, "id");
    entry.project_id = text_or_empty(item, "project_id");
    entry.title = text_or_empty(item, "title");
    entry.plan_text = text_or_empty(item, "plan_text");
    // Left unset when missing or null, so progress() falls back to counting plan_text lines.
    if (const Json* structure = find(item, "plan_structure"); structure && !structure->is_null()) {
        entry.plan_structure = *structure;
    }
    entry.is_active = truth_of(item, "is_active");
    entry.is_default = truth_of(item, "is_default");
    entry.created_by_user_id = text_or_empty(item, "created_by_user_id");
    entry.assigned_user_id = text_or_none(item, "assigned_user_id");
    entry.can_manage = truth_of(item, "can_manage");
    entry.description = text_or_none(item, "description");
    // A missing "status" leaves the entry's default, while a present null sets an empty text.
    if (const Json* status = find(item, "status")) {
        entry.status = status->is_null() ? QString() : as_text(*status);
    }
    const std::optional<QString> label = text_or_none(item, "assigned_user_label");
    // "assigned_user_label" wins only when it is non-empty; otherwise "assignee_label" is used,
    // even if that one is itself empty or absent.
    entry.assigned_user_label = label && !label->isEmpty() ? label : text_or_none(item, "assignee_label");
    entry.created_at = text_or_none(item, "created_at");
    entry.updated_at = text_or_none(item, "updated_at");
    entry.priority = priority_of(item);
    entry.total_time_seconds = count_of(item, "total_time_seconds");
    entry.glyphs_spent = real_of(item, "glyphs_spent");
    entry.messages_count = count_of(item, "messages_count");
    entry.changed_files_count = count_of(item, "changed_files_count");
    entry.new_rows_count = count_of(item, "new_rows_count");
    entry.added_rows_count = added_rows_of(item);
    entry.deleted_rows_count = count_of(item, "deleted_rows_count");
    return entry;
}

// Gives nullopt for a missing, null, non-object or empty summary; otherwise builds an object with
// a fixed set of keys and defaults, so readers never meet a missing key.
std::optional<Json> normalize_active_summary(const std::optional<Json>& summary)
{
    if (!summary || summary->is_null() || !summary->is_object() || summary->empty()) {
        return std::nullopt;
    }
    const Json& raw = *summary;
    Json steps = Json::array();
    if (const Json* plan_steps = find(raw, "plan_steps"); plan_steps && plan_steps->is_array()) {
        for (const Json& step : *plan_steps) {
            Json map = Json::object();
            map["id"] = value_or_null(step, "id");
            map["text"] = text_or_default(step, "text", "");
            map["status"] = text_or_default(step, "status", "TODO");
            map["is_done"] = truth_of(step, "is_done");
            map["subtasks"] = subtask_list(step, "subtasks");
            steps.push_back(map);
        }
    }
    const std::optional<QString> label = text_or_none(raw, "assignee_label");
    const Json* structure = find(raw, "plan_structure");

    Json map = Json::object();
    map["id"] = value_or_null(raw, "id");
    map["project_id"] = value_or_null(raw, "project_id");
    map["created_by_user_id"] = value_or_null(raw, "created_by_user_id");
    map["assigned_user_id"] = value_or_null(raw, "assigned_user_id");
    // Here the preference is reversed from FocusEntry::from_json: a non-empty "assignee_label"
    // wins over "assigned_user_label".
    map["assignee_label"] = label && !label->isEmpty() ? value_or_null(raw, "assignee_label")
                                                        : value_or_null(raw, "assigned_user_label");
    map["title"] = value_or_null(raw, "title");
    map["description"] = value_or_null(raw, "description");
    map["status"] = text_or_default(raw, "status", "DRAFT");
    map["is_default"] = truth_of(raw, "is_default");
    map["plan_text"] = value_or_null(raw, "plan_text");
    map["plan_preview"] = value_or_null(raw, "plan_preview");
    map["plan_steps"] = steps;
    // A missing or null structure becomes version 1 with no steps.
    map["plan_structure"] = structure && !structure->is_null() ? *structure
                                                               : Json{{"version", 1}, {"steps", Json::array()}};
    map["active_step_subtasks"] = subtask_list(raw, "active_step_subtasks");
    // These three are copied unchecked, so a present null or text stays as it is, unlike the
    // validated counts below.
    map["completed_steps"] = find(raw, "completed_steps") ? *find(raw, "completed_steps") : Json(0);
    map["total_steps"] = find(raw, "total_steps") ? *find(raw, "total_steps") : Json(0);
    map["progress_percent"] = find(raw, "progress_percent") ? *find(raw, "progress_percent") : Json(0);
    map["updated_at"] = value_or_null(raw, "updated_at");
    // These go through the validating readers, so a malformed value throws here and fails
    // refresh_active_summary.
    map["priority"] = priority_of(raw);
    map["total_time_seconds"] = count_of(raw, "total_time_seconds");
    map["glyphs_spent"] = real_of(raw, "glyphs_spent");
    map["messages_count"] = count_of(raw, "messages_count");
    map["changed_files_count"] = count_of(raw, "changed_files_count");
    map["new_rows_count"] = count_of(raw, "new_rows_count");
    map["added_rows_count"] = added_rows_of(raw);
    map["deleted_rows_count"] = count_of(raw, "deleted_rows_count");
    return map;
}

// Binds each call to the matching free function; focus_list unpacks the options into separate
// arguments.
FocusServerCalls FocusServerCalls::api()
{
    FocusServerCalls calls;
    calls.focus_list = [](QString project_id, FocusListOptions options) {
        return ::focus_list(std::move(project_id), options.scope, options.state, options.search, options.offset,
                            options.limit);
    };
    calls.focus_active_summary = [](QString project_id) { return ::focus_active_summary(std::move(project_id)); };
    calls.focus_create = [](FocusCreateRequest request) { return ::focus_create(std::move(request)); };
    calls.focus_update = [](FocusUpdateRequest request) { return ::focus_update(std::move(request)); };
    calls.focus_set_active = [](Json id, QString user) { return ::focus_set_active(std::move(id), std::move(user)); };
    calls.focus_deactivate = [](Json id) { return ::focus_deactivate(std::move(id)); };
    calls.focus_reopen = [](Json id, QString user) { return ::focus_reopen(std::move(id), std::move(user)); };
    calls.focus_archive = [](Json id) { return ::focus_archive(std::move(id)); };
    return calls;
}

// The lazily made instance has no parent and uses the real server calls.
FocusManager* FocusManager::instance()
{
    if (!g_instance) {
        g_instance = new FocusManager(FocusServerCalls::api());
    }
    return g_instance;
}

// Without a timer argument the Qt timer is used; either way its timeout is routed to on_timer.
FocusManager::FocusManager(FocusServerCalls calls, std::unique_ptr<FocusRefreshTimer> timer, QObject* parent)
    : QObject(parent)
    , server_(std::move(calls))
    , timer_(timer ? std::move(timer) : std::make_unique<QtFocusRefreshTimer>())
{
    timer_->on_timeout = [this] { on_timer(); };
}

// Clearing the callback keeps the timer from reaching on_timer while members are torn down, and
// resetting g_instance lets instance() build a new manager.
FocusManager::~FocusManager()
{
    timer_->on_timeout = nullptr;
    if (g_instance == this) {
        g_instance = nullptr;
    }
}

// An empty or missing active project never counts as on screen.
bool FocusManager::is_on_screen(const QString& project_id) const
{
    return active_project_id_ && !active_project_id_->isEmpty() && *active_project_id_ == project_id;
}

// Stopping first makes the countdown start again from the full interval.
void FocusManager::restart_timer_if_on_screen(const QString& project_id)
{
    if (is_on_screen(project_id)) {
        timer_->stop();
        timer_->start();
    }
}

// Bumping session_ makes every queued or awaiting refresh see a mismatch and drop its results;
// caches, pause counts and pending marks are all cleared as well.
void FocusManager::end_session()
{
    ++session_;
    timer_->stop();
    active_project_id_.reset();
    timer_refresh_inflight_ = false;
    pending_manual_refreshes_.clear();
    pause_depth_.clear();
    focuses_.clear();
    list_options_.clear();
    list_meta_.clear();
    active_summary_.clear();
}

// Empty text counts as no project; choosing the same project again restarts the countdown. The
// timer is started here even while paused, because on_timer then returns without restarting it.
void FocusManager::set_active_project(const std::optional<QString>& project_id)
{
    const std::optional<QString> id = project_id && !project_id->isEmpty() ? project_id : std::nullopt;
    if (id == active_project_id_) {
        if (id) {
            timer_->stop();
            timer_->start();
        }
        return;
    }
    active_project_id_ = id;
    timer_->stop();
    if (id) {
        timer_->start();
    }
}

// Sums the unnamed pauses and the target project's pauses; with one unnamed pause and two for "p",
// "p" gets 3 and any other project gets 1.
int FocusManager::auto_refresh_pause_depth(const std::optional<QString>& project_id) const
{
    const std::optional<QString> target = project_id ? project_id : active_project_id_;
    return pause_depth_.value(kAnyProject) + (target ? pause_depth_.value(*target) : 0);
}

// Pauses nest; the timer stops for an unnamed pause, or when the named project is on screen.
void FocusManager::pause_auto_refresh(const std::optional<QString>& project_id)
{
    pause_depth_[project_id.value_or(kAnyProject)] += 1;
    if (!project_id || is_on_screen(*project_id)) {
        timer_->stop();
    }
}

// Counts drop by one and the key is removed at 1 or below, so a resume with no matching pause
// never goes negative.
void FocusManager::resume_auto_refresh(const std::optional<QString>& project_id)
{
    const QString key = project_id.value_or(kAnyProject);
    if (pause_depth_.value(key) > 1) {
        pause_depth_[key] -= 1;
    } else {
        pause_depth_.remove(key);
    }
    const std::optional<QString> target = project_id ? project_id : active_project_id_;
    // The timer restarts only when the project is on screen and no pause of any kind remains; an
    // unnamed resume checks the active project.
    if (target && is_on_screen(*target) && auto_refresh_pause_depth(target) == 0) {
        timer_->stop();
        timer_->start();
    }
}

// Ignored unless the project is on screen. A normal request is dropped while an earlier one for
// the same project is still pending; a forced one always runs and sets no pending mark.
void FocusManager::trigger_immediate_refresh(const std::optional<QString>& project_id, bool force)
{
    if (!project_id || project_id->isEmpty() || !is_on_screen(*project_id)) {
        return;
    }
    if (!force) {
        if (pending_manual_refreshes_.contains(*project_id)) {
            return;
        }
        pending_manual_refreshes_.insert(*project_id);
    }
    schedule_refresh(*project_id, !force, false);
}

// With no project, a timer refresh already running, or a pause in place, nothing is fetched; the
// timer is started again only when unpaused, so a pause leaves it stopped until
// resume_auto_refresh.
void FocusManager::on_timer()
{
    if (!active_project_id_ || timer_refresh_inflight_ || auto_refresh_pause_depth() > 0) {
        if (active_project_id_ && auto_refresh_pause_depth() == 0) {
            timer_->start();
        }
        return;
    }
    // Blocks overlapping timer refreshes until the refresh finishes and clears this flag.
    timer_refresh_inflight_ = true;
    schedule_refresh(*active_project_id_, false, true);
}

void FocusManager::schedule_refresh(QString project_id, bool pending_mark, bool from_timer)
{
    // On the next loop turn, so that a trigger from inside a signal handler
    // never re-enters the caller.
    const quint64 session = session_;
    QTimer::singleShot(0, this, [this, project_id, pending_mark, from_timer, session] {
        if (session != session_) {
            return;
        }
        spawn(
            this,
            [this, project_id, pending_mark, from_timer, session]() -> QCoro::Task<> {
                // Lets the code after the await see whether the manager was destroyed while the
                // refresh ran.
                QPointer self(this);
                try {
                    co_await refresh_all(project_id);
                } catch (const std::exception& error) {
                    // Nobody awaits this refresh; the next one may succeed.
                    report_to_stdout(QStringLiteral("[FocusManager] %1 refresh failed for project %2: %3")
                                         .arg(from_timer ? QStringLiteral("Auto") : QStringLiteral("Manual"),
                                              project_id, QString::fromUtf8(error.what())));
                }
                if (!self || session != session_) {
                    co_return;
                }
                // The timer path clears its flag and restarts the countdown only when unpaused;
                // this runs on failure too, so one error does not stop auto-refresh.
                if (from_timer) {
                    timer_refresh_inflight_ = false;
                    if (active_project_id_ && auto_refresh_pause_depth() == 0) {
                        timer_->start();
                    }
                    co_return;
                }
                // Clears the mark only if this request set it, letting the next normal trigger
                // through.
                if (pending_mark) {
                    pending_manual_refreshes_.remove(project_id);
                }
                restart_timer_if_on_screen(project_id);
            },
            QStringLiteral("Focus refresh"));
    });
}

// A missing total becomes the page size, a missing offset the requested offset, and a missing,
// null or zero limit the requested limit; a reply holding two focuses and nothing else, for offset
// 20 and limit 10, gives total 2, offset 20 and limit 10.
QCoro::Task<std::pair<QList<FocusEntry>, FocusListMeta>> FocusManager::fetch_page(QString project_id,
                                                                                  FocusListOptions options)
{
    const Json reply = co_await server_.focus_list(project_id, options);
    QList<FocusEntry> entries;
    const Json* items = find(reply, "focuses");
    if (items && items->is_array()) {
        for (const Json& item : *items) {
            entries.append(FocusEntry::from_json(item));
        }
    }
    FocusListMeta meta;
    const Json* total = find(reply, "total");
    meta.total = !total ? entries.size() : total->is_null() ? 0 : whole_number(*total, "total");
    const Json* offset = find(reply, "offset");
    meta.offset = !offset ? options.offset : offset->is_null() ? 0 : whole_number(*offset, "offset");
    const Json* limit = find(reply, "limit");
    const qint64 reply_limit = limit && !limit->is_null() ? whole_number(*limit, "limit") : 0;
    meta.limit = reply_limit != 0 ? reply_limit : options.limit;
    co_return std::pair{entries, meta};
}

QCoro::Task<QList<FocusEntry>> FocusManager::refresh_focuses(QString project_id)
{
    QPointer self(this);
    const quint64 session = session_;
    const auto ended = [&] { return !self || session != session_; };
    QList<FocusEntry> entries;
    {
        // The lock serializes list refreshes, so their reads and writes of list_options_ and the
        // caches do not interleave; it is released at the end of this block, before the signal.
        AsyncMutex::Guard guard = co_await lock_.lock();
        if (ended()) {
            co_return {};
        }
        FocusListOptions options = list_options_.value(project_id);
        auto [page, meta] = co_await fetch_page(project_id, options);
        if (ended()) {
            co_return {};
        }
        if (page.isEmpty() && options.offset > 0 && meta.total > 0) {
            // The page ran past the end (focuses were archived meanwhile):
            // show the last page instead, and keep that query.
            options.offset = static_cast<int>(((meta.total - 1) / options.limit) * options.limit);
            // Stored so later refreshes ask for that page directly.
            list_options_[project_id] = options;
            std::tie(page, meta) = co_await fetch_page(project_id, options);
            if (ended()) {
                co_return {};
            }
        }
        focuses_[project_id] = page;
        list_meta_[project_id] = meta;
        entries = page;
    }
    emit focus_list_updated(project_id, entries);
    // A slot connected to the signal may have destroyed the manager.
    if (self) {
        restart_timer_if_on_screen(project_id);
    }
    co_return entries;
}

// Runs without the list lock; after end_session the summary is still returned to the caller but
// neither cached nor announced.
QCoro::Task<std::optional<Json>> FocusManager::refresh_active_summary(QString project_id)
{
    QPointer self(this);
    const quint64 session = session_;
    const std::optional<Json> raw = co_await server_.focus_active_summary(project_id);
    const std::optional<Json> summary = normalize_active_summary(raw);
    if (!self || session != session_) {
        co_return summary;
    }
    active_summary_[project_id] = summary;
    emit focus_active_updated(project_id, summary);
    // Checked again because a slot may have destroyed the manager.
    if (self) {
        restart_timer_if_on_screen(project_id);
    }
    co_return summary;
}

QCoro::Task<> FocusManager::refresh_all(QString project_id)
{
    // Both start now and run side by side.
    QCoro::Task<QList<FocusEntry>> list = refresh_focuses(project_id);
    QCoro::Task<std::optional<Json>> summary = refresh_active_summary(project_id);
    // The list is awaited first and the summary after it, even when the list fails; the first
    // error is kept and rethrown once both are done.
    std::exception_ptr first_error;
    try {
        co_await list;
    } catch (const std::exception&) {
        first_error = std::current_exception();
    }
    try {
        co_await summary;
    } catch (const std::exception&) {
        if (!first_error) {
            first_error = std::current_exception();
        }
    }
    if (first_error) {
        std::rethrow_exception(first_error);
    }
}

// Only stores the query, which the next refresh uses: search is trimmed, a negative offset becomes
// 0, and the limit is clamped to 1..100, so 500 gives 100 and 0 gives 1.
void FocusManager::set_list_options(const QString& project_id, const QString& scope, const QString& state,
                                    const QString& search, int offset, int limit)
{
    FocusListOptions options;
    options.scope = scope;
    options.state = state;
    options.search = search.trimmed();
    options.offset = std::max(offset, 0);
    options.limit = std::clamp(limit, 1, 100);
    list_options_[project_id] = options;
}

// Only the cached pages are searched; a focus on no cached page depends on the reply's
// "project_id", and empty text there gives nullopt.
std::optional<QString> FocusManager::project_of_focus(const Json& focus_id, const Json& reply) const
{
    const QString id = focus_id_text(focus_id);
    for (auto it = focuses_.begin(); it != focuses_.end(); ++it) {
        for (const FocusEntry& entry : it.value()) {
            if (entry.id == id) {
                return it.key();
            }
        }
    }
    const std::optional<QString> from_reply = text_or_none(reply, "project_id");
    return from_reply && !from_reply->isEmpty() ? from_reply : std::nullopt;
}

// Does nothing when the project is unknown, so that action's caches stay as they were.
QCoro::Task<> FocusManager::refresh_after_action(std::optional<QString> project_id)
{
    if (project_id) {
        co_await refresh_all(*project_id);
    }
}

// The project is copied before the request is moved. If the refresh throws, the caller gets that
// error instead of the reply, although the creation already succeeded.
QCoro::Task<Json> FocusManager::create_focus(FocusCreateRequest request)
{
    const QString project_id = request.project_id;
    const Json reply = co_await server_.focus_create(std::move(request));
    co_await refresh_all(project_id);
    co_return reply;
}

QCoro::Task<Json> FocusManager::update_focus(FocusUpdateRequest request)
{
    // Copied before the request is moved away, for the project lookup after the reply.
    const Json focus_id = request.focus_id;
    const Json reply = co_await server_.focus_update(std::move(request));
    co_await refresh_after_action(project_of_focus(focus_id, reply));
    co_return reply;
}

// The project is looked up after the reply, from the cache as it was before the refresh.
QCoro::Task<Json> FocusManager::set_active(Json focus_id, QString assigned_user_id)
{
    const Json reply = co_await server_.focus_set_active(focus_id, assigned_user_id);
    co_await refresh_after_action(project_of_focus(focus_id, reply));
    co_return reply;
}

// Same order as set_active: the server call, then a refresh of the focus's project when it is
// known.
QCoro::Task<Json> FocusManager::deactivate(Json focus_id)
{
    const Json reply = co_await server_.focus_deactivate(focus_id);
    co_await refresh_after_action(project_of_focus(focus_id, reply));
    co_return reply;
}

// Same order as set_active.
QCoro::Task<Json> FocusManager::reopen(Json focus_id, QString assigned_user_id)
{
    const Json reply = co_await server_.focus_reopen(focus_id, assigned_user_id);
    co_await refresh_after_action(project_of_focus(focus_id, reply));
    co_return reply;
}

// Same order as set_active; the refresh may move the page back when archiving empties the current
// one.
QCoro::Task<Json> FocusManager::archive(Json focus_id)
{
    const Json reply = co_await server_.focus_archive(focus_id);
    co_await refresh_after_action(project_of_focus(focus_id, reply));
    co_return reply;
}
