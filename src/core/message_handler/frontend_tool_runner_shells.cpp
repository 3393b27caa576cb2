// Foreground and background shell runs of the tool runner, and the terminal
// blocks that show them.
#include "core/message_handler/frontend_tool_runner.h"

#include "core/chat/chat_view_interface.h"
#include "core/message_handler/terminal_text.h"
#include "core/project_runner/shell_output_decoding.h"
#include "core/project_runner/shell_runner.h"
#include "utils/async/run_on_pool.h"
#include "utils/async/spawn.h"
#include "utils/logger.h"
#include "utils/translation.h"

#include <QCoroTimer>
#include <QProcess>
#include <QTimer>
#include <QUuid>

#include <chrono>

namespace {

// Reads a JSON string as text; a number, null, object or missing value gives an empty QString, so
// a call without "script" or "shell" reads as an empty script or no shell preference.
QString text_of(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

QString new_terminal_id()
{
    // Id128 gives 32 hex digits with no braces or dashes; a fresh id per run keeps each run's chat
    // block and its terminal_owners_ entry apart from earlier runs of the same project.
    return QUuid::createUuid().toString(QUuid::Id128);
}

QString footer(const QString& words)
{
    // For example, "process cancelled" becomes "\n[process cancelled]\n", a line of its own after
    // whatever the script printed last.
    return QStringLiteral("\n[") + words + QStringLiteral("]\n");
}

struct RunOutcome {
    std::optional<int> exit_code;
    bool cancelled = false;
    bool timed_out = false;
};

// The exit code after "Exit code:", and whether the run was cancelled or ran
// out of time, as the shell run's result lines tell them.
RunOutcome outcome_of(const ReturnActions& results)
{
    std::optional<int> exit_code;
    bool cancelled = false;
    bool timed_out = false;
    bool code_seen = false;
    // Only the first "Exit code:" line sets the code, so a later line that starts the same way
    // cannot override it; "Exit code: abc" leaves the code empty, and the terminal then shows
    // "Finished".
    for (const ReturnAction& item : results) {
        if (!code_seen && item.value.startsWith(QLatin1String("Exit code:"))) {
            code_seen = true;
            bool ok = false;
            const int code = item.value.mid(item.value.indexOf(u':') + 1).trimmed().toInt(&ok);
            if (ok) exit_code = code;
        }
        // Matched anywhere in any item and in any case, so a line like "Run cancelled by user"
        // also marks the run as cancelled.
        if (item.value.contains(QLatin1String("cancelled by user"), Qt::CaseInsensitive)) {
            cancelled = true;
        }
        if (item.value.startsWith(QLatin1String("run_shell_script timed out after"))) {
            timed_out = true;
        }
    }
    return {exit_code, cancelled, timed_out};
}

}  // namespace

// --- terminal blocks --------------------------------------------------------

QString FrontendToolRunner::_begin_shell_terminal(const QString& project_id)
{
    const QString terminal_id = new_terminal_id();
    // Replaces any terminal the project already had, so from now on live output, the footer and
    // input state all go to this new block.
    current_terminal_.insert(project_id, terminal_id);
    chat_view_.append_terminal_output(terminal_id, {}, _("Terminal output"), _("Running"), QStringLiteral("tool"),
                                      project_id);
    return terminal_id;
}

void FrontendToolRunner::_append_live_shell_output(const QString& project_id, const QString& stream_name,
                                                   const QString& chunk)
{
    QString terminal_id = current_terminal_.value(project_id);
    // Output can arrive after _finalize_shell_terminal has taken the project's terminal; it then
    // opens a new block instead of being dropped.
    if (terminal_id.isEmpty()) {
        terminal_id = _begin_shell_terminal(project_id);
    }
    // The input state is updated before formatting, so a chunk that formats to nothing still moves
    // the prompt tail and the output count that the quiet timer checks.
    _update_terminal_input_state(project_id, chunk);
    const QString formatted = terminal_text::format_terminal_chunk(stream_name, chunk);
    if (formatted.isEmpty()) {
        return;
    }
    chat_view_.append_terminal_output(terminal_id, formatted, {}, {}, QStringLiteral("tool"), project_id);
}

void FrontendToolRunner::_update_terminal_input_state(const QString& project_id, const QString& raw_text)
{
    const auto session = sessions_.value(project_id);
    if (!session) {
        return;
    }
    // Only the last kPromptTailChars characters are kept, so a prompt split over two chunks is
    // still found while a long run's output does not pile up.
    session->recent_output_tail = (session->recent_output_tail + raw_text).right(terminal_text::kPromptTailChars);
    // Every chunk bumps the counter, whatever it holds, so a pending quiet timer knows that output
    // came in after it was set.
    ++session->output_count;
    const QString prompt = terminal_text::prompt_line(session->recent_output_tail);
    if (prompt.isEmpty()) {
        // The program writes on: it was not waiting for an answer after all,
        // and what the user types now belongs to the chat.
        if (session->waiting_for_input && session->offered_without_prompt) {
            // Only an offer that was made without a printed prompt is taken back; a prompt the
            // patterns recognised stays offered while more output comes.
            _withdraw_input_offered_without_prompt(*session);
        }
        _offer_input_when_quiet(session);
        return;
    }
    session->prompt_text = prompt;
    session->waiting_for_input = true;
    // A recognised prompt replaces a guessed one, so later output no longer withdraws the input
    // line.
    session->offered_without_prompt = false;
    // The secret flag is worked out after prompt_text and waiting_for_input are set, since
    // _input_is_secret reads both.
    chat_view_.set_terminal_input_state(session->terminal_id, true, prompt, project_id, _input_is_secret(*session));
}

void FrontendToolRunner::_offer_input_without_prompt(ActiveShellSession& session, const QString& line)
{
    session.prompt_text = line;
    session.waiting_for_input = true;
    // Marking the offer as guessed lets the next output or the end of a read take it back.
    session.offered_without_prompt = true;
    chat_view_.set_terminal_input_state(session.terminal_id, true, line, session.project_id,
                                        _input_is_secret(session));
}

void FrontendToolRunner::_withdraw_input_offered_without_prompt(ActiveShellSession& session)
{
    session.waiting_for_input = false;
    session.offered_without_prompt = false;
    session.prompt_text.clear();
    // The input line is hidden and the prompt forgotten; the next prompt or quiet spell will offer
    // it again.
    chat_view_.set_terminal_input_state(session.terminal_id, false, {}, session.project_id);
}

void FrontendToolRunner::_note_input_wait(const std::shared_ptr<ActiveShellSession>& session, bool reading)
{
    // The signal comes late from the worker thread; once a newer run of the project holds
    // sessions_, the old session's signal is ignored.
    if (sessions_.value(session->project_id) != session) {
        return;
    }
    if (reading && !session->waiting_for_input) {
        // The line shown is whatever the script printed after its last line end, which may be
        // empty when the read starts right after a full line.
        _offer_input_without_prompt(*session, terminal_text::unterminated_line(session->recent_output_tail));
    } else if (!reading && session->waiting_for_input && session->offered_without_prompt) {
        _withdraw_input_offered_without_prompt(*session);
    }
}

void FrontendToolRunner::_offer_input_when_quiet(const std::shared_ptr<ActiveShellSession>& session)
{
    // Nothing to wait for when input is already offered, or when the tail ends on a line end,
    // since only an unfinished line can be an unknown prompt.
    if (session->waiting_for_input || terminal_text::unterminated_line(session->recent_output_tail).isEmpty()) {
        return;
    }
    // A program that waits for an answer says nothing more; one that is
    // only writing a long line goes on within moments, and then this check
    // finds newer output and leaves.
    const std::weak_ptr<ActiveShellSession> watched = session;
    // The count at the moment the timer is set; any chunk that arrives in the next 700 ms makes it
    // differ, and the timer then does nothing.
    const quint64 count = session->output_count;
    // The weak pointer keeps the timer from holding a finished session alive; the sessions_ check
    // also drops a session that a newer run replaced.
    QTimer::singleShot(kQuietPromptDelay, this, [this, watched, count] {
        const std::shared_ptr<ActiveShellSession> current = watched.lock();
        if (!current || current->output_count != count || current->waiting_for_input
            || sessions_.value(current->project_id) != current) {
            return;
        }
        const QString line = terminal_text::unterminated_line(current->recent_output_tail);
        if (line.isEmpty()) {
            return;
        }
        _offer_input_without_prompt(*current, line);
    });
}

void FrontendToolRunner::_finalize_shell_terminal(const QString& project_id, const ReturnActions* results,
                                                  std::optional<int> exit_code, std::optional<bool> cancelled)
{
    // Taking the id out first means a second finalize of the same run does nothing, and any later
    // output opens a new block.
    const QString terminal_id = current_terminal_.take(project_id);
    if (terminal_id.isEmpty()) {
        return;
    }
    RunOutcome outcome = results ? outcome_of(*results) : RunOutcome{};
    // Values passed in override what the result lines say; the background watch passes its own
    // exit code and cancel flag, with no result lines at all.
    if (exit_code) outcome.exit_code = exit_code;
    if (cancelled) outcome.cancelled = *cancelled;
    const std::optional<int>& parsed_code = outcome.exit_code;

    QString status;
    QString text;
    // Cancelled wins over timed out, which wins over a missing code; for example "Exit code: 0"
    // alone gives "Completed" and the footer "[process exited with code 0]", while code 2 gives
    // "Failed".
    if (outcome.cancelled) {
        status = _("Cancelled");
        text = footer(_("process cancelled"));
    } else if (outcome.timed_out) {
        status = _("Timed out");
        text = footer(_("process timed out"));
    } else if (!parsed_code) {
        status = _("Finished");
        text = footer(_("process finished"));
    } else {
        status = *parsed_code == 0 ? _("Completed") : _("Failed");
        text = footer(format_named(_("process exited with code {code}"), {{QStringLiteral("code"),
                                                                            QString::number(*parsed_code)}}));
    }
    chat_view_.append_terminal_output(terminal_id, text, {}, {}, QStringLiteral("tool"), project_id);
    chat_view_.finalize_terminal_output(terminal_id, status, project_id);
    // The input line is always switched off at the end, even when no prompt was ever offered.
    chat_view_.set_terminal_input_state(terminal_id, false, {}, project_id);
}

// --- typed input ----------------------------------------------------------------

bool FrontendToolRunner::_input_is_secret(const ActiveShellSession& session)
{
    const bool waiting = session.waiting_for_input;
    // A password or code prompt always counts as secret; a plain prompt in view clears the secret
    // flag of a script that only may read a secret.
    const bool secret_prompt = waiting && terminal_text::is_secret_prompt(session.prompt_text);
    const bool plain_prompt = waiting && !session.prompt_text.isEmpty() && !secret_prompt;
    // For example, a script that reads a secret and waits at "Username: " gives false, while the
    // same script with no prompt text in view gives true.
    return secret_prompt || (session.reads_secret && !plain_prompt);
}

bool FrontendToolRunner::submit_terminal_input_for_terminal(const QString& terminal_id, const QString& text)
{
    // Entries exist only while a foreground run lasts, because finish removes them, so input typed
    // into a finished terminal is refused here.
    const auto owner = terminal_owners_.constFind(terminal_id);
    if (owner == terminal_owners_.constEnd()) {
        log_warning(QStringLiteral("Terminal stdin submit ignored: terminal_id not mapped"),
                    {{QStringLiteral("terminal_id"), terminal_id}});
        return false;
    }
    return submit_terminal_input(*owner, text);
}

bool FrontendToolRunner::submit_terminal_input(const QString& project_id, const QString& text)
{
    // Input needs a project to find the session; an empty id is refused and logged.
    if (project_id.isEmpty()) {
        log_warning(QStringLiteral("Terminal stdin submit ignored: missing project_id"));
        return false;
    }
    const auto session = sessions_.value(project_id);
    if (!session) {
        log_warning(QStringLiteral("Terminal stdin submit ignored: no active shell session"),
                    {{QStringLiteral("project_id"), project_id}});
        return false;
    }
    QString payload = text;
    // PowerShell input is sent as a marker followed by the UTF-8 bytes in base64, so non-ASCII
    // text survives the pipe; "hi" goes as "__ZV_B64__:aGk=".
    if (session->shell_kind == ShellRunner::_SHELL_KIND_POWERSHELL) {
        payload = QStringLiteral("__ZV_B64__:") + QString::fromLatin1(text.toUtf8().toBase64());
    }
    // The shell run turns LF into the platform's line end as it writes.
    session->input_queue->put(payload + u'\n');

    // A secret answer stays off the screen: the echo shows its length only.
    const bool secret = _input_is_secret(*session);
    session->waiting_for_input = false;
    session->offered_without_prompt = false;
    // Clearing the tail stops the answered prompt from being found again when the next chunk is
    // appended to it.
    session->recent_output_tail.clear();
    // Only the length goes to the log, so a typed password never reaches it.
    log_info(QStringLiteral("Terminal stdin queued"), {{QStringLiteral("project_id"), project_id},
                                                       {QStringLiteral("terminal_id"), session->terminal_id},
                                                       {QStringLiteral("text_len"), QString::number(text.size())}});
    // The echo counts UTF-16 units: "secret1" shows as seven stars.
    const QString echo = secret ? QString(text.size(), u'*') : text;
    chat_view_.append_terminal_output(session->terminal_id, QStringLiteral("> ") + echo + u'\n', {}, {},
                                      QStringLiteral("tool"), project_id);
    chat_view_.set_terminal_input_state(session->terminal_id, false, {}, project_id);
    return true;
}

// --- foreground runs ------------------------------------------------------------

QCoro::Task<std::pair<QString, ReturnActions>> FrontendToolRunner::_run_shell_call_foreground(QString project_id,
                                                                                             Json call,
                                                                                             QString project_dir,
                                                                                             bool final_show_console)
{
    Q_UNUSED(final_show_console);  // already in the call's arguments
    auto cancel_event = std::make_shared<CancelEvent>();
    // The counter makes each run's status key unique, for example "shell:p1:3", so hiding one
    // run's status cannot hide a later run's.
    const QString status_key =
        QStringLiteral("shell:%1:%2").arg(project_id).arg(++shell_run_counter_);
    const QString terminal_id = _begin_shell_terminal(project_id);

    const Json arguments = _parse_arguments(call);
    const QString script = text_of(arguments.value("script", Json()));
    // Read here, on the GUI thread, and handed to the worker (see
    // ProjectRunner::set_shell_preference_source).
    const QString configured_shell = ProjectRunner::_configured_shell();
    QString preference = text_of(arguments.value("shell", Json())).trimmed();
    if (preference.isEmpty()) {
        preference = configured_shell;
    }
    const QString shell_path = ShellRunner::detect_shell(preference);

    auto session = std::make_shared<ActiveShellSession>();
    session->project_id = project_id;
    session->terminal_id = terminal_id;
    // An empty path means no shell was found; an empty kind then keeps the PowerShell encoding
    // off.
    session->shell_kind = shell_path.isEmpty() ? QString() : ShellRunner::_classify_shell_kind(shell_path);
    session->prompt_text = terminal_text::initial_prompt(script);
    // Scripts that look interactive show the input line from the start, with the prompt guessed
    // from the script, before any output arrives.
    session->waiting_for_input = terminal_text::script_may_require_input(script);
    session->reads_secret = terminal_text::script_reads_secret(script);
    sessions_.insert(project_id, session);
    terminal_owners_.insert(terminal_id, project_id);

    chat_view_.show_thinking(project_id);
    // The flag makes finish hide the thinking indicator once, and only if this run showed it.
    session->thinking_held = true;
    register_shell(project_id, cancel_event);
    chat_view_.show_sync_status(_("Running shell command. Live output appears in chat."), status_key, project_id);
    if (session->waiting_for_input) {
        chat_view_.set_terminal_input_state(terminal_id, true, session->prompt_text, project_id,
                                            _input_is_secret(*session));
    }

    const QPointer<FrontendToolRunner> self(this);
    // The callbacks run on the pool's thread; each one queues its work onto the runner's thread,
    // and the QPointer drops it once the runner is gone.
    const ShellOutputCallback on_output = [self, project_id](const QString& stream, const QString& chunk) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, project_id, stream, chunk] {
                if (self) self->_append_live_shell_output(project_id, stream, chunk);
            },
            Qt::QueuedConnection);
    };
    // The reader holds only the queue, not the session, so the worker thread never touches session
    // fields that the GUI thread changes.
    const ShellInputReader read_input = [queue = session->input_queue] { return queue->take_all(); };
    const std::weak_ptr<ActiveShellSession> watched = session;
    const ShellInputWaitCallback on_input_wait = [self, watched](bool reading) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, watched, reading] {
                const std::shared_ptr<ActiveShellSession> current = watched.lock();
                if (self && current) self->_note_input_wait(current, reading);
            },
            Qt::QueuedConnection);
    };

    // finish captures by reference, so it may only run inside this coroutine frame, after the job
    // ends and while the runner still exists.
    const auto finish = [&](const ReturnActions* results) {
        if (session->thinking_held) {
            chat_view_.hide_thinking(project_id);
            session->thinking_held = false;
        }
        // A newer run may have taken the project's slot in the meantime; only this run's own
        // session is removed.
        if (sessions_.value(project_id) == session) {
            sessions_.remove(project_id);
        }
        terminal_owners_.remove(terminal_id);
        _finalize_shell_terminal(project_id, results);
        unregister_shell(project_id, cancel_event);
        chat_view_.hide_sync_status(status_key);
    };

    // The job is started in a statement of its own: g++ 12 destroys the
    // temporaries of a co_await expression twice, here the worker's lambda.
    QCoro::Task<ReturnActions> job =
        runOnPool(&shell_pool_,
                  [call, project_dir, cancel_event, on_output, read_input, configured_shell, on_input_wait] {
                      return ProjectRunner::run(call, project_dir, cancel_event, on_output, read_input,
                                                configured_shell, on_input_wait);
                  });
    ReturnActions results;
    std::exception_ptr failure;
    try {
        // A failure is held rather than thrown at once, so the terminal, thinking indicator, shell
        // registration and status are cleaned up before it is rethrown.
        results = co_await std::move(job);
    } catch (...) {
        failure = std::current_exception();
    }
    // Members cannot be touched after the runner is destroyed, so no cleanup runs; the caller sees
    // a cancellation instead.
    if (!self) {
        // The runner went while the script ran (it stopped the script).
        throw CancelledError();
    }
    // On failure no result lines are passed, so the footer reads "process finished" unless the
    // arguments say otherwise.
    finish(failure ? nullptr : &results);
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return std::pair{project_id, std::move(results)};
}

