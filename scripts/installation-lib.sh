# Shared by scripts/demo.sh and the benchmarks in bench/ (sourced, not run): a private MariaDB
# server, a scratch installation laid out the way the programs expect it, and condenser and
# bulkfeed started and stopped by their process ids.
#
# The sourcing script sets:
#   top    the source tree          build  the build directory (the programs and tools)
#   work   scratch directory for output files of this run
#   base   the server's base: data under base/MYSQL, log store under base/log_data
#   root   the installation root R (programs in root/hx)
#   name   the script's name for messages

condenser_pid=""
condenser_started=""
bulkfeed_pid=""
port=""
MYSQL_PASSWORD=""
client=$(command -v mariadb || command -v mysql || true)

say() { printf '%s\n' "$*"; }
fail() {
    printf '%s: %s\n' "$name" "$*" >&2
    exit 1
}

sql() {
    "$client" --no-defaults --protocol=tcp -h127.0.0.1 "-P$port" -uroot "-p$MYSQL_PASSWORD" -N -B "$@" </dev/null
}

pid_alive() { [ -n "$1" ] && kill -0 "$1" 2>/dev/null; }

# TERM, then up to 30 s for a clean exit, then KILL.
stop_pid() {
    local pid=$1 i
    pid_alive "$pid" || return 0
    kill -TERM "$pid" 2>/dev/null || true
    for i in $(seq 1 300); do
        pid_alive "$pid" || return 0
        sleep 0.1
    done
    printf '%s: process %s did not stop within 30 seconds; killing it\n' "$name" "$pid" >&2
    kill -KILL "$pid" 2>/dev/null || true
}

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# The server of this base is the one started with its pid file; an interrupted start may not have
# written that file yet, so the server is also looked up by that argument.
server_pattern() { printf '%s' "--pid-file=$base/mysqld.pid" | sed 's/[][\\.*^$+?(){}|]/\\&/g'; }

stop_server() {
    local p=${port:-0} pid pattern
    if [ -f "$base/mysqld.pid" ]; then
        [ -f "$base/sandbox.env" ] && p=$(sed -n 's/^MYSQL_PORT=//p' "$base/sandbox.env")
        "$top/scripts/mysql-sandbox.sh" stop "$base" "${p:-0}" >/dev/null || true
    fi
    pattern=$(server_pattern)
    for pid in $(pgrep -f -- "$pattern" || true); do
        stop_pid "$pid"
    done
}

# Starts the server on the first free port from $1 on; sets port and MYSQL_PASSWORD.
start_server() {
    local first=$1 p
    port=""
    for p in $(seq "$first" $((first + 99))); do
        if port_free "$p"; then
            port=$p
            break
        fi
    done
    [ -n "$port" ] || fail "no free port on 127.0.0.1 between $first and $((first + 99))"
    "$top/scripts/mysql-sandbox.sh" start "$base" "$port" >"$work/sandbox.out" 2>&1 || {
        cat "$work/sandbox.out" >&2
        fail "the MariaDB server did not start"
    }
    MYSQL_PASSWORD=$(sed -n 's/^MYSQL_PASSWORD=//p' "$base/sandbox.env")
}

# Prints the file with the line matching the pattern replaced.
set_line() {
    awk -v pat="$2" -v line="$3" '$0 ~ pat { print line; next } { print }' "$1"
}

# root/hx with condenser and the definition file, root/mysql_path.ini naming base, and the web
# front end's files: dbinfo.conf (the sample's host and user; this server's port and password;
# the given databases) and update.ini.
lay_out_installation() {
    local hx=$root/hx i=0 db
    mkdir -p "$hx/xml" "$root/zoraz/inc" "$root/zoraz/src"
    cp "$build/condenser/condenser" "$hx/condenser"
    cp "$top/deploy/hx/xml/gwlog.xml" "$hx/xml/gwlog.xml"
    cp "$top/deploy/zoraz/src/update.ini" "$root/zoraz/src/update.ini"
    set_line "$top/deploy/mysql_path.ini.sample" '^path *=' "path = $base" >"$root/mysql_path.ini"
    {
        grep -Ev '^(port|password|dbcount|dbname[0-9]*|dbdepict[0-9]*)=' "$top/deploy/zoraz/inc/dbinfo.conf.sample"
        echo "port=$port"
        echo "password=$MYSQL_PASSWORD"
        echo "dbcount=$#"
        for db in "$@"; do
            echo "dbname$i=$db"
            i=$((i + 1))
        done
    } >"$root/zoraz/inc/dbinfo.conf"
}

run_log() { ls "$root"/hx/log/midtable/condenser*.txt 2>/dev/null | tail -n 1; }

# Starts condenser in its program directory with the given arguments; condenser_started is the
# launch time. Only one may run on the machine: another one is waited for up to a minute.
start_condenser() {
    local waited=0 status
    while :; do
        condenser_started=$(date +%s.%N)
        (cd "$root/hx" && exec ./condenser "$@") >"$work/condenser.out" 2>&1 &
        condenser_pid=$!
        echo "$condenser_pid" >"$work/condenser.pid"
        sleep 1
        pid_alive "$condenser_pid" && return 0
        status=0
        wait "$condenser_pid" || status=$?
        condenser_pid=""
        if [ "$status" -eq 1 ] && grep -q "Another instence is running now" "$(run_log)" 2>/dev/null; then
            [ "$waited" -lt 60 ] || fail "another condenser runs on this machine (only one may run at a time); stop it first"
            [ "$waited" -gt 0 ] || say "Another condenser runs on this machine; waiting up to a minute for it to end"
            sleep 2
            waited=$((waited + 3))
            continue
        fi
        tail -n 20 "$(run_log)" >&2 2>/dev/null || true
        fail "condenser ended at start-up with status $status; run log: $(run_log)"
    done
}

