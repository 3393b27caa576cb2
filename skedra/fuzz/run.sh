#!/usr/bin/env bash
# Builds the renderer with clang, libFuzzer, AddressSanitizer and UBSan into
# build/fuzz and fuzzes render_diagram. Needs clang and libclang-rt-14-dev
# (scripts/install-deps --with-fuzz). Extra arguments go to libFuzzer, e.g.
#   skedra/fuzz/run.sh -max_total_time=600 -jobs=2
# Findings land in build/fuzz/findings; the growing corpus in build/fuzz/corpus.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/fuzz"
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSKEDRA_FUZZ=ON -DSKEDRA_WITH_PNG=OFF
fi
# Three jobs: the machine is shared.
cmake --build "$build" --target skedra-fuzz -j 3
mkdir -p "$build/corpus" "$build/findings"
# Seeds: every diagram the renderer's tests read, one file per kind below.
cp -n "$root"/skedra/fuzz/seeds/*.mmd "$root"/tests/skedra/golden/*.mmd "$build/corpus/" 2>/dev/null || true
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
exec "$build/skedra/skedra-fuzz" "$build/corpus" -dict="$root/skedra/fuzz/mermaid.dict" \
  -timeout=1 -rss_limit_mb=2048 -max_len=51200 -artifact_prefix="$build/findings/" "$@"
