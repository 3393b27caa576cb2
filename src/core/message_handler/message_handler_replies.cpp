// Reply handling and the tool-call loop: which messages of a reply are
// shown, the desktop tool calls run, their results summarised and sent back,
// and automatic continues.
#include "core/message_handler/message_handler.h"

#include "core/chat/chat_view_interface.h"
#include "core/message_handler/message_handler_internal.h"
#include "core/message_handler/tool_output_formatter.h"
#include "core/project_runner.h"
#include "core/projects/project_manager.h"
#include "utils/async/async.h"
#include "utils/logger.h"
#include "utils/translation.h"

#include <algorithm>
#include <cstdio>

using namespace message_handler_detail;

namespace {

// When a project's set of seen message ids grows past this size, _note_seen_messages cuts it back
// to kSeenIdsKept ids.
constexpr int kSeenIdsLimit = 2000;
constexpr int kSeenIdsKept = 1000;

// Phrases that mark assistant text as an announcement of work still to come. They are matched as
// lowercase substrings, and only after no phrase of kFinalResponseMarkers has matched.
const QStringList kUnfinishedProgressMarkers{
    QStringLiteral("начинаю"),     QStringLiteral("приступаю"), QStringLiteral("создаю"),
    QStringLiteral("обновляю"),    QStringLiteral("дорабатываю"), QStringLiteral("перехожу к"),
    QStringLiteral("сначала"),     QStringLiteral("затем"),     QStringLiteral("теперь"),
    QStringLiteral("у меня достаточно данных"), QStringLiteral("starting"), QStringLiteral("creating"),
    QStringLiteral("updating"),    QStringLiteral("continuing"), QStringLiteral("now i"),
    QStringLiteral("i will"),      QStringLiteral("i'll"),      QStringLiteral("let me"),
};
// Phrases that mark a finished answer. Any match wins over the unfinished markers, so "creating
// files... done" counts as final.
const QStringList kFinalResponseMarkers{
    QStringLiteral("готово"), QStringLiteral("сделано"), QStringLiteral("завершено"), QStringLiteral("проект готов"),
    QStringLiteral("done"),   QStringLiteral("completed"), QStringLiteral("finished"),
};
// Substrings of a lowercased tool summary that stop the tool-result follow-up for that project.
// The project still counts as triggered in _dispatch_follow_ups.
const QStringList kTerminalResultMarkers{
    QStringLiteral("cancelled by user"),
    QStringLiteral("task was cancelled"),
    QStringLiteral("stop signal sent to the running"),
    QStringLiteral("project structure sending cancelled"),
    QStringLiteral("background desktop task started"),
    QStringLiteral("background desktop task is already running"),
};
// Names of tools that change files. After one of them goes through _collect_tool_call's local
// path, the project is added to force_fresh_structure_projects_. Calls routed to the desktop tool
// runner are not checked here.
const QStringList kDirtyingTools{QStringLiteral("delete"), QStringLiteral("create_dir"), QStringLiteral("write_file"),
                                 QStringLiteral("move_project_file")};

// Output reported for a call whose result items all have empty values.
const QString kNoOutput = QStringLiteral("Command finished with no output.");

bool is_assistant_text(const NormalizedMessage& message)
{
    // Role strings are compared exactly, so "Assistant" or an empty role does not count. A
    // non-"message" type never counts, whatever the role.
    return message.message_type == u"message" && (message.role == u"assistant" || message.role == u"bot");
}

bool is_tool_call(const NormalizedMessage& message)
{
    // A function_call record whose parsed payload is missing is not a tool call. _handle_response
    // then renders it like any other message instead of running it.
    return message.message_type == u"function_call" && message.function_call.has_value();
}

bool is_renderable(const NormalizedMessage& message)
{
    // Decides both the renderable tally and which message is held back. function_call_output
    // records are excluded even when they carry file changes.
    return !message.hidden && !is_hidden_technical_text(message.message)
           && message.message_type != u"function_call_output";
}

qint64 whole_number(const Json& value)
{
    // Only JSON integers count. Floats, numeric strings and null give 0, so {"additions": "3"}
    // adds nothing to a sum.
    if (value.is_number_integer()) {
        return value.get<qint64>();
    }
    return 0;
}

QString html_escape(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // Works per UTF-16 unit. The five special characters are replaced and everything else,
    // surrogate halves included, is copied as it is.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QStringLiteral("&amp;"); break;
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        case '"': out += QStringLiteral("&quot;"); break;
        case '\'': out += QStringLiteral("&#x27;"); break;
        default: out += c;
        }
    }
    return out;
}

QString value_text(const ReturnAction& item)
{
    return item.value;
}

QString execution_output(const ReturnActions& results)
{
    QStringList parts;
    // Example: values "a", "" and "b" give "a\nb". A list with no non-empty value, including an
    // empty list, gives kNoOutput.
    for (const ReturnAction& item : results) {
        const QString text = value_text(item);
        if (!text.isEmpty()) {
            parts << text;
        }
    }
    return parts.isEmpty() ? kNoOutput : parts.join(u'\n');
}

