/*
 * Reads Font Awesome icon outlines from SVG files on demand and splits label text around
 * "fa:fa-<name>" tokens. find_icon_tokens does the token scan for both has_icons and parse_label.
 * get_icon_path checks the name, maps an older alias to its current name, then looks in a
 * process-wide cache guarded by a shared mutex. On a miss it finds the folder through
 * icon_directory and parses the file with expat through read_icon_file, on_start and
 * view_box_size. set_icon_directory replaces the folder, empties the cache and bumps a generation
 * counter, which get_icon_path checks before storing so that an icon read from the old folder is
 * not cached.
 */
#include "skedra/icons/icon_registry.h"

#include <expat.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#ifndef SKEDRA_DEFAULT_ICON_DIR
#define SKEDRA_DEFAULT_ICON_DIR ""
#endif

namespace skedra {
namespace {

constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";
// In namespace mode expat joins the namespace URI and the local name with this character, so an
// SVG path element arrives as the URI, then this character, then "path"; on_start builds the same
// string to compare against.
constexpr char kNamespaceSeparator = '\x01';
// Used when the root element has no viewBox, which gives an icon 512 wide and 512 high.
constexpr std::string_view kDefaultViewBox = "0 0 512 512";

// Older Font Awesome names that labels still use, mapped to current files.
const std::unordered_map<std::string_view, std::string_view> kAliases{
    {"check-circle", "circle-check"},
    {"cog", "gear"},
    {"exclamation-triangle", "triangle-exclamation"},
    {"home", "house"},
    {"info-circle", "circle-info"},
    {"mobile-alt", "mobile"},
    {"question", "circle-question"},
    {"search", "magnifying-glass"},
    {"shopping-cart", "cart-shopping"},
    {"times", "xmark"},
    {"times-circle", "circle-xmark"},
};

// One instance serves the whole process; every read of cache, directory or generation holds mutex
// shared, and every change holds it unique.
struct Registry {
    std::shared_mutex mutex;
    // Keyed by the current file name and also by any alias that was asked for, so a later lookup
    // under the alias hits without reading the file again.
    std::unordered_map<std::string, IconPath> cache;
    std::filesystem::path directory;  // empty: environment, then built-in default
    // Bumped when the folder changes, so a read that raced with the change
    // does not store an icon of the old folder.
    unsigned long generation = 0;
};

Registry& registry()
{
    // A function-local static is built on the first call, and C++ makes that first construction
    // thread-safe.
    static Registry instance;
    return instance;
}

// Rejects an empty name and any name with a character outside the icon name set, such as "../x" or
// "a b", before the name is joined to a folder path.
bool is_valid_name(std::string_view name)
{
    if (name.empty())
        return false;
    for (char c : name) {
        if (!is_icon_name_char(c))
            return false;
    }
    return true;
}

// What the file reader gathers while expat walks the document.
struct SvgScan {
    // The nesting level of the open element: the root is at 1 and its direct children are at 2.
    int depth = 0;
    bool root_seen = false;
    std::optional<std::string> view_box;
    // The first path of each kind is kept separately so that read_icon_file can prefer the
    // namespaced one.
    std::optional<std::string> namespaced_path_d;
    std::optional<std::string> plain_path_d;
};

// Expat passes name and value pairs that end with a null name, so the loop steps by two; found
// tells an empty value apart from an absent attribute.
std::string attribute(const XML_Char** attributes, std::string_view wanted, bool& found)
{
    found = false;
    for (int i = 0; attributes[i]; i += 2) {
        if (wanted == attributes[i]) {
            found = true;
            return attributes[i + 1];
        }
    }
    return {};
}

void XMLCALL on_start(void* user_data, const XML_Char* name, const XML_Char** attributes)
{
    auto& scan = *static_cast<SvgScan*>(user_data);
    // on_end lowers the depth again, so only the root and its direct children are inspected, and a
    // path inside a group element is ignored.
    ++scan.depth;
    if (scan.depth == 1) {
        scan.root_seen = true;
        bool found = false;
        std::string value = attribute(attributes, "viewBox", found);
        if (found)
            scan.view_box = value;
        return;
    }
    if (scan.depth != 2)
        return;
    const std::string_view element(name);
    const std::string namespaced = std::string(kSvgNamespace) + kNamespaceSeparator + "path";
    bool found = false;
    // A path without "d" stores an empty string, which still counts as found and keeps any later
    // path of the same kind from being taken.
    if (element == namespaced && !scan.namespaced_path_d) {
        scan.namespaced_path_d = attribute(attributes, "d", found);
    } else if (element == "path" && !scan.plain_path_d) {
        scan.plain_path_d = attribute(attributes, "d", found);
    }
}

void XMLCALL on_end(void* user_data, const XML_Char*)
{
    --static_cast<SvgScan*>(user_data)->depth;
}

// The icon's size from its view box: the third and fourth numbers, cut
// towards zero.
std::pair<int, int> view_box_size(const std::string& view_box, const std::filesystem::path& file)
{
    // The view box is split on whitespace and parts after the fourth are ignored; "0 0 24.9 -3"
    // gives a width of 24 and a height of -3.
    std::istringstream stream(view_box);
    std::vector<std::string> parts{std::istream_iterator<std::string>(stream), {}};
    if (parts.size() < 4)
        throw std::runtime_error("Invalid viewBox in icon file " + file.string() + ": " + view_box);
    auto number = [&](const std::string& text) {
        std::size_t used = 0;
        double value = 0;
        try {
            // When stod throws, for text without digits or a value out of range, used is set to 0,
            // so the error is the same as for trailing text: "10px" uses 2 of its 4 characters and
            // is rejected.
            value = std::stod(text, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        // Out-of-range sizes would make the conversion undefined.
        if (used != text.size() || !std::isfinite(value) || std::abs(value) >= 2147483648.0)
            throw std::runtime_error("Invalid viewBox in icon file " + file.string() + ": " + view_box);
        return static_cast<int>(value);
    };
    return {number(parts[2]), number(parts[3])};
}

std::optional<IconPath> read_icon_file(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened gives none, as an absent icon does, so get_icon_path leaves the
    // name uncached.
    if (!in)
        return std::nullopt;
    std::string content{std::istreambuf_iterator<char>(in), {}};

    SvgScan scan;
    XML_Parser parser = XML_ParserCreateNS(nullptr, kNamespaceSeparator);
    if (!parser)
        throw std::bad_alloc();
    XML_SetUserData(parser, &scan);
    XML_SetElementHandler(parser, on_start, on_end);
    const bool ok = XML_Parse(parser, content.data(), static_cast<int>(content.size()), XML_TRUE) != XML_STATUS_ERROR;
    std::string error = ok ? std::string() : XML_ErrorString(XML_GetErrorCode(parser));
    XML_ParserFree(parser);
    // Any expat error, or a parse that opened no element, throws with the file name and expat's
    // message when there is one.
    if (!ok || !scan.root_seen)
        throw std::runtime_error("Icon file is not well-formed XML: " + file.string() +
                                 (error.empty() ? std::string() : " (" + error + ")"));

    // A file with neither kind of path gives none rather than an error.
    std::optional<std::string> path_d = scan.namespaced_path_d ? scan.namespaced_path_d : scan.plain_path_d;
    if (!path_d)
        return std::nullopt;
    // The view box is checked only once a path is found, and it can still throw here.
    auto [width, height] = view_box_size(scan.view_box.value_or(std::string(kDefaultViewBox)), file);
    return IconPath{*path_d, width, height};
}

}  // namespace

bool is_icon_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// "x fa:fa-book y" gives a single token: begin 2, end 12, name "book".
std::vector<IconToken> find_icon_tokens(std::string_view text)
{
    std::vector<IconToken> tokens;
    std::size_t from = 0;
    while (true) {
        std::size_t at = text.find(kIconTokenPrefix, from);
        if (at == std::string_view::npos)
            break;
        std::size_t end = at + kIconTokenPrefix.size();
        while (end < text.size() && is_icon_name_char(text[end]))
            ++end;
        // A prefix with no name characters after it, as in "fa:fa- x", is no token; the search
        // resumes one byte later.
        if (end == at + kIconTokenPrefix.size()) {
            from = at + 1;
            continue;
        }
        const std::size_t name_begin = at + kIconTokenPrefix.size();
        tokens.push_back({at, end, text.substr(name_begin, end - name_begin)});
        // The search continues after the name, so tokens never overlap.
        from = end;
    }
    return tokens;
}

bool has_icons(std::string_view label) { return !find_icon_tokens(label).empty(); }

// "a fa:fa-cog b" gives text "a ", icon "cog" and text " b"; "fa:fa-cog" alone gives just the icon
// piece.
std::vector<LabelSegment> parse_label(std::string_view label)
{
    std::vector<LabelSegment> segments;
    std::size_t last = 0;
    for (const auto& token : find_icon_tokens(label)) {
        if (token.begin > last)
            segments.push_back({LabelSegment::Kind::text, std::string(label.substr(last, token.begin - last))});
        segments.push_back({LabelSegment::Kind::icon, std::string(token.name)});
        last = token.end;
    }
    if (last < label.size())
        segments.push_back({LabelSegment::Kind::text, std::string(label.substr(last))});
    // Reached only for an empty label.
    if (segments.empty())
        segments.push_back({LabelSegment::Kind::text, std::string(label)});
    return segments;
}

// The folder is chosen in this order: the one set through set_icon_directory, then the environment
// variable, then the compiled default.
std::filesystem::path icon_directory()
{
    auto& reg = registry();
    {
        std::shared_lock lock(reg.mutex);
        if (!reg.directory.empty())
            return reg.directory;
    }
    // A variable set to the empty string counts as unset.
    if (const char* env = std::getenv(kIconDirectoryEnv); env && *env)
        return env;
    // The compiled default may be empty, and get_icon_path then returns none.
    return SKEDRA_DEFAULT_ICON_DIR;
}

void set_icon_directory(const std::filesystem::path& directory)
{
    auto& reg = registry();
    // The cache is cleared and the generation bumped under one unique lock, so a reader sees the
    // old state or the new one, never a mix.
    std::unique_lock lock(reg.mutex);
    reg.directory = directory;
    reg.cache.clear();
    ++reg.generation;
}

std::optional<IconPath> get_icon_path(std::string_view name)
{
    if (!is_valid_name(name))
        return std::nullopt;
    auto& reg = registry();
    const std::string asked(name);
    auto alias = kAliases.find(name);
    const std::string current(alias == kAliases.end() ? name : alias->second);
    {
        std::shared_lock lock(reg.mutex);
        if (auto hit = reg.cache.find(asked); hit != reg.cache.end())
            return hit->second;
        if (auto hit = reg.cache.find(current); hit != reg.cache.end()) {
            IconPath found = hit->second;
            // A shared lock cannot be upgraded, so it is released before the unique lock is taken;
            // emplace keeps any entry another thread stored in between.
            lock.unlock();
            std::unique_lock write(reg.mutex);
            reg.cache.emplace(asked, found);
            return found;
        }
    }
    // Reading happens outside the lock; two threads may read the same file
    // at once, and both store the same record.
    unsigned long generation = 0;
    {
        // The generation is taken before the folder is read; if set_icon_directory runs while the
        // file is being read, the numbers differ at the store below.
        std::shared_lock lock(reg.mutex);
        generation = reg.generation;
    }
    // icon_directory takes the mutex itself, so no lock is held at this point.
    const std::filesystem::path directory = icon_directory();
    if (directory.empty())
        return std::nullopt;
    // Exceptions from read_icon_file pass to the caller, and nothing is cached.
    std::optional<IconPath> icon = read_icon_file(directory / (current + ".svg"));
    if (!icon)
        return std::nullopt;  // misses stay uncached so a file added later is found
    std::unique_lock write(reg.mutex);
    // An icon read from a folder that has since been replaced is returned but not stored.
    if (reg.generation != generation)
        return icon;
    reg.cache.emplace(current, *icon);
    if (asked != current)
        reg.cache.emplace(asked, *icon);
    return icon;
}

}  // namespace skedra
