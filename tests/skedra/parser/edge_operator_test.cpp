/*
 * Checks the edge-operator matchers from several sides. It checks the length match_plain_operator
 * reports at a given offset, and that LabelledOperatorScanner agrees with match_labelled_operator
 * at every byte offset of awkward statements. It checks that the work counted by
 * operator_search_steps grows linearly on statements that never parse. A last test runs whole
 * statements through parse_flowchart to pin down where operators inside runs of dashes are
 * recognised.
 */
#include <gtest/gtest.h>

#include <string>

#include "skedra/parser/edge_operator.h"
#include "skedra/parser/flowchart_parser.h"

namespace skedra {
namespace {

TEST(EdgeOperator, PlainOperatorsNeedNoWordCharacterAround)
{
    struct Case {
        const char* text;
        std::size_t at;
        std::size_t length;
    };
    // An expected length of 0 means no operator at that offset: "A-->B" at 1 and "A -->B" at 2
    // both give 0, while "A --> B" at 2 gives the full 3.
    const Case cases[] = {
        {"A --> B", 2, 3},   {"A-->B", 1, 0},     {"A -->B", 2, 0},    {"A ---- B", 2, 4},
        {"A ===>B", 2, 2},   {"A ~~~~B", 2, 3},   {"A <--> B", 2, 4},  {"A --o B", 2, 3},
        {"A --oB", 2, 0},    {"A -.-> B", 2, 4},  {"A -.- B", 2, 3},   {"A == B", 2, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(match_plain_operator(c.text, c.at), c.length) << c.text;
}

TEST(EdgeOperator, ScannerFindsWhatTheDirectSearchFinds)
{
    const char* statements[] = {
        "A -- yes --> B -- no --x C",
        "A-- two  words  ---B",
        "A -. dotted .-> B -. plain .- C",
        "A == thick ==> B == open == C",
        "A -- x -- y -- z",
        "A --  \u00a0spaced\u2003 --o B",
        "-- -- --> ---- --",
        "A -- \u00e9\u00e8 -->",
    };
    for (const char* statement : statements) {
        const std::string text = statement;
        const LabelledOperatorScanner scanner(text);
        // Every byte offset is tried, including those inside the multi-byte UTF-8 sequences of the
        // no-break space, em space and accented letters, so the scanner must agree even in the
        // middle of a character.
        for (std::size_t at = 0; at < text.size(); ++at) {
            const auto direct = match_labelled_operator(text, at, false);
            const auto fast = scanner.match(at);
            // ASSERT ends the test at the first disagreement, so the dereferences below only run
            // when both sides found a match.
            ASSERT_EQ(direct.has_value(), fast.has_value()) << statement << " @" << at;
            if (!direct)
                continue;
            EXPECT_EQ(direct->length, fast->length) << statement << " @" << at;
            EXPECT_EQ(direct->label, fast->label) << statement << " @" << at;
            EXPECT_EQ(direct->operator_text, fast->operator_text) << statement << " @" << at;
        }
    }
}

// Operator search steps spent on a flowchart statement that does not parse.
std::size_t steps_to_refuse(const std::string& statement)
{
    const std::size_t before = operator_search_steps();
    EXPECT_THROW(parse_flowchart("graph TD\n" + statement), ParseError);
    return operator_search_steps() - before;
}

TEST(EdgeOperator, LongStatementWithoutClosingStaysLinear)
{
    // Each "--" opens a labelled form that never closes; searching for the
    // closing afresh from every one is quadratic. Likewise asking at every
    // "-" of a long run glued to a name, which holds no operator anywhere.
    auto unclosed = [](int count) {
        std::string text = "A";
        for (int i = 0; i < count; ++i)
            text += " -- x";
        return text + " B";
    };
    // dashes(2000) builds "A ", 2000 dashes and "B", 2003 characters with no operator;
    // unclosed(1000) is "A", 1000 copies of " -- x" and " B", 5003 characters.
    auto dashes = [](int count) { return "A " + std::string(static_cast<std::size_t>(count), '-') + "B"; };
    // Four times the length may cost about four times the steps, not sixteen.
    const std::size_t short_unclosed = steps_to_refuse(unclosed(1000));
    EXPECT_LT(steps_to_refuse(unclosed(4000)), 5 * short_unclosed);
    const std::size_t short_dashes = steps_to_refuse(dashes(2000));
    EXPECT_LT(steps_to_refuse(dashes(8000)), 5 * short_dashes);
}

TEST(EdgeOperator, OperatorsInsideDashRunsAreStillFound)
{
    struct Case {
        const char* statement;
        const char* error;  // empty: parses
    };
    const Case cases[] = {
        {"A ------> B", ""},
        {"A------> B", "Line 2: Cannot parse node: 'A-'"},
        {"A ------B", "Line 2: Cannot parse: 'A ------B'"},
        {"A -----.-> B", "Line 2: Cannot parse node: '.-> B'"},
        {"A --.-> B", "Line 2: Cannot parse node: 'A -'"},
        {"A --- B", ""},
    };
    // error stays empty when parse_flowchart returns normally, which is how an empty expected
    // string means the statement parses.
    for (const auto& c : cases) {
        std::string error;
        try {
            parse_flowchart(std::string("graph TD\n") + c.statement);
        } catch (const ParseError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << c.statement;
    }
}

}  // namespace
}  // namespace skedra