// Coalesces the file changes of a chain: repeats dropped, records of one
// (old_path, path) pair merged into the first with their counts summed.
QList<Json> coalesce_file_changes(const QList<Json>& changes)
{
    QList<Json> out;
    QSet<QString> seen;
    QHash<QString, int> by_pair;
    for (const Json& change : changes) {
        if (!change.is_object()) {
            continue;
        }
        // The record is converted to nlohmann::json, whose objects keep their keys sorted. Two
        // records that differ only in key order therefore dump alike and the second is dropped.
        const QString canonical = QString::fromStdString(nlohmann::json(change).dump());
        if (seen.contains(canonical)) {
            continue;
        }
        seen.insert(canonical);
        // The pair key joins the dumped old_path and path with a unit separator. Because the
        // values are dumped, a missing key (null) stays apart from an empty string ("\"\"").
        const QString pair = QString::fromStdString(change.value("old_path", Json()).dump()) + u'\x1f'
                             + QString::fromStdString(change.value("path", Json()).dump());
        const auto found = by_pair.constFind(pair);
        if (found == by_pair.constEnd()) {
            by_pair.insert(pair, static_cast<int>(out.size()));
            out << change;
            continue;
        }
        // The later record's fields overwrite the earlier ones, but the row counts are summed.
        // Example: {path:"a", additions:3} then {path:"a", additions:2, status:"modified"} become
        // one record {path:"a", additions:5, deletions:0, status:"modified"} at the first record's
        // position.
        Json& merged = out[*found];
        const qint64 additions = whole_number(merged.value("additions", Json())) + whole_number(change.value("additions", Json()));
        const qint64 deletions = whole_number(merged.value("deletions", Json())) + whole_number(change.value("deletions", Json()));
        for (auto it = change.begin(); it != change.end(); ++it) {
            merged[it.key()] = it.value();
        }
        merged["additions"] = additions;
        merged["deletions"] = deletions;
    }
    return out;
}

FocusFileChanges focus_counts(const QList<Json>& changes)
{
    // Counts come from trimmed path strings, unlike coalesce_file_changes, which compares raw JSON
    // values.
    FocusFileChanges counts;
    QSet<QString> pairs;
    QSet<QString> paths;
    for (const Json& change : changes) {
        if (!change.is_object()) {
            continue;
        }
        // Negative row counts are clamped to 0 before any test or sum.
        const qint64 additions = std::max<qint64>(0, whole_number(change.value("additions", Json())));
        const qint64 deletions = std::max<qint64>(0, whole_number(change.value("deletions", Json())));
        const QString status = text_of(change, "status").trimmed().toLower();
        // A record marked unchanged is skipped only when it adds and deletes nothing. One with
        // rows still counts despite its status.
        if (status == u"unchanged" && additions == 0 && deletions == 0) {
            continue;
        }
        const QString path = text_of(change, "path").trimmed();
        const QString old_path = text_of(change, "old_path").trimmed();
        if (path.isEmpty() && old_path.isEmpty()) {
            continue;
        }
        // Files are counted as distinct (old_path, path) pairs, so a rename counts as one file.
        // Example: a.txt edited twice plus b.txt moved to c.txt gives changed_files_count 2 and
        // paths a.txt, c.txt.
        pairs.insert(old_path + u'\x1f' + path);
        if (!path.isEmpty()) {
            paths.insert(path);
        }
        // A move_file record counts as a changed file, but its rows are left out of the added and
        // deleted totals.
        if (text_of(change, "operation") != u"move_file") {
            counts.added_rows_count += additions;
            counts.deleted_rows_count += deletions;
        }
    }
    counts.changed_files_count = pairs.size();
    counts.affected_file_paths = QStringList(paths.begin(), paths.end());
    counts.affected_file_paths.sort();
    return counts;
}

void print_diagnostic(const QString& line)
{
    // The line goes to stdout, flushed at once, and also to the log.
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
    log_info(line);
}

} // namespace

// Everything one reply collects while it is handled.
struct MessageHandler::ReplyWork {
    QStringList result_projects; // in the order of their first result
    // All result items of a project, flattened across its calls in arrival order, for
    // ToolOutputFormatter::collect_results.
    QHash<QString, ReturnActions> results;
    // Each call of a project paired with its own items. _handle_response turns these into the
    // tool_results records.
    QHash<QString, QList<QPair<Json, ReturnActions>>> executions;
    // Calls for the desktop tool runner. They are gathered while the reply renders and run
    // together afterwards.
    QList<FrontendToolCall> batch;
    // Projects whose summary was formatted, in result_projects order. _dispatch_follow_ups walks
    // this list.
    QStringList formatted_projects;
    QHash<QString, QString> formatted;
    // Per project, a JSON array of {tool_call, output} records sent back as
    // SendOptions::tool_results.
    QHash<QString, Json> tool_results;

