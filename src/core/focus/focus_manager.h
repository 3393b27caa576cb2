#pragma once
// The desktop's cache of a project's focus plans: per project the current
// page of the focus list with its query and paging figures, and the summary
// of the active focus. Every refresh is announced through the two signals;
// the focus actions refresh afterwards; the project on screen refreshes by
// itself 60 s after its last refresh unless a message send for it is running.
#include "api/focus_endpoints.h"
#include "utils/async/async_mutex.h"
#include "utils/json.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// One focus of a list page.
struct FocusEntry {
    QString id;
    QString project_id;
    QString title;
    QString plan_text;
    std::optional<Json> plan_structure;
    bool is_active = false;
    bool is_default = false;
    QString created_by_user_id;
    std::optional<QString> assigned_user_id;
    bool can_manage = false;
    std::optional<QString> description;
    QString status = QStringLiteral("DRAFT");
    std::optional<QString> assigned_user_label;
    std::optional<QString> created_at;
    std::optional<QString> updated_at;
    qint64 priority = 3;
    qint64 total_time_seconds = 0;
    double glyphs_spent = 0.0;
    qint64 messages_count = 0;
    qint64 changed_files_count = 0;
    qint64 new_rows_count = 0;
    qint64 added_rows_count = 0;
    qint64 deleted_rows_count = 0;

    // (done, total) steps: the structured steps when there are any, else the
    // non-blank lines of the plan text, done when they begin with "[done]".
    std::pair<int, int> progress() const;
    // The label, else "…" and the id's last six characters, else "—".
    QString assignee_display() const;

    // A list item of the server; throws std::runtime_error when a count is
    // not a whole number.
    static FocusEntry from_json(const Json& item);
};

struct FocusListOptions {
    QString scope = QStringLiteral("mine"); // "mine" or "all"
    QString state = QStringLiteral("all");  // "all", "open", "closed" or "archived"
    QString search;
    int offset = 0;
    int limit = 25;

    bool operator==(const FocusListOptions&) const = default;
};

struct FocusListMeta {
    qint64 total = 0;
    qint64 offset = 0;
    qint64 limit = 25;

    bool operator==(const FocusListMeta&) const = default;
};

// The server's active-focus summary as the focus panes read it: a map of
// the 26 summary keys in their fixed order; none for a missing or empty one.
// Throws std::runtime_error when a count is not a whole number.
std::optional<Json> normalize_active_summary(const std::optional<Json>& summary);

// The server calls of the service; each defaults to the API client's
// wrapper, and tests replace them.
struct FocusServerCalls {
    std::function<QCoro::Task<Json>(QString project_id, FocusListOptions options)> focus_list;
    std::function<QCoro::Task<std::optional<Json>>(QString project_id)> focus_active_summary;
    std::function<QCoro::Task<Json>(FocusCreateRequest)> focus_create;
    std::function<QCoro::Task<Json>(FocusUpdateRequest)> focus_update;
    std::function<QCoro::Task<Json>(Json focus_id, QString assigned_user_id)> focus_set_active;
    std::function<QCoro::Task<Json>(Json focus_id)> focus_deactivate;
    std::function<QCoro::Task<Json>(Json focus_id, QString assigned_user_id)> focus_reopen;
    std::function<QCoro::Task<Json>(Json focus_id)> focus_archive;

    static FocusServerCalls api();
};

// The single-shot timer of the automatic refresh, replaceable so that tests
// fire it instead of waiting.
class FocusRefreshTimer {
public:
    virtual ~FocusRefreshTimer() = default;
    // (Re)starts the countdown of the automatic refresh.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool is_active() const = 0;
    // Called on the GUI thread when the countdown ends.
    std::function<void()> on_timeout;
};

class FocusManager : public QObject {
    Q_OBJECT
public:
    static constexpr int AUTO_REFRESH_INTERVAL_MS = 60000;

    static FocusManager* instance();
    // Tests: a fresh service with these calls and this timer (a Qt timer of
    // AUTO_REFRESH_INTERVAL_MS when none is given).
    explicit FocusManager(FocusServerCalls calls, std::unique_ptr<FocusRefreshTimer> timer = {},
                          QObject* parent = nullptr);
    ~FocusManager() override;

