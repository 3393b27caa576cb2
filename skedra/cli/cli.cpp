/*
 * Runs the skedra command line with argparse-style messages. run_cli parses the arguments and
 * answers --help or --version. Otherwise it reads the source from a file or the given stream and
 * renders it to SVG. It converts that to PNG when asked, then writes the result to a file or the
 * output stream. Usage, input and output failures travel as UsageError or InputError and end with
 * status 2; render and PNG failures end with status 1. Input must be UTF-8 and is normalised to
 * '\n' line endings, with a leading byte-order mark dropped, before rendering.
 */
#include "skedra/cli/cli.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <istream>
#include <iterator>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string_view>

#include "skedra/parser/parse_error.h"
#include "skedra/skedra.h"

namespace skedra {

namespace {

constexpr std::string_view kProgram = "skedra";
constexpr std::string_view kDescription =
    "Render Mermaid diagrams to SVG or PNG from the command line.";
// Printed before every usage error as well as at the top of --help, so it has to match the options
// parse_arguments accepts.
constexpr std::string_view kUsage =
    "usage: skedra [-h] [-i INPUT] [-o OUTPUT] [-f {svg,png}]\n"
    "              [--theme {default,dark,forest,neutral}] [--version]\n"
    "              [input_file]\n";
constexpr std::string_view kHelpBody =
    "positional arguments:\n"
    "  input_file            Input .mmd file path (reads from stdin if not provided)\n"
    "\n"
    "options:\n"
    "  -h, --help            show this help message and exit\n"
    "  -i INPUT, --input INPUT\n"
    "                        Input .mmd file path (alternative to positional argument)\n"
    "  -o OUTPUT, --output OUTPUT\n"
    "                        Output file path (writes to stdout if not provided)\n"
    "  -f {svg,png}, --format {svg,png}\n"
    "                        Output format: svg or png (auto-detected from -o extension,\n"
    "                        defaults to svg)\n"
    "  --theme {default,dark,forest,neutral}\n"
    "                        Built-in theme name (default, dark, forest, neutral)\n"
    "  --version             show program's version number and exit\n";

constexpr int kExitOk = 0;
constexpr int kExitRender = 1;
constexpr int kExitUsage = 2;

// Unset optionals mean nothing was given. The positional input_file and -i input are kept apart so
// run_cli can reject having both.
struct Options {
  std::optional<std::string> input_file;
  std::optional<std::string> input;
  std::optional<std::string> output;
  std::optional<std::string> format;
  std::optional<std::string> theme;
  bool help = false;
  bool version = false;
};

// Thrown only by parse_arguments; run_cli prints the usage text, then 'skedra: error:' and this
// message.
struct UsageError {
  std::string message;
};

// Python-style quoting of a choice in a message: 'value'.
std::string single_quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// {"svg", "png"} gives 'svg', 'png'.
std::string join_choices(const std::vector<std::string_view>& choices) {
  std::string out;
  for (auto choice : choices) {
    if (!out.empty()) out += ", ";
    out += single_quoted(choice);
  }
  return out;
}

Options parse_arguments(const std::vector<std::string>& args) {
  // field is a pointer to member, so one loop can store into whichever Options field matched; an
  // empty choices list accepts any value.
  struct ValueOption {
    std::string_view short_name;
    std::string_view long_name;
    std::string_view metavar;
    std::optional<std::string> Options::*field;
    std::vector<std::string_view> choices;
  };
  const std::vector<ValueOption> value_options = {
      {"-i", "--input", "INPUT", &Options::input, {}},
      {"-o", "--output", "OUTPUT", &Options::output, {}},
      {"-f", "--format", "FORMAT", &Options::format, {"svg", "png"}},
      {"", "--theme", "THEME", &Options::theme, {"default", "dark", "forest", "neutral"}},
  };

  Options options;
  std::vector<std::string> positionals;
  bool only_positionals = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone '-', an empty string and anything after '--' count as positionals.
    if (only_positionals || arg == "-" || arg.empty() || arg[0] != '-') {
      positionals.push_back(arg);
      continue;
    }
    if (arg == "--") {
      only_positionals = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      options.help = true;
      continue;
    }
    if (arg == "--version") {
      options.version = true;
      continue;
    }
    const ValueOption* matched = nullptr;
    std::optional<std::string> inline_value;
    // Each option is tried as the exact name, then '--long=value', then a short name with the
    // value attached: '-fpng' and '-f=png' both give 'png'. Long names are never abbreviated, so
    // '--inp' is unrecognized.
    for (const auto& option : value_options) {
      if (arg == option.long_name || (!option.short_name.empty() && arg == option.short_name)) {
        matched = &option;
        break;
      }
      std::string long_prefix = std::string(option.long_name) + "=";
      if (arg.rfind(long_prefix, 0) == 0) {
        matched = &option;
        inline_value = arg.substr(long_prefix.size());
        break;
      }
      if (!option.short_name.empty() && arg.size() > 2 && arg.rfind(option.short_name, 0) == 0 &&
          arg[1] != '-') {
        matched = &option;
        inline_value = arg.substr(2);
        if (!inline_value->empty() && (*inline_value)[0] == '=') inline_value->erase(0, 1);
        break;
      }
    }
    // Gives '-f/--format', or just '--theme' for an option with no short name, for use in
    // messages.
    std::string display = matched == nullptr
                              ? arg
                              : (matched->short_name.empty()
                                     ? std::string(matched->long_name)
                                     : std::string(matched->short_name) + "/" +
                                           std::string(matched->long_name));
    if (matched == nullptr) throw UsageError{"unrecognized arguments: " + arg};
    std::string value;
    if (inline_value) {
      value = *inline_value;
    } else {
      // A following argument that looks like an option is refused as a value, so '-o -x' reports a
      // missing argument. A lone '-' is still accepted as a value.
      if (i + 1 >= args.size() || (args[i + 1].size() > 1 && args[i + 1][0] == '-')) {
        throw UsageError{"argument " + display + ": expected one argument"};
      }
      value = args[++i];
    }
    // Inline and separate values are checked alike: '-f jpg' gives "argument -f/--format: invalid
    // choice: 'jpg' (choose from 'svg', 'png')".
    if (!matched->choices.empty() &&
        std::find(matched->choices.begin(), matched->choices.end(), value) ==
            matched->choices.end()) {
      throw UsageError{"argument " + display + ": invalid choice: " + single_quoted(value) +
                       " (choose from " + join_choices(matched->choices) + ")"};
    }
    // A repeated option overwrites the earlier value.
    options.*(matched->field) = value;
  }
  // Checked after the loop, so an option error is reported before surplus positionals. Every extra
  // one is listed, space-separated, in one message.
  if (positionals.size() > 1) {
    std::string extra;
    for (std::size_t i = 1; i < positionals.size(); ++i) {
      if (!extra.empty()) extra += ' ';
      extra += positionals[i];
    }
    throw UsageError{"unrecognized arguments: " + extra};
  }
  if (!positionals.empty()) options.input_file = positionals[0];
  return options;
}

// Text the way a text-mode read gives it: universal line endings, without a
// leading byte-order mark. Returns nullopt for bytes that are not UTF-8.
std::optional<std::string> decode_utf8_text(std::string bytes, std::size_t& bad_offset) {
  // bytes is taken by value so the mark can be erased in place; reported offsets therefore count
  // from after it.
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto byte = static_cast<unsigned char>(bytes[i]);
    // The length comes from the lead byte's high bits (110, 1110, 11110). A continuation byte used
    // as a lead, or F8..FF, gives 0 and fails at that offset; a sequence running past the end
    // fails at its lead.
    std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3
                                      : (byte >> 3) == 0x1E   ? 4 : 0;
    if (length == 0 || i + length > bytes.size()) {
      bad_offset = i;
      return std::nullopt;
    }
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) {
        bad_offset = i;
        return std::nullopt;
      }
    }
    i += length;
  }
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    // Both '\r\n' and a lone '\r' become '\n': "a\r\r\nb" gives "a\n\nb".
    if (bytes[k] == '\r') {
      text += '\n';
      if (k + 1 < bytes.size() && bytes[k + 1] == '\n') ++k;
    } else {
      text += bytes[k];
    }
  }
  return text;
}

