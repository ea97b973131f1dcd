#!/usr/bin/env bash
# Throughput of the summary builder against the plain per-record upsert baseline.
#
#   bench/condenser_bench.sh
#
# Builds (Release) into build-bench/ (BENCH_BUILD_DIR overrides) and starts a private MariaDB
# server (first port tried: BENCH_PORT, default 33150). Writes two log stores of the same shape
# with lsgen (2 devices, 3 days, types A, F and T, 10 files of 20 blocks per type and day,
# BENCH_RECORDS records per block, default 280: 1 008 000 records each): one of the realistic
# profile (account bench1) and one in which no two records share a key of the summaries (the
# unique profile, account bench2; the worst case for adding records up). Then, on the one
# server, one after the other and BENCH_REPEAT times (default 2): the real condenser over each
# store, from nothing summarised, in a scratch installation until every file is summarised, and
# bench_upsert_baseline (the per-record upserts the builder sent before it added records up,
# into memory tables only) over the records of each. Prints for the best run of each: seconds,
# records per second and per CPU second (the program's and the server's together, which the
# load of others on a shared machine sways less), the ratios to the baseline on the same
# records, records per memory-table row (the fold ratio), statements per record and the
# builder's peak memory; and the times of all runs. Everything it starts is stopped on the way
# out, also on an error or Ctrl-C. Scratch data: <build dir>/bench-run.
#
# The server's InnoDB buffer pool is raised to BENCH_POOL_MIB (default 256) MiB: the summary
# tables of a million records do not fit the sandbox's 16 MiB, and with BENCH_POOL_MIB=16 the
# run measures mostly the server's page traffic.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$top/build-bench}
work=$build/bench-run
base=$work/base
root=$work/R
name=condenser_bench
first_port=${BENCH_PORT:-33150}

devices=2
days=3
first_day=20120323
files=10
blocks=20
records=${BENCH_RECORDS:-280}
aged_stamp="2012-03-26 00:00:00"
deadline_seconds=${BENCH_DEADLINE:-3600}
pool_mib=${BENCH_POOL_MIB:-256}
repeats=${BENCH_REPEAT:-2}
# profile:account
runs="realistic:bench1 unique:bench2"

# shellcheck source=scripts/installation-lib.sh
source "$top/scripts/installation-lib.sh"
install_stop_traps

case "$records" in
    '' | *[!0-9]* | 0) fail "BENCH_RECORDS must be a positive number, not '$records'" ;;
esac
case "$repeats" in
    '' | *[!0-9]* | 0) fail "BENCH_REPEAT must be a positive number, not '$repeats'" ;;
esac
store_days=$(for i in $(seq 0 $((days - 1))); do date -d "$first_day + $i day" +%Y%m%d; done)

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

# user + system CPU seconds of a process so far
cpu_seconds() {
    awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.2f\n", ($12 + $13) / hz }' "/proc/$1/stat"
}

# Server counters, "name value" per line.
server_counters() {
    sql -e "select lower(variable_name), variable_value from information_schema.global_status
            where variable_name in ('QUESTIONS', 'COM_INSERT', 'COM_INSERT_SELECT', 'COM_SELECT',
            'COM_CREATE_TABLE', 'COM_DROP_TABLE', 'COM_BEGIN', 'COM_COMMIT', 'COM_ROLLBACK',
            'COM_CHANGE_DB', 'COM_SHOW_TABLES') order by 1"
}

