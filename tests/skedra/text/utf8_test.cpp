#include "skedra/text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace skedra {
namespace {

TEST(Utf8Trim, RemovesUnicodeBlanksAtBothEnds) {
  struct Case {
    std::string text;
    std::string trimmed_right;
    std::string trimmed;
  } cases[] = {
      {"", "", ""},
      {" \t\n", "", ""},
      {"  a b  ", "  a b", "a b"},
      {"a\xC2\xA0", "a", "a"},                      // no-break space
      {"\xE3\x80\x80x\xE2\x80\xA8", "\xE3\x80\x80x", "x"},  // ideographic space, line separator
      {"a\xC2\x85\x1F", "a", "a"},                  // next line, unit separator
      {"a\x80 ", "a\x80", "a\x80"},                 // a stray continuation byte stays
      {"a\xE2\xA0 ", "a\xE2\xA0", "a\xE2\xA0"},     // a cut sequence stays
      {"\xC3\xA9\xC2\xA0\xC2\xA0", "\xC3\xA9", "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_right(c.text), c.trimmed_right) << c.text;
    EXPECT_EQ(trim(c.text), c.trimmed) << c.text;
  }
}

// The end of the text as reading it from the start sees it: what the
// backward walk must agree with, whatever bytes come before.
std::string_view trim_right_reading_forward(std::string_view text) {
  std::size_t end = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (!is_unicode_space(decode_code_point(text, at))) end = at;
  }
  return text.substr(0, end);
}

TEST(Utf8Trim, AgreesWithAForwardReadingOnEveryShortByteString) {
  const std::string alphabet = "a \t\xC2\x85\xA0\xE2\x80\xA8\xE3\xF0\xFF\xBF";
  std::string text;
  std::size_t checked = 0;
  for (std::size_t length = 0; length <= 5; ++length) {
    std::size_t total = 1;
    for (std::size_t i = 0; i < length; ++i) total *= alphabet.size();
    for (std::size_t n = 0; n < total; ++n) {
      text.clear();
      for (std::size_t i = 0, rest = n; i < length; ++i, rest /= alphabet.size()) {
        text += alphabet[rest % alphabet.size()];
      }
      ASSERT_EQ(trim_right(text), trim_right_reading_forward(text)) << testing::PrintToString(text);
      ++checked;
    }
  }
  EXPECT_GT(checked, 400000u);
}

}  // namespace
}  // namespace skedra
