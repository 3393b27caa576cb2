/*
 * A single LoggerState behind one mutex holds the level, the optional hourly file handler, the
 * console flag and the clock. initialize, log_file_path and write lock it and, if needed, first
 * initialise with INFO and two days; the log_* helpers all go through write. emit_line filters by
 * level, formats the line and sends it to the file and/or standard output. The exception helpers
 * rethrow an exception_ptr to reach its std::exception, walk nested causes with
 * std::rethrow_if_nested and demangle type names; the terminate handler reports the active error
 * and aborts.
 */
#include "utils/logger.h"

#include "utils/hourly_rotating_file_handler.h"
#include "utils/paths.h"
#include "utils/platform.h"

#include <QMutex>
#include <QMutexLocker>

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace {

const QString kLoggerName = QStringLiteral("Zentrova");
const QString kBaseFileName = QStringLiteral("zentrova.log");

struct LoggerState {
    QMutex mutex;
    bool initialized = false;
    LogLevel level = LogLevel::Info;
    std::unique_ptr<HourlyRotatingFileHandler> file;
    bool console = false;
    QString log_file_path;
    // Empty means the system clock. It is copied into the file handler at initialisation, so
    // set_clock_for_tests affects file names only when called before that.
    std::function<QDateTime()> clock;
};

LoggerState& state()
{
    // A function-local static, created on first use.
    static LoggerState instance;
    return instance;
}

QDateTime now(const LoggerState& s)
{
    return s.clock ? s.clock() : QDateTime::currentDateTime();
}

QString level_name(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return QStringLiteral("DEBUG");
    case LogLevel::Info:
        return QStringLiteral("INFO");
    case LogLevel::Warning:
        return QStringLiteral("WARNING");
    case LogLevel::Error:
        return QStringLiteral("ERROR");
    case LogLevel::Critical:
        return QStringLiteral("CRITICAL");
    }
    // Reached only by a value outside the listed enumerators, which is printed as INFO.
    return QStringLiteral("INFO");
}

LogLevel parse_level(const QString& name)
{
    for (LogLevel level : {LogLevel::Debug, LogLevel::Info, LogLevel::Warning, LogLevel::Error, LogLevel::Critical}) {
        // Trimmed and case-insensitive, so " warning " gives Warning; any other name gives Info.
        if (name.trimmed().compare(level_name(level), Qt::CaseInsensitive) == 0) {
            return level;
        }
    }
    return LogLevel::Info;
}

// Caller holds the mutex.
void emit_line(LoggerState& s, LogLevel level, const QString& message)
{
    // Relies on the numeric enum values: with level Warning (30), Info (20) and Debug (10) lines
    // are dropped.
    if (int(level) < int(s.level)) {
        return;
    }
    // For example "<date> <time> - Zentrova - ERROR - disk full".
    const QString line = now(s).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" - ") + kLoggerName
                         + QStringLiteral(" - ") + level_name(level) + QStringLiteral(" - ") + message;
    if (s.file) {
        // A dropped file line is not reported; the console copy below is written regardless.
        s.file->write(line);
    }
    if (s.console) {
        const QByteArray bytes = line.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, bytes.size(), stdout);
        std::fflush(stdout);
    }
}

void initialize_locked(LoggerState& s, const QString& log_level, int days_to_keep)
{
    // The first caller's arguments win; a later initialize with another level or retention is
    // ignored.
    if (s.initialized) {
        return;
    }
    s.level = parse_level(log_level);
    s.file.reset();
    QString failure;
    try {
        s.file = std::make_unique<HourlyRotatingFileHandler>(user_config_path(kBaseFileName), days_to_keep,
                                                             s.clock);
    } catch (const std::exception& error) {
        // The handler's error text is kept for the warning line below.
        failure = QString::fromUtf8(error.what());
    }
    // Console output is on when there is no file, or in a build that is not packaged; a packaged
    // build with a file writes only to the file.
    s.console = !s.file || !is_packaged_build();
    s.initialized = true;
    // Captured once, so the path stays that of the first file after hourly switches.
    s.log_file_path = s.file ? s.file->current_path() : QString();
    if (s.file) {
        emit_line(s, LogLevel::Info,
                  QStringLiteral("Logging initialized | file=%1, rotation=hourly, retention_days=%2")
                      .arg(s.log_file_path)
                      .arg(days_to_keep));
    } else {
        // Without a file this warning reaches only standard output.
        emit_line(s, LogLevel::Warning, QStringLiteral("File logging disabled: ") + failure);
    }
}

