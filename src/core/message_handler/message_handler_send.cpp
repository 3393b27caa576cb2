// The engine's send path: the send context, the project structure that goes
// with a message, pausing the pollers while a user send is in flight.
#include "core/message_handler/message_handler.h"

#include "api/api_errors.h"
#include "core/chat/chat_view_interface.h"
#include "core/chat/composer_interface.h"
#include "core/message_handler/message_handler_internal.h"
#include "core/projects/project_manager.h"
#include "utils/async/async.h"
#include "utils/logger.h"
#include "utils/translation.h"
#include "utils/translation_plural.h"

#include <QPointer>
#include <QRegularExpression>

using namespace message_handler_detail;

namespace {

constexpr int kMaxPendingEchoes = 20;

// How far a send had come when it failed.
enum class SendStage { Preparing, Calling, Answered };

// What the server did with the message of a send that failed. It surely did
// not take it when the message never left (a failure before the call, a
// connection never made) or when the server refused it before acting on it
// (a structured refusal, a 4xx answer, a rejected session). It has it when
// the failure came after a good answer. Anything else, a time-out while the
// server works on the turn, a 5xx after storing, a 200 that does not read,
// may have been stored.
SendFate fate_of_failed_send(SendStage stage, std::exception_ptr failure)
{
    using Fate = SendFate;
    if (stage == SendStage::Preparing) {
        return Fate::NotTaken;
    }
    if (stage == SendStage::Answered) {
        return Fate::Taken;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const ApiConnectionError& error) {
        return error.surely_not_sent() ? Fate::NotTaken : Fate::Unknown;
    } catch (const InfoAPIException&) {
        return Fate::NotTaken;
    } catch (const AuthenticationRequiredError&) {
        return Fate::NotTaken;
    } catch (const ApiResponseError& error) {
        const bool refused = error.status_code && *error.status_code >= 400 && *error.status_code < 500;
        return refused ? Fate::NotTaken : Fate::Unknown;
    } catch (...) {
        return Fate::Unknown;
    }
}

} // namespace

QCoro::Task<void> MessageHandler::send_message(QString message, SendOptions options)
{
    view_.hide_autocomplete_inline();
    SendContext context;
    context.message = message;
    context.attachments = options.attachments;
    context.project_id = options.project_id.isEmpty() ? selected_project() : options.project_id;
    context.display_user_message = options.display_user_message;
    context.is_technical_continue = options.is_technical_continue;
    context.is_internal_bridge = options.is_internal_bridge;
    context.end_active_turn = options.end_active_turn;
    context.use_saved_structure = options.use_saved_structure;
    context.llm_mode = normalize_send_llm_mode(options.llm_mode.isEmpty() ? composer_.selected_llm_mode()
                                                                           : options.llm_mode);
    context.tool_results = options.tool_results.is_array() ? options.tool_results : Json::array();
    if (context.project_id.isEmpty()) {
        log_warning(QStringLiteral("Cannot create send context because no project is selected"));
        log_warning(QStringLiteral("Send aborted before API call: no active project context"));
        co_return;
    }
    if (!context.is_internal_bridge && char_count(context.message) > MAX_OUTBOUND_MESSAGE_CHARS) {
        view_.append_message(QStringLiteral("info"), too_long_text(), true, {}, QStringLiteral("message"),
                             context.project_id);
        composer_.set_text(context.message);
        log_warning(QStringLiteral("Send refused: message too long"),
                    {{QStringLiteral("length"), QString::number(char_count(context.message))}});
        co_return;
    }
    co_await run_send(std::move(context));
}