    void add(const QString& project_id, const Json& call, const ReturnActions& items)
    {
        // A call with no result items adds neither a project nor an execution record. It therefore
        // produces no follow-up.
        if (items.isEmpty()) {
            return;
        }
        if (!result_projects.contains(project_id)) {
            result_projects << project_id;
        }
        results[project_id] += items;
        executions[project_id] << qMakePair(call, items);
    }
};

void MessageHandler::_note_seen_messages(const QString& project_id, const Json& messages)
{
    // Messages without a usable id are not recorded. An empty reply changes neither the seen set
    // nor last_seen_id_.
    if (project_id.isEmpty() || !messages.is_array() || messages.empty()) {
        return;
    }
    QSet<QString>& seen = seen_ids_[project_id];
    for (const Json& message : messages) {
        if (message.is_object() && message.contains("id")) {
            const QString id = MessageNormalizer::id_text(message["id"]);
            if (!id.isEmpty()) {
                seen.insert(id);
            }
        }
    }
    // Which ids survive is set by the QSet's iteration order, not by age. Example: 2001 ids shrink
    // to some 1000 of them, so older messages may be treated as unseen again.
    if (seen.size() > kSeenIdsLimit) {
        QSet<QString> kept;
        for (const QString& id : std::as_const(seen)) {
            if (kept.size() >= kSeenIdsKept) {
                break;
            }
            kept.insert(id);
        }
        seen = kept;
    }
    // last_seen_id_ takes the id of the list's first message, not its last.
    const Json& first = messages.front();
    if (first.is_object() && first.contains("id")) {
        const QString id = MessageNormalizer::id_text(first["id"]);
        if (!id.isEmpty()) {
            last_seen_id_.insert(project_id, id);
        }
    }
}

bool MessageHandler::_is_seen_message_id(const QString& project_id, const QString& message_id) const
{
    // An empty id is never seen, so messages without an id are never skipped by this test.
    return !message_id.isEmpty() && seen_ids_.value(project_id).contains(message_id);
}

bool MessageHandler::_looks_like_unfinished_progress_message(const QString& raw)
{
    const QString text = raw.trimmed();
    // Text longer than 500 code points, or containing an ASCII or fullwidth (U+FF1F) question
    // mark, is never treated as unfinished progress.
    if (text.isEmpty() || char_count(text) > 500 || text.contains(u'?') || text.contains(QChar(0xFF1F))) {
        return false;
    }
    const QString lower = text.toLower();
    for (const QString& marker : kFinalResponseMarkers) {
        if (lower.contains(marker)) {
            return false;
        }
    }
    for (const QString& marker : kUnfinishedProgressMarkers) {
        if (lower.contains(marker)) {
            return true;
        }
    }
    return false;
}

bool MessageHandler::_is_unfinished_assistant_progress(const NormalizedMessage& message)
{
    // Requires a plain assistant or bot message; tool calls and other types always give false.
    return is_assistant_text(message) && _looks_like_unfinished_progress_message(message.message);
}

bool MessageHandler::_is_duplicate_user_message(const Json& message, const QString& project_id)
{
    const QString text = text_of(message, "message").trimmed();
    const auto attachments = message.find("attachments");
    const int count = attachments != message.end() && attachments->is_array() ? static_cast<int>(attachments->size()) : 0;
    // The project is chosen in order: the caller's id, then the message's own project_id, then the
    // selected project.
    QString project = project_id;
    if (project.isEmpty()) {
        project = text_of(message, "project_id");
    }
    if (project.isEmpty()) {
        project = selected_project();
    }
    auto& echoes = pending_echoes_[project];
    // A pending echo matches on exact trimmed text and attachment count. It is removed when
    // matched, so each pending entry absorbs one server copy.
    for (int i = 0; i < echoes.size(); ++i) {
        if (echoes[i].first == text && echoes[i].second == count) {
            echoes.removeAt(i);
            return true;
        }
    }
    // Fallback for messages without a pending echo. Only the trimmed text of the last sent message
    // is compared, attachments are ignored, and an empty last message never matches.
    return last_sent_user_message_ && !last_sent_user_message_->trimmed().isEmpty()
           && last_sent_user_message_->trimmed() == text;
}