QString with_extras(const QString& message, const QString& separator, const LogExtras& extras)
{
    // Extras [("id","7"),("ok","yes")] turn "msg" into "msg | id=7, ok=yes".
    if (extras.isEmpty()) {
        return message;
    }
    QStringList pairs;
    pairs.reserve(extras.size());
    for (const auto& [key, value] : extras) {
        pairs << key + u'=' + value;
    }
    return message + separator + pairs.join(QStringLiteral(", "));
}

QString demangle(const char* mangled)
{
    int status = 0;
    // __cxa_demangle allocates with malloc, so std::free releases the result; a nonzero status
    // keeps the mangled name.
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    QString name = QString::fromUtf8(status == 0 && readable ? readable.get() : mangled);
    // std::throw_with_nested wraps the thrown type; report the type the code threw.
    const QString nested = QStringLiteral("std::_Nested_exception<");
    // For example "std::_Nested_exception<std::runtime_error>" becomes "std::runtime_error".
    if (name.startsWith(nested) && name.endsWith(u'>')) {
        name = name.mid(nested.size(), name.size() - nested.size() - 1);
    }
    return name;
}

QString describe(const std::exception& error)
{
    return demangle(typeid(error).name()) + QStringLiteral(": ") + QString::fromUtf8(error.what());
}

// Innermost cause first, `error` itself last.
void describe_chain(const std::exception& error, QStringList& lines)
{
    try {
        // This rethrows only when error also derives from std::nested_exception with a stored
        // cause; otherwise it returns and the recursion stops.
        std::rethrow_if_nested(error);
    } catch (const std::exception& cause) {
        describe_chain(cause, lines);
    } catch (...) {
        lines << QStringLiteral("unknown exception: (no description)");
    }
    lines << describe(error);
}

QString trace_of(const std::exception& error)
{
    QStringList chain;
    describe_chain(error, chain);
    QStringList lines{QStringLiteral("Exception trace:")};
    // The chain is never empty because describe_chain always appends error itself. A runtime_error
    // "a" nested in a logic_error "b" gives "Exception trace:", "  cause: std::runtime_error: a",
    // "std::logic_error: b".
    for (qsizetype i = 0; i + 1 < chain.size(); ++i) {
        lines << QStringLiteral("  cause: ") + chain[i];
    }
    lines << chain.back();
    return lines.join(u'\n');
}

void terminate_handler()
{
    // Null when terminate is called without an active exception; then it only aborts.
    if (std::exception_ptr error = std::current_exception()) {
        report_unhandled_exception(error);
    }
    std::abort();
}

} // namespace

void GlobalLogger::initialize(const QString& log_level, int days_to_keep)
{
    LoggerState& s = state();
    QMutexLocker lock(&s.mutex);
    initialize_locked(s, log_level, days_to_keep);
}

bool GlobalLogger::is_initialized()
{
    LoggerState& s = state();
    QMutexLocker lock(&s.mutex);
    return s.initialized;
}

QString GlobalLogger::log_file_path()
{
    LoggerState& s = state();
    QMutexLocker lock(&s.mutex);
    // Asking for the path also initialises the logger with the defaults.
    initialize_locked(s, QStringLiteral("INFO"), 2);
    return s.log_file_path;
}