// --- background runs ------------------------------------------------------------

ReturnActions FrontendToolRunner::_start_background_shell(const QString& project_id, const Json& call,
                                                          const QString& project_dir, bool show_console,
                                                          const Json& protocol_call)
{
    // A second start is refused only while the first is still watched; an entry whose watch has
    // ended is replaced.
    if (const auto running = background_runs_.value(project_id); running && running->watching) {
        return {ReturnAction(
            QStringLiteral("Background desktop task is already running (PID %1).").arg(running->pid))};
    }
    auto task = std::make_shared<BackgroundShellTask>();
    task->project_id = project_id;
    // The result later sent to the engine refers to the protocol's form of the call when one is
    // given, and otherwise to the call as run.
    task->function_call = protocol_call.is_object() ? protocol_call : call;
    const QString script = text_of(_parse_arguments(call).value("script", Json())).trimmed();
    start_background_shell(*task, script, ProjectRunner::_configured_shell(), project_dir, show_console);

    task->cancel_event = std::make_shared<CancelEvent>();
    task->watching = true;
    background_runs_.insert(project_id, task);
    _begin_shell_terminal(project_id);
    register_shell(project_id, task->cancel_event);
    chat_view_.show_sync_status(_("Shell command is running in background. Live output appears in chat."),
                                QStringLiteral("background-shell:") + project_id, project_id);
    chat_view_.show_thinking(project_id);

    // The watch runs detached, so this returns at once with the PID while output keeps streaming
    // into the chat.
    spawn(this, [this, project_id, event = task->cancel_event]() -> QCoro::Task<> {
        co_await _watch_background_shell(project_id, event);
    }, QStringLiteral("Watching a background shell run"));
    return {ReturnAction(QStringLiteral("Background desktop task started (PID %1).").arg(task->pid))};
}

