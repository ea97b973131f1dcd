#!/usr/bin/env bash
# Sets everything up and runs both daemons on a local sample:
#   installs what is missing, builds, starts a private MariaDB server on loopback, lays out a
#   demo installation under demo/ (program directory demo/R/hx, web front end files under
#   demo/R/zoraz, log store and server data under demo/base), writes a sample log store, runs
#   condenser and bulkfeed side by side until every data file is summarised and every record
#   loaded, prints what they made, and stops everything.
#
#   scripts/demo.sh            (BUILD_DIR overrides build/, DEMO_PORT the first port tried)
#
# Each run starts from scratch: the previous run's demo/ is stopped and wiped first.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
demo=$top/demo
base=$demo/base
root=$demo/R
first_port=${DEMO_PORT:-33100}

# The sample: 2 accounts x 2 devices x 3 days (Friday to Sunday, so two weeks) x all seven log
# types x 3 files x 4 blocks x 50 records. condenser reads types A, F and T; bulkfeed all seven.
accounts=(acct1 acct2)
devices=2
days=3
first_day=20120323
files=3
blocks=4
records=50
aged_stamp="2012-03-26 00:00:00"
deadline_seconds=${DEMO_DEADLINE:-900}

mismatch=0
work=$demo
name=demo
# shellcheck source=scripts/installation-lib.sh
source "$top/scripts/installation-lib.sh"
install_stop_traps

write_sample_store() {
    local list
    list=$(IFS=,; echo "${accounts[*]}")
    "$build/tools/lsgen/lsgen" --out "$base" --accounts "$list" --devices "$devices" --days "$days" \
        --first-day "$first_day" --types ATFQWIS --files "$files" --blocks "$blocks" --records "$records" \
        --manifest "$demo/manifest.tsv" >"$demo/lsgen.out" 2>&1 || {
        cat "$demo/lsgen.out" >&2
        fail "writing the sample log store failed"
    }
    # A data file counts as finished once it has not changed for five minutes.
    find "$base/log_data" -name '*.dat' -exec touch -d "$aged_stamp" {} +
}

db_list() {
    local a sep="" out=""
    for a in "${accounts[@]}"; do
        out+="$sep'$a'"
        sep=","
    done
    echo "$out"
}

# "db.table" for every table of the demo databases whose name matches the regular expression.
tables_matching() {
    sql -e "select concat(table_schema, '.', table_name) from information_schema.tables
            where table_schema in ($(db_list)) and table_name regexp '$1' order by 1"
}

# Runs "select <columns> from <table>" over every listed table as one union.
union_of() {
    local columns=$1 tables=$2 t q="" sep=""
    for t in $tables; do
        q+="$sep select '${t%%.*}' db, $columns from $t"
        sep=" union all"
    done
    echo "$q"
}

# Bookkeeping rows of the kinds read from files (A, F, T): one per summarised data file.
files_done() {
    local tables
    tables=$(tables_matching '^LogMid_')
    [ -n "$tables" ] || { echo 0; return; }
    sql -e "select count(*) from ($(union_of "type" "$tables")) x where type <> 'U'"
}

wait_until_summarised() {
    local expected=$1 done_files=0 start=$SECONDS
    while :; do
        done_files=$(files_done)
        [ ! -t 1 ] || printf '\r  data files summarised: %s of %s' "$done_files" "$expected"
        [ "$done_files" -lt "$expected" ] || break
        if ! pid_alive "$condenser_pid"; then
            printf '\n'
            tail -n 20 "$(run_log)" >&2 2>/dev/null || true
            fail "condenser ended before the sample was summarised; run log: $(run_log)"
        fi
        if [ $((SECONDS - start)) -ge "$deadline_seconds" ]; then
            printf '\n'
            fail "the sample was not summarised within $deadline_seconds seconds; run log: $(run_log)"
        fi
        sleep 1
    done
    [ -t 1 ] || printf '  data files summarised: %s of %s' "$done_files" "$expected"
    printf ' (%d s)\n' $((SECONDS - start))
}

# Per kind from the manifest: records read and the counter total the summaries must hold.
#   A: every action record; counter = records with result 2, 3 or 4 (rejected, recorded, virus)
#   U: action records of the URL service with index1 set; same counter
#   F: traffic records; counter = up + down volume
#   T: online-time records; counter = seconds, without the records of the excluded service
store_totals() {
    awk -F'\t' '
        NR == 1 || $8 != "ok" { next }
        {
            n = split($1, part, "/"); kind = part[n - 2]
            if (kind == "A") {
                counted = ($17 == 2 || $17 == 3 || $17 == 4)
                read["A"]++; total["A"] += counted
                if ($14 == 3281598801 && $19 != 0) { read["U"]++; total["U"] += counted }
            } else if (kind == "F") {
                read["F"]++; total["F"] += $23 + $24
            } else if (kind == "T") {
                read["T"]++; if ($14 != 3413590469) total["T"] += $25
            }
        }
        END { split("A U F T", k, " "); for (i = 1; i <= 4; i++) printf "%s %d %.0f\n", k[i], read[k[i]], total[k[i]] }
    ' "$demo/manifest.tsv"
}