void GlobalLogger::write(LogLevel level, const QString& message)
{
    LoggerState& s = state();
    QMutexLocker lock(&s.mutex);
    initialize_locked(s, QStringLiteral("INFO"), 2);
    emit_line(s, level, message);
}

// The clock is kept; set_clock_for_tests with an empty function restores the system one.
void GlobalLogger::reset_for_tests()
{
    LoggerState& s = state();
    QMutexLocker lock(&s.mutex);
    s.file.reset();
    s.initialized = false;
    s.console = false;
    s.log_file_path.clear();
    s.level = LogLevel::Info;
}

void GlobalLogger::set_clock_for_tests(std::function<QDateTime()> clock)
{
    LoggerState& s = state();
    QMutexLocker lock(&s.mutex);
    s.clock = std::move(clock);
}

void ensure_logger()
{
    GlobalLogger::initialize();
}

QString get_log_file_path()
{
    return GlobalLogger::log_file_path();
}

void log_info(const QString& message, const LogExtras& extra_info)
{
    GlobalLogger::write(LogLevel::Info, with_extras(message, QStringLiteral(" | "), extra_info));
}

void log_warning(const QString& message, const LogExtras& extra_info)
{
    GlobalLogger::write(LogLevel::Warning, with_extras(message, QStringLiteral(" | "), extra_info));
}

void log_debug(const QString& message, const LogExtras& extra_info)
{
    GlobalLogger::write(LogLevel::Debug, with_extras(message, QStringLiteral(" | "), extra_info));
}

void log_error(std::exception_ptr error, const QString& context, const LogExtras& extra_info, bool include_traceback)
{
    try {
        // Rethrowing recovers the std::exception; any other thrown type is logged as a
        // std::runtime_error with the text "unknown exception".
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        log_error(e, context, extra_info, include_traceback);
    } catch (...) {
        log_error(std::runtime_error("unknown exception"), context, extra_info, include_traceback);
    }
}

void log_error(const std::exception& error, const QString& context, const LogExtras& extra_info,
               bool include_traceback)
{
    QString line = QStringLiteral("Error: ") + describe(error);
    if (!context.isEmpty()) {
        line += QStringLiteral(" | Context: ") + context;
    }
    // Extras use " | Extra: " here instead of the " | " of the other helpers.
    line = with_extras(line, QStringLiteral(" | Extra: "), extra_info);
    if (include_traceback) {
        line += u'\n' + trace_of(error);
    }
    GlobalLogger::write(LogLevel::Error, line);
}

void log_exception(const QString& message)
{
    QString line = message;
    // Outside a catch block there is no current exception and only the message is written.
    if (std::exception_ptr error = std::current_exception()) {
        line += u'\n' + exception_trace(error);
    }
    GlobalLogger::write(LogLevel::Error, line);
}

QString describe_exception(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return describe(e);
    } catch (...) {
        return QStringLiteral("unknown exception: (no description)");
    }
}

QString exception_trace(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return trace_of(e);
    } catch (...) {
        return QStringLiteral("Exception trace:\nunknown exception: (no description)");
    }
}

void setup_global_exception_handler()
{
    std::set_terminate(terminate_handler);
    // At the default INFO level this debug line is filtered out, though the call still initialises
    // the logger.
    log_debug(QStringLiteral("Global exception handler activated"));
}

void report_unhandled_exception(std::exception_ptr error)
{
    GlobalLogger::write(LogLevel::Critical, QStringLiteral("Unhandled exception occurred\n") + exception_trace(error));
    // The "Log file:" part is empty when file logging is off.
    const QByteArray text = (QStringLiteral("CRITICAL ERROR: ") + describe_exception(error) + QStringLiteral("\nLog file: ")
                             + get_log_file_path() + u'\n')
                                .toUtf8();
    std::fwrite(text.constData(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void dlog(const QString& message)
{
    // The message is built by the caller even when not in development mode; the template overload
    // avoids that.
    if (is_dev_mode()) {
        log_debug(QStringLiteral("[DEV] ") + message);
    }
}
