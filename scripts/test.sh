#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (unit and database); then the
# same suite built with AddressSanitizer and UndefinedBehaviorSanitizer (scripts/sanitize.sh) and
# every fuzz target for a short fixed time over its seed corpus (scripts/fuzz.sh). Each part
# fails the run on any failure or finding. FUZZ_SECONDS sets the time per fuzz target (20).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
build=${BUILD_DIR:-$top/build}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# CTest starts and stops the database tests' MariaDB server itself (a failed start fails the
# run); an interrupted run must not leave that server behind.
trap '"$top/scripts/stop-test-sandbox.sh" "$build"' EXIT
cmake --build "$build" -j"$(nproc)"
(cd "$build" && ctest --output-on-failure -j"$(nproc)")
"$top/scripts/sanitize.sh"
"$top/scripts/fuzz.sh" "${FUZZ_SECONDS:-20}"
