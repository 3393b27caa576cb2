/*
 * Computes difflib-style matches between two string vectors. The constructor interns every element
 * to an integer id and lists each id's positions in b. find_longest_match searches using that
 * index. get_matching_blocks splits the ranges around each longest match and caches the result.
 * get_opcodes, get_grouped_opcodes and ratio are all derived from the cached blocks, which are not
 * recomputed because a and b are fixed.
 */
#include "pytext/sequence_matcher.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>

namespace pytext {

std::string_view to_string(OpTag tag)
{
    switch (tag) {
    case OpTag::Equal: return "equal";
    case OpTag::Replace: return "replace";
    case OpTag::Delete: return "delete";
    case OpTag::Insert: return "insert";
    }
    return "equal";
}

SequenceMatcher::SequenceMatcher(const std::vector<std::string>& a,
                                 const std::vector<std::string>& b)
{
    std::unordered_map<std::string_view, std::size_t> ids;
    const auto intern = [&ids](const std::string& element) {
        // A new string takes the next id, which is the map's size before insertion; a repeated
        // string keeps its id, so b = {"x","y","x"} interns to 0, 1, 0.
        return ids.try_emplace(element, ids.size()).first->second;
    };
    b_.reserve(b.size());
    for (const std::string& element : b) b_.push_back(intern(element));
    a_.reserve(a.size());
    for (const std::string& element : a) a_.push_back(intern(element));

    b2j_.resize(ids.size());
    // j ascends, so each position list is sorted, which the lower_bound in find_longest_match
    // needs.
    for (std::size_t j = 0; j < b_.size(); ++j) b2j_[b_[j]].push_back(j);
}

MatchingBlock SequenceMatcher::find_longest_match(std::size_t alo, std::size_t ahi,
                                                  std::size_t blo, std::size_t bhi) const
{
    // Dynamic programming over rows of a: previous[j - blo + 1] is the length
    // of the equal run ending at a[i - 1], b[j]. Only the entries written in a
    // row are reset, which keeps each row proportional to its matches.
    std::size_t best_i = alo;
    std::size_t best_j = blo;
    std::size_t best_size = 0;
    // Each array is one slot longer than the b range: index j - blo holds the run ending just
    // before b[j], and slot 0 stays 0.
    std::vector<std::size_t> previous(bhi - blo + 1, 0);
    std::vector<std::size_t> current(bhi - blo + 1, 0);
    std::vector<std::size_t> previous_touched;
    std::vector<std::size_t> current_touched;
    for (std::size_t i = alo; i < ahi; ++i) {
        const std::vector<std::size_t>& positions = b2j_[a_[i]];
        for (auto it = std::lower_bound(positions.begin(), positions.end(), blo);
             it != positions.end() && *it < bhi; ++it) {
            const std::size_t j = *it;
            const std::size_t k = previous[j - blo] + 1;
            current[j - blo + 1] = k;
            current_touched.push_back(j - blo + 1);
            // Strict > keeps the first run found among equal lengths. Example: a = {x,y,z}, b =
            // {y,z,x} first finds (0,2,1), then y,z extends to k = 2, giving (1,0,2).
            if (k > best_size) {
                best_i = i + 1 - k;
                best_j = j + 1 - k;
                best_size = k;
            }
        }
        // Zeroing the previous row's entries leaves that buffer clean to serve as current for the
        // next row.
        for (std::size_t index : previous_touched) previous[index] = 0;
        previous_touched.clear();
        std::swap(previous, current);
        std::swap(previous_touched, current_touched);
    }
    return {best_i, best_j, best_size};
}

const std::vector<MatchingBlock>& SequenceMatcher::get_matching_blocks()
{
    if (have_matching_blocks_) return matching_blocks_;

    std::vector<MatchingBlock> blocks;
    std::vector<std::tuple<std::size_t, std::size_t, std::size_t, std::size_t>> queue;
    // An explicit stack stands in for recursion; pop order does not matter because the blocks are
    // sorted afterwards.
    queue.emplace_back(0, a_.size(), 0, b_.size());
    while (!queue.empty()) {
        const auto [alo, ahi, blo, bhi] = queue.back();
        queue.pop_back();
        const MatchingBlock match = find_longest_match(alo, ahi, blo, bhi);
        if (match.size == 0) continue;
        blocks.push_back(match);
        if (alo < match.a && blo < match.b) queue.emplace_back(alo, match.a, blo, match.b);
        if (match.a + match.size < ahi && match.b + match.size < bhi)
            queue.emplace_back(match.a + match.size, ahi, match.b + match.size, bhi);
    }
    std::sort(blocks.begin(), blocks.end(), [](const MatchingBlock& x, const MatchingBlock& y) {
        return std::tie(x.a, x.b, x.size) < std::tie(y.a, y.b, y.size);
    });

    // Blocks that touch are merged so that opcodes never split an equal run.
    MatchingBlock pending;
    // pending starts as (0,0,0), so a block at (0,0) merges into it; blocks (0,0,2) and (2,2,3)
    // merge into (0,0,5).
    for (const MatchingBlock& block : blocks) {
        if (pending.a + pending.size == block.a && pending.b + pending.size == block.b) {
            pending.size += block.size;
        } else {
            if (pending.size) matching_blocks_.push_back(pending);
            pending = block;
        }
    }
    if (pending.size) matching_blocks_.push_back(pending);
    matching_blocks_.push_back({a_.size(), b_.size(), 0});
    have_matching_blocks_ = true;
    return matching_blocks_;
}

std::vector<Opcode> SequenceMatcher::get_opcodes()
{
    std::vector<Opcode> opcodes;
    std::size_t i = 0;
    std::size_t j = 0;
    for (const MatchingBlock& block : get_matching_blocks()) {
        // The gap before each block becomes one opcode: e.g. i = j = 0 and block (2,1,3) give
        // replace a[0:2] by b[0:1].
        if (i < block.a && j < block.b) {
            opcodes.push_back({OpTag::Replace, i, block.a, j, block.b});
        } else if (i < block.a) {
            opcodes.push_back({OpTag::Delete, i, block.a, j, block.b});
        } else if (j < block.b) {
            opcodes.push_back({OpTag::Insert, i, block.a, j, block.b});
        }
        i = block.a + block.size;
        j = block.b + block.size;
        if (block.size) opcodes.push_back({OpTag::Equal, block.a, i, block.b, j});
    }
    return opcodes;
}

std::vector<std::vector<Opcode>> SequenceMatcher::get_grouped_opcodes(std::size_t context)
{
    std::vector<Opcode> codes = get_opcodes();
    // Two empty sequences give no opcodes; this placeholder lets the trimming run, and the final
    // check drops it again.
    if (codes.empty()) codes.push_back({OpTag::Equal, 0, 1, 0, 1});

    // Trim the leading and trailing equal runs to the context shown.
    if (Opcode& first = codes.front(); first.tag == OpTag::Equal) {
        // With context 3, a leading equal a[0:10] becomes a[7:10]; the ternary keeps the
        // subtraction from wrapping below zero.
        first.i1 = std::max(first.i1, first.i2 >= context ? first.i2 - context : 0);
        first.j1 = std::max(first.j1, first.j2 >= context ? first.j2 - context : 0);
    }
    if (Opcode& last = codes.back(); last.tag == OpTag::Equal) {
        last.i2 = std::min(last.i2, last.i1 + context);
        last.j2 = std::min(last.j2, last.j1 + context);
    }

    std::vector<std::vector<Opcode>> groups;
    std::vector<Opcode> group;
    for (Opcode code : codes) {
        // A long equal run ends one hunk and starts the next.
        if (code.tag == OpTag::Equal && code.i2 - code.i1 > 2 * context) {
            group.push_back({OpTag::Equal, code.i1, std::min(code.i2, code.i1 + context), code.j1,
                             std::min(code.j2, code.j1 + context)});
            groups.push_back(std::move(group));
            group.clear();
            code.i1 = std::max(code.i1, code.i2 - context);
            code.j1 = std::max(code.j1, code.j2 - context);
        }
        group.push_back(code);
    }
    // A last group holding only an equal run has no change and is dropped.
    if (!group.empty() && !(group.size() == 1 && group.front().tag == OpTag::Equal))
        groups.push_back(std::move(group));
    return groups;
}

double SequenceMatcher::ratio()
{
    const std::size_t total = a_.size() + b_.size();
    if (total == 0) return 1.0;
    std::size_t matches = 0;
    // The sentinel adds 0; lengths 4 and 6 with 3 matched elements give 2*3/10 = 0.6.
    for (const MatchingBlock& block : get_matching_blocks()) matches += block.size;
    return 2.0 * static_cast<double>(matches) / static_cast<double>(total);
}

}  // namespace pytext