QCoro::Task<bool> MessageHandler::_handle_response(Json response, QString default_project_id, bool suppress_user_echo,
                                                   std::optional<qint64> flow_epoch, std::optional<QString> llm_mode)
{
    const Json messages = messages_of(response);
    // For a superseded flow epoch, or a project that is waiting for the user, the reply's messages
    // are marked seen so later fetches skip them. Nothing is shown and no follow-up starts.
    if ((flow_epoch && !_is_flow_epoch_current(default_project_id, *flow_epoch))
        || awaiting_user_.contains(default_project_id)) {
        _note_seen_messages(default_project_id, messages);
        co_return false;
    }

    QString follow_up_mode;
    // The newest message whose llm_mode answered_mode accepts sets the follow-up mode. Messages
    // whose mode is rejected are passed over toward older ones. The caller's mode applies only
    // when none is accepted.
    for (auto it = messages.rbegin(); it != messages.rend() && follow_up_mode.isEmpty(); ++it) {
        if (it->is_object() && it->contains("llm_mode")) {
            follow_up_mode = MessageNormalizer::answered_mode((*it)["llm_mode"]).value_or(QString());
        }
    }
    if (follow_up_mode.isEmpty()) {
        follow_up_mode = normalize_send_llm_mode(llm_mode.value_or(QString()));
    }

    Json kept_raw = Json::array();
    Json skipped_raw = Json::array();
    for (const Json& message : messages) {
        if (!message.is_object()) {
            continue;
        }
        const QString id = message.contains("id") ? MessageNormalizer::id_text(message["id"]) : QString();
        const bool is_user = text_of(message, "role") == u"user";
        // Every user message is offered to confirm_unsure_send, even one that is then skipped as
        // seen or duplicate.
        if (is_user) {
            // The server's copy of a message whose send failed unsure.
            confirm_unsure_send(default_project_id, text_of(message, "message").trimmed(), attachment_count(message));
        }
        // Skipped when: the id was seen before; user echoes are suppressed for this send; or the
        // user message matches a pending echo or the last sent text. The duplicate test runs only
        // for user messages and can consume a pending echo.
        if (_is_seen_message_id(default_project_id, id) || (suppress_user_echo && is_user)
            || (is_user && _is_duplicate_user_message(message, default_project_id))) {
            skipped_raw.push_back(message);
        } else {
            kept_raw.push_back(message);
        }
    }

    QList<NormalizedMessage> kept;
    QStringList summary;
    for (const Json& message : kept_raw) {
        kept << normalizer_.normalize(message, default_project_id);
        // The log summary lists at most the first 10 kept messages, each cut to 80 characters.
        if (summary.size() < 10) {
            summary << kept.last().message_type + u'/' + kept.last().role + u':' + kept.last().message.left(80);
        }
    }
    log_info(QStringLiteral("Handling message send reply"),
             {{QStringLiteral("received"), QString::number(messages.size())},
              {QStringLiteral("kept"), QString::number(kept.size())},
              {QStringLiteral("messages"), summary.join(QStringLiteral(" | "))}});

    bool has_tool_call = false;
    int renderable = 0;
    for (const NormalizedMessage& message : kept) {
        has_tool_call = has_tool_call || is_tool_call(message);
        renderable += is_renderable(message) ? 1 : 0;
    }
    // In tool-loop mode, assistant text is rendered as progress notes instead of regular answers.
    // Example: one tool call, or two renderable texts, turns it on.
    const bool tool_loop = has_tool_call || renderable > 1;
    // Only the reply's closing words wait to take the thinking dock's place:
    // what the assistant says before a tool call introduces that call, and
    // the user reads it before the call's question or card.
    int held_back = -1;
    // The scan from the end stops at the last tool call. Example: [text A, call, text B] holds
    // back B; [text A, call] holds back nothing.
    for (int i = static_cast<int>(kept.size()) - 1; i >= 0 && !is_tool_call(kept[i]); --i) {
        if (is_renderable(kept[i])) {
            held_back = i;
            break;
        }
    }

    // Kept and skipped messages are both recorded as seen, after normalisation, so the same reply
    // fetched again is skipped entirely.
    Json seen = kept_raw;
    for (const Json& message : skipped_raw) {
        seen.push_back(message);
    }
    _note_seen_messages(default_project_id, seen);

    ReplyWork work;
    {
        auto batch = view_.chat_batch();
        for (int i = 0; i < kept.size(); ++i) {
            const NormalizedMessage& message = kept[i];
            // A tool call's own text is shown as a "sys tool" notice. Local calls run right here
            // during rendering; desktop runner calls only join the batch.
            if (is_tool_call(message)) {
                const QString notice = message.message.trimmed();
                if (!notice.isEmpty()) {
                    view_.append_message(QStringLiteral("sys tool"), notice, false, {}, message.message_type,
                                         message.project_id, message.sent_at.value_or(QString()));
                }
                _collect_tool_call(message, work);
            } else if (i != held_back) {
                _render_normalized_message(message, tool_loop);
            }
        }
    }

    if (!work.batch.isEmpty()) {
        QStringList names;
        for (const FrontendToolCall& call : work.batch) {
            if (names.size() < 10) {
                names << text_of(call.fn, "name");
            }
        }
        log_info(QStringLiteral("Running desktop tool calls"),
                 {{QStringLiteral("count"), QString::number(work.batch.size())},
                  {QStringLiteral("tools"), names.join(QStringLiteral(", "))}});
        // The desktop batch runs after the rendering scope has closed. The await is raced with the
        // engine's lifetime, and outcomes are added in the order returned.
        const QList<FrontendToolOutcome> outcomes = co_await guarded(tool_runner_->handle_tool_calls(work.batch));
        for (const FrontendToolOutcome& outcome : outcomes) {
            work.add(outcome.project_id, outcome.call, outcome.results);
        }
    }

    // Must follow the batch, so that its outcomes are part of the summaries and file-change cards.
    co_await _summarize_tool_results(work);

    for (const QString& project : work.result_projects) {
        Json records = Json::array();
        for (const auto& [call, results] : std::as_const(work.executions[project])) {
            // Each record pairs the raw call with its joined output, or kNoOutput when every item
            // was empty.
            records.push_back({{"tool_call", call}, {"output", execution_output(results).toStdString()}});
        }
        work.tool_results.insert(project, records);
        log_info(QStringLiteral("Tool results ready"),
                 {{QStringLiteral("project_id"), project},
                  {QStringLiteral("text"), work.formatted.value(project).left(160)}});
    }

    // The follow-ups start only after this reply's last words are shown: a
    // follow-up's own reply may come at once and must show below them.
    planned_follow_ups_.emplace();
    // While planned_follow_ups_ holds a list, _schedule_follow_up_send collects into it instead of
    // sending. Resetting it afterwards makes later calls send directly.
    const bool triggered = _dispatch_follow_ups(work, response, default_project_id, flow_epoch, follow_up_mode);
    const QList<PlannedFollowUp> planned = std::move(*planned_follow_ups_);
    planned_follow_ups_.reset();
    // A follow-up that was counted but not sent (queued message, Stop, a
    // background start) still ends this reply in front of the user.
    const bool chain_goes_on = triggered && follow_up_sent_;
    follow_up_sent_ = false;
    // The held-back text replaces the thinking indicator only when no follow-up was actually sent.
    // Otherwise it is appended as a progress note.
    if (held_back >= 0 && !chain_goes_on) {
        show_held_back_message(kept[held_back]);
    } else if (held_back >= 0) {
        // The chain goes on, so these were not the last words; they still
        // belong to the conversation, in the reply's order.
        auto batch = view_.chat_batch();
        _render_normalized_message(kept[held_back], true);
    }
    // Quick replies appear only when the chain stops with this reply.
    if (!chain_goes_on) {
        _render_quick_replies(response, default_project_id);
    }
    // Planned sends go out only after the held-back text and quick replies are shown, in the order
    // they were planned.
    for (const PlannedFollowUp& follow_up : planned) {
        _schedule_follow_up_send(follow_up.project_id, follow_up.text, follow_up.options);
    }
    co_return triggered;
}