# Every day directory of the account's store has its last A, F and T file marked summarised.
all_summarised() {
    local account=$1 day_dir line last=$((files - 1))
    for day_dir in "$base/log_data/$account"/devid_*/*/; do
        line=$("$build/tools/lsdump/lsdump" --status "$day_dir" 2>/dev/null |
            awk -v last="$last" '$1 ~ /^[AFT]$/ { split($3, p, ","); if ($3 != "none" && p[1] == last) n++ }
                                 END { print n + 0 }')
        [ "$line" -eq 3 ] || return 1
    done
}

# The bookkeeping rows of the account so far (one query: cheaper to ask often than the status
# files); empty while some bookkeeping table does not exist yet.
bookkeeping_rows() {
    local account=$1 dev day union=""
    for dev in $(seq 1 "$devices"); do
        for day in $store_days; do
            union="$union${union:+ union all }select count(*) n from $account.LogMid_${dev}_$day"
        done
    done
    sql -e "select sum(n) from ($union) t" 2>/dev/null || true
}

write_store() {
    local profile=$1 account=$2 t0 t1 store_bytes
    t0=$(now)
    "$build/tools/lsgen/lsgen" --out "$base" --accounts "$account" --devices "$devices" --days "$days" \
        --first-day "$first_day" --types AFT --files "$files" --blocks "$blocks" --records "$records" \
        --profile "$profile" --manifest "$work/$profile.manifest.tsv" >"$work/lsgen.$profile.out" 2>&1 || {
        cat "$work/lsgen.$profile.out" >&2
        fail "writing the $profile store failed"
    }
    find "$base/log_data/$account" -name '*.dat' -exec touch -d "$aged_stamp" {} +
    t1=$(now)
    store_bytes=$(du -sb "$base/log_data/$account" | awk '{ print $1 }')
    say "Log store $account ($profile profile): $(($(wc -l <"$work/$profile.manifest.tsv") - 1)) records in" \
        "$((devices * days * 3 * files)) data files, $((store_bytes / 1048576)) MiB (written in $(elapsed "$t0" "$t1") s)"
}

# Runs condenser over the account's store, from nothing summarised, until all of it is; writes
# <work>/<profile>.condenser.<rep>: seconds, peak KiB, CPU seconds, server CPU seconds, and the
# server's counters around the run into <profile>.counters.<rep>.{0,1,2}.
run_condenser() {
    local profile=$1 account=$2 rep=$3 server_pid server_cpu0 server_cpu1 finished status=0 polls=0
    local expected=$((devices * days * files * 4))
    sql -e "drop database if exists $account; create database $account"
    rm -rf "$base/log_data/$account"/devid_*/*/read_status
    lay_out_installation "$account"
    server_pid=$(cat "$base/mysqld.pid")
    # Counters around the run; one snapshot's own statements are measured and taken off.
    server_counters >"$work/$profile.counters.$rep.0"
    server_counters >"$work/$profile.counters.$rep.1"
    server_cpu0=$(cpu_seconds "$server_pid")
    say "Run $rep: condenser over the $profile store until every data file is summarised"
    start_condenser
    while :; do
        polls=$((polls + 1))
        if [ "$(bookkeeping_rows "$account")" = "$expected" ] && all_summarised "$account"; then
            finished=$(now)
            break
        fi
        pid_alive "$condenser_pid" || {
            tail -n 20 "$(run_log)" >&2 2>/dev/null || true
            fail "condenser ended before the store was summarised; run log: $(run_log)"
        }
        awk -v a="$condenser_started" -v b="$(now)" -v d="$deadline_seconds" 'BEGIN { exit !(b - a > d) }' &&
            fail "the store was not summarised within $deadline_seconds seconds; run log: $(run_log)"
        sleep 0.1
    done
    local peak_kib cpu
    peak_kib=$(awk '/^VmHWM:/ { print $2 }' "/proc/$condenser_pid/status")
    cpu=$(cpu_seconds "$condenser_pid")
    server_cpu1=$(cpu_seconds "$server_pid")
    stop_condenser || status=$?
    [ "$status" -eq 0 ] || fail "condenser exited with status $status"
    server_counters >"$work/$profile.counters.$rep.2"
    echo "seconds $(elapsed "$condenser_started" "$finished") peak_kib $peak_kib cpu $cpu" \
        "server_cpu $(elapsed "$server_cpu0" "$server_cpu1") polls $polls" >"$work/$profile.condenser.$rep"
}

run_baseline() {
    local profile=$1 rep=$2 server_pid cpu0 cpu1
    server_pid=$(cat "$base/mysqld.pid")
    say "Run $rep: the baseline over the records of the $profile store"
    sql -e "drop database if exists bench_baseline; create database bench_baseline"
    cpu0=$(cpu_seconds "$server_pid")
    "$build/bench/bench_upsert_baseline" --manifest "$work/$profile.manifest.tsv" \
        --xml "$top/deploy/hx/xml/gwlog.xml" --port "$port" --password "$MYSQL_PASSWORD" \
        --database bench_baseline >"$work/$profile.baseline.$rep" 2>&1 || {
        cat "$work/$profile.baseline.$rep" >&2
        fail "the baseline failed"
    }
    cpu1=$(cpu_seconds "$server_pid")
    echo "server_cpu $(elapsed "$cpu0" "$cpu1")" >>"$work/$profile.baseline.$rep"
}

# The repetition with the shortest time of a program and profile: its number.
best_of() {
    local kind=$1 profile=$2
    for rep in $(seq 1 "$repeats"); do
        awk -v rep="$rep" '{ for (i = 1; i < NF; i += 2) if ($i == "seconds") print $(i + 1), rep }' \
            "$work/$profile.$kind.$rep"
    done | sort -n | head -n 1 | awk '{ print $2 }'
}

main() {
    "$top/scripts/install-deps.sh"
    stop_leftovers
    rm -rf "$work"
    mkdir -p "$work"

    say "Building (Release) in $build"
    if ! { cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF &&
            cmake --build "$build" -j"$(nproc)" --target condenser lsgen lsdump bench_upsert_baseline; } \
            >"$work/build.log" 2>&1; then
        tail -n 30 "$work/build.log" >&2
        fail "the build failed; see $work/build.log"
    fi

    start_server "$first_port"
    # The sandbox starts with a 16 MiB buffer pool for quick test start-ups; the summary tables of
    # a million records outgrow that many times over, so give the server a production-like pool.
    sql -e "set global innodb_buffer_pool_size = $((pool_mib * 1048576))"
    local i
    for i in $(seq 1 150); do
        [ "$(sql -e "select @@innodb_buffer_pool_size")" -lt $((pool_mib * 1048576)) ] || break
        sleep 0.2
    done
    say "MariaDB $(sql -e "select version()") on 127.0.0.1:$port, InnoDB buffer pool" \
        "$(($(sql -e "select @@innodb_buffer_pool_size") / 1048576)) MiB, max_allowed_packet" \
        "$(sql -e "select @@max_allowed_packet")"

    local run rep
    for run in $runs; do
        write_store "${run%%:*}" "${run#*:}"
    done
    # Each program on each store, in turn, repeats times: the best run of each counts, so that
    # the load of others on a shared machine weighs as little as it can.
    for rep in $(seq 1 "$repeats"); do
        for run in $runs; do
            run_condenser "${run%%:*}" "${run#*:}" "$rep"
            run_baseline "${run%%:*}" "$rep"
        done
    done
    report
    stop_server
}

