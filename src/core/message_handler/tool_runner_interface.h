#pragma once
// The meeting point of the conversation engine (MessageHandler) and the
// desktop tool runner (FrontendToolRunner).
//
// The engine collects the desktop tool calls of one reply into a batch and
// hands the whole batch to the runner, which runs the calls one after another
// (under its per-project lock, shells after consent) and answers one entry per
// call that ran, in batch order. The runner in turn reaches back into the
// engine only through ToolRunnerEngine: the shell cancel-event registry that
// Stop uses, the flow invalidation after a refused shell run, the checks that
// decide whether a finished background run may report, and that report's send.
//
// Both sides live on the GUI thread; only CancelEvents cross to worker threads.
#include "core/integrations/integration_request_preview.h"
#include "core/project_runner.h"
#include "core/project_runner/cancel_event.h"
#include "utils/json.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

// One desktop tool call of a reply, as the engine hands it over.
struct FrontendToolCall {
    // The call object of the "function_call" message as the server sent it
    // ("name", "arguments" and any further keys, unchanged).
    Json fn;
    // The local folder of the message's project, when it has one.
    std::optional<QString> project_dir;
    QString project_id;
    // A Telegram task's call: nobody at the desktop is there to be asked
    // about it.
    IntegrationCallOrigin origin = IntegrationCallOrigin::DesktopChat;
};

// One call that ran. A shell run the user refused is left out of the answer.
struct FrontendToolOutcome {
    QString project_id;
    // The ordered result items of the call (may be empty).
    ReturnActions results;
    // The call as it came in the batch, before any renaming by the runner:
    // this goes back to the server as the tool result's `tool_call`.
    Json call;
};

// A call of a batch that has not finished: waiting for the consent
// question or for its turn, or running (a background run counts until its
// process has ended).
struct OpenToolCall {
    QString project_id;
    // The call as the server sent it.
    Json call;
    bool started = false;
};

// What the engine uses of the tool runner.
class ToolRunnerInterface {
public:
    virtual ~ToolRunnerInterface() = default;

    // True for the tool names the runner runs itself (shells, web,
    // screenshot, integration actions, ...); every other call goes to the
    // project runner at once.
    virtual bool is_frontend_tool(const QString& name) const = 0;

    // Runs the batch in order and answers one entry per call that ran. Expected
    // failures come back as result texts; the task raises only for faults.
    virtual QCoro::Task<QList<FrontendToolOutcome>> handle_tool_calls(QList<FrontendToolCall> batch) = 0;

    // A line the user typed into the input line of a terminal block; true when
    // a running shell took it.
    virtual bool submit_terminal_input_for_terminal(const QString& terminal_id, const QString& text) = 0;

    // The calls handed over that have not finished, oldest first.
    virtual QList<OpenToolCall> open_tool_calls() const = 0;

    // Ends every run now (a sign-out, a restart): open questions are closed
    // unanswered, foreground and background processes are stopped, and
    // nothing further of the batches runs. Returns once the processes are
    // gone, or after a few seconds.
    virtual QCoro::Task<void> stop_all_runs() = 0;
};

// What the tool runner uses of the engine.
class ToolRunnerEngine {
public:
    virtual ~ToolRunnerEngine() = default;

    // A foreground or background shell run of the project starts or ends. Stop
    // sets every registered event of the project; each registered run also
    // keeps the project marked busy.
    virtual void _register_shell_task(const QString& project_id, const CancelEventPtr& cancel_event) = 0;
    virtual void _unregister_shell_task(const QString& project_id, const CancelEventPtr& cancel_event) = 0;

    // The user refused a shell run: replies of the running chain are stale from
    // now on and the project waits for the user's next message.
    virtual void _invalidate_project_flow(const QString& project_id) = 0;

    // A finished background run reports only while neither holds.
    virtual bool _is_waiting_for_user_after_cancel(const QString& project_id) const = 0;
    virtual bool _has_queued_user_messages(const QString& project_id) const = 0;

    // Sends the result of a finished background run to the server as an
    // internal message of its own: empty text, this one `{tool_call, output}`
    // record in `tool_results`, the saved structure. Never raises: a failure
    // is shown in the chat by the send itself.
    virtual QCoro::Task<void> send_background_tool_result(QString project_id, Json tool_result) = 0;
};
