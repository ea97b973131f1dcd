#!/usr/bin/env bash
# Throughput of the summary builder against the plain per-record upsert floor.
#
#   bench/condenser_bench.sh
#
# Builds (Release) into build-bench/ (BENCH_BUILD_DIR overrides), starts a private MariaDB server
# (first port tried: BENCH_PORT, default 33150), writes a log store of about a million A, F and T
# records with lsgen (BENCH_RECORDS records per block, default 280: 1 008 000 records), runs the
# real condenser over it in a scratch installation until every file is summarised, then runs
# bench_upsert_baseline over the same records on the same server, and prints both rates, the
# builder's peak memory and the statements it sent per record. Everything it starts is stopped
# on the way out, also on an error or Ctrl-C. Scratch data: <build dir>/bench-run.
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

account=bench1
devices=2
days=3
first_day=20120323
files=10
blocks=20
records=${BENCH_RECORDS:-280}
aged_stamp="2012-03-26 00:00:00"
deadline_seconds=${BENCH_DEADLINE:-3600}
pool_mib=${BENCH_POOL_MIB:-256}

# shellcheck source=scripts/installation-lib.sh
source "$top/scripts/installation-lib.sh"
install_stop_traps

case "$records" in
    '' | *[!0-9]* | 0) fail "BENCH_RECORDS must be a positive number, not '$records'" ;;
esac

now() { date +%s.%N; }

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

