#pragma once

// The one parse failure of every diagram parser. With a line number its text
// reads "Line N: message".

#include <optional>
#include <stdexcept>
#include <string>

namespace skedra {

class ParseError : public std::runtime_error {
public:
    explicit ParseError(const std::string& message, std::optional<long> line = std::nullopt);

    // The 1-based line the error belongs to, when there is one.
    std::optional<long> line() const { return line_; }
    // The message without the line prefix.
    const std::string& message() const { return message_; }

private:
    std::string message_;
    std::optional<long> line_;
};

}  // namespace skedra