QCoro::Task<void> MessageHandler::run_send(SendContext context)
{
    const QString project = context.project_id;
    const bool user_send = !context.is_internal_bridge && !context.is_technical_continue;

    std::optional<Json> attachments;
    if (!context.attachments.isEmpty()) {
        Json entries = Json::array();
        for (int i = 0; i < context.attachments.size(); ++i) {
            entries.push_back({{"name", "image_" + std::to_string(i) + ".png"},
                               {"type", "image"},
                               {"content_base64", "data:image/png;base64," + context.attachments[i].toStdString()}});
        }
        attachments = entries;
    }

    qint64 epoch = 0;
    if (user_send) {
        awaiting_user_.remove(project);
        epoch = _bump_flow_epoch(project);
    } else {
        epoch = _current_flow_epoch(project);
    }
    _begin_project_activity(project);

    // Until its answer, the message exists only here: a session that ends
    // meanwhile keeps it as the account's draft.
    const qint64 outgoing = ++outgoing_sends_;
    if (user_send && context.should_display_user()) {
        outgoing_.insert(outgoing, OutgoingUserMessage{project, context.message, context.attachments});
    }
    bool paused_pollers = false;
    SendStage stage = SendStage::Preparing;
    try {
        {
            auto batch = view_.chat_batch();
            if (context.should_display_user()) {
                replace_unsure_sends(context);
                context.row_drawn_after_load = history_loads_;
                record_local_echo(project, context.message.trimmed(), static_cast<int>(context.attachments.size()));
                view_.append_message(QStringLiteral("user"), context.message, true, context.attachments,
                                     QStringLiteral("message"), project);
            }
            view_.show_thinking(project);
        }
        view_.scroll_chat_to_latest(true);
        if (services_.focus.pause_auto_refresh) {
            services_.focus.pause_auto_refresh(project);
        }
        if (user_send) {
            // Marked before the first await: a second composer send in the
            // window of the poller pause is queued, not sent beside this one.
            in_flight_.insert(project, true);
            paused_pollers = true;
            co_await pause_background_pollers();
        }

        if (!projects_.app_features_loaded()) {
            co_await guarded(projects_.ensure_app_features_loaded());
        }
        try {
            co_await guarded(projects_.refresh_project_index_source(project));
        } catch (const CancelledError&) {
            throw;
        } catch (...) {
            log_warning(QStringLiteral("Failed to refresh project index source; using cached selection"));
        }

        const bool uses_saved_source = projects_.uses_saved_index_source(project);
        bool use_saved_structure = true;
        std::optional<Json> structure;
        bool proceed = true;
        if (!uses_saved_source && !ensure_project_folder(project)) {
            log_warning(QStringLiteral("Send aborted before API call: project directory is unavailable"));
            proceed = false;
            // The bubble is already on screen: say that it never left, and
            // give the message back as a failed send does.
            show_send_failure(context, _("The message was not sent: no project folder was chosen."), true);
        } else if (wants_fresh_structure(context, uses_saved_source)) {
            try {
                const std::optional<PreparedStructure> prepared =
                    co_await prepare_structure(project, force_fresh_structure_projects_.contains(project));
                if (!prepared) {
                    log_warning(QStringLiteral("Send aborted before API call: project structure preparation returned no data"));
                    proceed = false;
                    if (user_send) {
                        give_back_unsent_message(context);
                    }
                } else {
                    structure = prepared->project_structure;
                    use_saved_structure = prepared->use_saved_structure;
                    force_fresh_structure_projects_.remove(project);
                }
            } catch (const ApiConnectionError&) {
                log_warning(QStringLiteral("Fresh project sync failed; sending with the last saved server structure"));
                use_saved_structure = true;
                structure.reset();
            }
        }

        if (proceed) {
            if (!context.is_technical_continue) {
                last_sent_user_message_ = context.message;
            }
            SendMessageRequest request;
            request.message = context.outbound_text();
            request.project_id = project;
            request.project_structure = structure;
            request.attachments = attachments;
            request.use_saved_structure = use_saved_structure;
            request.is_internal_bridge = context.is_internal_bridge;
            request.end_active_turn = context.end_active_turn;
            request.llm_mode = context.llm_mode;
            if (!context.tool_results.empty()) {
                request.tool_results = context.tool_results;
            }
            request.index_snapshot_id = projects_.get_project_info(project).index_snapshot_id.value_or(QString());

            stage = SendStage::Calling;
            const Json reply = co_await guarded(services_.server.send_message(std::move(request)));
            stage = SendStage::Answered;
            outgoing_.remove(outgoing);
            if (!_is_flow_epoch_current(project, epoch)) {
                _note_seen_messages(project, messages_of(reply));
            } else {
                hand_over_spellcheck_words(project);
                const bool triggered =
                    co_await _handle_response(reply, project, user_send, epoch, context.llm_mode);
                view_.refresh_free_message_usage();
                if (!context.is_technical_continue && _is_flow_epoch_current(project, epoch)) {
                    last_sent_user_message_.reset();
                }
                play_sound_if_chain_ended(context, epoch, triggered);
            }
        }
    } catch (const CancelledError&) {
        // The engine is gone; nothing of it may be touched.
        throw;
    } catch (const InfoAPIException& error) {
        log_warning(QStringLiteral("Message send refused by the server"),
                    {{QStringLiteral("detail"), error.detail}, {QStringLiteral("code"), error.code.value_or(QString())}});
        show_send_failure(context, message_send_error_text(error, error.detail), true,
                          fate_of_failed_send(stage, std::current_exception()));
    } catch (const ApiConnectionError& error) {
        log_warning(QStringLiteral("Message send failed: server unreachable"),
                    {{QStringLiteral("error"), error.message()}});
        const QString text = error.message().trimmed();
        show_send_failure(context, text.isEmpty() ? _("Failed to reach the server, please try again.") : text,
                          !user_send, fate_of_failed_send(stage, std::current_exception()));
    } catch (const std::exception& error) {
        log_error(error, QStringLiteral("Message send failed"));
        show_send_failure(context, message_send_error_text(error, _("Failed to send message, please try again.")),
                          !user_send, fate_of_failed_send(stage, std::current_exception()));
    } catch (...) {
        log_exception(QStringLiteral("Message send failed"));
        show_send_failure(context, _("Failed to send message, please try again."), !user_send,
                          fate_of_failed_send(stage, std::current_exception()));
    }

    outgoing_.remove(outgoing);
    const bool queued = _has_queued_user_messages(project);
    if (user_send) {
        in_flight_.remove(project);
        if (queued) {
            _bump_flow_epoch(project);
        }
        schedule_next_queued_send(project);
    }
    if (paused_pollers && !queued) {
        resume_background_pollers();
    }
    if (services_.focus.resume_auto_refresh) {
        services_.focus.resume_auto_refresh(project);
    }
    view_.hide_thinking(project);
    _end_project_activity(project);
}

