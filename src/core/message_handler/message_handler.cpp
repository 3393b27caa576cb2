/*
 * Runs the core of the chat message engine: construction, the composer's entry point, a
 * per-project queue of sends, flow epochs, Stop and project activity counting. process_message
 * checks the composer text and then takes one of several routes: it rejects text that is too long,
 * queues the send while the project is in flight, drops a duplicate, runs a "!" system command,
 * ignores an empty send, or passes the text to send_message. Queued sends wait in queues_ and are
 * sent one at a time by drain_queue, which is guarded by draining_. Stop bumps the project's flow
 * epoch and sets awaiting_user_, which holds the queue back. The shared maps are all keyed by
 * project id.
 */
#include "core/message_handler/message_handler.h"

#include "api/api_errors.h"
#include "core/chat/chat_view_interface.h"
#include "core/chat/composer_interface.h"
#include "core/message_handler/message_handler_internal.h"
#include "core/projects/project_manager.h"
#include "utils/async/async.h"
#include "utils/json_text.h"
#include "utils/logger.h"
#include "utils/translation.h"
#include "utils/translation_marker.h"

// The engine's sources: this file holds construction, the composer's entry
// and the queue, flow epochs and Stop; message_handler_send.cpp the send
// path, message_handler_replies.cpp reply handling and the tool-call loop,
// message_handler_history.cpp history, the poll and chat actions.

using namespace message_handler_detail;

namespace {

// Accepted send modes; normalize_send_llm_mode maps anything else to "cheap".
const QStringList kModes{QStringLiteral("auto"), QStringLiteral("free"), QStringLiteral("cheap"),
                         QStringLiteral("full")};

struct ErrorCodeText {
    const char* code;
    const char* text;
};
// The N_ texts are translated only at lookup through _(). The code is trimmed and compared
// exactly, and the first matching entry wins.
const ErrorCodeText kSendErrorMessages[] = {
    {"DAILY_LITE_GLYPH_LIMIT_REACHED",
     N_("Daily Lite glyph limit reached. Add glyphs or upgrade your plan to continue today.")},
    {"GLYPH_BALANCE_LOW", N_("Your glyph balance is too low to send messages. Please top up to continue.")},
    {"GLYPH_BALANCE_UNAVAILABLE", N_("Unable to check your glyph balance. Please try again.")},
    {"IMAGE_INPUT_UNSUPPORTED",
     N_("Selected Ostrel mode does not support image attachments. Switch to Pro or send the message without "
        "an image.")},
    {"LLM_GATE_UNAVAILABLE", N_("Unable to send the message. Please check your internet connection and try again.")},
    {"MESSAGE_SEND_FAILED", N_("Failed to send message, please try again.")},
    {"MESSAGE_TOO_LONG", N_("Message is too long. Maximum length is 30000 characters.")},
    {"MODEL_OVERRIDE_DISABLED", N_("Explicit Ostrel model selection is not enabled for this backend")},
    {"MODEL_OVERRIDE_INVALID", N_("Selected Ostrel model is invalid.")},
    {"PLAN_MODE_UNAVAILABLE", N_("Selected Ostrel mode is not available on your plan")},
    {"AUTO_LLM_MODE_DISABLED", N_("Automatic Ostrel mode is not enabled")},
};

} // namespace

