/*
 * Builds a ParseError whose what() text gets a "Line N: " prefix when a line is given, while
 * message() keeps the bare text.
 */
#include "skedra/parser/parse_error.h"

namespace skedra {
namespace {

std::string with_line(const std::string& message, std::optional<long> line)
{
    if (!line)
        return message;
    return "Line " + std::to_string(*line) + ": " + message;
}

}  // namespace

ParseError::ParseError(const std::string& message, std::optional<long> line)
    : std::runtime_error(with_line(message, line)), message_(message), line_(line)
{
}

}  // namespace skedra
