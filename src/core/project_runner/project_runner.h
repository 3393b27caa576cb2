#pragma once
// The one entry through which a tool call of the assistant acts on the
// user's project folder: file actions go to FileSystemActions, shell scripts
// to ShellRunner, and the outcome comes back as ordered ReturnActions.
#include "core/project_runner/cancel_event.h"
#include "core/project_runner/return_action.h"
#include "core/project_runner/shell_runner.h"
#include "utils/json.h"

#include <QString>

#include <functional>
#include <optional>

// Windows headers define DELETE as a macro; the tool's name must survive it.
#pragma push_macro("DELETE")
#undef DELETE

class ProjectRunner
{
public:
    enum class Function {
        WRITE_FILE,
        CREATE_DIR,
        DELETE,
        MOVE_PROJECT_FILE,
        RUN_SHELL_SCRIPT,
    };

    // The tool a name stands for ("write_file", ...), or nothing.
    static std::optional<Function> function_for(const QString& name);

    // The answer to a tool call for a project without a local folder (one
    // indexed from Git or from another desktop): "<tool> failed: the project
    // has no local folder."
    static ReturnActions refusal_without_folder(const QString& tool_name);

    // Runs one tool call: `fn` holds "name" and "arguments" (JSON text of an
    // object; missing counts as "{}"). Names outside the five tools give an
    // empty list; a blank `project_dir` gives `refusal_without_folder` and
    // touches nothing. Throws std::invalid_argument for arguments that are not a
    // JSON object (or a path that is not text) and FileSystemError for
    // operating-system failures of the file actions; runs on the caller's
    // thread, a worker thread for shell scripts.
    // Scripts run with `shell`; empty reads `_configured_shell()` here,
    // which only the GUI thread may do: a worker is given the shell.
    static ReturnActions run(const Json& fn, const QString& project_dir,
                             const CancelEventPtr& cancel_event = {},
                             const ShellOutputCallback& output_callback = {},
                             const ShellInputReader& input_reader = {}, const QString& shell = {},
                             const ShellInputWaitCallback& input_wait = {});

    // The shell to run scripts with: the user's preference, trimmed, or the
    // system's default when it is empty. GUI thread only (see below).
    static QString _configured_shell();

    // Where the user's shell preference comes from (the application
    // settings, which belong to the GUI thread). Read on the GUI thread
    // before a shell starts: a worker that asked the GUI thread for it could
    // wait on a GUI thread that waits for the worker (a chat closing).
    static void set_shell_preference_source(std::function<QString()> source);
};

#pragma pop_macro("DELETE")