void FrontendToolRunner::_emit_background_shell_output(BackgroundShellTask& task, bool final_pass)
{
    // Each pump reads from the saved offset and moves it only past what it shows, so no byte is
    // shown twice or skipped.
    const auto pump = [&](const QString& path, qint64& offset, const QString& stream) {
        auto [bytes, end] = ShellRunner::_read_incremental_text_file(path, offset);
        Q_UNUSED(end);
        // A character cut in half stays on disk until its rest has arrived.
        const qsizetype usable = final_pass ? bytes.size() : utf8_complete_prefix_length(bytes);
        if (usable <= 0) return;
        offset += usable;
        _append_live_shell_output(task.project_id, stream, ShellRunner::_decode_text(bytes.left(usable)));
    };
    pump(task.stdout_path, task.stdout_offset, QStringLiteral("stdout"));
    pump(task.stderr_path, task.stderr_offset, QStringLiteral("stderr"));
}

QCoro::Task<void> FrontendToolRunner::_watch_background_shell(QString project_id, CancelEventPtr cancel_event)
{
    std::shared_ptr<BackgroundShellTask> task = background_runs_.value(project_id);
    // A watch whose cancel event no longer matches belongs to a task that was replaced, so it
    // leaves without touching anything.
    if (!task || task->cancel_event != cancel_event) {
        co_return;
    }
    const QPointer<FrontendToolRunner> self(this);
    // cleanup removes the log files first; without the runner, only that is done, since the maps
    // and registrations belonged to it.
    const auto cleanup = [&] {
        task->remove_files();
        if (!self) return;
        unregister_shell(project_id, cancel_event);
        task->watching = false;
        if (background_runs_.value(project_id) == task) {
            background_runs_.remove(project_id);
        }
    };
    std::exception_ptr failure;
    try {
        while (task->process && task->process->state() != QProcess::NotRunning) {
            _emit_background_shell_output(*task, false);
            // Once the stop tool sets the event, the loop leaves without waiting for the process
            // to report that it ended.
            if (cancel_event->is_set()) break;
            co_await QCoro::sleepFor(std::chrono::milliseconds(background_poll_ms_));
            // With the runner gone there is nothing left to update, so the watch stops before
            // touching members.
            if (!self) co_return;
        }
        _emit_background_shell_output(*task, true);
        chat_view_.hide_sync_status(QStringLiteral("background-shell:") + project_id);
        chat_view_.hide_thinking(project_id);
        const bool ended = task->process && task->process->state() == QProcess::NotRunning;
        // A process that is still running or that crashed gives -1, so the result never shows a
        // code the script did not return.
        const int exit_code = ended && task->process->exitStatus() == QProcess::NormalExit
                                  ? task->process->exitCode()
                                  : -1;
        // The result sent to the model reads the whole log files again and strips ANSI sequences,
        // unlike the live chunks in the terminal.
        const QString output =
            terminal_text::strip_ansi_sequences(ShellRunner::_read_text_file(task->stdout_path)).trimmed();
        const QString errors =
            terminal_text::strip_ansi_sequences(ShellRunner::_read_text_file(task->stderr_path)).trimmed();
        const bool cancelled = cancel_event->is_set();
        _finalize_shell_terminal(project_id, nullptr, exit_code, cancelled);

        QStringList parts{QStringLiteral("Exit code: %1").arg(exit_code)};
        if (!output.isEmpty()) parts << QStringLiteral("STDOUT:\n") + output;
        if (!errors.isEmpty()) parts << QStringLiteral("STDERR:\n") + errors;
        co_await _dispatch_background_shell_result(project_id, parts.join(QStringLiteral("\n\n")), cancelled,
                                                   task->function_call);
    } catch (...) {
        failure = std::current_exception();
    }
    // cleanup runs whether or not the block above threw, then any failure is rethrown.
    cleanup();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> FrontendToolRunner::_dispatch_background_shell_result(QString project_id, QString text,
                                                                        bool cancelled, Json function_call)
{
    // A result is not sent when the run was cancelled, when there is no engine, or when the user
    // already acted, so a late result cannot start a turn the user did not ask for.
    if (cancelled || !engine_ || engine_->_is_waiting_for_user_after_cancel(project_id) ||
        engine_->_has_queued_user_messages(project_id)) {
        co_return;
    }
    // Filled member by member: braced lists of string literals trip g++ 12
    // inside coroutines.
    Json tool_result = Json::object();
    tool_result["tool_call"] = std::move(function_call);
    tool_result["output"] = text.toStdString();
    try {
        co_await engine_->send_background_tool_result(project_id, std::move(tool_result));
    } catch (const std::exception& error) {
        log_warning(QStringLiteral("Failed to dispatch background shell result"),
                    {{QStringLiteral("project_id"), project_id},
                     {QStringLiteral("error"), QString::fromUtf8(error.what())}});
    }
}

ReturnActions FrontendToolRunner::_stop_running_task(const QString& project_id)
{
    const auto task = background_runs_.value(project_id);
    if (!task) {
        return {ReturnAction(QStringLiteral("No running desktop task to stop."))};
    }
    // Setting the event makes the watch loop leave at its next check; ending the process tree
    // stops child processes as well as the shell.
    task->cancel_event->set();
    if (task->process) {
        ShellRunner::_end_process_tree(*task->process);
    }
    // The reply only says a stop was sent; the exit code and the cancelled footer come later, from
    // the watch.
    return {ReturnAction(QStringLiteral("Stop signal sent to the running desktop task."))};
}
