#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, in
# build-fuzz/) and runs every target for a short fixed time over its seed corpus. Any finding (a
# crash, a sanitizer report, a broken property, a leak, a timeout) fails the run; the input that
# caused it is kept under build-fuzz/runs/<target>.findings/.
#
#   scripts/fuzz.sh [SECONDS per target, default 20]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
name=fuzz
# shellcheck source=scripts/fuzz-lib.sh
source "$top/scripts/fuzz-lib.sh"
seconds=${1:-20}
case "$seconds" in ''|*[!0-9]*|0) fail "seconds must be a positive number, not '$seconds'" ;; esac

build_fuzz_targets
runs=$fuzz_build/runs
rm -rf "$runs"
mkdir -p "$runs"
failed=()
passed=0
for target in $(fuzz_targets); do
    status=0
    run_target "$target" "$seconds" "$runs/$target" || status=$?
    read -r execs cov ft rate < <(run_figures "$runs/$target.log")
    if [ "$status" -eq 0 ]; then
        passed=$((passed + 1))
        printf '%-18s ok       %10s runs  cov %5s  ft %6s  %s exec/s\n' "$target" "$execs" "$cov" "$ft" "$rate"
    else
        failed+=("$target")
        printf '%-18s FINDING  (exit status %s), log %s\n' "$target" "$status" "$runs/$target.log"
        grep -E 'ERROR: |runtime error|property broken|Test unit written' "$runs/$target.log" | head -n 5 >&2 || true
    fi
done
printf 'fuzz: %d passed, %d failed\n' "$passed" "${#failed[@]}"
[ ${#failed[@]} -eq 0 ] || fail "findings in: ${failed[*]}"
