#!/usr/bin/env python3
"""Writes sequence_matcher_cases.json: random line sequences and what
difflib.SequenceMatcher(None, a, b, autojunk=False) makes of them.

Small alphabets give many repeated lines and equal-length candidates, which is
where tie-breaking differences between implementations would show.

    python3 tests/pytext/generate_sequence_matcher_cases.py > tests/pytext/sequence_matcher_cases.json
"""
import difflib
import json
import random


def random_lines(rng, alphabet, length):
    return [rng.choice(alphabet) for _ in range(length)]


def case(a, b):
    matcher = difflib.SequenceMatcher(None, a, b, autojunk=False)
    return {
        "a": a,
        "b": b,
        "blocks": [list(block) for block in matcher.get_matching_blocks()],
        "opcodes": [list(code) for code in matcher.get_opcodes()],
        "groups": [[list(code) for code in group] for group in matcher.get_grouped_opcodes(3)],
        "ratio": matcher.ratio(),
    }


def main():
    rng = random.Random(20261214)
    cases = []
    for size in (2, 3, 5, 12):
        alphabet = ["line %d" % k for k in range(size)]
        for _ in range(40):
            a = random_lines(rng, alphabet, rng.randint(0, 30))
            if rng.random() < 0.5:
                # An edited copy: closer to what a file change looks like.
                b = list(a)
                for _ in range(rng.randint(0, 4)):
                    pos = rng.randint(0, len(b))
                    op = rng.choice(["insert", "delete", "replace"])
                    if op == "insert" or not b or pos == len(b):
                        b.insert(pos, rng.choice(alphabet))
                    elif op == "delete":
                        del b[pos]
                    else:
                        b[pos] = rng.choice(alphabet)
            else:
                b = random_lines(rng, alphabet, rng.randint(0, 30))
            cases.append(case(a, b))
    print(json.dumps(cases))


if __name__ == "__main__":
    main()
