/*
 * Serialises an ordered_json tree the way Python's json.dumps does. json_dumps builds a Writer
 * whose write method recurses by value type. Arrays and objects share begin_item and newline for
 * separators and indentation. Strings and keys go through json_quote and floats through
 * float_text. All text accumulates in one string, which take hands back.
 */
#include "pytext/json_dumps.h"

#include "pytext/float_repr.h"
#include "pytext/utf8.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace pytext {
namespace {

using Json = nlohmann::ordered_json;

void append_u_escape(std::string& out, char32_t unit)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(unit >> shift) & 0xF];
}

std::string float_text(double value, bool allow_nan)
{
    if (std::isfinite(value)) return float_repr(value);
    if (!allow_nan) throw std::invalid_argument("Out of range float values are not JSON compliant");
    if (std::isnan(value)) return "NaN";
    return value < 0 ? "-Infinity" : "Infinity";
}

class Writer {
public:
    explicit Writer(const JsonDumpOptions& options)
        : options_(options)
    {
        if (options.separators) {
            item_separator_ = options.separators->first;
            key_separator_ = options.separators->second;
        } else {
            // Indented output drops the blank after "," because every item then starts on a new
            // line.
            item_separator_ = options.indent ? "," : ", ";
            key_separator_ = ": ";
        }
    }

    // level is the nesting depth and only sets indentation; the top value is at level 0.
    void write(const Json& value, int level)
    {
        switch (value.type()) {
        case Json::value_t::null:
            out_ += "null";
            break;
        case Json::value_t::boolean:
            out_ += value.get<bool>() ? "true" : "false";
            break;
        case Json::value_t::number_integer:
            out_ += std::to_string(value.get<std::int64_t>());
            break;
        case Json::value_t::number_unsigned:
            out_ += std::to_string(value.get<std::uint64_t>());
            break;
        case Json::value_t::number_float:
            out_ += float_text(value.get<double>(), options_.allow_nan);
            break;
        case Json::value_t::string:
            out_ += json_quote(value.get_ref<const std::string&>(), options_.ensure_ascii);
            break;
        case Json::value_t::array:
            write_array(value, level);
            break;
        case Json::value_t::object:
            write_object(value, level);
            break;
        case Json::value_t::binary:
        case Json::value_t::discarded:
            throw std::invalid_argument("Object of type binary is not JSON serializable");
        }
    }

    // Moves the text out rather than copying it; json_dumps calls it once, after the top-level
    // write.
    std::string take() { return std::move(out_); }

private:
    void write_array(const Json& array, int level)
    {
        // Empty containers stay "[]" even when indenting, so no newline is written for them.
        if (array.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        bool first = true;
        for (const Json& item : array) {
            begin_item(first, level + 1);
            write(item, level + 1);
        }
        end_container(level);
        out_ += ']';
    }

    void write_object(const Json& object, int level)
    {
        if (object.empty()) {
            out_ += "{}";
            return;
        }
        // Iterators are collected so that sorting reorders the output without copying members or
        // changing the document.
        std::vector<Json::const_iterator> members;
        members.reserve(object.size());
        for (auto it = object.begin(); it != object.end(); ++it) members.push_back(it);
        if (options_.sort_keys) {
            // Byte order of UTF-8 equals code point order, which is Python's.
            std::stable_sort(members.begin(), members.end(),
                             [](const auto& a, const auto& b) { return a.key() < b.key(); });
        }
        out_ += '{';
        bool first = true;
        for (const auto& member : members) {
            begin_item(first, level + 1);
            out_ += json_quote(member.key(), options_.ensure_ascii);
            out_ += key_separator_;
            write(member.value(), level + 1);
        }
        end_container(level);
        out_ += '}';
    }

    void begin_item(bool& first, int level)
    {
        // The separator goes before every item but the first, followed by the newline: with indent
        // 2, [1,2] becomes "[\n  1,\n  2\n]".
        if (!first) out_ += item_separator_;
        first = false;
        newline(level);
    }

    void end_container(int level) { newline(level); }

    void newline(int level)
    {
        if (!options_.indent) return;
        out_ += '\n';
        // A negative indent counts as 0, so lines still break but carry no blanks.
        out_.append(static_cast<std::size_t>(std::max(*options_.indent, 0) * level), ' ');
    }

    // Held by reference, so the options must outlive the Writer; json_dumps uses both within one
    // call.
    const JsonDumpOptions& options_;
    std::string item_separator_;
    std::string key_separator_;
    std::string out_;
};

}  // namespace

std::string json_quote(std::string_view text, bool ensure_ascii)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char32_t cp : utf8_decode(text)) {
        switch (cp) {
        case U'"': out += "\\\""; continue;
        case U'\\': out += "\\\\"; continue;
        case U'\b': out += "\\b"; continue;
        case U'\f': out += "\\f"; continue;
        case U'\n': out += "\\n"; continue;
        case U'\r': out += "\\r"; continue;
        case U'\t': out += "\\t"; continue;
        default: break;
        }
        if (cp < 0x20) {
            append_u_escape(out, cp);
        } else if (!ensure_ascii || cp < 0x7F) {
            utf8_append(out, cp);
        } else if (cp < 0x10000) {
            append_u_escape(out, cp);
        } else {
            const char32_t offset = cp - 0x10000;
            append_u_escape(out, 0xD800 + (offset >> 10));
            append_u_escape(out, 0xDC00 + (offset & 0x3FF));
        }
    }
    out += '"';
    return out;
}

std::string json_dumps(const nlohmann::ordered_json& value, const JsonDumpOptions& options)
{
    Writer writer(options);
    writer.write(value, 0);
    return writer.take();
}

}  // namespace pytext