counter_of() {
    case "$1" in
        A | U) echo "recordcount + rejectedcount + viruscount" ;;
        F) echo "total_stream_flux" ;;
        T) echo "seconds" ;;
    esac
}

# "<rows> <tables> <counter total>" over the summary tables of one kind and period.
summary_of() {
    local kind=$1 period=$2 tables count
    tables=$(tables_matching "^Mid${kind}${period}_[0-9]{8}\$")
    count=$(echo "$tables" | grep -c . || true)
    [ "$count" -gt 0 ] || { echo "0 0 0"; return; }
    echo "$(sql -e "select count(*), coalesce(sum(c), 0) from ($(union_of "$(counter_of "$kind") c" "$tables")) x" |
        awk -v t="$count" '{ print $1, t, $2 }')"
}

top_users() {
    local kind=$1 counter=$2 unit=$3 tables
    tables=$(tables_matching "^Mid${kind}1D_[0-9]{8}\$")
    [ -n "$tables" ] || { say "  (no day tables)"; return; }
    sql -e "select db, user_crc, lpad(hex(user_crc), 8, '0'), sum(c) s
            from ($(union_of "user_crc, $counter c" "$tables")) x
            group by db, user_crc order by s desc, db, user_crc limit 5" |
        awk -v unit="$unit" '{ printf "  %-6s user_crc %10s (0x%s)  %15s %s\n", $1, $2, tolower($3), $4, unit }'
}

report() {
    local kind period line expected_total
    say ""
    say "Summary of the sample ($(wc -l <"$demo/manifest.tsv" | awk '{ print $1 - 1 }') records in $((${#accounts[@]} * devices * days * 7 * files)) data files;" \
        "${#accounts[@]} accounts, $devices devices, $days days from $first_day)"
    printf '  %-4s %9s  %-22s %-22s %-22s %s\n' kind "records" "day rows (tables)" "week rows (tables)" \
        "month rows (tables)" "counters (store = day = week = month)"
    while read -r kind n expected_total; do
        line=$(printf '  %-4s %9s ' "$kind" "$n")
        local check="" r t s
        for period in 1D 7W 1M; do
            read -r r t s <<<"$(summary_of "$kind" "$period")"
            line+=$(printf ' %-22s' "$r ($t)")
            [ "$s" = "$expected_total" ] || check+=" $period=$s"
        done
        printf '%s %s %s\n' "$line" "$expected_total" "${check:+MISMATCH:}${check:-ok}"
        [ -z "$check" ] || mismatch=1
    done < <(store_totals)
    say "  (counters: A and U records with result 2, 3 or 4; F bytes up + down; T online seconds)"
    say ""
    say "Top five users by records (A, result 2, 3 or 4):"
    top_users A "recordcount + rejectedcount + viruscount" records
    say "Top five users by traffic (F, total_stream_flux):"
    top_users F "total_stream_flux" bytes
}

# The day tables of bulkfeed: a table letter and a date.
loader_tables_regexp='^[ACFIMOPQSTUW][0-9]{8}$'

# "<letter> <rows>" per table letter, as bulkfeed must load the sample (the loader's rules: action
# records count when their result is 2, 3 or 4 and fill A and, with a tail, their own table;
# other records fill the table of their type).
loader_expected() {
    awk -F'\t' '
        BEGIN { split("1 F 2 M 3 W 4 I 6 T 15 T 7 C 8 O 9 P 10 U 11 S 14 Q", m, " ")
                for (i = 1; i < 24; i += 2) own[m[i]] = m[i + 1] }
        NR == 1 || $7 != "ok" || $8 != "ok" { next }
        {
            n = split($1, part, "/"); logtype = part[n - 2]; t = $5 + 0; len = $6 + 0; r = $17 + 0
            action = (t == 2 || (t >= 7 && t <= 10))
            if (logtype == "A" && !(action && len >= 72 && (r == 2 || r == 3 || r == 4))) next
            if (action) { rows["A"]++; if (len > 72) rows[own[t]]++ }
            else if ((t in own) && len > 0) rows[own[t]]++
        }
        END { for (l in rows) print l, rows[l] }
    ' "$demo/manifest.tsv" | sort
}

