#pragma once
// Line matching with the results of Python's difflib.SequenceMatcher(None, a,
// b, autojunk=False): the same longest-match choice and tie-breaking, so the
// same matching blocks, opcodes and hunks. Elements are compared as whole
// strings; nothing counts as junk.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pytext {

struct MatchingBlock {
    std::size_t a = 0;     // start in the first sequence
    std::size_t b = 0;     // start in the second sequence
    std::size_t size = 0;  // length of the equal run

    bool operator==(const MatchingBlock&) const = default;
};

enum class OpTag { Equal, Replace, Delete, Insert };

// "equal", "replace", "delete" or "insert", as difflib names them.
std::string_view to_string(OpTag tag);

// a[i1:i2] becomes b[j1:j2] by `tag`.
struct Opcode {
    OpTag tag = OpTag::Equal;
    std::size_t i1 = 0;
    std::size_t i2 = 0;
    std::size_t j1 = 0;
    std::size_t j2 = 0;

    bool operator==(const Opcode&) const = default;
};

class SequenceMatcher {
public:
    SequenceMatcher(const std::vector<std::string>& a, const std::vector<std::string>& b);

    // Longest equal run inside a[alo:ahi] and b[blo:bhi]; of several, the one
    // starting first in a, then first in b. size 0 when there is none.
    MatchingBlock find_longest_match(std::size_t alo, std::size_t ahi, std::size_t blo,
                                     std::size_t bhi) const;

    // Ascending, non-adjacent blocks, ended by the sentinel (len(a), len(b), 0).
    const std::vector<MatchingBlock>& get_matching_blocks();
    std::vector<Opcode> get_opcodes();
    // Hunks of changes with up to `context` equal elements around each.
    std::vector<std::vector<Opcode>> get_grouped_opcodes(std::size_t context = 3);
    // 2 * matches / (len(a) + len(b)); 1.0 for two empty sequences.
    double ratio();

private:
    // Elements are interned so that comparisons are integer compares.
    std::vector<std::size_t> a_;
    std::vector<std::size_t> b_;
    // Positions in b of each interned element, ascending.
    std::vector<std::vector<std::size_t>> b2j_;
    std::vector<MatchingBlock> matching_blocks_;
    bool have_matching_blocks_ = false;
};

}  // namespace pytext