// Produces Python OSError-style text: "[Errno N] <strerror text>: 'path'".
std::string errno_text(int error, const std::string& path) {
  return "[Errno " + std::to_string(error) + "] " + std::strerror(error) + ": " + single_quoted(path);
}

// Used for read and write failures alike; run_cli prints the message alone and returns 2.
struct InputError {
  std::string message;
};

std::string read_file_bytes(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    // Missing files and permission errors get short messages; any other errno uses the longer
    // form.
    if (error == ENOENT) throw InputError{"Error: file not found: " + path};
    if (error == EACCES || error == EPERM) throw InputError{"Error: permission denied: " + path};
    throw InputError{"Error: cannot read file: " + errno_text(error, path)};
  }
  std::string bytes;
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // An interrupted read is retried. Any other error closes the descriptor before throwing.
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      throw InputError{"Error: cannot read file: " + errno_text(error, path)};
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

std::string read_source(const std::optional<std::string>& path, std::istream& in) {
  std::string bytes;
  if (path) {
    bytes = read_file_bytes(*path);
  } else {
    // The stream is read in full up to its end before any decoding.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::size_t bad_offset = 0;
  auto text = decode_utf8_text(std::move(bytes), bad_offset);
  if (!text) {
    // Names the file, or 'standard input' when reading the stream.
    std::string where = path ? *path : std::string("standard input");
    throw InputError{"Error: cannot read file: " + where + " is not UTF-8 text (invalid byte at offset " +
                     std::to_string(bad_offset) + ")"};
  }
  return *text;
}

bool ends_with_png(const std::string& path) {
  // The comparison is case-insensitive: 'chart.PNG' also selects PNG.
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == ".png";
}

void write_file(const std::string& path, std::string_view bytes) {
  std::filesystem::path target(path);
  auto parent = target.parent_path();
  std::error_code ec;
  // Checked before opening so a missing directory gets its own message. Any error from
  // is_directory counts as not a directory.
  if (!parent.empty() && !std::filesystem::is_directory(parent, ec)) {
    throw InputError{"Error: output directory does not exist: " + parent.string()};
  }
  // Creates or truncates the file; mode 0666 is reduced by the process umask.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    int error = errno;
    if (error == EACCES || error == EPERM) {
      throw InputError{"Error: permission denied writing: " + path};
    }
    // ENOENT here also reports the parent directory, matching the check above.
    if (error == ENOENT) throw InputError{"Error: output directory does not exist: " + parent.string()};
    throw InputError{"Error: cannot write file: " + errno_text(error, path)};
  }
  std::size_t written = 0;
  // write may accept fewer bytes than asked, so it loops until everything is written, retrying on
  // EINTR.
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      throw InputError{"Error: cannot write file: " + errno_text(error, path)};
    }
    written += static_cast<std::size_t>(n);
  }
  // close can report a delayed write error, so its result is checked too.
  if (::close(fd) != 0) {
    throw InputError{"Error: cannot write file: " + errno_text(errno, path)};
  }
}

}  // namespace

