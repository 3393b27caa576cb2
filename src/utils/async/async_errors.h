#pragma once
// The two ways an awaited operation ends without its own result.
#include <stdexcept>
#include <string>

// Thrown by an await that was cancelled through a CancelToken. It does not
// derive from std::exception on purpose: the `catch (const std::exception&)`
// blocks that show failures to the user let a cancellation pass through, so
// a cancelled flow unwinds quietly to whoever started it (spawn ends it
// without logging).
class CancelledError {
public:
    CancelledError() = default;
    const char* what() const noexcept { return "Operation cancelled"; }
};

// Thrown by withTimeout when the deadline passes first. An ordinary failure:
// callers usually show it.
class TimeoutError : public std::runtime_error {
public:
    explicit TimeoutError(const std::string& message = "Operation timed out")
        : std::runtime_error(message)
    {
    }
};