namespace message_handler_detail {

// Python's len(): code points, not UTF-16 units.
qsizetype char_count(const QString& text)
{
    // An emoji plus "a" has QString size 3 but counts 2.
    return text.toUcs4().size();
}

// A non-object, a missing key or a non-string value all give an empty string.
QString text_of(const Json& object, const char* key)
{
    if (!object.is_object()) {
        return {};
    }
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Returns a copy of the "messages" array, or an empty array when the response has none, so callers
// can iterate without checks.
Json messages_of(const Json& response)
{
    if (response.is_object()) {
        const auto it = response.find("messages");
        if (it != response.end() && it->is_array()) {
            return *it;
        }
    }
    return Json::array();
}

// Built from MAX_OUTBOUND_MESSAGE_CHARS, so the shown limit follows the constant that
// process_message enforces.
QString too_long_text()
{
    return format_named(_("Message is too long. Maximum length is {limit} characters."),
                        {{QStringLiteral("limit"), QString::number(MAX_OUTBOUND_MESSAGE_CHARS)}});
}

// After trimming, text is hidden when it starts with "Focus '" and contains one of the three
// phrases, or when it starts with either fixed prefix. "Focus 'x' set active" is hidden; "Focus
// 'x'" alone is not.
bool is_hidden_technical_text(const QString& raw)
{
    const QString text = raw.trimmed();
    if (text.startsWith(QStringLiteral("Focus '"))
        && (text.contains(QStringLiteral(" updated (")) || text.contains(QStringLiteral(" created for you"))
            || text.contains(QStringLiteral(" set active")))) {
        return true;
    }
    return text.startsWith(QStringLiteral("Выполнение run_shell_script"))
           || text.startsWith(QStringLiteral("Waiting for desktop execution.."));
}

// Strings are shown raw without JSON quotes. Other values are pretty-printed with indent 2 and
// non-ASCII kept, so 42 shows as "42" and null as "null".
QString display_text(const Json& value)
{
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>());
    }
    JsonTextOptions options;
    options.indent = 2;
    options.ensure_ascii = false;
    return jsonText(value, options);
}

// Returns 0 when "attachments" is missing or is not an array.
int attachment_count(const Json& message)
{
    const auto attachments = message.find("attachments");
    return attachments != message.end() && attachments->is_array() ? static_cast<int>(attachments->size()) : 0;
}

} // namespace message_handler_detail

// " FULL " gives "full"; an empty mode or any unlisted one gives "cheap".
QString normalize_send_llm_mode(const QString& mode)
{
    const QString value = mode.trimmed().toLower();
    return kModes.contains(value) ? value : QStringLiteral("cheap");
}

// The order is: a known API error code gives its table text; otherwise the exception's own trimmed
// message goes through _(); otherwise a non-empty fallback is used; otherwise the generic text.
// The fallback is reached only when what() is empty.
QString message_send_error_text(const std::exception& error, const std::optional<QString>& fallback)
{
    if (const auto* api = dynamic_cast<const ApiResponseError*>(&error); api && api->code) {
        const QString code = api->code->trimmed();
        for (const ErrorCodeText& entry : kSendErrorMessages) {
            if (code == QLatin1String(entry.code)) {
                return _(QString::fromUtf8(entry.text));
            }
        }
    }
    const QString own = QString::fromUtf8(error.what()).trimmed();
    if (!own.isEmpty()) {
        return _(own);
    }
    if (fallback && !fallback->isEmpty()) {
        return *fallback;
    }
    return _("Failed to send message, please try again.");
}

// The normalizer resolves project paths through the ProjectManager singleton at call time. alive_
// is tied to this object's lifetime and is cancelled in the destructor.
MessageHandler::MessageHandler(ChatViewInterface& view, ComposerInterface& composer, EngineServices services,
                               QObject* parent)
    : QObject(parent),
      view_(view),
      composer_(composer),
      services_(std::move(services)),
      projects_(*ProjectManager::instance()),
      normalizer_([](const QString& project_id) { return ProjectManager::instance()->get_project_path(project_id); },
                  services_.focus.trigger_immediate_refresh),
      alive_(CancelToken::forLifetimeOf(this))
{
    // Injected services may leave the clock or sleep unset; those come from the defaults, while
    // other services stay as given.
    if (!services_.monotonic_ms) {
        services_.monotonic_ms = EngineServices::defaults().monotonic_ms;
    }
    if (!services_.sleep) {
        services_.sleep = EngineServices::defaults().sleep;
    }
    // The bridge is built only when none was injected. Its tool-runner callback reads tool_runner_
    // at call time and gets null when no maker was given.
    if (services_.make_tool_runner) {
        tool_runner_ = services_.make_tool_runner(*this, view_);
    }
    if (!services_.telegram_bridge && services_.make_telegram_bridge) {
        services_.telegram_bridge = services_.make_telegram_bridge(
            view_, [this] { return tool_runner_.get(); },
            [this](const QString& project) { show_new_remote_messages(project); });
    }
    live_engines().append(this);
    spawn(this, [this] { return sync_telegram_bridge(); }, QStringLiteral("Telegram bridge bootstrap"));
    if (services_.start_message_poll) {
        start_message_poll();
    }
}

