#pragma once
// JSON text laid out exactly as Python's json.dumps writes it: ", " and ": "
// on one line, "," and ": " with an indent, empty containers as [] and {},
// floats as repr(float) gives them, NaN/Infinity spelled as Python does.
// Member order is the document's own (ordered_json), unless sort_keys.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>

namespace pytext {

struct JsonDumpOptions {
    // None: everything on one line; N: one member per line, N blanks a level.
    std::optional<int> indent = std::nullopt;
    // True escapes every non-ASCII character as \uXXXX (Python's default);
    // false writes it as itself.
    bool ensure_ascii = true;
    bool sort_keys = false;
    // False makes NaN and infinities an error instead of NaN/Infinity.
    bool allow_nan = true;
    // Item and key separators; by default ", " (no indent) or "," (indent) and ": ".
    std::optional<std::pair<std::string, std::string>> separators = std::nullopt;
};

// Throws std::invalid_argument for binary values, and for NaN/infinity when
// allow_nan is false.
std::string json_dumps(const nlohmann::ordered_json& value, const JsonDumpOptions& options = {});

// A JSON string literal of UTF-8 text, with the escapes json.dumps uses.
std::string json_quote(std::string_view text, bool ensure_ascii = true);

}  // namespace pytext
