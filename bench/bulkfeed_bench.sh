#!/usr/bin/env bash
# Throughput of the bulk loader against raw LOAD DATA INFILE of the same rows.
#
#   bench/bulkfeed_bench.sh
#
# Builds (Release) into build-bench/ (BENCH_BUILD_DIR overrides), starts a private MariaDB server
# (first port tried: BENCH_PORT, default 33160), writes a log store of about a million records of
# all seven log types with lsgen (1 account, 2 devices, 3 past days, BENCH_RECORDS records per
# block, default 300: 1 008 000 records; plus a small newest day that stays a left path), then:
#
#   1. the read-and-format path alone (bench_read_format: readers and formatter, load files
#      removed instead of loaded) over the store, one core;
#   2. the real bulkfeed in a scratch installation, timed from its start until its full pass is
#      over (every past day loaded), with its peak memory;
#   3. raw LOAD DATA INFILE of the identical rows (dumped from the loader's tables with SELECT ...
#      INTO OUTFILE) into identical tables (CREATE TABLE ... LIKE) on the same server, with the
#      loader's statement (IGNORE): once with one statement per table, once with each table's rows
#      split into as many statements as the loader sent per table;
#
# and prints the rates side by side. Everything it starts is stopped on the way out, also on an
# error or Ctrl-C. Scratch data: <build dir>/bulkfeed-bench-run.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$top/build-bench}
work=$build/bulkfeed-bench-run
base=$work/base
root=$work/R
name=bulkfeed_bench
first_port=${BENCH_PORT:-33160}

account=bench1
devices=2
first_day=20120320
days=3
newest_day=20120323
files=4
blocks=20
records=${BENCH_RECORDS:-300}
deadline_seconds=${BENCH_DEADLINE:-3600}
# The buffers the loader is specified with: three 2 MiB block buffers and the 24 KiB row buffer.
buffer_kib=$((3 * 2048 + 24))

# shellcheck source=scripts/installation-lib.sh
source "$top/scripts/installation-lib.sh"
install_stop_traps

case "$records" in
    '' | *[!0-9]* | 0) fail "BENCH_RECORDS must be a positive number, not '$records'" ;;
esac

now() { date +%s.%N; }
seconds_between() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
status_kib() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }

# Server counters, "name value" per line.
server_counters() {
    sql -e "select lower(variable_name), variable_value from information_schema.global_status
            where variable_name in ('QUESTIONS', 'COM_LOAD', 'COM_CREATE_TABLE', 'COM_SELECT',
            'COM_SHOW_FIELDS', 'COM_ALTER_TABLE', 'COM_CHANGE_DB') order by 1"
}
counter_change() { awk -v k="$1" 'FNR == 1 { n++ } $1 == k { v[n] = $2 } END { print v[2] - v[1] }' "$2" "$3"; }

# Loads the dumps into fresh copies of the tables in database $1, each table in $2 statements;
# prints the seconds it took.
raw_load() {
    local database=$1 pieces=$2 t p script="$work/raw/load-$1.sql" started finished
    sql -e "create database $database"
    echo "use $database;" >"$script"
    for t in $tables; do
        sql -e "create table $database.$t like $account.$t"
        if [ "$pieces" -le 1 ]; then
            printf "load data infile '%s' ignore into table  \`%s\`;\n" "$work/raw/$t.txt" "$t" >>"$script"
            continue
        fi
        mkdir -p "$work/raw/$database"
        split -n "l/$pieces" "$work/raw/$t.txt" "$work/raw/$database/$t."
        for p in "$work/raw/$database/$t".*; do
            printf "load data infile '%s' ignore into table  \`%s\`;\n" "$p" "$t" >>"$script"
        done
    done
    chmod -R a+r "$work/raw"
    started=$(now)
    sql -e "source $script"
    finished=$(now)
    [ "$(sql -e "select sum(table_rows) from information_schema.tables where table_schema = '$database'")" = \
        "$loader_rows" ] || fail "raw LOAD DATA into $database did not make the loader's $loader_rows rows"
    seconds_between "$started" "$finished"
}

