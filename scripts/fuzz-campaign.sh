#!/usr/bin/env bash
# A long fuzzing campaign on demand: every target in turn for SECONDS (default 300) over a working
# corpus that starts from its seeds, then the working corpus is minimised with -merge=1, and a
# table gives per target the time, executions, coverage (edges and features), corpus files
# before and after minimising, and findings. Runs one target at a time, so one core stays free.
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
summary=$campaign/summary.txt
header=$(printf '%-18s %7s %12s %9s %7s %8s %10s %9s' target seconds executions exec/s cov ft corpus findings)
printf '%s\n' "$header" | tee "$summary"
findings_total=0
for target in "${targets[@]}"; do
    [ -x "$fuzz_build/fuzz/$target" ] || fail "no fuzz target $target"
    dir=$campaign/$target
    rm -rf "$dir" "$dir.findings" "$dir.minimised"
    start=$SECONDS
    status=0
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
    findings_total=$((findings_total + found))
    printf '%-18s %7s %12s %9s %7s %8s %10s %9s\n' "$target" "$took" "$execs" "$rate" "$cov" "$ft" \
        "$before>$after" "$found" | tee -a "$summary"
    if [ "${FUZZ_UPDATE_CORPUS:-0}" = 1 ] && [ "$found" -eq 0 ]; then
        rm -rf "$top/fuzz/corpus/$target"
        cp -r "$dir.minimised" "$top/fuzz/corpus/$target"
    fi
done
say "summary: $summary"
if [ "$findings_total" -gt 0 ]; then
    fail "$findings_total finding(s); inputs under $campaign/<target>.findings/, logs in $campaign/<target>.log"
fi