void MessageHandler::_collect_tool_call(const NormalizedMessage& message, ReplyWork& work)
{
    // Requires a parsed function_call; _handle_response calls this only for messages passing
    // is_tool_call.
    const Json& call = *message.function_call;
    const QString name = message.tool_name.value_or(QString());
    // Tools that the desktop runner knows go into the batch. Everything else is refused or run
    // through ProjectRunner right away.
    if (tool_runner_ && tool_runner_->is_frontend_tool(name)) {
        work.batch << FrontendToolCall{call, message.project_dir, message.project_id};
        return;
    }
    const std::optional<ProjectRunner::Function> function = ProjectRunner::function_for(name);
    const QString folder = message.project_dir.value_or(QString());
    ReturnActions results;
    if (function == ProjectRunner::Function::RUN_SHELL_SCRIPT) {
        // Scripts run only through the tool runner, which asks for consent first.
        results << ReturnAction(QStringLiteral("run_shell_script failed: no desktop tool runner is available."));
    } else if (function && folder.trimmed().isEmpty()) {
        // A project indexed from Git or from another desktop is never bound
        // to a folder here, and nothing changed that would need a resync.
        work.add(message.project_id, call, ProjectRunner::refusal_without_folder(name));
        return;
    } else {
        // Unknown tool names also reach ProjectRunner::run, with whatever folder the message
        // carries.
        results = ProjectRunner::run(call, folder);
    }
    // The project is flagged whenever a dirtying tool went through ProjectRunner::run, whether or
    // not its results report success.
    if (kDirtyingTools.contains(name)) {
        force_fresh_structure_projects_.insert(message.project_id);
    }
    work.add(message.project_id, call, results);
}

void MessageHandler::show_file_change_card(const QString& project_id, const QList<Json>& changes, const QString& sent_at)
{
    // An empty list shows nothing, which lets callers pass a message's file changes unchecked.
    if (changes.isEmpty()) {
        return;
    }
    Json list = Json::array();
    for (const Json& change : changes) {
        list.push_back(change);
    }
    view_.append_file_changes(list, project_id, sent_at);
}

