/*
 * Checks pytext::json_dumps against json.dumps output for the same values, parsed as ordered_json
 * so member order follows the document text. The main table renders each document under four
 * option sets: defaults, ensure_ascii off, indent 2 without ASCII escaping, and indent 4. Smaller
 * tests cover sort_keys, zero indent, custom separators, non-finite numbers, invalid UTF-8 and
 * binary values. Options are given with designated initializers, so every field that is not named
 * keeps its default.
 */
#include "pytext/json_dumps.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace {

using Json = nlohmann::ordered_json;
using pytext::json_dumps;
using pytext::JsonDumpOptions;

// One document with its four expected renderings, one for each column comment.
struct Case {
    const char* document;
    const char* ascii;          // json.dumps(v)
    const char* unicode;        // json.dumps(v, ensure_ascii=False)
    const char* indent2;        // json.dumps(v, indent=2, ensure_ascii=False)
    const char* indent4_ascii;  // json.dumps(v, indent=4)
};

// Expected texts were written by Python 3.11's json module from the same
// documents (parsed with json.loads, which keeps member order).
const Case kCases[] = {
    {R"({"a": 1, "b": [1, 2.5, {"c": null}], "d": {}, "e": [], "f": true, "g": false})",
     "{\"a\": 1, \"b\": [1, 2.5, {\"c\": null}], \"d\": {}, \"e\": [], \"f\": true, \"g\": false}",
     "{\"a\": 1, \"b\": [1, 2.5, {\"c\": null}], \"d\": {}, \"e\": [], \"f\": true, \"g\": false}",
     "{\n  \"a\": 1,\n  \"b\": [\n    1,\n    2.5,\n    {\n      \"c\": null\n    }\n  ],\n  \"d\": {},\n  \"e\": [],\n  \"f\": true,\n  \"g\": false\n}",
     "{\n    \"a\": 1,\n    \"b\": [\n        1,\n        2.5,\n        {\n            \"c\": null\n        }\n    ],\n    \"d\": {},\n    \"e\": [],\n    \"f\": true,\n    \"g\": false\n}"},
    {R"({"z": "ünï \"q\" \\ \n\t\u0001\u007f \u2028 \ud83d\ude00", "a": 0.1})",
     "{\"z\": \"\\u00fcn\\u00ef \\\"q\\\" \\\\ \\n\\t\\u0001\\u007f \\u2028 \\ud83d\\ude00\", \"a\": 0.1}",
     "{\"z\": \"ünï \\\"q\\\" \\\\ \\n\\t\\u0001\177 \342\200\250 😀\", \"a\": 0.1}",
     "{\n  \"z\": \"ünï \\\"q\\\" \\\\ \\n\\t\\u0001\177 \342\200\250 😀\",\n  \"a\": 0.1\n}",
     "{\n    \"z\": \"\\u00fcn\\u00ef \\\"q\\\" \\\\ \\n\\t\\u0001\\u007f \\u2028 \\ud83d\\ude00\",\n    \"a\": 0.1\n}"},
    {R"([1.0, 1e16, 1.5e-07, -0.0, 100, 18446744073709551615, -9223372036854775808, 3.0e2])",
     "[1.0, 1e+16, 1.5e-07, -0.0, 100, 18446744073709551615, -9223372036854775808, 300.0]",
     "[1.0, 1e+16, 1.5e-07, -0.0, 100, 18446744073709551615, -9223372036854775808, 300.0]",
     "[\n  1.0,\n  1e+16,\n  1.5e-07,\n  -0.0,\n  100,\n  18446744073709551615,\n  -9223372036854775808,\n  300.0\n]",
     "[\n    1.0,\n    1e+16,\n    1.5e-07,\n    -0.0,\n    100,\n    18446744073709551615,\n    -9223372036854775808,\n    300.0\n]"},
    {R"([[], {}, [[]], {"k": {}}])",
     "[[], {}, [[]], {\"k\": {}}]",
     "[[], {}, [[]], {\"k\": {}}]",
     "[\n  [],\n  {},\n  [\n    []\n  ],\n  {\n    \"k\": {}\n  }\n]",
     "[\n    [],\n    {},\n    [\n        []\n    ],\n    {\n        \"k\": {}\n    }\n]"},
    {R"("plain")", "\"plain\"", "\"plain\"", "\"plain\"", "\"plain\""},
    {R"(12)", "12", "12", "12", "12"},
    {R"([])", "[]", "[]", "[]", "[]"},
};

TEST(JsonDumps, MatchesPythonLayouts)
{
    // The third row shows that 3.0e2, parsed as a float, prints as 300.0 while 100 stays an
    // integer. The largest unsigned and smallest signed 64-bit values print unchanged.
    for (const Case& c : kCases) {
        const Json value = Json::parse(c.document);
        // Calling with no options must match plain json.dumps, so the defaults are ASCII escaping,
        // no indent and ", " and ": " separators.
        EXPECT_EQ(json_dumps(value), c.ascii);
        EXPECT_EQ(json_dumps(value, {.ensure_ascii = false}), c.unicode);
        EXPECT_EQ(json_dumps(value, {.indent = 2, .ensure_ascii = false}), c.indent2);
        EXPECT_EQ(json_dumps(value, {.indent = 4}), c.indent4_ascii);
    }
}

TEST(JsonDumps, OptionsAsPython)
{
    const Json nested = Json::parse(R"({"b": 1, "a": {"d": 2, "c": 3}})");
    // sort_keys also reorders nested objects: the inner d, c come out as c, d.
    EXPECT_EQ(json_dumps(nested, {.sort_keys = true}), "{\"a\": {\"c\": 3, \"d\": 2}, \"b\": 1}");

    const Json list = Json::parse(R"([1, {"a": 2}])");
    // Indent 0 still breaks lines, only without indentation, as Python does.
    EXPECT_EQ(json_dumps(list, {.indent = 0}), "[\n1,\n{\n\"a\": 2\n}\n]");
    // The pair is the item separator followed by the key separator, here both without spaces.
    EXPECT_EQ(json_dumps(list, {.separators = std::pair<std::string, std::string>(",", ":")}),
              "[1,{\"a\":2}]");
}

TEST(JsonDumps, NonFiniteFloats)
{
    const Json value = Json::array({std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity()});
    // By default, non-finite values are written as NaN, Infinity and -Infinity, which standard
    // JSON does not allow. With allow_nan off they raise std::invalid_argument instead.
    EXPECT_EQ(json_dumps(value), "[NaN, Infinity, -Infinity]");
    EXPECT_THROW(json_dumps(value, {.allow_nan = false}), std::invalid_argument);
}

TEST(JsonDumps, IllFormedUtf8IsWrittenAsReplacementCharacter)
{
    // A string built in C++ may hold bytes that are not UTF-8; the output
    // must still be valid JSON text.
    const Json value = std::string("a\377b");
    EXPECT_EQ(json_dumps(value), "\"a\\ufffdb\"");
    EXPECT_EQ(json_dumps(value, {.ensure_ascii = false}), "\"a\357\277\275b\"");
}

TEST(JsonDumps, BinaryValuesAreRefused)
{
    // A binary value has no JSON text form, and json_dumps throws std::invalid_argument for it.
    EXPECT_THROW(json_dumps(Json::binary({1, 2})), std::invalid_argument);
}

}  // namespace
