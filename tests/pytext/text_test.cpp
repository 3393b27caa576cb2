/*
 * Checks pytext's UTF-8 text helpers against Python 3.11: splitlines, casefold, str_repr, and the
 * decoder and encoder beneath them. All text is held as UTF-8 bytes in std::string, so the tables
 * also show what happens to bytes that are not valid UTF-8.
 */
#include "pytext/casefold.h"
#include "pytext/splitlines.h"
#include "pytext/str_repr.h"
#include "pytext/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Expected values in these tables were produced by Python 3.11 on the same
// input text.

namespace {

using Lines = std::vector<std::string>;

// The expected split with line ends dropped and with them kept.
struct SplitCase {
    std::string text;
    Lines lines;
    Lines lines_with_ends;
};

TEST(Splitlines, BreaksWherePythonDoes)
{
    // Breaks are \n, \r, \r\n as one break, \v, \f, \x1c to \x1e, U+0085, U+2028 and U+2029, while
    // \x1f is not a break. A final break adds no empty line, and "\n\r" counts as two breaks where
    // "\r\n" is one.
    const SplitCase cases[] = {
        {"", {}, {}},
        {"a", {"a"}, {"a"}},
        {"a\n", {"a"}, {"a\n"}},
        {"a\nb", {"a", "b"}, {"a\n", "b"}},
        {"a\r\nb\rc", {"a", "b", "c"}, {"a\r\n", "b\r", "c"}},
        {"\n\n", {"", ""}, {"\n", "\n"}},
        {"a\013b\014c\034d\035e\036f",
         {"a", "b", "c", "d", "e", "f"},
         {"a\013", "b\014", "c\034", "d\035", "e\036", "f"}},
        // U+0085, U+2028 and U+2029 in UTF-8.
        {"x\302\205y\342\200\250z\342\200\251w",
         {"x", "y", "z", "w"},
         {"x\302\205", "y\342\200\250", "z\342\200\251", "w"}},
        {"no break\037", {"no break\037"}, {"no break\037"}},
        {"end\r", {"end"}, {"end\r"}},
        {"\r\n\r\n", {"", ""}, {"\r\n", "\r\n"}},
        {"mixed\n\rtail", {"mixed", "", "tail"}, {"mixed\n", "\r", "tail"}},
        {"ünï\ncödé", {"ünï", "cödé"}, {"ünï\n", "cödé"}},
        // Other characters sharing the lead bytes are not breaks, and bytes
        // that are not UTF-8 pass through untouched.
        {"\302\240a\342\200\251", {"\302\240a"}, {"\302\240a\342\200\251"}},
        {"\342\200\247\n\377", {"\342\200\247", "\377"}, {"\342\200\247\n", "\377"}},
        {"cut\302", {"cut\302"}, {"cut\302"}},
    };
    // The second argument true keeps each line's break, so joining lines_with_ends in every row
    // gives back the text.
    for (const SplitCase& c : cases) {
        EXPECT_EQ(pytext::splitlines(c.text), c.lines) << c.text;
        EXPECT_EQ(pytext::splitlines(c.text, true), c.lines_with_ends) << c.text;
    }
}

TEST(Casefold, FoldsLikePython)
{
    struct Case {
        std::string text;
        std::string folded;
    };
    // Folding can change length: one character may fold to several (sharp s to ss, the ligature to
    // ffi). Final sigma folds to the plain σ, and an invalid byte becomes the three bytes of
    // U+FFFD.
    const Case cases[] = {
        {"Hello World", "hello world"},
        {"Straße", "strasse"},
        {"ẞ", "ss"},
        {"ΣΊΣΥΦΟΣ", "σίσυφοσ"},
        {"ﬃ", "ffi"},
        {"İstanbul", "i\314\207stanbul"},  // I with dot: i + combining dot above
        {"ПРИВЕТ Ёж", "привет ёж"},
        {"ǅ", "ǆ"},
        {"ᾼ", "αι"},
        {"ŉ", "ʼn"},
        {"ΐ", "ι\314\210\314\201"},
        {"µ", "μ"},
        {"K", "k"},  // KELVIN SIGN
        {"Ⅻ", "ⅻ"},
        {"𐐀", "𐐨"},  // outside the BMP
        {"ꭰ Ꭰ", "Ꭰ Ꭰ"},  // Cherokee folds to the upper-case letters
        {"already folded 123", "already folded 123"},
        {"bad \377 byte", "bad \357\277\275 byte"},  // U+FFFD
    };
    for (const Case& c : cases) EXPECT_EQ(pytext::casefold(c.text), c.folded) << c.text;
}

TEST(StrRepr, QuotesAndEscapesLikePython)
{
    struct Case {
        std::string text;
        std::string repr;
    };
    const Case cases[] = {
        {"", "''"},
        {"abc", "'abc'"},
        {"it's", "\"it's\""},
        {"say \"hi\"", "'say \"hi\"'"},
        {"both ' and \"", "'both \\' and \"'"},
        {"back\\slash", "'back\\\\slash'"},
        {"tab\tnl\nret\r", "'tab\\tnl\\nret\\r'"},
        {std::string("\000\007\033\177", 4), "'\\x00\\x07\\x1b\\x7f'"},
        {"ünïcödé 日本", "'ünïcödé 日本'"},
        {"\302\205\302\240\302\255", "'\\x85\\xa0\\xad'"},
        {"\342\200\213\342\200\250\357\273\277", "'\\u200b\\u2028\\ufeff'"},
        {"😀", "'😀'"},
        {"𝐀", "'𝐀'"},
        {"\363\240\200\201", "'\\U000e0001'"},  // a tag character
        {"\356\200\200", "'\\ue000'"},           // private use
    };
    for (const Case& c : cases) EXPECT_EQ(pytext::str_repr(c.text), c.repr) << c.text;
}

TEST(Utf8, IllFormedInputBecomesOneReplacementPerMaximalSubpart)
{
    struct Case {
        std::string bytes;
        std::u32string code_points;
    };
    // As Python's bytes.decode("utf-8", "replace").
    const Case cases[] = {
        {"a\377b", U"a\uFFFDb"},
        {"\342\202", U"\uFFFD"},             // truncated 3-byte sequence
        {"\342\202a", U"\uFFFDa"},
        {"\300\257", U"\uFFFD\uFFFD"},       // overlong
        {"\355\240\200", U"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
        {"\364\220\200\200", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\360\237\230\200", U"\U0001F600"},
    };
    // A valid prefix that is cut short gives one U+FFFD. A lead byte whose next byte is outside
    // its allowed range ends the subpart at once: C0 is never a lead, ED must be followed by 80-9F
    // and F4 by 80-8F. So in the overlong, surrogate and too-high rows, each byte gets its own
    // U+FFFD.
    for (const Case& c : cases) EXPECT_EQ(pytext::utf8_decode(c.bytes), c.code_points);
    // Encoding goes the other way, from code points to UTF-8 bytes, here of two, three and four
    // bytes.
    EXPECT_EQ(pytext::utf8_encode(U"\u00fc\u65e5\U0001F600"), "ü日😀");
}

}  // namespace