# "<letter> <rows> <tables>" per table letter, as loaded so far.
loader_loaded() {
    sql -e "select left(table_name, 1), sum(table_rows), count(*) from information_schema.tables
            where table_schema in ($(db_list)) and table_name regexp '$loader_tables_regexp'
            group by 1 order by 1"
}

loader_done() {
    local letter n rows tables
    while read -r letter n; do
        read -r rows tables <<<"$(loader_loaded | awk -v l="$letter" '$1 == l { print $2, $3 }')"
        [ "${rows:-0}" = "$n" ] || return 1
    done < <(loader_expected)
    return 0
}

wait_until_loaded() {
    local start=$SECONDS
    while ! loader_done; do
        if ! pid_alive "$bulkfeed_pid"; then
            tail -n 20 "$(loader_run_log)" >&2 2>/dev/null || true
            fail "bulkfeed ended before the sample was loaded; run log: $(loader_run_log)"
        fi
        if [ $((SECONDS - start)) -ge "$deadline_seconds" ]; then
            fail "the sample was not loaded within $deadline_seconds seconds; run log: $(loader_run_log)"
        fi
        [ ! -t 1 ] || printf '\r  records loaded: %s of %s' \
            "$(loader_loaded | awk '$1 !~ /[CMOPU]/ { s += $2 } END { print s + 0 }')" \
            "$(loader_expected | awk '$1 !~ /[CMOPU]/ { s += $2 } END { print s + 0 }')"
        sleep 1
    done
    [ ! -t 1 ] || printf '\n'
    say "  every record of the sample is in its table ($((SECONDS - start)) s after the summaries)"
}

loader_report() {
    local letter n rows tables check
    say ""
    say "Bulk loader tables (rows bulkfeed loaded per table letter; expected from the sample's records):"
    printf '  %-6s %-18s %9s  %s\n' table "rows (tables)" expected check
    while read -r letter n; do
        read -r rows tables <<<"$(loader_loaded | awk -v l="$letter" '$1 == l { print $2, $3 }')"
        check=ok
        [ "${rows:-0}" = "$n" ] || { check=MISMATCH; mismatch=1; }
        printf '  %-6s %-18s %9s  %s\n' "$letter" "${rows:-0} (${tables:-0})" "$n" "$check"
    done < <(loader_expected)
    say "  (A holds every action record with result 2, 3 or 4; C, M, O, P and U those with a tail of their own)"
    say "  table check and completeness check: $(grep -c 'time.s up, CheckAllTables' "$(loader_run_log)") and" \
        "$(grep -c 'check the completion of dat files' "$(loader_run_log)") run(s); alarms: $(grep -c ' missing ' "$(loader_run_log)")"
}

main() {
    "$top/scripts/install-deps.sh"
    client=$(command -v mariadb || command -v mysql || true)

    stop_leftovers
    rm -rf "$demo"
    mkdir -p "$demo"

    say "Building condenser, bulkfeed and the tools in $build"
    if ! { cmake -S "$top" -B "$build" &&
            cmake --build "$build" -j"$(nproc)" --target condenser bulkfeed lsgen lsdump accountgen dbpasswd; } \
            >"$demo/build.log" 2>&1; then
        tail -n 30 "$demo/build.log" >&2
        fail "the build failed; see $demo/build.log"
    fi

    say "Starting a private MariaDB server (data under demo/base)"
    start_server "$first_port"
    say "  listening on 127.0.0.1:$port"

    say "Laying out the installation under demo/R and writing the sample log store"
    lay_out_installation "${accounts[@]}"
    lay_out_loader "${accounts[@]}"
    write_sample_store
    local a
    for a in "${accounts[@]}"; do
        sql -e "drop database if exists \`$a\`; create database \`$a\`"
    done

    say "Running condenser and bulkfeed (run logs in demo/R/hx/log/midtable and demo/R/hx/log/bulkfeed)"
    start_condenser
    start_bulkfeed
    wait_until_summarised $((${#accounts[@]} * devices * days * 3 * files))
    say "Waiting for bulkfeed (it reads each device's newest day a minute after its full pass)"
    wait_until_loaded

    report
    loader_report

    say ""
    local status=0 loader_status=0
    stop_condenser || status=$?
    say "condenser stopped (exit status $status); run log: $(run_log)"
    stop_bulkfeed || loader_status=$?
    say "bulkfeed stopped (exit status $loader_status); run log: $(loader_run_log)"
    stop_server
    say "MariaDB server stopped. Data stays in demo/ until the next run."
    [ "$status" -eq 0 ] || fail "condenser exited with status $status"
    [ "$loader_status" -eq 0 ] || fail "bulkfeed exited with status $loader_status"
    [ "$mismatch" -eq 0 ] || fail "the tables do not hold what the sample log store holds"
}

main "$@"
