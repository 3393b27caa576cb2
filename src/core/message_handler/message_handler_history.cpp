// History pages, the first-run welcome with the project's integrations,
// the 5 s message poll and the chat's actions.
#include "core/message_handler/message_handler.h"

#include "api/api_errors.h"
#include "core/chat/chat_view_interface.h"
#include "core/chat/composer_interface.h"
#include "core/message_handler/message_handler_internal.h"
#include "core/projects/project_manager.h"
#include "utils/async/async.h"
#include "utils/logger.h"
#include "utils/translation.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using namespace message_handler_detail;

namespace {

using namespace std::chrono_literals;

// The welcome card lists at most this many services (`services.mid(0, 5)`), and the next constant
// caps its example prompts at three.
constexpr int kWelcomeServiceLimit = 5;
constexpr int kWelcomeExampleLimit = 3;
// The pause autofill takes before its first extra page, and again on each side of the forced
// scroll to the latest row.
constexpr auto kAutofillPause = 30ms;
// A poll reads at most this many answers (of 100 messages) at a time.
constexpr int kPollMaxRounds = 20;
// While the Telegram bridge is off, every sixth poll round (30 s) asks
// whether the account has been linked since, so tasks sent from Telegram
// run without waiting for the user's next message.
constexpr int kTelegramRecheckRounds = 6;

// Folders the content walk does not enter. They match by file name alone, so a `node_modules` at
// any depth is skipped.
const QStringList kWelcomeIgnoredDirectories{QStringLiteral("venv"),   QStringLiteral("__pycache__"),
                                             QStringLiteral("node_modules"), QStringLiteral(".git"),
                                             QStringLiteral(".idea"),  QStringLiteral(".venv"),
                                             QStringLiteral(".vscode")};
// Files that do not count as content, so a folder holding only these reads as empty.
const QStringList kWelcomeIgnoredFiles{QStringLiteral(".DS_Store"), QStringLiteral("Thumbs.db")};

// A flag counts as true when it is missing, null or not a boolean; only an explicit `false` turns
// it off. For example, `{"enabled": false}` gives false, while `{"enabled": "no"}` and `{}` both
// give true.
bool flag_of(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return true;
    }
    return it->is_boolean() ? it->get<bool>() : true;
}

// History pages come as a list, or wrapped in an object by some servers.
Json page_of(const Json& answer)
{
    // A list is used as it is. Otherwise the first of `messages`, `results` and `items` that holds
    // a list is used. Any other answer becomes an empty list, which the callers read as the end of
    // the history.
    if (answer.is_array()) {
        return answer;
    }
    for (const char* key : {"messages", "results", "items"}) {
        if (answer.is_object() && answer.contains(key) && answer[key].is_array()) {
            return answer[key];
        }
    }
    return Json::array();
}