void MessageHandler::show_send_failure(const SendContext& context, const QString& text, bool info_line,
                                       SendFate fate)
{
    const bool user_send = !context.is_internal_bridge && !context.is_technical_continue;
    if (user_send && fate == SendFate::NotTaken) {
        give_back_unsent_message(context);
    }
    view_.append_message(info_line ? QStringLiteral("info") : QStringLiteral("Error"), text, true, {},
                         QStringLiteral("message"), context.project_id);
    if (user_send && fate != SendFate::NotTaken) {
        keep_sent_message(context, fate);
    }
}

void MessageHandler::keep_sent_message(const SendContext& context, SendFate fate)
{
    // The server may hold the message: given back and sent again it would
    // be stored twice and start a second turn. Its row stays, and its echo
    // stays expected, so that the server's copy, when the poll or the next
    // history page brings it, takes the row's place instead of a second one.
    if (last_sent_user_message_ == context.message) {
        last_sent_user_message_.reset();
    }
    if (fate == SendFate::Unknown && context.should_display_user()) {
        unsure_sends_[context.project_id].append(UnsureSend{context, poll_requests_});
        view_.append_message(QStringLiteral("info"),
                             _("The message may have reached the server before the failure. It shows in the chat "
                               "once the server has it; check before sending it again."),
                             true, {}, QStringLiteral("message"), context.project_id);
    }
}

namespace {

bool same_message(const SendContext& context, const QString& text, int attachments)
{
    return context.message.trimmed() == text && context.attachments.size() == attachments;
}

} // namespace

void MessageHandler::confirm_unsure_send(const QString& project_id, const QString& text, int attachments)
{
    auto found = unsure_sends_.find(project_id);
    if (found == unsure_sends_.end()) {
        return;
    }
    for (qsizetype i = 0; i < found->size(); ++i) {
        if (same_message((*found)[i].context, text, attachments)) {
            found->removeAt(i);
            break;
        }
    }
    if (found->isEmpty()) {
        unsure_sends_.erase(found);
    }
}

void MessageHandler::replace_unsure_sends(const SendContext& resend)
{
    // Sent again before anything confirmed the first: had the server kept
    // it, the poll would most likely have brought its copy by now. The new
    // row takes the old one's place, so the message shows once.
    auto found = unsure_sends_.find(resend.project_id);
    if (found == unsure_sends_.end()) {
        return;
    }
    const QString text = resend.message.trimmed();
    const int attachments = static_cast<int>(resend.attachments.size());
    for (qsizetype i = found->size() - 1; i >= 0; --i) {
        const SendContext& earlier = (*found)[i].context;
        if (!same_message(earlier, text, attachments)) {
            continue;
        }
        if (earlier.row_drawn_after_load == history_loads_) {
            view_.withdraw_user_message(earlier.message, earlier.attachments, earlier.project_id);
        }
        forget_local_echo(earlier.project_id, text, attachments);
        found->removeAt(i);
    }
    if (found->isEmpty()) {
        unsure_sends_.erase(found);
    }
}