# The bulk loader's files in root/hx: the program, its database settings (this server, root,
# the password enciphered as the web front end stores it), the account file with the given
# accounts, its settings (the shortest poll times, so the newest day is read a minute after the
# full pass) and the table check script with its credentials (mode 0600).
lay_out_loader() {
    local hx=$root/hx
    mkdir -p "$hx/config"
    cp "$build/bulkfeed/bulkfeed" "$hx/bulkfeed"
    printf '[DB_CONFIG]\r\nSQLPort = %s\r\nSQLServer = 127.0.0.1\r\nSQLUser = root\r\nSQLPWD = %s\r\n' \
        "$port" "$("$build/tools/dbpasswd/dbpasswd" "$MYSQL_PASSWORD")" >"$hx/config/dbconf.ini"
    "$build/tools/accountgen/accountgen" --out "$hx/config/syncaccount.dat" "$@" >/dev/null
    printf '[varias]\r\nSleepTime = 30\r\nMaxLoadFileSize = 20\r\nMaxLoadFileInterTime = 30\r\nMinLeftSize = 10\r\nMaxReadFileInterTime = 60\r\nRecheckInterTime = 600\r\nPathApply = 0\r\nMemDiskSize = 20\r\nCheckInDates = 3\r\n' \
        >"$hx/config/loadvars.inf"
    install -m 0755 "$top/deploy/hx/checkalltables.cmd" "$hx/checkalltables.cmd"
    (
        umask 077
        printf '[client]\nhost = 127.0.0.1\nport = %s\nuser = root\npassword = %s\nprotocol = tcp\n' \
            "$port" "$MYSQL_PASSWORD" >"$hx/checkalltables.cnf"
    )
}

loader_run_log() { ls "$root"/hx/log/bulkfeed/bulkfeed*.txt 2>/dev/null | tail -n 1; }

# Starts bulkfeed in its program directory. Only one may run on the machine: another one is
# waited for up to a minute.
start_bulkfeed() {
    local waited=0 status
    while :; do
        (cd "$root/hx" && exec ./bulkfeed) >"$work/bulkfeed.out" 2>&1 &
        bulkfeed_pid=$!
        echo "$bulkfeed_pid" >"$work/bulkfeed.pid"
        sleep 1
        pid_alive "$bulkfeed_pid" && return 0
        status=0
        wait "$bulkfeed_pid" || status=$?
        bulkfeed_pid=""
        if [ "$status" -eq 0 ] && grep -q "another instance is running" "$work/bulkfeed.out" 2>/dev/null; then
            [ "$waited" -lt 60 ] || fail "another bulkfeed runs on this machine (only one may run at a time); stop it first"
            [ "$waited" -gt 0 ] || say "Another bulkfeed runs on this machine; waiting up to a minute for it to end"
            sleep 2
            waited=$((waited + 3))
            continue
        fi
        tail -n 20 "$(loader_run_log)" >&2 2>/dev/null || true
        fail "bulkfeed ended at start-up with status $status; run log: $(loader_run_log)"
    done
}

# Stops the bulkfeed started above; returns its exit status.
stop_bulkfeed() {
    [ -n "$bulkfeed_pid" ] || return 0
    local pid=$bulkfeed_pid status=0
    bulkfeed_pid=""
    stop_pid "$pid"
    wait "$pid" 2>/dev/null || status=$?
    rm -f "$work/bulkfeed.pid"
    return "$status"
}

# Stops the condenser started above; returns its exit status.
stop_condenser() {
    [ -n "$condenser_pid" ] || return 0
    local pid=$condenser_pid status=0
    condenser_pid=""
    stop_pid "$pid"
    wait "$pid" 2>/dev/null || status=$?
    rm -f "$work/condenser.pid"
    return "$status"
}

# A condenser, a bulkfeed and a server that an earlier, killed run left behind in this scratch
# area.
stop_leftovers() {
    local pid exe
    if [ -f "$work/condenser.pid" ]; then
        pid=$(cat "$work/condenser.pid" 2>/dev/null || true)
        exe=$(readlink "/proc/$pid/exe" 2>/dev/null || true)
        if [ -n "$pid" ] && [[ "$exe" == "$root/hx/condenser"* ]]; then
            say "Stopping the condenser left by a previous run (pid $pid)"
            stop_pid "$pid"
        fi
    fi
    if [ -f "$work/bulkfeed.pid" ]; then
        pid=$(cat "$work/bulkfeed.pid" 2>/dev/null || true)
        exe=$(readlink "/proc/$pid/exe" 2>/dev/null || true)
        if [ -n "$pid" ] && [[ "$exe" == "$root/hx/bulkfeed"* ]]; then
            say "Stopping the bulkfeed left by a previous run (pid $pid)"
            stop_pid "$pid"
        fi
    fi
    if [ -f "$base/mysqld.pid" ] || pgrep -f -- "$(server_pattern)" >/dev/null; then
        say "Stopping the MariaDB server left by a previous run"
        stop_server
    fi
}

# For the EXIT trap: stops whatever this run started, whatever the way out.
stop_everything() {
    local rc=$?
    trap - EXIT INT TERM
    stop_condenser || true
    stop_bulkfeed || true
    stop_server
    [ "$rc" -eq 0 ] || printf '%s: stopped (exit status %s); everything it started is stopped\n' "$name" "$rc" >&2
    exit "$rc"
}

install_stop_traps() {
    trap stop_everything EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
}
