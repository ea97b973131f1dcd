#!/usr/bin/env bash
# Builds everything, tests included, with AddressSanitizer and UndefinedBehaviorSanitizer (clang
# at -O1, in build-sanitize/; the normal build stays with gcc) and runs the whole test suite there, database tests included (CTest starts
# their own MariaDB server on a port derived from that build tree's path). A sanitizer report ends
# the process that made it, so the test it happened in fails.
#
#   scripts/sanitize.sh        (SANITIZE_BUILD_DIR overrides build-sanitize/)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${SANITIZE_BUILD_DIR:-$top/build-sanitize}
"$top/scripts/install-deps.sh"
command -v clang++ >/dev/null || { echo "sanitize: clang++ is missing" >&2; exit 1; }
# -O1 keeps the build short and the stacks of reports readable; assertions stay on.
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g" -DSANITIZE=ON >/dev/null
trap '"$top/scripts/stop-test-sandbox.sh" "$build"' EXIT
cmake --build "$build" -j"$(nproc)"
# Leaks are findings too; a report names the test that made it through its output.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_init_order=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
cd "$build"
ctest --output-on-failure -j"$(nproc)"