MessageHandler::~MessageHandler()
{
    // Every coroutine of the engine races its awaits with this token: they
    // unwind now, while the members they may still name are alive.
    live_engines().removeAll(this);
    // live_engines is cleared before the cancel, so the list no longer names this engine while its
    // coroutines unwind. The poll token is optional, so it is checked before cancelling.
    alive_.cancel();
    if (poll_token_) {
        poll_token_->cancel();
    }
}

QList<OutgoingUserMessage> MessageHandler::outgoing_user_messages() const
{
    // In-flight messages come first, then each project's queue in queuing order, with projects in
    // map key order.
    QList<OutgoingUserMessage> messages = outgoing_.values();
    for (auto queue = queues_.cbegin(); queue != queues_.cend(); ++queue) {
        for (const QueuedUserSend& queued : *queue) {
            messages << OutgoingUserMessage{queue.key(), queued.message, queued.attachments};
        }
    }
    return messages;
}

QString MessageHandler::selected_project() const
{
    return projects_.project_id().value_or(QString());
}

// ---------------------------------------------------------------- composer

QCoro::Task<void> MessageHandler::process_message()
{
    const QString text = composer_.plain_text().trimmed();
    const QString project = selected_project();
    // Too-long text is rejected before the composer is cleared, so the draft and its images stay
    // for editing.
    if (char_count(text) > MAX_OUTBOUND_MESSAGE_CHARS) {
        view_.append_message(QStringLiteral("info"), too_long_text(), true, {}, QStringLiteral("message"), project);
        co_return;
    }
    composer_.clear_text();
    const QString mode = normalize_send_llm_mode(composer_.selected_llm_mode());
    const QStringList images = composer_.get_images_base64();
    composer_.clear_images();

    // A busy project queues the send without the duplicate check or "!" parsing; drain_queue later
    // passes queued text, including any leading "!", straight to send_message.
    if (!project.isEmpty() && in_flight_.contains(project)) {
        queue_user_send(project, text, images, mode);
        co_return;
    }

    // The signature joins text, image count, project and mode with a unit separator. Changing the
    // mode or project therefore avoids the duplicate check. Image contents are not compared, only
    // their count.
    const QString signature = text + u'\x1f' + QString::number(images.size()) + u'\x1f' + project + u'\x1f' + mode;
    const qint64 now = services_.monotonic_ms();
    if (has_signature_ && signature == last_signature_ && now - last_signature_ms_ < DUPLICATE_SEND_WINDOW_MS) {
        log_warning(QStringLiteral("Ignoring duplicate outbound desktop send"));
        co_return;
    }
    // The signature is recorded before the command and empty checks, so those sends also block an
    // identical one inside the window.
    has_signature_ = true;
    last_signature_ = signature;
    last_signature_ms_ = now;

    // "!cmd a | b|c" gives command "cmd" and params "a ", " b", "c"; only the whole rest is
    // trimmed. "!cmd" alone gives no params.
    if (text.startsWith(u'!')) {
        const QString line = text.mid(1);
        const qsizetype space = line.indexOf(u' ');
        const QString command = space < 0 ? line : line.left(space);
        const QString rest = space < 0 ? QString() : line.mid(space + 1).trimmed();
        // Built before the await: g++ 12 destroys a conditional's temporary
        // in a co_await expression twice.
        QStringList params;
        if (!rest.isEmpty()) {
            params = rest.split(u'|');
        }
        co_await system_command(command, params);
        co_return;
    }
    if (text.isEmpty() && images.isEmpty()) {
        log_info(QStringLiteral("Send ignored because message and attachments are empty"));
        co_return;
    }
    SendOptions options;
    options.attachments = images;
    options.end_active_turn = true;
    options.llm_mode = mode;
    co_await send_message(text, options);
}

// The project is read once at the start, so the reply lands in the project selected when the
// command began. Cancellation is rethrown instead of shown; any other exception's text is
// displayed as the result.
QCoro::Task<void> MessageHandler::system_command(QString command, QStringList params)
{
    const QString project = selected_project();
    const auto found = services_.server.commands.constFind(command);
    if (found == services_.server.commands.constEnd()) {
        view_.append_message(QStringLiteral("sys"), _("Unknown command") + QStringLiteral(": ") + command, true, {},
                             QStringLiteral("message"), project);
        co_return;
    }
    QString shown;
    try {
        shown = display_text(co_await guarded((*found)(params)));
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception& error) {
        shown = QString::fromUtf8(error.what());
    }
    view_.append_message(QStringLiteral("sys"), shown, true, {}, QStringLiteral("message"), project);
}