    // The user signed out: the automatic refresh stops, the caches, queries
    // and pauses are forgotten, and refreshes still out for the ended
    // session change nothing when they end. The next sign-in's focus tab
    // names its own project.
    void end_session();

    // The project shown in the focus tab, whose data the timer refreshes.
    void set_active_project(const std::optional<QString>& project_id);
    std::optional<QString> active_project_id() const { return active_project_id_; }

    // A message send for `project_id` (none: whatever project is on screen)
    // holds the automatic refresh off until its resume. Pauses are counted
    // per project, so a resume always releases the pause it pairs with even
    // when the project on screen changed in between.
    void pause_auto_refresh(const std::optional<QString>& project_id = std::nullopt);
    void resume_auto_refresh(const std::optional<QString>& project_id = std::nullopt);
    // Pauses now holding the automatic refresh of `project_id` (none: the
    // project on screen) off.
    int auto_refresh_pause_depth(const std::optional<QString>& project_id = std::nullopt) const;

    // Schedules refresh_all of the project on screen for the next loop turn;
    // other projects are ignored. Unforced triggers already pending merge.
    void trigger_immediate_refresh(const std::optional<QString>& project_id, bool force = false);

    QCoro::Task<QList<FocusEntry>> refresh_focuses(QString project_id);
    QCoro::Task<std::optional<Json>> refresh_active_summary(QString project_id);
    // Both refreshes side by side; the first failure is raised after both end.
    QCoro::Task<> refresh_all(QString project_id);
    QCoro::Task<> warm_cache(QString project_id) { return refresh_all(std::move(project_id)); }

    QList<FocusEntry> get_focuses(const QString& project_id) const { return focuses_.value(project_id); }
    FocusListMeta get_focus_list_meta(const QString& project_id) const { return list_meta_.value(project_id); }
    FocusListOptions get_list_options(const QString& project_id) const { return list_options_.value(project_id); }
    // Stores the query (search trimmed, offset at least 0, limit 1..100);
    // fetches nothing.
    void set_list_options(const QString& project_id, const QString& scope, const QString& state,
                          const QString& search, int offset, int limit = 25);
    std::optional<Json> get_active_summary(const QString& project_id) const
    {
        return active_summary_.value(project_id);
    }

    // The actions; each refreshes the focus's project after the server took
    // it and returns the server's reply.
    QCoro::Task<Json> create_focus(FocusCreateRequest request);
    QCoro::Task<Json> update_focus(FocusUpdateRequest request);
    QCoro::Task<Json> set_active(Json focus_id, QString assigned_user_id = {});
    QCoro::Task<Json> deactivate(Json focus_id);
    QCoro::Task<Json> reopen(Json focus_id, QString assigned_user_id = {});
    QCoro::Task<Json> archive(Json focus_id);

signals:
    void focus_list_updated(const QString& project_id, const QList<FocusEntry>& focuses);
    void focus_active_updated(const QString& project_id, const std::optional<Json>& summary);

private:
    bool is_on_screen(const QString& project_id) const;
    void restart_timer_if_on_screen(const QString& project_id);
    void on_timer();
    void schedule_refresh(QString project_id, bool pending_mark, bool from_timer);
    QCoro::Task<> refresh_after_action(std::optional<QString> project_id);
    std::optional<QString> project_of_focus(const Json& focus_id, const Json& reply) const;
    QCoro::Task<std::pair<QList<FocusEntry>, FocusListMeta>> fetch_page(QString project_id,
                                                                       FocusListOptions options);

    FocusServerCalls server_;
    std::unique_ptr<FocusRefreshTimer> timer_;
    AsyncMutex lock_;
    QHash<QString, QList<FocusEntry>> focuses_;
    QHash<QString, FocusListOptions> list_options_;
    QHash<QString, FocusListMeta> list_meta_;
    QHash<QString, std::optional<Json>> active_summary_;
    std::optional<QString> active_project_id_;
    bool timer_refresh_inflight_ = false;
    QSet<QString> pending_manual_refreshes_;
    // Pause counts by the project the send named; the empty key holds the
    // pauses that named no project and so hold whatever is on screen.
    QHash<QString, int> pause_depth_;
    // Counts sign-outs; a refresh that began in an earlier one is dropped.
    quint64 session_ = 0;
};

Q_DECLARE_METATYPE(FocusEntry)
