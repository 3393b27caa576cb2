/*
 * Checks pytext::SequenceMatcher, which compares two lists of strings, on matching blocks,
 * opcodes, opcodes grouped into hunks with context, the similarity ratio and tag names.
 * Hand-written cases show the shapes. A recorded fixture with difflib's answers checks agreement
 * across many random pairs. The helpers turn fixture rows and space-separated text into the
 * library's types.
 */
#include "pytext/sequence_matcher.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

namespace {

using pytext::MatchingBlock;
using pytext::Opcode;
using pytext::OpTag;
using pytext::SequenceMatcher;
using Lines = std::vector<std::string>;

// Any name other than the three listed maps to Equal, so an unexpected tag in the fixture would
// read as Equal and not fail.
OpTag tag_from(const std::string& name)
{
    if (name == "replace") return OpTag::Replace;
    if (name == "delete") return OpTag::Delete;
    if (name == "insert") return OpTag::Insert;
    return OpTag::Equal;
}

// Each row is [tag, i1, i2, j1, j2]; the index values convert implicitly from JSON numbers.
std::vector<Opcode> opcodes_from(const nlohmann::json& rows)
{
    std::vector<Opcode> codes;
    for (const auto& row : rows)
        codes.push_back({tag_from(row[0]), row[1], row[2], row[3], row[4]});
    return codes;
}

// Every space ends a word, so repeated spaces give empty words and empty text gives one empty
// word, like Python's str.split(" ").
Lines words(const std::string& text)
{
    Lines out;
    std::string word;
    for (char c : text) {
        if (c == ' ') {
            out.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    out.push_back(word);
    return out;
}

TEST(SequenceMatcher, ReplacedLinesAndTrailingInsert)
{
    SequenceMatcher matcher(words("one two three four five six seven eight nine ten eleven twelve"),
                            words("one two THREE four five six seven eight nine ten ELEVEN twelve thirteen"));
    // The last block is the zero-length sentinel placed at the ends of both lists.
    EXPECT_EQ(matcher.get_matching_blocks(),
              (std::vector<MatchingBlock>{{0, 0, 2}, {3, 3, 7}, {11, 11, 1}, {12, 13, 0}}));
    EXPECT_EQ(matcher.get_opcodes(), (std::vector<Opcode>{{OpTag::Equal, 0, 2, 0, 2},
                                                           {OpTag::Replace, 2, 3, 2, 3},
                                                           {OpTag::Equal, 3, 10, 3, 10},
                                                           {OpTag::Replace, 10, 11, 10, 11},
                                                           {OpTag::Equal, 11, 12, 11, 12},
                                                           {OpTag::Insert, 12, 12, 12, 13}}));
    // The seven equal lines in the middle are more than twice the context, so
    // the changes fall into two hunks.
    EXPECT_EQ(matcher.get_grouped_opcodes(3),
              (std::vector<std::vector<Opcode>>{
                  {{OpTag::Equal, 0, 2, 0, 2}, {OpTag::Replace, 2, 3, 2, 3}, {OpTag::Equal, 3, 6, 3, 6}},
                  {{OpTag::Equal, 7, 10, 7, 10},
                   {OpTag::Replace, 10, 11, 10, 11},
                   {OpTag::Equal, 11, 12, 11, 12},
                   {OpTag::Insert, 12, 12, 12, 13}}}));
}

// Two empty lists count as fully similar, with a ratio of 1.0.
TEST(SequenceMatcher, NoChangesGiveNoHunks)
{
    SequenceMatcher empty({}, {});
    EXPECT_TRUE(empty.get_opcodes().empty());
    // The no-argument form uses the default context and still yields no hunk.
    EXPECT_TRUE(empty.get_grouped_opcodes().empty());
    EXPECT_EQ(empty.ratio(), 1.0);

    SequenceMatcher same({"a", "b"}, {"a", "b"});
    // Grouping yields no hunk when nothing changed, even though the lists are not empty.
    EXPECT_TRUE(same.get_grouped_opcodes().empty());
    EXPECT_EQ(same.ratio(), 1.0);
}

TEST(SequenceMatcher, EveryElementCountsWithoutAutojunk)
{
    // difflib's default autojunk would treat a line repeated this often as
    // junk in a long sequence; with it off, blank lines still anchor matches.
    Lines a(250, "");
    Lines b = a;
    a[100] = "old";
    b[100] = "new";
    // Only index 100 differs, so the result is one replace between two long equal runs.
    SequenceMatcher matcher(a, b);
    EXPECT_EQ(matcher.get_opcodes(), (std::vector<Opcode>{{OpTag::Equal, 0, 100, 0, 100},
                                                           {OpTag::Replace, 100, 101, 100, 101},
                                                           {OpTag::Equal, 101, 250, 101, 250}}));
}

// Random sequences over small alphabets, with difflib's answers recorded by
// generate_sequence_matcher_cases.py.
TEST(SequenceMatcher, AgreesWithDifflibOnRecordedCases)
{
    // The data directory comes from a compile-time macro, joined to the file name by
    // string-literal concatenation.
    std::ifstream file(ZENTROVA_TEST_DATA_DIR "/sequence_matcher_cases.json");
    ASSERT_TRUE(file) << "missing fixture";
    const nlohmann::json cases = nlohmann::json::parse(file);
    // Guards against a truncated or empty fixture letting the loop pass with few or no checks.
    ASSERT_GT(cases.size(), 100u);
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const auto& c = cases[index];
        SequenceMatcher matcher(c["a"].get<Lines>(), c["b"].get<Lines>());

        std::vector<MatchingBlock> blocks;
        for (const auto& row : c["blocks"]) blocks.push_back({row[0], row[1], row[2]});
        // Each failure names the case index, so the row can be found in the fixture.
        EXPECT_EQ(matcher.get_matching_blocks(), blocks) << "case " << index;
        EXPECT_EQ(matcher.get_opcodes(), opcodes_from(c["opcodes"])) << "case " << index;

        std::vector<std::vector<Opcode>> groups;
        for (const auto& group : c["groups"]) groups.push_back(opcodes_from(group));
        EXPECT_EQ(matcher.get_grouped_opcodes(3), groups) << "case " << index;
        // EXPECT_DOUBLE_EQ allows a difference of up to four ULPs, so tiny rounding differences in
        // the ratio still pass.
        EXPECT_DOUBLE_EQ(matcher.ratio(), c["ratio"].get<double>()) << "case " << index;
    }
}

TEST(SequenceMatcher, TagNames)
{
    // These names are the same tag strings that tag_from reads from the fixture.
    EXPECT_EQ(pytext::to_string(OpTag::Equal), "equal");
    EXPECT_EQ(pytext::to_string(OpTag::Replace), "replace");
    EXPECT_EQ(pytext::to_string(OpTag::Delete), "delete");
    EXPECT_EQ(pytext::to_string(OpTag::Insert), "insert");
}

}  // namespace