// ---------------------------------------------------------------- queue, epochs, Stop

void MessageHandler::queue_user_send(const QString& project_id, const QString& text, const QStringList& images,
                                     const QString& mode)
{
    QueuedUserSend queued;
    // The counter is shared across projects, so ids stay unique per engine and
    // remove_queued_user_message can find an entry by id alone.
    queued.queue_id = next_queue_id_++;
    queued.message = text;
    queued.attachments = images;
    queued.llm_mode = normalize_send_llm_mode(mode);
    queues_[project_id] << queued;
    refresh_queue_panel(project_id);
    log_info(QStringLiteral("Queued outbound desktop send while project step is in flight"),
             {{QStringLiteral("queue_id"), QString::number(queued.queue_id)},
              {QStringLiteral("queue_size"), QString::number(queues_[project_id].size())}});
}

QList<QueuedUserSend> MessageHandler::get_queued_user_messages(const QString& project_id) const
{
    // An empty id means the selected project; with no selection the list is empty. The queue is
    // returned as a copy.
    const QString project = project_id.isEmpty() ? selected_project() : project_id;
    return project.isEmpty() ? QList<QueuedUserSend>() : queues_.value(project);
}

QList<QueuedMessageSummary> MessageHandler::queued_user_messages(const QString& project_id) const
{
    QList<QueuedMessageSummary> out;
    for (const QueuedUserSend& queued : get_queued_user_messages(project_id)) {
        out << QueuedMessageSummary{queued.queue_id, queued.message, static_cast<int>(queued.attachments.size())};
    }
    return out;
}

bool MessageHandler::remove_queued_user_message(qint64 queue_id, const QString& project_id)
{
    const QString project = project_id.isEmpty() ? selected_project() : project_id;
    if (project.isEmpty() || !queues_.contains(project)) {
        return false;
    }
    // Only the first entry with the id is removed. An emptied queue is dropped from the map, which
    // keeps queues_.contains meaning "has messages" for schedule_next_queued_send and drain_queue.
    auto& queue = queues_[project];
    for (int i = 0; i < queue.size(); ++i) {
        if (queue[i].queue_id == queue_id) {
            queue.removeAt(i);
            if (queue.isEmpty()) {
                queues_.remove(project);
            }
            refresh_queue_panel(project);
            return true;
        }
    }
    return false;
}

void MessageHandler::refresh_queue_panel(const QString& project_id)
{
    view_.sync_queued_messages_indicator(project_id);
}

// Draining is skipped while the project is in flight, held (with only a panel refresh) while
// awaiting_user_ is set after Stop, and skipped with no queue. draining_ keeps it to one drain
// coroutine per project.
void MessageHandler::schedule_next_queued_send(const QString& project_id)
{
    if (in_flight_.contains(project_id)) {
        return;
    }
    if (awaiting_user_.contains(project_id)) {
        refresh_queue_panel(project_id);
        return;
    }
    if (!queues_.contains(project_id) || draining_.contains(project_id)) {
        return;
    }
    draining_.insert(project_id);
    spawn(this, [this, project_id]() -> QCoro::Task<> { co_await drain_queue(project_id); },
          QStringLiteral("Sending a queued message"));
}

QCoro::Task<void> MessageHandler::drain_queue(QString project_id)
{
    // awaiting_user_ is checked again because Stop may run between scheduling and this coroutine
    // starting.
    if (queues_.contains(project_id) && !awaiting_user_.contains(project_id)) {
        auto& queue = queues_[project_id];
        const QueuedUserSend next = queue.takeFirst();
        if (queue.isEmpty()) {
            queues_.remove(project_id);
        }
        refresh_queue_panel(project_id);
        SendOptions options;
        options.attachments = next.attachments;
        options.project_id = project_id;
        options.end_active_turn = true;
        options.llm_mode = next.llm_mode;
        co_await send_message(next.message, options);
    }
    // draining_ is cleared before rescheduling, or schedule_next_queued_send would refuse. The
    // reschedule repeats every check, so a send that left the project in flight makes the next one
    // wait.
    draining_.remove(project_id);
    refresh_queue_panel(project_id);
    if (queues_.contains(project_id) && !awaiting_user_.contains(project_id)) {
        schedule_next_queued_send(project_id);
    }
}