# Every day directory of the store has its last A, F and T file marked summarised by condenser.
all_summarised() {
    local day_dir line last=$((files - 1))
    for day_dir in "$base/log_data/$account"/devid_*/*/; do
        line=$("$build/tools/lsdump/lsdump" --status "$day_dir" 2>/dev/null |
            awk -v last="$last" '$1 ~ /^[AFT]$/ { split($3, p, ","); if ($3 != "none" && p[1] == last) n++ }
                                 END { print n + 0 }')
        [ "$line" -eq 3 ] || return 1
    done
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
    say "MariaDB server on 127.0.0.1:$port, InnoDB buffer pool" \
        "$(($(sql -e "select @@innodb_buffer_pool_size") / 1048576)) MiB"

    local t0 t1
    t0=$(now)
    "$build/tools/lsgen/lsgen" --out "$base" --accounts "$account" --devices "$devices" --days "$days" \
        --first-day "$first_day" --types AFT --files "$files" --blocks "$blocks" --records "$records" \
        --manifest "$work/manifest.tsv" >"$work/lsgen.out" 2>&1 || {
        cat "$work/lsgen.out" >&2
        fail "writing the log store failed"
    }
    find "$base/log_data" -name '*.dat' -exec touch -d "$aged_stamp" {} +
    t1=$(now)
    local data_files=$((devices * days * 3 * files)) store_records store_bytes
    store_records=$(($(wc -l <"$work/manifest.tsv") - 1))
    store_bytes=$(du -sb "$base/log_data" | awk '{ print $1 }')
    say "Log store: $store_records records in $data_files data files, $((store_bytes / 1048576)) MiB" \
        "(written in $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }') s)"

    sql -e "create database $account; create database bench_baseline"
    lay_out_installation "$account"

    # Counters around the run; one snapshot's own statements are measured and taken off.
    server_counters >"$work/counters.0"
    server_counters >"$work/counters.1"
    local server_pid server_cpu0 server_cpu1 server_cpu2
    server_pid=$(cat "$base/mysqld.pid")
    server_cpu0=$(cpu_seconds "$server_pid")

    say "Running condenser until every data file is summarised"
    start_condenser
    local started=$condenser_started finished=""
    while :; do
        if all_summarised; then
            finished=$(now)
            break
        fi
        pid_alive "$condenser_pid" || {
            tail -n 20 "$(run_log)" >&2 2>/dev/null || true
            fail "condenser ended before the store was summarised; run log: $(run_log)"
        }
        awk -v a="$started" -v b="$(now)" -v d="$deadline_seconds" 'BEGIN { exit !(b - a > d) }' &&
            fail "the store was not summarised within $deadline_seconds seconds; run log: $(run_log)"
        sleep 0.2
    done
    local peak_kib condenser_cpu
    peak_kib=$(awk '/^VmHWM:/ { print $2 }' "/proc/$condenser_pid/status")
    condenser_cpu=$(cpu_seconds "$condenser_pid")
    server_cpu1=$(cpu_seconds "$server_pid")
    local status=0
    stop_condenser || status=$?
    [ "$status" -eq 0 ] || fail "condenser exited with status $status"
    server_counters >"$work/counters.2"

    local logmid_rows=0 t
    for t in $(sql -e "select table_name from information_schema.tables
                       where table_schema = '$account' and table_name like 'LogMid\\_%'"); do
        logmid_rows=$((logmid_rows + $(sql -e "select count(*) from $account.$t")))
    done
    [ "$logmid_rows" -eq $((data_files / 3 * 4)) ] ||
        fail "the bookkeeping tables hold $logmid_rows rows, not $((data_files / 3 * 4)) (A, U, F, T per file)"

    say "Running the baseline over the same records"
    "$build/bench/bench_upsert_baseline" --manifest "$work/manifest.tsv" --xml "$top/deploy/hx/xml/gwlog.xml" \
        --port "$port" --password "$MYSQL_PASSWORD" --database bench_baseline >"$work/baseline.out" 2>&1 || {
        cat "$work/baseline.out" >&2
        fail "the baseline failed"
    }
    server_cpu2=$(cpu_seconds "$server_pid")

    report "$store_records" "$data_files" "$started" "$finished" "$peak_kib" "$condenser_cpu" \
        "$(awk -v a="$server_cpu0" -v b="$server_cpu1" 'BEGIN { printf "%.2f", b - a }')" \
        "$(awk -v a="$server_cpu1" -v b="$server_cpu2" 'BEGIN { printf "%.2f", b - a }')" "$logmid_rows"

    stop_server
}

report() {
    local records=$1 data_files=$2 started=$3 finished=$4 peak_kib=$5 cpu=$6 server_cpu=$7
    local baseline_server_cpu=$8 logmid_rows=$9
    say ""
    say "Summary builder benchmark ($(nproc) CPUs; $records records: A, F, T in $data_files data files)"
    awk -v records="$records" -v started="$started" -v finished="$finished" -v peak="$peak_kib" \
        -v cpu="$cpu" -v scpu="$server_cpu" -v bscpu="$baseline_server_cpu" -v bookkeeping="$logmid_rows" \
        -v files="$data_files" '
        FILENAME ~ /counters\.0$/ { c0[$1] = $2; next }
        FILENAME ~ /counters\.1$/ { c1[$1] = $2; next }
        FILENAME ~ /counters\.2$/ { c2[$1] = $2; next }
        FILENAME ~ /baseline\.out$/ {
            for (i = 1; i < NF; i += 2) b[$i] = $(i + 1)
            next
        }
        END {
            # statements of the builder: counter change over the run less one snapshot own share
            for (k in c2) d[k] = (c2[k] - c1[k]) - (c1[k] - c0[k])
            wall = finished - started
            rate = records / wall
            upserts = d["com_insert"] - bookkeeping
            printf "  %-34s %9s %13s %14s %12s\n", "", "seconds", "records/s", "statements/rec", "peak RSS"
            printf "  %-34s %9.1f %13.0f %14.3f %8.1f MiB\n", "condenser (whole program)", wall, rate,
                d["questions"] / records, peak / 1024
            printf "  %-34s %9.1f %13.0f %14.3f\n", "baseline (per-record upserts only)", b["seconds"],
                b["records_per_second"], b["statements"] / b["records"]
            printf "  condenser reaches %.0f%% of the baseline rate\n", 100 * rate / b["records_per_second"]
            printf "  CPU seconds: condenser %.1f, server during condenser %.1f, server during baseline %.1f\n",
                cpu, scpu, bscpu
            printf "  statements condenser sent: %d in all, %.3f per record:\n", d["questions"],
                d["questions"] / records
            printf "    upserts %d (%.3f per record; baseline %d), conversions (insert ... select) %d,\n",
                upserts, upserts / records, b["upserts"], d["com_insert_select"]
            printf "    bookkeeping inserts %d, selects %d, create table %d, drop table %d,\n",
                bookkeeping, d["com_select"], d["com_create_table"], d["com_drop_table"]
            printf "    start transaction %d, commit %d, rollback %d, use %d; %.1f statements per data file\n",
                d["com_begin"], d["com_commit"], d["com_rollback"], d["com_change_db"],
                (d["questions"] - upserts) / files
        }' "$work/counters.0" "$work/counters.1" "$work/counters.2" "$work/baseline.out"
    say "  scratch data and logs: $work"
}

main "$@"