# The loader's day tables of the past days, one per line.
past_tables() {
    sql -e "select table_name from information_schema.tables where table_schema = '$account'
            and table_name regexp '^[ACFIMOPQSTUW][0-9]{8}\$' and right(table_name, 8) < '$newest_day'
            order by 1"
}

main() {
    "$top/scripts/install-deps.sh"
    stop_leftovers
    rm -rf "$work"
    mkdir -p "$work"

    say "Building (Release) in $build"
    if ! { cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF &&
            cmake --build "$build" -j"$(nproc)" --target bulkfeed condenser lsgen lsdump accountgen dbpasswd \
                bench_read_format; } >"$work/build.log" 2>&1; then
        tail -n 30 "$work/build.log" >&2
        fail "the build failed; see $work/build.log"
    fi

    start_server "$first_port"
    say "MariaDB server on 127.0.0.1:$port"

    local t0 t1
    t0=$(now)
    "$build/tools/lsgen/lsgen" --out "$base" --accounts "$account" --devices "$devices" --days "$days" \
        --first-day "$first_day" --files "$files" --blocks "$blocks" --records "$records" --seed 7 \
        --manifest "$work/manifest.tsv" >"$work/lsgen.out" 2>&1 &&
        "$build/tools/lsgen/lsgen" --out "$base" --accounts "$account" --devices "$devices" \
            --day-list "$newest_day" --files 1 --blocks 1 --records 2 --seed 8 >>"$work/lsgen.out" 2>&1 || {
        cat "$work/lsgen.out" >&2
        fail "writing the log store failed"
    }
    t1=$(now)
    local store_records store_bytes
    store_records=$(($(wc -l <"$work/manifest.tsv") - 1))
    store_bytes=$(du -sb "$base/log_data" | awk '{ print $1 }')
    say "Log store: $store_records records of types ATFQWIS in the past days, $((store_bytes / 1048576)) MiB" \
        "(written in $(seconds_between "$t0" "$t1") s)"

    say "Reading and formatting the store without a database (one core)"
    "$build/bench/bench_read_format" "$base/log_data" "$work/read-format" >"$work/read_format.out" 2>&1 || {
        cat "$work/read_format.out" >&2
        fail "the read-and-format run failed"
    }

    sql -e "create database $account"
    lay_out_installation "$account"
    lay_out_loader "$account"

    say "Running bulkfeed until its full pass is over"
    local started finished="" peak_anon=0 anon
    server_counters >"$work/counters.0"
    started=$(now)
    start_bulkfeed
    while :; do
        anon=$(status_kib "$bulkfeed_pid" RssAnon 2>/dev/null || echo 0)
        [ "${anon:-0}" -le "$peak_anon" ] || peak_anon=$anon
        if grep -q "CheckAllTables last check time" "$(loader_run_log)" 2>/dev/null; then
            finished=$(now)
            break
        fi
        pid_alive "$bulkfeed_pid" || {
            tail -n 20 "$(loader_run_log)" >&2 2>/dev/null || true
            fail "bulkfeed ended before its full pass was over; run log: $(loader_run_log)"
        }
        awk -v a="$started" -v b="$(now)" -v d="$deadline_seconds" 'BEGIN { exit !(b - a > d) }' &&
            fail "the full pass did not end within $deadline_seconds seconds; run log: $(loader_run_log)"
        sleep 0.1
    done
    local peak_kib file_kib loader_cpu
    peak_kib=$(status_kib "$bulkfeed_pid" VmHWM)
    file_kib=$(status_kib "$bulkfeed_pid" RssFile)
    loader_cpu=$(awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.1f", ($12 + $13) / hz }' \
        "/proc/$bulkfeed_pid/stat")
    server_counters >"$work/counters.1"
    local status=0
    stop_bulkfeed || status=$?
    [ "$status" -eq 0 ] || fail "bulkfeed exited with status $status"

    local loader_rows
    tables=$(past_tables)
    loader_rows=$(sql -e "select sum(table_rows) from information_schema.tables where table_schema = '$account'
                          and table_name in ($(printf "'%s'," $tables | sed 's/,$//'))")

    say "Raw LOAD DATA INFILE of the same rows into the same tables"
    mkdir -p "$work/raw"
    chmod 0777 "$work/raw"
    local t
    for t in $tables; do
        sql -e "select * into outfile '$work/raw/$t.txt' from $account.$t"
    done
    local loads table_count pieces raw_seconds split_seconds
    loads=$(counter_change com_load "$work/counters.0" "$work/counters.1")
    table_count=$(echo "$tables" | wc -w)
    pieces=$(((loads + table_count / 2) / table_count))
    raw_seconds=$(raw_load raw_load 1)
    split_seconds=$(raw_load raw_split "$pieces")

    report "$store_records" "$loader_rows" "$(seconds_between "$started" "$finished")" "$raw_seconds" \
        "$peak_kib" "$peak_anon" "$file_kib" "$loader_cpu" "$table_count" "$split_seconds" "$pieces" \
        "$(counter_change questions "$work/counters.0" "$work/counters.1")" "$loads"
    stop_server
}

report() {
    local records=$1 rows=$2 seconds=$3 raw_seconds=$4 peak_kib=$5 peak_anon=$6 file_kib=$7 cpu=$8 tables=$9
    local split_seconds=${10} pieces=${11} questions=${12} loads=${13}
    say ""
    say "Bulk loader benchmark ($(nproc) CPUs; $records records of all seven types, $rows rows in $tables tables)"
    awk -v records="$records" -v rows="$rows" -v s="$seconds" -v raw="$raw_seconds" -v peak="$peak_kib" \
        -v anon="$peak_anon" -v file="$file_kib" -v cpu="$cpu" -v buffers="$buffer_kib" -v splitted="$split_seconds" \
        -v pieces="$pieces" -v questions="$questions" -v loads="$loads" -v tables="$tables" '
        { for (i = 1; i < NF; i += 2) f[$i] = $(i + 1) }
        END {
            printf "  %-50s %9s %12s %12s\n", "", "seconds", "rows/s", "records/s"
            printf "  %-50s %9.1f %12.0f %12.0f\n", "bulkfeed, whole program (start to full pass end)", s,
                rows / s, records / s
            printf "  %-50s %9.1f %12.0f\n", "raw LOAD DATA INFILE, same rows and tables", raw, rows / raw
            printf "  %-50s %9.1f %12.0f\n", sprintf("raw, split into %d statements per table", pieces), splitted,
                rows / splitted
            printf "  bulkfeed reaches %.2fx the raw LOAD DATA rate (target 0.85x), %.2fx the split raw rate\n",
                (rows / s) / (rows / raw), (rows / s) / (rows / splitted)
            printf "  bulkfeed: %.1f s CPU of its own (reading, formatting, writing load files) in %.1f s; it sent\n",
                cpu, s
            printf "    %d statements, %d of them LOAD DATA (%.1f per table)\n", questions, loads, loads / tables
            printf "  read-and-format path alone: %d records in %.2f s: %.0f MB/s of records (%.0f MB/s of\n",
                f["records"], f["seconds"], f["record_bytes"] / f["seconds"] / 1e6, f["file_bytes"] / f["seconds"] / 1e6
            printf "    stored data files, %.0f MB/s of rows written); target 300 MB/s of records\n",
                f["rows_bytes"] / f["seconds"] / 1e6
            printf "  peak memory: %.1f MiB resident (VmHWM), of it %.1f MiB anonymous at most and %.1f MiB\n",
                peak / 1024, anon / 1024, file / 1024
            printf "    file-backed (program and libraries); the buffers of the design: %.1f MiB, 1.5x = %.1f MiB\n",
                buffers / 1024, 1.5 * buffers / 1024
        }' "$work/read_format.out"
    say "  scratch data and logs: $work"
}

main "$@"
