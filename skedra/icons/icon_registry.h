#pragma once

// Font Awesome icons inside labels: finding "fa:fa-<name>" tokens, splitting a
// label into text and icon pieces, and reading each icon's outline from its
// SVG file on first use. The outline cache is the renderer's only shared
// state; it is safe to use from several threads.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skedra {

inline constexpr std::string_view kIconTokenPrefix = "fa:fa-";

// The environment variable that names the folder of icon files when no
// folder was set through set_icon_directory.
inline constexpr const char* kIconDirectoryEnv = "SKEDRA_ICON_DIR";

// One icon's outline: SVG path data and its view-box size.
struct IconPath {
    std::string path_data;
    int width = 0;
    int height = 0;

    friend bool operator==(const IconPath&, const IconPath&) = default;
};

struct LabelSegment {
    enum class Kind { text, icon };
    Kind kind = Kind::text;
    std::string value;  // the text, or the icon name without "fa:fa-"

    friend bool operator==(const LabelSegment&, const LabelSegment&) = default;
};

// An icon token found in a text: its byte range and the icon name.
struct IconToken {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string_view name;
};

// Icon names are ASCII letters, digits, "_" and "-" only, so a name can
// never reach outside the icon folder.
bool is_icon_name_char(char c);

// Every icon token of the text, left to right.
std::vector<IconToken> find_icon_tokens(std::string_view text);

bool has_icons(std::string_view label);

// Text and icon pieces in order; the empty label gives one empty text piece.
std::vector<LabelSegment> parse_label(std::string_view label);

// The outline of an icon (older names are looked up under their current
// ones), or none when there is no file for it or the file has no path.
// Throws std::runtime_error for a file that is not well-formed XML or whose
// view box holds fewer than four numbers.
std::optional<IconPath> get_icon_path(std::string_view name);

// Chooses the folder of icon files, in place of the environment variable and
// the built-in default; an empty path restores them. Clears the cache.
void set_icon_directory(const std::filesystem::path& directory);

// The folder icon files are read from now.
std::filesystem::path icon_directory();

}  // namespace skedra
