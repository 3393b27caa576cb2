#pragma once
// Unicode property tables taken from Python's own database (see
// tools/generate_unicode_tables.py); internal to pytext.
#include <cstddef>
#include <cstdint>

namespace pytext::detail {

// A code point and its full case folding (up to three code points, the
// unused ones zero). Sorted by code point; only code points that change.
struct CaseFoldEntry {
    std::uint32_t code_point;
    std::uint32_t folded[3];
};

// An inclusive range of code points, sorted and disjoint.
struct CodePointRange {
    std::uint32_t first;
    std::uint32_t last;
};

extern const CaseFoldEntry kCaseFoldTable[];
extern const std::size_t kCaseFoldTableSize;

// Code points for which str.isprintable() is false (surrogates included).
extern const CodePointRange kNonPrintableRanges[];
extern const std::size_t kNonPrintableRangesSize;

}  // namespace pytext::detail
