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
        for (std::size_t at = 0; at < text.size(); ++at) {
            const auto direct = match_labelled_operator(text, at, false);
            const auto fast = scanner.match(at);
            ASSERT_EQ(direct.has_value(), fast.has_value()) << statement << " @" << at;
            if (!direct)
                continue;
            EXPECT_EQ(direct->length, fast->length) << statement << " @" << at;
            EXPECT_EQ(direct->label, fast->label) << statement << " @" << at;
            EXPECT_EQ(direct->operator_text, fast->operator_text) << statement << " @" << at;
        }
    }
}

TEST(EdgeOperator, LongStatementWithoutClosingStaysLinear)
{
    // Each "--" opens a labelled form that never closes; searching for the
    // closing afresh from every one used to take seconds.
    std::string text = "graph TD\nA";
    for (int i = 0; i < 40000; ++i)
        text += " -- x";
    text += " B";
    EXPECT_THROW(parse_flowchart(text), ParseError);

    // A long run of "-" glued to a name holds no operator anywhere.
    const std::string dashes = "graph TD\nA " + std::string(100000, '-') + "B";
    EXPECT_THROW(parse_flowchart(dashes), ParseError);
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
