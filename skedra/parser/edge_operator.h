#pragma once

// The edge operators of flowchart statements: finding them inside a
// statement and reading one operator token into an edge's style.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "skedra/ir/enums.h"

namespace skedra {

// What one operator token says about an edge.
struct EdgeInfo {
    EdgeType edge_type = EdgeType::arrow;
    ArrowType source_arrow = ArrowType::none;
    ArrowType target_arrow = ArrowType::arrow;
    int extra_length = 0;
    std::optional<std::string> label;

    friend bool operator==(const EdgeInfo&, const EdgeInfo&) = default;
};

// Length of the plain operator (such as "-->", "-.->", "==>", "~~~") that
// starts at `at`, or 0. An operator touching a word character on either side
// is none, so "A-->B" holds no operator.
std::size_t match_plain_operator(std::string_view text, std::size_t at);

// A labelled operator ("-- text -->", "-. text .->", "== text ==>").
struct LabelledOperator {
    std::size_t length = 0;       // bytes matched from the start position
    std::string_view label;       // as written, untrimmed
    std::string operator_text;    // the operator it stands for ("-->", "-..->", ...)
};

// The labelled operator starting at `at`; with `whole` it must also end
// exactly at the end of the text.
std::optional<LabelledOperator> match_labelled_operator(std::string_view text, std::size_t at, bool whole);

// Finds the labelled operators of one statement. Where a label may end is
// worked out once for the whole statement, so trying every position of a
// long statement stays linear where a fresh search from each position would
// be quadratic. Matches what match_labelled_operator(text, at, false) finds.
class LabelledOperatorScanner {
public:
    explicit LabelledOperatorScanner(std::string_view text);

    std::optional<LabelledOperator> match(std::size_t at) const;

private:
    void build() const;
    std::size_t closing_end(int form, std::size_t at) const;

    std::string_view text_;
    mutable bool built_ = false;
    mutable std::vector<std::size_t> space_run_end_;  // end of the whitespace run starting at each byte
    mutable std::vector<std::size_t> dash_run_;       // length of the "-" run starting at each byte
    // Per form: the first position at or after each byte where a label can
    // end, i.e. whitespace follows and then a closing part.
    mutable std::array<std::vector<std::size_t>, 3> next_label_end_;
};

// Steps the operator search has taken on this thread so far: one per pattern
// element or scanner lookup tried at a position and one per place a label
// might end. Tests
// compare it across statement lengths to show the search stays linear.
std::size_t operator_search_steps();

// Reads a bare operator ("<-->", "---", "-..->", "===", "~~~~") by the table
// of edge styles; none when it is no operator.
std::optional<EdgeInfo> read_edge_operator(std::string_view op);

// Reads one operator token as the tokenizer cut it: "-->|label|", a labelled
// operator or a bare one. Throws ParseError for an unreadable token.
EdgeInfo parse_edge_token(std::string_view token, long line);

}  // namespace skedra