void MessageHandler::settle_unsure_sends(const QString& project_id, qint64 poll_started)
{
    auto found = unsure_sends_.find(project_id);
    if (found == unsure_sends_.end()) {
        return;
    }
    // A poll that began after the failure and came back without the server's
    // copy: the server does not hold the message. It leaves the chat and goes
    // back to the composer, as a send that surely failed does.
    QList<UnsureSend> settled;
    for (qsizetype i = found->size() - 1; i >= 0; --i) {
        if ((*found)[i].failed_before_poll < poll_started) {
            settled.prepend(found->takeAt(i));
        }
    }
    if (found->isEmpty()) {
        unsure_sends_.erase(found);
    }
    for (const UnsureSend& unsure : std::as_const(settled)) {
        give_back_unsent_message(unsure.context);
        view_.append_message(QStringLiteral("info"),
                             _("The message did not reach the server. It is back in the message box."), true, {},
                             QStringLiteral("message"), project_id);
    }
}

void MessageHandler::give_back_unsent_message(const SendContext& context)
{
    // The message goes back to the composer whole, and its row leaves the
    // transcript: sent again, it shows once, as the server keeps it once.
    if (context.row_drawn_after_load == history_loads_) {
        view_.withdraw_user_message(context.message, context.attachments, context.project_id);
    }
    if (context.should_display_user()) {
        forget_local_echo(context.project_id, context.message.trimmed(),
                          static_cast<int>(context.attachments.size()));
    }
    if (last_sent_user_message_ == context.message) {
        last_sent_user_message_.reset();
    }
    // Sending the same text again at once is a retry, not a double press.
    has_signature_ = false;
    // A draft typed while the send was on its way stays, after the message.
    const QString draft = composer_.plain_text();
    if (draft.trimmed().isEmpty() || draft == context.message) {
        composer_.set_text(context.message);
    } else {
        composer_.set_text(context.message + QStringLiteral("\n\n") + draft);
    }
    const int left_out = composer_.restore_images(context.attachments);
    if (left_out > 0) {
        view_.append_message(
            QStringLiteral("info"),
            format_named(_n("{count} image of the message did not fit beside the images attached since; attach it "
                            "again to send it.",
                            "{count} images of the message did not fit beside the images attached since; attach "
                            "them again to send them.",
                            left_out),
                         {{QStringLiteral("count"), QString::number(left_out)}}),
            true, {}, QStringLiteral("message"), context.project_id);
    }
}

bool MessageHandler::wants_fresh_structure(const SendContext& context, bool uses_saved_source)
{
    if (uses_saved_source) {
        return false;
    }
    const QString& project = context.project_id;
    if (force_fresh_structure_projects_.contains(project)) {
        return true;
    }
    const ProjectConfigModel& info = projects_.get_project_info(project);
    if (info.index_source_type == QStringLiteral("local") && info.index_source_is_current_user == true
        && !info.last_synced_file_count) {
        return true;
    }
    if (context.use_saved_structure) {
        return false;
    }
    if (context.is_internal_bridge || context.is_technical_continue) {
        return !info.last_synced_file_count.has_value();
    }
    return true;
}

bool MessageHandler::ensure_project_folder(const QString& project_id)
{
    if (const std::optional<QString> path = projects_.get_project_path(project_id); path && !path->isEmpty()) {
        log_info(QStringLiteral("Using project directory"), {{QStringLiteral("path"), *path}});
        return true;
    }
    const QString chosen = view_.request_directory_from_user();
    if (chosen.isEmpty()) {
        return false;
    }
    projects_.set_project_info_path(project_id, chosen);
    return true;
}