void MessageHandler::_render_normalized_message(const NormalizedMessage& message, bool tool_loop_mode)
{
    const QString sent_at = message.sent_at.value_or(QString());
    const QString mode = message.llm_mode.value_or(QString());
    // Hidden messages go on only when they carry file changes, and then only to the card at the
    // end. Progress notes of focus updates and shell runs are always dropped.
    if ((message.hidden && message.file_changes.isEmpty()) || is_hidden_technical_text(message.message)) {
        return;
    }
    if (message.message_type == u"function_call_output") {
        // Tool-output changes are shown as a card now and also stored as pending, for the
        // assistant's closing summary. The project is listed once, in first-seen order.
        if (!message.file_changes.isEmpty()) {
            if (!pending_change_projects_.contains(message.project_id)) {
                pending_change_projects_ << message.project_id;
            }
            pending_file_changes_[message.project_id] += message.file_changes;
            pending_change_cards_[message.project_id] << message.file_changes;
            show_file_change_card(message.project_id, message.file_changes, sent_at);
        }
        return;
    }
    // Progress notes carry no file-change summary; the pending changes wait for the closing
    // answer.
    if (tool_loop_mode && is_assistant_text(message)) {
        view_.append_message(QStringLiteral("sys progress"), message.message, true, {}, message.message_type,
                             message.project_id, sent_at, mode);
        return;
    }
    if (!message.hidden) {
        view_.append_message(message.role, message.message, true, message.attachments.value_or(QStringList()),
                             message.message_type, message.project_id, sent_at, mode);
        // A visible assistant answer closes the chain's changes with the merged summary instead of
        // its own card.
        if (is_assistant_text(message)) {
            show_final_file_changes(message);
            return;
        }
    }
    // Reached by hidden messages with changes and by visible non-assistant messages; each shows
    // only its own changes.
    show_file_change_card(message.project_id, message.file_changes, sent_at);
}

void MessageHandler::show_final_file_changes(const NormalizedMessage& message)
{
    // A message without a project takes the only pending project that has changes. With none, or
    // several, the empty project key is used.
    QString project = message.project_id;
    if (project.isEmpty()) {
        QStringList with_changes;
        for (const QString& candidate : std::as_const(pending_change_projects_)) {
            if (!pending_file_changes_.value(candidate).isEmpty()) {
                with_changes << candidate;
            }
        }
        if (with_changes.size() == 1) {
            project = with_changes.first();
        }
    }
    // The pending changes of all steps and the message's own changes are merged into one list. The
    // project's pending state is cleared whether or not a card follows.
    const QList<Json> merged = coalesce_file_changes(pending_file_changes_.value(project) + message.file_changes);
    const QList<QList<Json>> cards = pending_change_cards_.value(project);
    pending_file_changes_.remove(project);
    pending_change_cards_.remove(project);
    pending_change_projects_.removeAll(project);
    // The final card sums up the changes of several steps; where the
    // changes were all shown in one card just above, it would only show
    // that card again.
    const bool one_card_shown = std::all_of(cards.cbegin(), cards.cend(), [&](const QList<Json>& card) {
        return coalesce_file_changes(card) == merged;
    });
    if (!cards.isEmpty() && one_card_shown && message.file_changes.isEmpty()) {
        return;
    }
    // The card is shown under the message's own project_id, even when the pending changes were
    // looked up under the single pending project.
    show_file_change_card(message.project_id, merged, message.sent_at.value_or(QString()));
}

void MessageHandler::show_held_back_message(const NormalizedMessage& message)
{
    // The view reports whether a thinking indicator was there to replace.
    const bool replaced = view_.replace_thinking_with_message(
        message.role, message.message, true, message.attachments.value_or(QStringList()), message.message_type,
        message.project_id, message.sent_at.value_or(QString()), message.llm_mode.value_or(QString()));
    if (!replaced) {
        // Without an indicator, the message is rendered as a normal answer with tool-loop mode
        // off, which also handles its file changes.
        _render_normalized_message(message, false);
    } else if (is_assistant_text(message)) {
        show_final_file_changes(message);
    }
}