int run_cli(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
            std::ostream& err) {
  Options options;
  try {
    // Parsing completes before --help or --version are looked at, so '-h -x' still prints the
    // usage error.
    options = parse_arguments(args);
  } catch (const UsageError& error) {
    err << kUsage << kProgram << ": error: " << error.message << "\n";
    return kExitUsage;
  }
  // --help wins when --version is also given.
  if (options.help) {
    out << kUsage << "\n" << kDescription << "\n\n" << kHelpBody;
    return kExitOk;
  }
  if (options.version) {
    out << kProgram << " " << kVersion << "\n";
    return kExitOk;
  }
  // Rejected here rather than in parsing, so no usage line is printed.
  if (options.input_file && options.input) {
    err << "Error: cannot specify both positional input and -i/--input\n";
    return kExitUsage;
  }
  std::optional<std::string> input_path = options.input_file ? options.input_file : options.input;

  std::string source;
  try {
    source = read_source(input_path, in);
  } catch (const InputError& error) {
    err << error.message << "\n";
    return kExitUsage;
  }

  std::string svg;
  try {
    // Only a theme named on the command line is passed; otherwise the one-argument overload is
    // called.
    svg = options.theme ? render_diagram(source, std::string_view(*options.theme))
                        : render_diagram(source);
  } catch (const ParseError& error) {
    err << "Parse error: " << error.what() << "\n";
    return kExitRender;
  } catch (const std::exception& error) {
    err << error.what() << "\n";
    return kExitRender;
  }

  // An explicit -f wins. Otherwise a .png output name selects PNG, and everything else, stdout
  // included, gets SVG. '-o chart.png' gives PNG, while '-o chart.png -f svg' writes SVG into
  // chart.png.
  std::string format = options.format.value_or(
      options.output && ends_with_png(*options.output) ? "png" : "svg");
  std::string payload;
  if (format == "png") {
    // A build without the module installs no rasterizer, which is reported here before any
    // conversion is tried.
    if (!has_svg_rasterizer()) {
      err << "Error: PNG output requires librsvg, and this build of skedra has no PNG support; "
             "use SVG output instead\n";
      return kExitRender;
    }
    try {
      payload = svg_to_png(svg);
    } catch (const std::exception& error) {
      err << error.what() << "\n";
      return kExitRender;
    }
  } else {
    payload = std::move(svg);
  }

  // Write failures share status 2 with input errors.
  if (options.output) {
    try {
      write_file(*options.output, payload);
    } catch (const InputError& error) {
      err << error.message << "\n";
      return kExitUsage;
    }
  } else {
    out << payload;
    // Only SVG sent to the stream gets a trailing newline; PNG bytes and files are written exactly
    // as produced.
    if (format == "svg") out << "\n";
    out.flush();
  }
  return kExitOk;
}

}  // namespace skedra
