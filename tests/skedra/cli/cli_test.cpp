/*
 * Tests the command-line tool end to end by calling run_cli with string streams in place of
 * standard input, output and error, and checking the exit status and both texts. Each test gets
 * its own scratch directory, made in SetUp and removed in TearDown. PNG support is installed
 * before every test. The expected statuses are 0 for success, 2 for usage, input and output-path
 * errors, and 1 for rendering failures, including PNG output without a rasteriser. The PNG tests
 * only build when SKEDRA_HAVE_RSVG is defined.
 */
#include "skedra/cli/cli.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "skedra/cli/png_support.h"
#include "skedra/skedra.h"

namespace skedra {
namespace {

namespace fs = std::filesystem;

// A two-node flowchart that renders without error, used wherever a test needs valid input.
constexpr const char* kFlowchart = "graph TD\n  A[Start] --> B{Ok?}\n";

// The result of one run_cli call: its exit status and everything it wrote to the output and error
// streams.
struct CliRun {
  int status = 0;
  std::string out;
  std::string err;
};

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory name joins the process id and the test's name, so concurrent test processes
    // and different tests never share files.
    dir_ = fs::temp_directory_path() / ("skedra-cli-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    // The build tree's module; the test program has none beside itself.
#ifdef SKEDRA_PNG_MODULE_PATH
    install_png_support(SKEDRA_PNG_MODULE_PATH);
#else
    install_png_support("");
#endif
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Input defaults to empty, so a test that passes no input and no file reads an empty standard
  // input.
  CliRun run(std::vector<std::string> args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    // run_cli only sees the streams passed here, so nothing reaches the real terminal and each
    // call starts from empty buffers.
    int status = run_cli(args, in, out, err);
    return {status, out.str(), err.str()};
  }

  std::string write(const std::string& name, const std::string& content) {
    auto path = dir_ / name;
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned. Binary mode keeps bytes such as CR LF and invalid
    // UTF-8 exactly as given.
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes, which works for both SVG text and PNG data.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
};

TEST_F(CliTest, RendersStandardInputToStandardOutput) {
  auto r = run({}, kFlowchart);
  EXPECT_EQ(r.status, 0) << r.err;
  // rfind with position 0 only matches at the start, so this checks that the output begins with
  // the svg element.
  EXPECT_EQ(r.out.rfind("<svg xmlns=", 0), 0u);
  EXPECT_EQ(r.out.back(), '\n');
  // Output to standard output ends with a newline. Compare this with file output, which does not.
  EXPECT_EQ(r.out.substr(r.out.size() - 7), "</svg>\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(CliTest, VersionAndHelp) {
  auto version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "skedra 0.1.4\n");
  auto help = run({"-h"});
  EXPECT_EQ(help.status, 0);
  for (const char* text :
       {"usage: skedra", "Render Mermaid diagrams to SVG or PNG from the command line.",
        "Input .mmd file path (reads from stdin if not provided)",
        "Input .mmd file path (alternative to positional argument)",
        "Output file path (writes to stdout if not provided)",
        "Output format: svg or png (auto-detected from -o extension,",
        "Built-in theme name (default, dark, forest, neutral)"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
}

// Each usage error must give status 2, print the usage line and the message to the error stream,
// and write nothing to standard output.
TEST_F(CliTest, UsageErrorsEndWithStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--bogus"}, "skedra: error: unrecognized arguments: --bogus"},
      {{"-o"}, "skedra: error: argument -o/--output: expected one argument"},
      {{"--theme", "Dark"}, "argument --theme: invalid choice: 'Dark' (choose from 'default', 'dark', 'forest', 'neutral')"},
      {{"-f", "jpg"}, "argument -f/--format: invalid choice: 'jpg' (choose from 'svg', 'png')"},
      {{"a.mmd", "b.mmd"}, "unrecognized arguments: b.mmd"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args, kFlowchart);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_NE(r.err.find("usage: skedra"), std::string::npos);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// The positional file does not exist, but the error about two inputs is reported instead of "file
// not found". This shows the argument check runs before any file is opened.
TEST_F(CliTest, BothInputsRefusedBeforeReading) {
  auto r = run({(dir_ / "missing.mmd").string(), "-i", (dir_ / "other.mmd").string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Error: cannot specify both positional input and -i/--input\n");
}

TEST_F(CliTest, InputErrors) {
  auto missing = (dir_ / "missing.mmd").string();
  auto r = run({missing});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Error: file not found: " + missing + "\n");

  auto folder = run({"-i", dir_.string()});
  EXPECT_EQ(folder.status, 2);
  // Passing a directory as input fails when it is read, not in the existence check, and the error
  // text starts with the system error number.
  EXPECT_EQ(folder.err.rfind("Error: cannot read file: [Errno 21] Is a directory", 0), 0u) << folder.err;

  // These two bytes are not valid UTF-8, so decoding fails before parsing and the run ends with
  // status 2 rather than a rendering status.
  auto bad = write("bad.mmd", "graph TD\n  A[\xff\xfe] --> B\n");
  auto invalid = run({bad});
  EXPECT_EQ(invalid.status, 2);
  EXPECT_NE(invalid.err.find("is not UTF-8"), std::string::npos) << invalid.err;
}

TEST_F(CliTest, ByteOrderMarkAndCrLfAreTolerated) {
  auto path = write("bom.mmd", "\xEF\xBB\xBFgraph TD\r\n  A[Caf\xC3\xA9] --> B\r\n");
  auto r = run({path});
  EXPECT_EQ(r.status, 0) << r.err;
  // The label comes through intact, which shows the byte order mark and CR LF line endings were
  // removed before parsing.
  EXPECT_NE(r.out.find(">Caf\xC3\xA9</text>"), std::string::npos);
}

TEST_F(CliTest, RenderingErrorsEndWithStatusOne) {
  // Source that is only whitespace counts as empty. It fails while rendering, so the status is 1,
  // not 2.
  auto empty = run({}, "  \n");
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, "Empty diagram source\n");

  auto parse = run({}, "grap TD\nA-->B\n");
  EXPECT_EQ(parse.status, 1);
  EXPECT_EQ(parse.err.rfind("Parse error: Line 1: ", 0), 0u) << parse.err;

  // A theme named in an init directive is only checked during rendering, unlike the --theme
  // option, whose bad value is a usage error with status 2.
  auto theme = run({}, "%%{init: {\"theme\": \"sepia\"}}%%\ngraph TD\nA --> B\n");
  EXPECT_EQ(theme.status, 1);
  EXPECT_NE(theme.err.find("Unknown theme 'sepia'"), std::string::npos) << theme.err;

  auto other = run({}, "pie\n");
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.err, "Parse error: No slices found in pie chart\n");

  // A chain of 400 nodes with long back edges: refused with the limit named.
  std::string chain = "graph TD\n";
  // Builds a chain n0 → n1 → … → n399 of 399 edges.
  for (int i = 0; i + 1 < 400; ++i) chain += "n" + std::to_string(i) + " --> n" + std::to_string(i + 1) + "\n";
  // Adds 100 back edges from the end of the chain toward its start: i = 0 gives n399 → n0, and i =
  // 99 gives n300 → n99. The layout refuses the result as too large.
  for (int i = 0; i < 100; ++i) chain += "n" + std::to_string(399 - i) + " --> n" + std::to_string(i) + "\n";
  auto too_large = run({}, chain);
  EXPECT_EQ(too_large.status, 1);
  EXPECT_EQ(too_large.err.rfind("Diagram too large to lay out: ", 0), 0u) << too_large.err;
  EXPECT_EQ(too_large.out, "");
}

TEST_F(CliTest, ThemeOptionOverridesTheDirective) {
  std::string source = "%%{init: {'theme': 'forest'}}%%\ngraph TD\nA --> B\n";
  auto forest = run({}, source);
  // This colour appears with the forest theme from the directive. Below, its absence shows that
  // --theme replaces the directive instead of merging with it.
  EXPECT_NE(forest.out.find("#cde498"), std::string::npos);
  auto dark = run({"--theme", "dark"}, source);
  EXPECT_EQ(dark.status, 0);
  EXPECT_NE(dark.out.find("background-color: #1f2020"), std::string::npos);
  EXPECT_EQ(dark.out.find("#cde498"), std::string::npos);
}

TEST_F(CliTest, WritesSvgFilesInUtf8) {
  auto input = write("in.mmd", "graph LR\n  A[\xE2\x9C\x93 \xE6\x97\xA5\xE6\x9C\xAC] --> B\n");
  auto output = (dir_ / "out.svg").string();
  auto r = run({input, "-o", output});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  std::string svg = read(output);
  EXPECT_NE(svg.find("\xE2\x9C\x93 \xE6\x97\xA5\xE6\x9C\xAC"), std::string::npos);
  // A file written with -o does not end with a newline, unlike the same SVG sent to standard
  // output.
  EXPECT_NE(svg.back(), '\n');
}

TEST_F(CliTest, OutputErrors) {
  auto input = write("in.mmd", kFlowchart);
  auto missing_dir = (dir_ / "nope" / "out.svg").string();
  auto r = run({input, "-o", missing_dir});
  EXPECT_EQ(r.status, 2);
  // The parent directory is checked before rendering, and the message names that directory rather
  // than the file.
  EXPECT_EQ(r.err, "Error: output directory does not exist: " + (dir_ / "nope").string() + "\n");

  auto into_folder = run({input, "-o", dir_.string()});
  EXPECT_EQ(into_folder.status, 2);
  EXPECT_EQ(into_folder.err.rfind("Error: cannot write file: [Errno 21]", 0), 0u) << into_folder.err;
}

TEST_F(CliTest, NothingIsWrittenWhenRenderingFails) {
  auto input = write("in.mmd", "graph XY\n");
  auto output = dir_ / "out.svg";
  // Gives the file prior content. After the failed render it must still read "keep", so the output
  // is only opened once rendering has succeeded.
  std::ofstream(output) << "keep";
  auto r = run({input, "-o", output.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read(output), "keep");
}

#ifdef SKEDRA_HAVE_RSVG
// Reads the PNG header's width and height, which the PNG standard stores as big-endian 32-bit
// values at bytes 16 and 20, after the 8-byte signature and the IHDR chunk's length and type. The
// data must be at least 24 bytes long.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& png) {
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t(std::uint8_t(png[at])) << 24) | (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(png[at + 2])) << 8) | std::uint32_t(std::uint8_t(png[at + 3]));
  };
  return {be32(16), be32(20)};
}

TEST_F(CliTest, PngFormatChosenByExtensionOrOption) {
  auto input = write("in.mmd", kFlowchart);
  // An upper-case extension still selects PNG, so the extension check ignores case.
  auto upper = dir_ / "OUT.PNG";
  ASSERT_EQ(run({input, "-o", upper.string()}).status, 0);
  std::string png = read(upper);
  ASSERT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");

  // The PNG is as large as the SVG says.
  std::string svg = render_diagram(kFlowchart);
  // Searches for width=" after "viewBox" so the root element's attributes are read. Adding 7 skips
  // the seven characters of width=", and stod stops at the closing quote.
  auto width_at = svg.find("width=\"", svg.find("viewBox")) + 7;
  auto height_at = svg.find("height=\"", width_at) + 8;
  double width = std::stod(svg.substr(width_at));
  double height = std::stod(svg.substr(height_at));
  auto [pw, ph] = png_size(png);
  // The SVG size can be fractional. The PNG has whole pixels, rounded up, so a width of 120.5
  // becomes 121.
  EXPECT_EQ(pw, static_cast<std::uint32_t>(std::ceil(width)));
  EXPECT_EQ(ph, static_cast<std::uint32_t>(std::ceil(height)));

  auto svg_named_png = dir_ / "svg.png";
  // An explicit -f svg overrides the .png extension.
  ASSERT_EQ(run({input, "-o", svg_named_png.string(), "-f", "svg"}).status, 0);
  EXPECT_EQ(read(svg_named_png).rfind("<svg", 0), 0u);

  auto to_stdout = run({input, "-f", "png"});
  EXPECT_EQ(to_stdout.status, 0);
  EXPECT_EQ(to_stdout.out.substr(0, 4), "\x89PNG");
}

TEST_F(CliTest, PngLabelsTakeTheTextFaceAndAnEmojiFaceOnlyForEmoji) {
  // The themes' font stack names colour-emoji families after the text
  // faces; the characters a text face carries must look as they do with
  // the text faces alone.
  auto label = [](std::string_view family, const std::string& text) {
    // Rasterises a single line of text in the given font family on a white background. Identical
    // drawings give identical PNG bytes, so the results can be compared as strings.
    return svg_to_png("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"40\">"
                      "<rect width=\"400\" height=\"40\" fill=\"white\"/><text x=\"4\" y=\"28\" "
                      "font-size=\"16\" font-family='" + std::string(family) + "'>" + text + "</text></svg>");
  };
  const std::string text_faces = "\"trebuchet ms\", verdana, arial, sans-serif";
  // The default family must be exactly the text faces followed by the emoji family. Otherwise the
  // comparison below would not isolate the effect of the emoji family.
  ASSERT_EQ(std::string(kDefaultFontFamily).rfind(text_faces + ", \"Apple Color Emoji\"", 0), 0u);
  for (const std::string text : {"State 2", "v1.0.0 (a, b); x: #3 * 4 = 12!"}) {
    // Byte-for-byte equal PNGs mean that adding the emoji family changes no glyph in this plain
    // text.
    EXPECT_TRUE(label(kDefaultFontFamily, text) == label(text_faces, text)) << text;
  }
  // Emoji are still drawn.
  EXPECT_FALSE(label(kDefaultFontFamily, "go \U0001F680") == label(kDefaultFontFamily, "go "));
}

// The real tool, as a process: librsvg and its libraries are mapped only
// when a PNG is asked for (the dynamic loader lists what it opens).
TEST_F(CliTest, ToolLoadsThePngLibrariesOnlyForPngOutput) {
#ifndef SKEDRA_TOOL_PATH
  GTEST_SKIP() << "built without the PNG module";
#else
  const char* tool = SKEDRA_TOOL_PATH;
  auto input = write("in.mmd", kFlowchart);
  for (const char* output : {"out.svg", "out.png"}) {
    SCOPED_TRACE(output);
    const auto loader_log = dir_ / (std::string(output) + ".loader");
    // LD_DEBUG=files makes the glibc dynamic loader log each library it opens to standard error,
    // which is redirected here into a per-output log file.
    const std::string command = "LD_DEBUG=files '" + std::string(tool) + "' '" + input + "' -o '" +
                                (dir_ / output).string() + "' 2>'" + loader_log.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << read(loader_log);
    const bool png = std::string(output) == "out.png";
    // librsvg must appear in the loader log exactly when the output is PNG.
    EXPECT_EQ(read(loader_log).find("librsvg") != std::string::npos, png);
    EXPECT_EQ(read(dir_ / output).substr(0, 4), png ? "\x89PNG" : "<svg");
  }
#endif
}
#endif

TEST_F(CliTest, PngWithoutRasteriserEndsWithStatusOne) {
  // A build without PNG support, and a tool whose module is missing at run
  // time: both end with status 1, the explanation, and no output file.
  struct Case {
    const char* name;
    std::function<void()> setup;
  };
  // The first case removes the rasteriser outright. The second points PNG support at a module file
  // that does not exist.
  const Case cases[] = {
      {"no rasteriser", [] { install_svg_rasterizer({}); }},
      {"module missing", [this] { install_png_support((dir_ / "no-such-module.so").string()); }},
  };
  auto input = write("in.mmd", kFlowchart);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Setup changes global state that lasts past this loop iteration. The next test starts clean
    // only because SetUp installs PNG support again.
    c.setup();
    auto output = dir_ / "out.png";
    auto r = run({input, "-o", output.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("PNG output requires librsvg"), std::string::npos) << r.err;
    // Failing after rendering must not leave a partial or empty PNG file behind.
    EXPECT_FALSE(fs::exists(output));
    // SVG output is unaffected.
    EXPECT_EQ(run({input, "-o", (dir_ / "out.svg").string()}).status, 0);
  }
}

}  // namespace
}  // namespace skedra