QCoro::Task<std::optional<PreparedStructure>> MessageHandler::prepare_structure(QString project_id, bool force)
{
    if (!ensure_project_folder(project_id)) {
        co_return std::nullopt;
    }
    RunningPreparation running;
    running.run = ++preparation_runs_;
    preparations_.insert(project_id, running);
    _begin_project_activity(project_id);

    const QString key = QStringLiteral("sync:") + project_id;
    auto panel_used = std::make_shared<bool>(false);
    QPointer<MessageHandler> self(this);
    StructureProgress progress = [self, project_id, key, panel_used](const QString& text) {
        if (self && self->selected_project() == project_id) {
            self->view_.show_sync_status(text, key, project_id);
            *panel_used = true;
        }
    };

    // The frame's own copy of the lifetime token: when the engine is
    // destroyed mid-preparation, the cancellation reaches this frame through
    // the event loop after the destructor has returned, so the handler below
    // must not read the engine's member.
    const CancelToken alive = alive_;
    std::optional<PreparedStructure> result;
    std::exception_ptr failure;
    try {
        result = co_await race(
            race(services_.prepare_project_structure(progress, project_id, running.cancel, force), running.cancel),
            alive);
    } catch (const CancelledError&) {
        if (alive.isCancelled()) {
            throw;
        }
        result.reset();
    } catch (...) {
        failure = std::current_exception();
    }

    const auto current = preparations_.constFind(project_id);
    if (current != preparations_.constEnd() && current->run == running.run) {
        preparations_.remove(project_id);
    }
    _end_project_activity(project_id);
    if (*panel_used) {
        view_.hide_sync_status(key);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (!result && selected_project() == project_id) {
        view_.append_message(QStringLiteral("sys"), _("Project structure sending cancelled."), true, {},
                             QStringLiteral("message"), project_id);
    }
    co_return result;
}

void MessageHandler::record_local_echo(const QString& project_id, const QString& text, int attachments)
{
    auto& echoes = pending_echoes_[project_id];
    echoes << qMakePair(text, attachments);
    while (echoes.size() > kMaxPendingEchoes) {
        echoes.removeFirst();
    }
}

void MessageHandler::forget_local_echo(const QString& project_id, const QString& text, int attachments)
{
    auto found = pending_echoes_.find(project_id);
    if (found == pending_echoes_.end()) {
        return;
    }
    if (const qsizetype index = found->lastIndexOf(qMakePair(text, attachments)); index >= 0) {
        found->removeAt(index);
    }
}

void MessageHandler::hand_over_spellcheck_words(const QString& project_id)
{
    if (!services_.spellcheck) {
        return;
    }
    QStringList flagged;
    const QString project = selected_project();
    static const QRegularExpression kBlanks(QStringLiteral("\\s+"));
    for (const QString& word : composer_.plain_text().split(kBlanks, Qt::SkipEmptyParts)) {
        if (!services_.spellcheck->check_word(word, project) && !flagged.contains(word)) {
            flagged << word;
        }
    }
    if (flagged.isEmpty()) {
        return;
    }
    // The user's own custom words stay; the flagged ones are added to them.
    QStringList words = services_.spellcheck->custom_words(project);
    for (const QString& word : flagged) {
        if (!words.contains(word.trimmed().toLower())) {
            words << word;
        }
    }
    Q_UNUSED(project_id);
    services_.spellcheck->update_custom_words(project, words);
}

void MessageHandler::play_sound_if_chain_ended(const SendContext& context, qint64 epoch, bool triggered)
{
    const QString& project = context.project_id;
    if (triggered || !_is_flow_epoch_current(project, epoch) || awaiting_user_.contains(project)
        || _has_queued_user_messages(project)) {
        return;
    }
    if (services_.play_completion_sound) {
        services_.play_completion_sound();
    }
}

QCoro::Task<void> MessageHandler::pause_background_pollers()
{
    if (poll_token_) {
        // The loop races every await with its token, so cancelling ends it
        // at once; an in-flight poll request is left to finish unobserved.
        const CancelToken token = *poll_token_;
        poll_token_.reset();
        token.cancel();
    }
    if (services_.telegram_bridge) {
        co_await guarded(services_.telegram_bridge->stop_async());
    }
}

void MessageHandler::resume_background_pollers()
{
    if (!poll_token_ && services_.start_message_poll) {
        start_message_poll();
    }
    if (!services_.telegram_bridge || !services_.server.telegram_status) {
        return;
    }
    spawn(this, [this] { return sync_telegram_bridge(); }, QStringLiteral("Telegram bridge resume"));
}

QCoro::Task<void> MessageHandler::sync_telegram_bridge()
{
    if (!services_.telegram_bridge || !services_.server.telegram_status) {
        co_return;
    }
    try {
        const Json status = co_await guarded(services_.server.telegram_status());
        const bool linked = status.is_object() && status.value("linked", false);
        if (linked && !services_.telegram_bridge->is_running()) {
            services_.telegram_bridge->start();
        } else if (!linked && services_.telegram_bridge->is_running()) {
            // Unlinked since: the bridge runs only for a linked account.
            co_await guarded(services_.telegram_bridge->stop_async());
        }
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception&) {
        // The link status is asked again later.
    }
}

QCoro::Task<void> MessageHandler::send_background_tool_result(QString project_id, Json tool_result)
{
    SendOptions options;
    options.project_id = project_id;
    options.display_user_message = false;
    options.is_internal_bridge = true;
    options.use_saved_structure = true;
    options.tool_results = Json::array({std::move(tool_result)});
    co_await send_message(QString(), options);
}
