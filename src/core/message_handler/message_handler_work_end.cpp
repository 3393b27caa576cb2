// Ending a chat's work at once, before a sign-out or a restart: the runs it
// shows are stopped, and every call they cut short is told, in the chat and
// to the server, so that nothing runs unseen and no turn waits forever.
#include "core/message_handler/message_handler.h"

#include "core/chat/chat_view_interface.h"
#include "core/chat/composer_interface.h"
#include "core/message_handler/message_handler_internal.h"
#include "core/projects/project_manager.h"
#include "utils/async/async.h"
#include "utils/logger.h"
#include "utils/translation.h"

#include <QPointer>

#include <chrono>

using namespace message_handler_detail;

namespace {

// Long enough for a server that is up; a server that does not answer must
// not hold the sign-out or the restart.
constexpr std::chrono::seconds kDeliveryDeadline{4};
constexpr int kWhatChars = 80;

QString tool_name_of(const Json& call)
{
    return text_of(call, "name");
}

QString what_of(const Json& call)
{
    const QString name = tool_name_of(call);
    if (name != u"run_shell_script" && name != u"run_bash_script") {
        return name;
    }
    Json arguments = call.is_object() ? call.value("arguments", Json()) : Json();
    if (arguments.is_string()) {
        arguments = Json::parse(arguments.get<std::string>(), nullptr, false);
    }
    const QString script = text_of(arguments, "script").trimmed();
    QString line = script.section(u'\n', 0, 0).trimmed();
    if (line.size() > kWhatChars) {
        line = line.left(kWhatChars - 1) + QChar(0x2026);
    } else if (line != script) {
        line += QStringLiteral(" ") + QChar(0x2026);
    }
    return line.isEmpty() ? name : line;
}

// What the chat says under a cut-short call.
QString chat_line(WorkEnd why, bool started)
{
    if (why == WorkEnd::SignOut) {
        return started ? _("Stopped before it finished: you signed out.") : _("Never ran: you signed out.");
    }
    return started ? _("Stopped before it finished: Zentrova restarted to switch the language.")
                   : _("Never ran: Zentrova restarted to switch the language.");
}

// What the assistant is told instead of the call's result (never translated).
QString result_text(const QString& tool, WorkEnd why, bool started)
{
    const QString reason = why == WorkEnd::SignOut ? QStringLiteral("the user signed out")
                                                   : QStringLiteral("the desktop app restarted to switch its language");
    return started ? QStringLiteral("%1 was stopped before it finished: %2.").arg(tool, reason)
                   : QStringLiteral("%1 never ran: %2.").arg(tool, reason);
}

} // namespace

QList<MessageHandler*>& message_handler_detail::live_engines()
{
    static QList<MessageHandler*> engines;
    return engines;
}

QList<RunningWork> MessageHandler::running_work_of_all_chats()
{
    QList<RunningWork> work;
    for (const MessageHandler* engine : std::as_const(live_engines())) {
        work += engine->running_work();
    }
    return work;
}

QCoro::Task<void> MessageHandler::end_work_of_all_chats(WorkEnd why)
{
    QList<QPointer<MessageHandler>> engines;
    for (MessageHandler* engine : std::as_const(live_engines())) {
        engines << engine;
    }
    for (const QPointer<MessageHandler>& engine : std::as_const(engines)) {
        if (!engine) {
            continue;
        }
        try {
            co_await engine->end_work(why);
        } catch (const CancelledError&) {
            // That chat closed meanwhile, and its runner stopped its runs.
        }
    }
}

QList<RunningWork> MessageHandler::running_work() const
{
    QList<RunningWork> work;
    if (!tool_runner_) {
        return work;
    }
    for (const OpenToolCall& call : tool_runner_->open_tool_calls()) {
        work << RunningWork{call.project_id, what_of(call.call), call.started};
    }
    return work;
}

QCoro::Task<void> MessageHandler::end_work(WorkEnd why)
{
    if (!tool_runner_) {
        co_return;
    }
    const QList<OpenToolCall> open = tool_runner_->open_tool_calls();
    QStringList projects;
    for (const OpenToolCall& call : open) {
        if (!projects.contains(call.project_id)) {
            projects << call.project_id;
        }
    }
    // The replies still on their way for these projects are stale: their
    // chains end here, with the results below.
    for (const QString& project : std::as_const(projects)) {
        _invalidate_project_flow(project);
    }
    const QPointer<MessageHandler> self(this);
    co_await guarded(tool_runner_->stop_all_runs());
    if (!self) {
        co_return;
    }

    QHash<QString, Json> records;
    for (const OpenToolCall& call : open) {
        view_.append_message(QStringLiteral("sys"), chat_line(why, call.started), true, {}, QStringLiteral("message"),
                             call.project_id);
        Json record = Json::object();
        record["tool_call"] = call.call;
        record["output"] = result_text(tool_name_of(call.call), why, call.started).toStdString();
        auto& list = records[call.project_id];
        if (!list.is_array()) {
            list = Json::array();
        }
        list.push_back(std::move(record));
    }
    for (const QString& project : std::as_const(projects)) {
        if (!services_.server.send_message) {
            break;
        }
        SendMessageRequest request;
        request.project_id = project;
        request.use_saved_structure = true;
        request.is_internal_bridge = true;
        request.end_active_turn = true;
        request.llm_mode = normalize_send_llm_mode(composer_.selected_llm_mode());
        request.tool_results = records.value(project);
        request.index_snapshot_id = projects_.get_project_info(project).index_snapshot_id.value_or(QString());
        log_info(QStringLiteral("Reporting tool calls cut short"),
                 {{QStringLiteral("project_id"), project},
                  {QStringLiteral("count"), QString::number(records.value(project).size())}});
        try {
            QCoro::Task<Json> sending = withTimeout(services_.server.send_message(std::move(request)), kDeliveryDeadline);
            const Json reply = co_await guarded(std::move(sending));
            if (!self) {
                co_return;
            }
            // The turn is over for this window: the answer shows with the
            // history the next time.
            _note_seen_messages(project, messages_of(reply));
        } catch (const CancelledError&) {
            throw;
        } catch (const std::exception& error) {
            if (!self) {
                co_return;
            }
            log_warning(QStringLiteral("Could not report the tool calls cut short"),
                        {{QStringLiteral("project_id"), project}, {QStringLiteral("error"), QString::fromUtf8(error.what())}});
        }
    }
}