// Walks the tree breadth-first and answers true at the first entry that is neither a followed
// directory nor an ignored file. A symlinked directory is not entered, so it counts as content
// itself. An empty root or a missing folder gives false.
bool folder_has_content(const QString& root)
{
    QDir dir(root);
    if (root.isEmpty() || !dir.exists()) {
        return false;
    }
    QStringList pending{dir.absolutePath()};
    while (!pending.isEmpty()) {
        const QDir current(pending.takeFirst());
        const QFileInfoList entries =
            current.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& entry : entries) {
            if (entry.isDir() && !entry.isSymLink()) {
                if (!kWelcomeIgnoredDirectories.contains(entry.fileName())) {
                    pending << entry.absoluteFilePath();
                }
            } else if (!kWelcomeIgnoredFiles.contains(entry.fileName())) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

// A listed message that is still unfinished progress is drawn in tool-loop mode.
void MessageHandler::render_listed_message(const NormalizedMessage& message)
{
    _render_normalized_message(message, _is_unfinished_assistant_progress(message));
}

// Older rows are prepended, so each one lands above the rows already drawn. Hidden rows and tool
// outputs other than `run_shell_script` are left out, and unfinished progress is drawn under the
// role "sys progress".
void MessageHandler::render_older_message(const NormalizedMessage& message)
{
    if (message.hidden || is_hidden_technical_text(message.message)) {
        return;
    }
    if (message.message_type == u"function_call_output" && message.tool_name.value_or(QString()) != u"run_shell_script") {
        return;
    }
    const QString role = _is_unfinished_assistant_progress(message) ? QStringLiteral("sys progress") : message.role;
    view_.prepend_message(role, message.message, true, message.attachments.value_or(QStringList()),
                          message.message_type, message.project_id, message.sent_at.value_or(QString()),
                          message.llm_mode.value_or(QString()));
}

// Draws the first page of the selected project's transcript from scratch. A project that is not
// selected only clears the loading mark, and a second call while a first load runs does nothing.
// Each load takes a number from `history_loads_`, and after every await only the load whose number
// is still `latest_load` may draw.
QCoro::Task<void> MessageHandler::load_history(QString project_id)
{
    const QString project = project_id.isEmpty() ? selected_project() : project_id;
    if (project.isEmpty() || project != selected_project()) {
        view_.set_chat_loading(false);
        co_return;
    }
    HistoryState& state = history_[project];
    if (state.initial_loading) {
        co_return;
    }
    state.initial_loading = true;
    const qint64 load = ++history_loads_;
    state.latest_load = load;
    // The redraw starts older paging over, so a stale older-load mark must not block
    // `load_more_history` against the new transcript.
    state.older_loading = false;
    // File changes pending for the old transcript are dropped because their cards are cleared with
    // it.
    pending_file_changes_.remove(project);
    pending_change_cards_.remove(project);
    pending_change_projects_.removeAll(project);
    view_.clear_chat_display();
    // The batch holds back the transcript's painting until it ends, so every
    // way out below ends it while the view lives.
    view_.begin_chat_batch();
    // A copy: once the engine is gone, its members must not be read.
    const CancelToken alive = alive_;
    bool stopped = false;

    bool loaded = false;
    try {
        const Json page =
            page_of(co_await guarded(services_.server.get_messages(project, INITIAL_HISTORY_PAGE_SIZE, 0, nullptr)));
        // Another project selected meanwhile, or a newer load started, makes this page stale; it
        // is then dropped without drawing.
        if (project == selected_project() && history_[project].latest_load == load) {
            _note_seen_messages(project, page);
            HistoryState& current = history_[project];
            current.loaded = static_cast<int>(page.size());
            // A full page suggests more behind it: 30 rows gives `has_more` true, while 29 gives
            // false.
            current.has_more = page.size() >= static_cast<size_t>(INITIAL_HISTORY_PAGE_SIZE);
            // The page is drawn back to front, the reverse of the order in which older pages are
            // prepended.
            for (auto it = page.rbegin(); it != page.rend(); ++it) {
                if (it->is_object()) {
                    render_listed_message(normalizer_.normalize(*it, project));
                    if (text_of(*it, "role") == u"user") {
                        // A user row the server holds settles any send of the same text and
                        // attachment count whose fate was unknown.
                        confirm_unsure_send(project, text_of(*it, "message").trimmed(), attachment_count(*it));
                    }
                }
            }
            // An empty history gets the welcome card with the project's integrations instead.
            if (page.empty()) {
                co_await render_integration_discovery(project);
            }
            view_.sync_thinking_indicator(project);
            view_.sync_status_indicator(project);
            loaded = true;
        }
    } catch (const CancelledError&) {
        // Cancellation passes on only when the engine itself is gone, since then no member may be
        // touched below.
        if (alive.isCancelled()) {
            throw;
        }
        // Its request was stopped (the session ended under it): the load
        // ends here, quietly.
        stopped = true;
    } catch (const ApiConnectionError& error) {
        log_warning(QStringLiteral("Initial chat history load skipped due to API connectivity"),
                    {{QStringLiteral("error"), error.message()}});
    } catch (const std::exception& error) {
        log_error(error, QStringLiteral("Initial chat history load failed"));
    }

    // Autofill runs only for a page that was drawn and is still the current load.
    if (loaded && project == selected_project() && history_[project].latest_load == load) {
        try {
            co_await autofill_initial_history(project, load);
        } catch (const CancelledError&) {
            if (alive.isCancelled()) {
                throw;
            }
            stopped = true;
        } catch (const ApiConnectionError&) {
            log_warning(QStringLiteral("Initial chat history autofill stopped due to API connectivity"));
        } catch (const std::exception& error) {
            log_error(error, QStringLiteral("Initial chat history autofill failed"));
        }
    }
    // These steps run on every path that does not rethrow, so the batch always ends and the
    // loading marks always clear.
    history_[project].initial_loading = false;
    view_.end_chat_batch();
    view_.finish_history_load();
    view_.set_chat_loading(false);
    // News that came while the page was on its way may not be in it.
    if (remote_news_.remove(project) && !stopped) {
        show_new_remote_messages(project);
    }
}

// Fetches extra older pages until the chat can scroll, up to `INITIAL_HISTORY_AUTOFILL_MAX_PAGES`
// pages, which is one. A short or empty page ends `has_more`.
QCoro::Task<void> MessageHandler::autofill_initial_history(QString project_id, qint64 load)
{
    if (project_id != selected_project()) {
        co_return;
    }
    co_await guarded(services_.sleep(kAutofillPause, alive_));
    int pages = 0;
    while (history_[project_id].has_more) {
        if (pages >= INITIAL_HISTORY_AUTOFILL_MAX_PAGES || view_.chat_has_vertical_scroll()) {
            break;
        }
        ++pages;
        // The offset is the count already drawn: after a first page of 30, the next request asks
        // from offset 30.
        const int offset = history_[project_id].loaded;
        const Json page = page_of(co_await guarded(
            services_.server.get_messages(project_id, HISTORY_PAGE_SIZE, offset, nullptr)));
        // A project switch or a newer load during the request leaves this page undrawn and the
        // counters untouched.
        if (project_id != selected_project() || history_[project_id].latest_load != load) {
            co_return;
        }
        if (page.empty()) {
            history_[project_id].has_more = false;
            co_return;
        }
        for (const Json& message : page) {
            if (message.is_object()) {
                render_older_message(normalizer_.normalize(message, project_id));
            }
        }
        history_[project_id].loaded += static_cast<int>(page.size());
        history_[project_id].has_more = page.size() >= static_cast<size_t>(HISTORY_PAGE_SIZE);
        co_await guarded(services_.sleep(kAutofillPause, alive_));
        view_.force_scroll_chat_to_latest();
        co_await guarded(services_.sleep(kAutofillPause, alive_));
    }
    view_.force_scroll_chat_to_latest();
}

// Prepends the next older page for the scroll-up action. The project defaults to the selected one,
// and when nothing more can load, the view is told at once that the load is finished.
QCoro::Task<void> MessageHandler::load_more_history(QString project_id)
{
    const QString project = project_id.isEmpty() ? selected_project() : project_id;
    if (project.isEmpty() || project != selected_project()) {
        view_.finish_history_load();
        co_return;
    }
    HistoryState& state = history_[project];
    // Only one older load runs per project; a second request while one is running returns without
    // touching the view.
    if (state.older_loading) {
        co_return;
    }
    if (!state.has_more) {
        view_.finish_history_load();
        co_return;
    }
    state.older_loading = true;
    const int offset = state.loaded;
    // The scroll position is read before the request, so the prepend can restore the reader's view
    // on the same rows.
    const auto [value, maximum] = view_.capture_chat_scroll_state();
    try {
        const Json page =
            page_of(co_await guarded(services_.server.get_messages(project, HISTORY_PAGE_SIZE, offset, nullptr)));
        // If the user switched projects meanwhile, nothing is drawn and `loaded` is not advanced,
        // so the same offset is asked again later.
        if (project == selected_project()) {
            if (page.empty()) {
                history_[project].has_more = false;
            } else {
                for (const Json& message : page) {
                    if (message.is_object()) {
                        render_older_message(normalizer_.normalize(message, project));
                    }
                }
                view_.restore_chat_scroll_after_prepend(value, maximum);
                history_[project].loaded += static_cast<int>(page.size());
                history_[project].has_more = page.size() >= static_cast<size_t>(HISTORY_PAGE_SIZE);
            }
        }
    } catch (const CancelledError&) {
        // Unlike the initial load, any cancellation passes on here and skips the reset below.
        throw;
    } catch (const ApiConnectionError&) {
        log_warning(QStringLiteral("Failed to load older chat history due to API connectivity"),
                    {{QStringLiteral("offset"), QString::number(offset)}});
    } catch (const std::exception& error) {
        log_error(error, QStringLiteral("Failed to load older chat history"),
                  {{QStringLiteral("offset"), QString::number(offset)}});
    }
    history_[project].older_loading = false;
    view_.finish_history_load();
}

// A project has content if it is a git repository or has a non-empty saved structure. Otherwise
// its last sync must have counted files or left a sync cache.
bool MessageHandler::project_has_content(const QString& project_id)
{
    if (const ProjectModel* record = projects_.get_project(project_id)) {
        if (record->is_git_repository() || (record->structure.is_object() && !record->structure.empty())) {
            return true;
        }
    }
    const ProjectConfigModel& info = projects_.get_project_info(project_id);
    return info.last_synced_file_count.value_or(0) > 0 || !info.sync_cache.isEmpty();
}

// Builds the first-run welcome card from the server's integration catalog, the project's enabled
// integrations and whether the project folder holds anything. The folder walk runs on the thread
// pool alongside the server requests and is awaited last.
QCoro::Task<void> MessageHandler::render_integration_discovery(QString project_id)
{
    bool has_content = project_has_content(project_id);
    QString root;
    // The folder is walked only when the project records show no content; an empty root makes the
    // walk answer false at once.
    if (!has_content) {
        root = projects_.get_project_path(project_id).value_or(QString());
    }
    QCoro::Task<bool> walk = runOnPool(nullptr, [root] { return folder_has_content(root); });

    QStringList services;
    QStringList examples;
    bool available = false;
    try {
        Json catalog = Json::array();
        Json integrations = Json::array();
        // Either server call may be absent, and an absent one leaves an empty list.
        if (services_.server.mcp_catalog) {
            catalog = co_await guarded(services_.server.mcp_catalog());
        }
        if (services_.server.mcp_project_integration_list) {
            integrations = co_await guarded(services_.server.mcp_project_integration_list(project_id));
        }
        QHash<QString, Json> by_key;
        for (const Json& item : page_of(catalog)) {
            if (item.is_object() && item.contains("integration_key")) {
                by_key.insert(MessageNormalizer::id_text(item["integration_key"]), item);
            }
        }
        // An integration is kept unless one of its three flags is explicitly false.
        for (const Json& record : page_of(integrations)) {
            if (!record.is_object() || !flag_of(record, "enabled") || !flag_of(record, "available_in_chat")
                || !flag_of(record, "execution_available")) {
                continue;
            }
            const Json connection = record.value("connection", Json::object());
            const QString key = connection.is_object() && connection.contains("integration_key")
                                    ? MessageNormalizer::id_text(connection["integration_key"])
                                    : QString();
            const Json item = by_key.value(key, Json::object());
            // The name falls back from the catalog's name to the connection's display name to the
            // bare key. It is trimmed, and duplicates are dropped.
            QString name = text_of(item, "name");
            if (name.isEmpty()) {
                name = text_of(connection, "display_name");
            }
            if (name.isEmpty()) {
                name = key;
            }
            name = name.trimmed();
            if (!name.isEmpty() && !services.contains(name)) {
                services << name;
            }
            // Only the first example prompt of each integration is taken, and only when it is a
            // string.
            const auto prompts = item.find("example_prompts");
            if (prompts != item.end() && prompts->is_array() && !prompts->empty() && prompts->front().is_string()) {
                const QString example = QString::fromStdString(prompts->front().get<std::string>()).trimmed();
                if (!example.isEmpty() && !examples.contains(example)) {
                    examples << example;
                }
            }
        }
        available = !services.isEmpty();
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception& error) {
        log_warning(QStringLiteral("Failed to load integration discovery content"),
                    {{QStringLiteral("error"), QString::fromUtf8(error.what())}});
        available = false;
    }
    // When services are available but none gave an example, three generic prompts stand in.
    if (available && examples.isEmpty()) {
        examples << _("Show what my connected services can do") << _("Find relevant information in my project tools")
                 << _("Prepare an external update and ask before sending it");
    }
    const bool walked = co_await guarded(std::move(walk));
    has_content = has_content || walked;

    Json service_list = Json::array();
    for (const QString& name : services.mid(0, kWelcomeServiceLimit)) {
        service_list.push_back(name.toStdString());
    }
    Json example_list = Json::array();
    for (const QString& example : examples.mid(0, kWelcomeExampleLimit)) {
        example_list.push_back(example.toStdString());
    }
    view_.append_integration_discovery(service_list, example_list, available, has_content, project_id);
}

// The token stored in `poll_token_` is what `is_message_poll_running` reports; cancelling it ends
// this loop.
void MessageHandler::start_message_poll()
{
    CancelToken token;
    poll_token_ = token;
    spawn(this, [this, token]() -> QCoro::Task<> { co_await poll_loop(token); }, QStringLiteral("Remote message poll"));
}

// Each round waits five seconds, then polls once. Both steps race the token, so cancelling ends
// the loop even in the middle of a request. Connection and other errors are logged, and the loop
// goes on.
QCoro::Task<void> MessageHandler::poll_loop(CancelToken token)
{
    while (!token.isCancelled()) {
        co_await race(guarded(services_.sleep(std::chrono::milliseconds(REMOTE_SYNC_POLL_INTERVAL_MS), token)), token);
        try {
            co_await race(guarded(poll_remote_messages_once()), token);
        } catch (const CancelledError&) {
            throw;
        } catch (const ApiConnectionError& error) {
            log_warning(QStringLiteral("Remote message sync skipped: ") + error.message());
        } catch (const std::exception& error) {
            log_error(error, QStringLiteral("Remote message sync failed"));
        }
        // `poll_rounds_` belongs to the engine and keeps counting across restarts of the loop, so
        // the recheck falls on every sixth round overall.
        if (++poll_rounds_ % kTelegramRecheckRounds == 0 && services_.telegram_bridge
            && !services_.telegram_bridge->is_running()) {
            co_await race(guarded(sync_telegram_bridge()), token);
        }
    }
}

void MessageHandler::show_new_remote_messages(const QString& project)
{
    // Another project shows what is new when it is selected and its history
    // loads.
    if (project != selected_project()) {
        return;
    }
    if (history_.value(project).initial_loading) {
        remote_news_.insert(project);
        return;
    }
    // Without a message to poll from (the history was empty), the first
    // page holds what is new.
    const bool from_start = last_seen_id_.value(project).isEmpty();
    spawn(this, [this, project, from_start]() -> QCoro::Task<> {
        try {
            if (from_start) {
                co_await guarded(load_history(project));
                co_return;
            }
            co_await guarded(poll_remote_messages_once());
        } catch (const ApiConnectionError& error) {
            log_warning(QStringLiteral("Remote message sync skipped: ") + error.message());
        }
    }, QStringLiteral("Remote message sync"));
}

// Fetches the selected project's messages newer than the last seen one and draws the unseen ones.
// It skips a project waiting for the user after a cancel, one loading older history, and one with
// no last-seen id.
QCoro::Task<void> MessageHandler::poll_remote_messages_once()
{
    const QString project = selected_project();
    if (project.isEmpty() || awaiting_user_.contains(project) || history_.value(project).older_loading) {
        co_return;
    }
    const QString last_seen = last_seen_id_.value(project);
    if (last_seen.isEmpty()) {
        co_return;
    }
    // The poll's number is taken before any request, so `settle_unsure_sends` can judge only the
    // sends that failed before this poll began.
    const qint64 poll_started = ++poll_requests_;
    // More new messages than one answer holds: the next answers, further
    // back by offset, hold the older ones, until an answer is short.
    Json unseen = Json::array();
    // Round r asks from offset r × 100, up to 20 rounds or 2000 messages. For example, 250 new
    // messages come as answers of 100, 100 and 50, and the short third answer ends the loop.
    for (int round = 0; round < kPollMaxRounds; ++round) {
        const Json answer = page_of(co_await guarded(services_.server.get_messages(
            project, REMOTE_SYNC_POLL_LIMIT, round * REMOTE_SYNC_POLL_LIMIT, Json(last_seen.toStdString()))));
        if (project != selected_project()) {
            co_return;
        }
        for (const Json& message : answer) {
            if (!message.is_object()) {
                continue;
            }
            const QString id = message.contains("id") ? MessageNormalizer::id_text(message["id"]) : QString();
            if (_is_seen_message_id(project, id)) {
                continue;
            }
            // The server's copy of a message sent from here is marked seen and settles its unsure
            // send, but is not drawn a second time.
            if (text_of(message, "role") == u"user" && _is_duplicate_user_message(message, project)) {
                _note_seen_messages(project, Json::array({message}));
                confirm_unsure_send(project, text_of(message, "message").trimmed(), attachment_count(message));
                continue;
            }
            unseen.push_back(message);
        }
        if (answer.size() < static_cast<size_t>(REMOTE_SYNC_POLL_LIMIT)) {
            break;
        }
    }
    // While a send is in flight its own message may not have reached the server yet, so unsure
    // sends are settled only when none is.
    if (!in_flight_.contains(project)) {
        settle_unsure_sends(project, poll_started);
    }
    if (unseen.empty()) {
        co_return;
    }
    _note_seen_messages(project, unseen);
    {
        auto batch = view_.chat_batch();
        // Rows are drawn from the last collected back to the first, inside one batch, so the view
        // paints once.
        for (auto it = unseen.rbegin(); it != unseen.rend(); ++it) {
            render_listed_message(normalizer_.normalize(*it, project));
        }
    }
    view_.sync_thinking_indicator(project);
    view_.sync_status_indicator(project);
}

// Runs an action from the chat view and answers whether it was one of the three handled actions.
bool MessageHandler::process_action(const QString& action, const QString& params)
{
    if (action == u"quick_reply") {
        // A quick reply goes through the composer so that it takes the normal send path, with its
        // checks and queueing.
        composer_.set_text(params);
        spawn(this, [this]() -> QCoro::Task<> { co_await process_message(); }, QStringLiteral("Quick reply"));
        return true;
    }
    if (action == u"load_more_history") {
        spawn(this, [this]() -> QCoro::Task<> { co_await load_more_history(); }, QStringLiteral("Older history"));
        return true;
    }
    if (action == u"terminal_input") {
        QString terminal_id;
        QString text;
        // Empty parameters read as an empty object, which yields an empty id and text.
        const QString payload = params.isEmpty() ? QStringLiteral("{}") : params;
        const Json data = Json::parse(payload.toStdString(), nullptr, false);
        // A payload that does not parse falls back to two patterns. A text holding an escaped
        // quote is cut at that quote.
        if (data.is_discarded()) {
            log_warning(QStringLiteral("Failed to decode terminal_input payload as JSON"));
            static const QRegularExpression kTerminalId(QStringLiteral("\"terminal_id\"\\s*:\\s*\"([^\"]+)\""));
            static const QRegularExpression kText(QStringLiteral("\"text\"\\s*:\\s*\"([^\"]*)\""));
            terminal_id = kTerminalId.match(payload).captured(1);
            text = kText.match(payload).captured(1);
        } else if (data.is_object()) {
            terminal_id = data.contains("terminal_id") ? display_text(data["terminal_id"]) : QString();
            text = data.contains("text") ? display_text(data["text"]) : QString();
            // Null values become empty strings rather than whatever `display_text` makes of null.
            if (data.contains("terminal_id") && data["terminal_id"].is_null()) {
                terminal_id.clear();
            }
            if (data.contains("text") && data["text"].is_null()) {
                text.clear();
            }
        }
        // Only the length of the input is logged, never the text itself.
        log_info(QStringLiteral("Terminal input action"), {{QStringLiteral("length"), QString::number(text.size())}});
        // Without a tool runner, the input is not handled and false comes back.
        return tool_runner_ && tool_runner_->submit_terminal_input_for_terminal(terminal_id, text);
    }
    return false;
}