report() {
    local profile b c
    say ""
    say "Summary builder benchmark ($(nproc) CPUs, best of $repeats runs each; per store" \
        "$((devices * days * 3 * files)) data files of $((blocks * records)) records: A, F, T)"
    printf '  %-21s %8s %7s %8s %7s %8s %9s %7s %7s %8s %9s\n' "" "records" "seconds" "rec/s" "vs base" \
        "CPU s" "rec/CPU s" "vs base" "rec/row" "stmt/rec" "peak RSS"
    for profile in ${runs//:bench[0-9]/}; do
        b=$(best_of baseline "$profile")
        c=$(best_of condenser "$profile")
        awk -v profile="$profile" '
            FILENAME ~ /counters\.[0-9]+\.0$/ { c0[$1] = $2; next }
            FILENAME ~ /counters\.[0-9]+\.1$/ { c1[$1] = $2; next }
            FILENAME ~ /counters\.[0-9]+\.2$/ { c2[$1] = $2; next }
            FILENAME ~ /\.condenser\.[0-9]+$/ { for (i = 1; i < NF; i += 2) c[$i] = $(i + 1); next }
            FILENAME ~ /\.baseline\.[0-9]+$/ { for (i = 1; i < NF; i += 2) b[$i] = $(i + 1); next }
            END {
                for (k in c2) d[k] = (c2[k] - c1[k]) - (c1[k] - c0[k])
                # the polls for the end of the run are no statements of the condenser
                d["questions"] -= c["polls"]
                d["com_select"] -= c["polls"]
                n = b["records"]
                fold = b["upserts"] / b["memory_rows"]
                bcpu = b["cpu_seconds"] + b["server_cpu"]
                ccpu = c["cpu"] + c["server_cpu"]
                rate = n / c["seconds"]
                printf "  %-21s %8d %7.1f %8.0f %7s %8.1f %9.0f %7s %7.2f %8.3f %9s\n", "baseline, " profile, n,
                    b["seconds"], b["records_per_second"], "1.0x", bcpu, n / bcpu, "1.0x", fold,
                    b["statements"] / n, "-"
                printf "  %-21s %8d %7.1f %8.0f %6.1fx %8.1f %9.0f %6.1fx %7.2f %8.4f %5.1f MiB\n", "condenser, " profile,
                    n, c["seconds"], rate, rate / b["records_per_second"], ccpu, n / ccpu, (n / ccpu) / (n / bcpu),
                    fold, d["questions"] / n, c["peak_kib"] / 1024
                printf "    condenser CPU %.1f s, server %.1f s; baseline CPU %.1f s, server %.1f s\n",
                    c["cpu"], c["server_cpu"], b["cpu_seconds"], b["server_cpu"]
                printf "    condenser sent %d statements: insert %d (memory-table upserts, bookkeeping rows),\n" \
                       "      insert ... select %d, select %d, create table %d, drop table %d, begin %d, commit %d, use %d\n",
                    d["questions"], d["com_insert"], d["com_insert_select"], d["com_select"], d["com_create_table"],
                    d["com_drop_table"], d["com_begin"], d["com_commit"], d["com_change_db"]
            }' "$work/$profile.counters.$c.0" "$work/$profile.counters.$c.1" "$work/$profile.counters.$c.2" \
            "$work/$profile.condenser.$c" "$work/$profile.baseline.$b"
    done
    for profile in ${runs//:bench[0-9]/}; do
        printf '  all runs, %s: condenser' "$profile"
        for rep in $(seq 1 "$repeats"); do awk '{ printf " %s s", $2 }' "$work/$profile.condenser.$rep"; done
        printf '; baseline'
        for rep in $(seq 1 "$repeats"); do
            awk '{ for (i = 1; i < NF; i += 2) if ($i == "seconds") printf " %s s", $(i + 1) }' "$work/$profile.baseline.$rep"
        done
        printf '\n'
    done
    say "  vs base: the condenser's records per second (wall clock; per CPU second of it and the server)"
    say "  over the baseline's on the same records; rec/row: records per memory-table row (the fold ratio);"
    say "  stmt/rec: statements per record; targets: realistic >= 10x, unique >= 2x, peak RSS <= 54 MiB"
    say "  scratch data and logs: $work"
}

main "$@"
