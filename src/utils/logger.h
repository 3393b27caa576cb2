#pragma once
// The process-wide log: one-line functions with an optional key=value suffix,
// written into hourly files in the per-user folder.
//
// Lines read "YYYY-MM-DD HH:MM:SS - Zentrova - LEVEL - message". The level is
// INFO, so debug lines are never written.
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include <exception>
#include <functional>
#include <type_traits>

// Extra context of a log line, written as "key=value" pairs in this order.
using LogExtras = QList<QPair<QString, QString>>;

enum class LogLevel { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

// The process-wide holder of the logger "Zentrova".
class GlobalLogger {
public:
    // The first call opens the hourly file (falling back to standard output
    // when it cannot), removes files older than `days_to_keep` days and
    // writes the first line; later calls do nothing. An unknown level name
    // means INFO.
    static void initialize(const QString& log_level = QStringLiteral("INFO"), int days_to_keep = 2);
    static bool is_initialized();
    // The first file's path, empty without file logging.
    static QString log_file_path();

    // Writes one line at `level` (initialising with the defaults first).
    static void write(LogLevel level, const QString& message);

    // Test hooks: forget everything (closing the file), and take the time of
    // lines and file names from `clock` (empty restores the system clock).
    static void reset_for_tests();
    static void set_clock_for_tests(std::function<QDateTime()> clock);
};

// Initialises with the defaults if nobody has yet.
void ensure_logger();
QString get_log_file_path();

void log_info(const QString& message, const LogExtras& extra_info = {});
void log_warning(const QString& message, const LogExtras& extra_info = {});
void log_debug(const QString& message, const LogExtras& extra_info = {});
// "Error: <type>: <text>[ | Context: <context>][ | Extra: k=v, ...]", then the
// error's trace (its nested causes, ending with its own type and text).
void log_error(const std::exception& error, const QString& context = {},
               const LogExtras& extra_info = {}, bool include_traceback = true);
void log_error(std::exception_ptr error, const QString& context = {},
               const LogExtras& extra_info = {}, bool include_traceback = true);
// Inside a catch block: `message` at ERROR with the trace of the error being
// handled.
void log_exception(const QString& message);

// "Type: text" of an error, the type name demangled.
QString describe_exception(std::exception_ptr error);
// The trace lines written after a line that carries `error`.
QString exception_trace(std::exception_ptr error);

// Installs the handler for errors nothing else catches: it logs CRITICAL
// "Unhandled exception occurred" with the trace and prints "CRITICAL ERROR:
// <type>: <text>" and "Log file: <path>" to standard error.
void setup_global_exception_handler();
// What that handler does, for callers that catch escaped errors themselves
// (the application's event dispatch).
void report_unhandled_exception(std::exception_ptr error);

bool is_dev_mode();

// "[DEV] " + message at DEBUG, only in development mode; a callable is
// evaluated only then.
void dlog(const QString& message);
template <typename MakeMessage>
    requires std::is_invocable_r_v<QString, MakeMessage>
void dlog(MakeMessage&& make_message)
{
    if (is_dev_mode()) {
        dlog(QString(std::forward<MakeMessage>(make_message)()));
    }
}
