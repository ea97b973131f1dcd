#!/usr/bin/env bash
# A long fuzzing campaign on demand: every target in turn for SECONDS (default 300) over a working
# corpus that starts from its seeds, then the working corpus is minimised with -merge=1, and a
# table gives per target the time, executions, coverage (edges and features), corpus files
# before and after minimising, and findings. One target runs at a time (so one core stays free)
# unless FUZZ_JOBS says more.
#
#   scripts/fuzz-campaign.sh [SECONDS per target] [TARGET ...]
#
# Results stay in build-fuzz/campaign/<target>/ (working corpus, log, minimised corpus, findings).
# With FUZZ_UPDATE_CORPUS=1 each target's seed corpus in fuzz/corpus/ is replaced by its minimised
# corpus (review its size before committing: seeds should stay kilobytes). Exit status 1 when
# any target had a finding.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
name=fuzz-campaign
# shellcheck source=scripts/fuzz-lib.sh
source "$top/scripts/fuzz-lib.sh"
seconds=${1:-300}
case "$seconds" in ''|*[!0-9]*|0) fail "seconds must be a positive number, not '$seconds'" ;; esac
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || mapfile -t targets < <(fuzz_targets)

build_fuzz_targets
campaign=$fuzz_build/campaign
mkdir -p "$campaign"
jobs=${FUZZ_JOBS:-1}
case "$jobs" in ''|*[!0-9]*|0) fail "FUZZ_JOBS must be a positive number, not '$jobs'" ;; esac

# One target: the run, the minimising merge, and its row of the table in <target>.row.
campaign_one() {
    local target=$1 dir=$campaign/$1 start status=0 took execs cov ft rate before after found
    rm -rf "$dir" "$dir.findings" "$dir.minimised" "$dir.row"
    start=$SECONDS
    run_target "$target" "$seconds" "$dir" -use_value_profile=1 || status=$?
    took=$((SECONDS - start))
    read -r execs cov ft rate < <(run_figures "$dir.log")
    before=$(find "$dir" "$top/fuzz/corpus/$target" -type f | wc -l)
    # Minimise the seeds and everything the run found into one corpus.
    mkdir -p "$dir.minimised"
    "$fuzz_build/fuzz/$target" -merge=1 -timeout=10 -rss_limit_mb=2048 "$dir.minimised" \
        "$top/fuzz/corpus/$target" "$dir" >"$dir.merge.log" 2>&1 || status=$((status == 0 ? 1 : status))
    after=$(find "$dir.minimised" -type f | wc -l)
    found=$(find "$dir.findings" -type f | wc -l)
    [ "$status" -eq 0 ] || [ "$found" -gt 0 ] || found=1
    printf '%-18s %7s %12s %9s %7s %8s %10s %9s\n' "$target" "$took" "$execs" "$rate" "$cov" "$ft" \
        "$before>$after" "$found" >"$dir.row"
    cat "$dir.row"
}

for target in "${targets[@]}"; do
    [ -x "$fuzz_build/fuzz/$target" ] || fail "no fuzz target $target"
done
printf '%-18s %7s %12s %9s %7s %8s %10s %9s\n' target seconds executions exec/s cov ft corpus findings
running=0
for target in "${targets[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    campaign_one "$target" &
    running=$((running + 1))
done
wait || true

summary=$campaign/summary.txt
findings_total=0
{
    printf '%-18s %7s %12s %9s %7s %8s %10s %9s\n' target seconds executions exec/s cov ft corpus findings
    for target in "${targets[@]}"; do
        cat "$campaign/$target.row" 2>/dev/null || printf '%-18s did not finish\n' "$target"
    done
} >"$summary"
for target in "${targets[@]}"; do
    found=$(awk '{ print $NF }' "$campaign/$target.row" 2>/dev/null || echo 1)
    findings_total=$((findings_total + found))
    if [ "${FUZZ_UPDATE_CORPUS:-0}" = 1 ] && [ "$found" -eq 0 ]; then
        rm -rf "$top/fuzz/corpus/$target"
        cp -r "$campaign/$target.minimised" "$top/fuzz/corpus/$target"
    fi
done
say "summary (in target order): $summary"
if [ "$findings_total" -gt 0 ]; then
    fail "$findings_total finding(s); inputs under $campaign/<target>.findings/, logs in $campaign/<target>.log"
fi
