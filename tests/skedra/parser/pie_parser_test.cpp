/*
 * Checks parse_pie on header lines, slice lines and rejected input, with error_of returning the
 * ParseError text or "<no error>". Header cases compare title and show_data. Slice cases compare
 * parsed PieSlice values. The error table matches exact messages, including ones about doubles
 * overflowing.
 */
#include <gtest/gtest.h>

#include <string>

#include "skedra/parser/pie_parser.h"

namespace skedra {
namespace {

std::string error_of(const std::string& text) {
  try {
    parse_pie(text);
  } catch (const ParseError& error) {
    return error.what();
  }
  return "<no error>";
}

TEST(PieParser, HeaderTitleAndShowData) {
  struct Case {
    const char* text;
    const char* title;
    bool show_data;
  } cases[] = {
      {"pie\n\"a\": 1", "", false},
      {"pie showData\n\"a\": 1", "", true},
      {"pie showData title  Pets  \n\"a\": 1", "Pets", true},
      {"pie title Pets showData\n\"a\": 1", "Pets showData", false},
      {"pie title Old\ntitle New one\n\"a\": 1", "New one", false},
      {"pie\ntitle\nshowData\n\"a\": 1", "", true},
      {"%% lead\n  pie   title T %% comment\n\"a\": 1", "T", false},
  };
  // showData counts only straight after pie; after title it stays part of the title, which is
  // trimmed. A later title line replaces the earlier one, a bare title gives an empty one, and
  // showData on its own line still sets the flag.
  for (const auto& c : cases) {
    PieChart chart = parse_pie(c.text);
    EXPECT_EQ(chart.title, c.title) << c.text;
    EXPECT_EQ(chart.show_data, c.show_data) << c.text;
  }
}

TEST(PieParser, SliceLines) {
  PieChart chart = parse_pie(
      "pie\n"
      "  \"Dogs\" : 386\n"
      "\"  Cats  \":12.5 %% a comment after a valid slice\n"
      "\"Rats\": .5\n"
      "a line without quotes is ignored\n"
      "\"Zero\": 0\n");
  // Quoted labels keep their inner blanks, and a value may start with its decimal point. Zero is a
  // valid slice, the comment after Cats is stripped, and an unquoted line adds nothing.
  ASSERT_EQ(chart.slices.size(), 4u);
  EXPECT_EQ(chart.slices[0], (PieSlice{"Dogs", 386}));
  EXPECT_EQ(chart.slices[1], (PieSlice{"  Cats  ", 12.5}));
  EXPECT_EQ(chart.slices[2], (PieSlice{"Rats", 0.5}));
  EXPECT_EQ(chart.slices[3], (PieSlice{"Zero", 0}));
}

TEST(PieParser, Errors) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "Empty input"},
      {"  \n\t", "Empty input"},
      {"graph TD\n\"a\": 1", "Missing 'pie' keyword"},
      {"pies\n\"a\": 1", "Missing 'pie' keyword"},
      {"pie", "No slices found in pie chart"},
      {"pie\n\"a\": -1", "Line 2: Malformed slice entry: \"a\": -1"},
      {"pie\n\"a\": 1\n  \"b\": 5.  ", "Line 3: Malformed slice entry: \"b\": 5."},
      {"pie\n\"a\": 1e3", "Line 2: Malformed slice entry: \"a\": 1e3"},
      {"pie\n\"\": 1", "Line 2: Malformed slice entry: \"\": 1"},
      {"pie\n\"a\": 1 2", "Line 2: Malformed slice entry: \"a\": 1 2"},
      {"pie\n\"a\": 0\n\"b\": 0.0", "Pie chart values add up to zero"},
  };
  // The echoed line is trimmed, as the indented "b" case shows. A trailing point, exponent, sign,
  // empty label or second number each make the entry malformed. Zero slices pass one by one but
  // fail together, with no line number.
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;

  std::string huge = "pie\n\"a\": " + std::string(400, '9');
  // 400 nines are far past the largest double, about 1.8e308, so the single value is rejected on
  // its own line.
  EXPECT_EQ(error_of(huge), "Line 2: Slice value too large: \"a\": " + std::string(400, '9'));
  std::string sum = "pie\n";
  for (int i = 0; i < 3; ++i) sum += "\"s\": 1" + std::string(300, '0') + "\n";  // each 1e300
  EXPECT_EQ(error_of(sum), "<no error>");
  sum += "\"t\": 1" + std::string(308, '0') + "\n";  // 1e308 on top of 3e300 is still finite
  sum += "\"u\": 1" + std::string(308, '0') + "\n";
  // Three 1e300 slices plus 1e308 stay finite, but a second 1e308 takes the sum past the largest
  // double, so the total is rejected.
  EXPECT_EQ(error_of(sum), "Pie chart values add up to more than can be drawn");
}

}  // namespace
}  // namespace skedra