QCoro::Task<void> MessageHandler::_summarize_tool_results(ReplyWork& work)
{
    QList<ToolExecutionSummary> summaries;
    // The formatter is awaited once per project, one after another, in the order of the projects'
    // first results.
    for (const QString& project : std::as_const(work.result_projects)) {
        summaries << co_await guarded(ToolOutputFormatter::collect_results(
            work.results.value(project), services_.extension_registry.get(), project));
    }
    {
        auto batch = view_.chat_batch();
        // All cards and summary texts are added inside one chat batch. A summary's changes also
        // become pending for the closing card.
        for (int i = 0; i < summaries.size(); ++i) {
            const QString& project = work.result_projects[i];
            const ToolExecutionSummary& summary = summaries[i];
            if (!summary.file_changes.isEmpty()) {
                if (!pending_change_projects_.contains(project)) {
                    pending_change_projects_ << project;
                }
                pending_file_changes_[project] += summary.file_changes;
                pending_change_cards_[project] << summary.file_changes;
                show_file_change_card(project, summary.file_changes, {});
            }
            work.formatted_projects << project;
            work.formatted.insert(project, summary.to_message());
        }
    }
    // Focus counts are sent only after all cards are shown, one project at a time.
    for (int i = 0; i < summaries.size(); ++i) {
        if (!summaries[i].file_changes.isEmpty()) {
            co_await count_focus_file_changes(work.result_projects[i], summaries[i].file_changes);
        }
    }
}

QCoro::Task<void> MessageHandler::count_focus_file_changes(QString project_id, QList<Json> changes)
{
    const FocusFileChanges counts = focus_counts(changes);
    // Nothing is sent when there are no counted files and no rows, for example when every record
    // is unchanged or lacks both paths.
    if (counts.changed_files_count == 0 && counts.added_rows_count == 0 && counts.deleted_rows_count == 0) {
        co_return;
    }
    // The server hook is optional. When it is unset, changes are not counted at all.
    if (!services_.server.focus_increment_file_changes) {
        co_return;
    }
    try {
        co_await guarded(services_.server.focus_increment_file_changes(project_id, counts));
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception& error) {
        log_warning(QStringLiteral("Failed to record local file changes for active focus"),
                    {{QStringLiteral("error"), QString::fromUtf8(error.what())}});
    }
}

bool MessageHandler::_dispatch_follow_ups(ReplyWork& work, const Json& response, const QString& default_project_id,
                                          std::optional<qint64> epoch, const QString& follow_up_mode)
{
    // Cleared here so that _handle_response sees only sends made during this call.
    follow_up_sent_ = false;
    if (epoch && !_is_flow_epoch_current(default_project_id, *epoch)) {
        return false;
    }
    bool triggered = false;
    for (const QString& project : std::as_const(work.formatted_projects)) {
        const QString text = work.formatted.value(project);
        // Each project is checked against the same epoch. A project whose flow moved on is skipped
        // without counting.
        if (epoch && !_is_flow_epoch_current(project, *epoch)) {
            continue;
        }
        // Set before the queued, waiting and terminal checks. A project skipped by them still
        // counts as triggered, but follow_up_sent_ stays false.
        triggered = true;
        const QString lower = text.toLower();
        bool terminal = false;
        for (const QString& marker : kTerminalResultMarkers) {
            terminal = terminal || lower.contains(marker);
        }
        if (_has_queued_user_messages(project) || awaiting_user_.contains(project) || terminal) {
            continue;
        }
        print_diagnostic(QStringLiteral("[DesktopBridge] Sending internal bridge to backend: project=") + project
                         + QStringLiteral(" length=") + QString::number(text.size()) + QStringLiteral(" preview=")
                         + text.left(180));
        const Json records = work.tool_results.value(project, Json::array());
        SendOptions options;
        options.project_id = project;
        options.display_user_message = false;
        options.is_internal_bridge = true;
        options.llm_mode = follow_up_mode;
        options.tool_results = records;
        // The summary text is sent only when the project has no records. Otherwise the text is
        // empty and the records carry the results.
        _schedule_follow_up_send(project, records.empty() ? text : QString(), options);
        follow_up_sent_ = true;
    }
    if (_should_auto_continue(work, response)) {
        // The counter belongs to the default project and to its current flow epoch. Example: after
        // a new epoch starts, count restarts from 0, so each chain gets its own
        // MAX_AUTO_CONTINUES_PER_CHAIN continues.
        auto& [chain_epoch, count] = auto_continues_[default_project_id];
        const qint64 current = _current_flow_epoch(default_project_id);
        if (chain_epoch != current) {
            chain_epoch = current;
            count = 0;
        }
        // At the limit, a notice asks the user to send a message and nothing is triggered. The
        // counter is not reset, so later replies of the same chain stop too.
        if (count >= MAX_AUTO_CONTINUES_PER_CHAIN) {
            log_warning(QStringLiteral("Automatic continuation limit reached"),
                        {{QStringLiteral("project_id"), default_project_id}});
            view_.append_message(QStringLiteral("sys"),
                                 format_named(_("Stopped continuing automatically after {count} continues. Send a "
                                                "message to let the assistant go on."),
                                              {{QStringLiteral("count"), QString::number(MAX_AUTO_CONTINUES_PER_CHAIN)}}),
                                 true, {}, QStringLiteral("message"), default_project_id);
        } else {
            ++count;
            triggered = true;
            print_diagnostic(QStringLiteral("[DesktopBridge] Sending technical continue marker to backend: project=")
                             + default_project_id);
            SendOptions options;
            options.project_id = default_project_id;
            options.display_user_message = false;
            options.is_technical_continue = true;
            options.is_internal_bridge = true;
            options.llm_mode = follow_up_mode;
            // The continue marker goes out through the same planned-send path as tool results, as
            // an internal send that is not displayed.
            _schedule_follow_up_send(default_project_id, TECHNICAL_CONTINUE_MARKER, options);
            follow_up_sent_ = true;
        }
    }
    return triggered;
}

