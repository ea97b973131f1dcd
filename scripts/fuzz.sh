#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, in
# build-fuzz/) and runs every target for a short fixed time over its seed corpus, as many at a
# time as there are cores (FUZZ_JOBS overrides that). Any finding (a crash, a sanitizer report, a
# broken property, a leak, a timeout) fails the run; the input that caused it is kept under
# build-fuzz/runs/<target>.findings/.
#
#   scripts/fuzz.sh [SECONDS per target, default 20]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
name=fuzz
# shellcheck source=scripts/fuzz-lib.sh
source "$top/scripts/fuzz-lib.sh"
seconds=${1:-20}
case "$seconds" in ''|*[!0-9]*|0) fail "seconds must be a positive number, not '$seconds'" ;; esac
jobs=${FUZZ_JOBS:-$(nproc)}
case "$jobs" in ''|*[!0-9]*|0) fail "FUZZ_JOBS must be a positive number, not '$jobs'" ;; esac

build_fuzz_targets
runs=$fuzz_build/runs
rm -rf "$runs"
mkdir -p "$runs"
mapfile -t targets < <(fuzz_targets)

# One target; its exit status goes to <target>.status.
fuzz_one() {
    local status=0
    run_target "$1" "$seconds" "$runs/$1" || status=$?
    echo "$status" >"$runs/$1.status"
}

running=0
for target in "${targets[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    fuzz_one "$target" &
    running=$((running + 1))
done
wait || true

failed=()
passed=0
for target in "${targets[@]}"; do
    status=$(cat "$runs/$target.status" 2>/dev/null || echo "none")
    read -r execs cov ft rate < <(run_figures "$runs/$target.log")
    if [ "$status" = 0 ]; then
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