qint64 MessageHandler::_bump_flow_epoch(const QString& project_id)
{
    // Each bump makes any epoch captured earlier fail _is_flow_epoch_current.
    const qint64 next = _current_flow_epoch(project_id) + 1;
    flow_epoch_.insert(project_id, next);
    return next;
}

bool MessageHandler::_is_flow_epoch_current(const QString& project_id, qint64 epoch) const
{
    return _current_flow_epoch(project_id) == epoch;
}

// An empty id is ignored. Otherwise running flows see a stale epoch, and awaiting_user_ holds the
// project's queue until it is cleared.
void MessageHandler::_invalidate_project_flow(const QString& project_id)
{
    if (project_id.isEmpty()) {
        return;
    }
    _bump_flow_epoch(project_id);
    awaiting_user_.insert(project_id);
}

bool MessageHandler::_is_waiting_for_user_after_cancel(const QString& project_id) const
{
    return awaiting_user_.contains(project_id);
}

bool MessageHandler::_has_queued_user_messages(const QString& project_id) const
{
    return !project_id.isEmpty() && !queues_.value(project_id).isEmpty();
}

void MessageHandler::set_shell_cancel_events(const QString& project_id)
{
    // Every registered cancel event that is not yet set gets set; null entries are skipped. Events
    // stay registered until _unregister_shell_task.
    for (const CancelEventPtr& event : shell_events_.value(project_id)) {
        if (event && !event->is_set()) {
            event->set();
        }
    }
}

// The flow is invalidated even when nothing is running. The preparation is cancelled and shell
// events are set. Queued messages are kept but held by awaiting_user_.
void MessageHandler::stop_current_flow()
{
    const QString project = selected_project();
    if (project.isEmpty()) {
        return;
    }
    _invalidate_project_flow(project);
    if (preparations_.contains(project)) {
        preparations_[project].cancel.cancel();
    }
    set_shell_cancel_events(project);
    view_.hide_thinking(project);
    view_.hide_sync_status(QStringLiteral("sync:") + project);
    refresh_queue_panel(project);
}

void MessageHandler::cancel_active_sync()
{
    const QString project = selected_project();
    if (project.isEmpty()) {
        return;
    }
    // The flow is invalidated only when a preparation exists and was not already cancelled; shell
    // events are set in every case.
    if (preparations_.contains(project) && !preparations_[project].cancel.isCancelled()) {
        preparations_[project].cancel.cancel();
        _invalidate_project_flow(project);
    }
    set_shell_cancel_events(project);
    refresh_queue_panel(project);
}

// Each shell task counts as one activity, so the project stays busy until every task is
// unregistered.
void MessageHandler::_register_shell_task(const QString& project_id, const CancelEventPtr& cancel_event)
{
    shell_events_[project_id] << cancel_event;
    _begin_project_activity(project_id);
}

void MessageHandler::_unregister_shell_task(const QString& project_id, const CancelEventPtr& cancel_event)
{
    // An unknown or already removed event returns early, so a repeated unregister never lowers the
    // activity count twice.
    if (!shell_events_.contains(project_id) || !shell_events_[project_id].contains(cancel_event)) {
        return;
    }
    auto& events = shell_events_[project_id];
    events.removeOne(cancel_event);
    if (events.isEmpty()) {
        shell_events_.remove(project_id);
    }
    _end_project_activity(project_id);
}

void MessageHandler::_begin_project_activity(const QString& project_id)
{
    if (project_id.isEmpty()) {
        return;
    }
    // Busy is set only on the move from 0 to 1: two shell tasks give a count of 2 with a single
    // set_project_busy call.
    if (++activity_[project_id] == 1) {
        projects_.set_project_busy(project_id, true);
    }
}

void MessageHandler::_end_project_activity(const QString& project_id)
{
    if (project_id.isEmpty()) {
        return;
    }
    const int count = activity_.value(project_id, 0);
    // Going from 2 to 1 keeps the project busy; from 1, or from an unmatched end at 0, the entry
    // is removed and busy is cleared.
    if (count <= 1) {
        activity_.remove(project_id);
        projects_.set_project_busy(project_id, false);
    } else {
        activity_[project_id] = count - 1;
    }
}