bool MessageHandler::_should_auto_continue(const ReplyWork& work, const Json& response)
{
    // Any non-empty summary means tool results are going back already, so no continue is added.
    for (const QString& project : work.formatted_projects) {
        if (!work.formatted.value(project).isEmpty()) {
            return false;
        }
    }
    const Json messages = messages_of(response);
    if (messages.empty() || !messages.back().is_object()) {
        return false;
    }
    const Json& last = messages.back();
    // Queued messages and waiting are checked for the last message's project, falling back to the
    // selected project, not the default project.
    QString project = text_of(last, "project_id");
    if (project.isEmpty()) {
        project = selected_project();
    }
    if (_has_queued_user_messages(project) || awaiting_user_.contains(project)) {
        return false;
    }
    // A missing or non-string type counts as "message", and a missing or non-string role counts as
    // "assistant".
    const QString type = last.contains("message_type") && last["message_type"].is_string()
                             ? text_of(last, "message_type")
                             : QStringLiteral("message");
    // A reply that ends on a tool call or tool output always continues. Example: a last record
    // {"message": "Let me update the config"} with no type or role also continues, through the
    // progress heuristic.
    if (type == u"function_call" || type == u"function_call_output") {
        return true;
    }
    const QString role = last.contains("role") && last["role"].is_string() ? text_of(last, "role")
                                                                           : QStringLiteral("assistant");
    return type == u"message" && role == u"assistant" && _looks_like_unfinished_progress_message(text_of(last, "message"));
}

void MessageHandler::_schedule_follow_up_send(const QString& project_id, const QString& text, SendOptions options)
{
    // Inside _handle_response's planning, the send is only recorded and goes out later through
    // this same function.
    if (planned_follow_ups_) {
        planned_follow_ups_->append(PlannedFollowUp{project_id, text, std::move(options)});
        return;
    }
    log_info(QStringLiteral("Desktop follow-up task queued"),
             {{QStringLiteral("project_id"), project_id},
              {QStringLiteral("is_internal_bridge"), options.is_internal_bridge ? QStringLiteral("true") : QStringLiteral("false")},
              {QStringLiteral("is_technical_continue"),
               options.is_technical_continue ? QStringLiteral("true") : QStringLiteral("false")},
              {QStringLiteral("text"), text.left(160)}});
    // The thinking indicator, project activity and follow_up_tasks_ are each undone only after
    // send_message returns normally.
    view_.show_thinking(project_id);
    _begin_project_activity(project_id);
    ++follow_up_tasks_;
    spawn(this, [this, project_id, text, options]() -> QCoro::Task<> {
        // send_message shows and logs its own failures; it raises only when
        // the engine is going away, and then nothing here may run.
        co_await send_message(text, options);
        log_info(QStringLiteral("Desktop follow-up task finished"));
        --follow_up_tasks_;
        view_.hide_thinking(project_id);
        _end_project_activity(project_id);
    }, QStringLiteral("Background follow-up send failed"));
}

void MessageHandler::_render_quick_replies(const Json& response, const QString& default_project_id)
{
    if (!response.is_object() || !response.contains("user_quick_replies")) {
        return;
    }
    const Json& replies = response["user_quick_replies"];
    if (!replies.is_array() || replies.empty()) {
        return;
    }
    QStringList paragraphs;
    for (const Json& reply : replies) {
        // String replies are used as they are; any other JSON value goes through display_text.
        const QString text = reply.is_string() ? QString::fromStdString(reply.get<std::string>()) : display_text(reply);
        // The escaped text is used both as the argument of the quick_reply action and as the
        // paragraph's visible text.
        const QString escaped = html_escape(text);
        paragraphs << QStringLiteral("<p onclick=\"triggerAction('quick_reply', '") + escaped + QStringLiteral("')\">")
                          + escaped + QStringLiteral("</p>");
    }
    const Json messages = messages_of(response);
    // The replies go to the last message's project, or to the default project when the reply has
    // no messages or that field is empty.
    QString project = messages.empty() ? QString() : text_of(messages.back(), "project_id");
    if (project.isEmpty()) {
        project = default_project_id;
    }
    // The paragraphs are joined with newlines and shown as a non-persisted system message under
    // the "sys tmp quick_replies" role.
    view_.append_message(QStringLiteral("sys tmp quick_replies"), paragraphs.join(u'\n'), false, {},
                         QStringLiteral("message"), project);
}
