#pragma once
// The platform signature checks of a downloaded update. Each is split into
// the run of the system's tool and a pure decision over what the tool
// printed, so the decisions are tested here on every platform with the
// tools' canned answers.
#include <QList>
#include <QPair>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What a finished (or abandoned) tool run left behind.
struct ToolOutput
{
    int exit_code = 0;
    QString standard_output;
    QString standard_error;
    bool timed_out = false;
};

// Runs `program` with `arguments` and `environment`, ending it after
// `timeout_ms`. Throws DesktopUpdateError when the program cannot start.
using ToolRunner = std::function<ToolOutput(const QString& program, const QStringList& arguments,
                                            const QProcessEnvironment& environment, int timeout_ms)>;
ToolRunner default_tool_runner();
// The runner in force (tests install canned answers); empty restores it.
const ToolRunner& update_tool_runner();
void set_update_tool_runner_for_tests(ToolRunner runner);

// What a check decided: the error text when it refused, and the log lines
// (warning or info) it asks for, in order.
struct CheckDecision
{
    std::optional<QString> error;
    QList<QPair<bool /*warning*/, QString>> log;
};

inline constexpr int kSignatureToolTimeoutMs = 30000;

// Windows: PowerShell's Authenticode answer against the manifest's
// expectation and the pinned signers.
QString windows_powershell_path(const QString& system_root);
QStringList windows_signature_arguments();
CheckDecision decide_windows_signature(const ToolOutput& output, const std::optional<QString>& expected,
                                       const QStringList& pinned_signers);
// Runs PowerShell on `path` and applies the decision (logs, throws).
void check_windows_signature(const QString& path, const std::optional<QString>& expected);

// macOS: pkgutil for a package, codesign for a disk image.
struct MacSignatureCommand
{
    QString program;
    QStringList arguments;
    QString label;
};
// Throws DesktopUpdateError for a file that is neither.
MacSignatureCommand macos_signature_command(const QString& path);
CheckDecision decide_macos_signature(const ToolOutput& output, const QString& label);
void check_macos_signature(const QString& path);

// Writes the decision's log lines and throws its error, if any.
void apply_decision(const CheckDecision& decision);
