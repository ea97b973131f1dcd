#!/usr/bin/env bash
# A private MariaDB server for the database tests.
#
#   mysql-sandbox.sh start|stop|status BASE PORT
#
# The data directory is "BASE/MYSQL/MySQL Server 5.0/data", the layout the programs expect under
# the base directory named by mysql_path.ini. The server listens on 127.0.0.1:PORT only, keeps
# table names as written (lower_case_table_names=0), may read load files from any directory
# (secure_file_priv empty) and defaults to MyISAM tables, latin1 and an empty sql_mode, as the
# MySQL 5.0 servers the programs were written for. Root logs in over TCP with a password;
# BASE/sandbox.env tells the tests how to connect.
set -euo pipefail

usage() {
    echo "usage: $0 start|stop|status BASE PORT" >&2
    exit 2
}

[ $# -eq 3 ] || usage
action=$1
base=$2
port=$3
case "$port" in
    ''|*[!0-9]*) echo "mysql-sandbox: port must be a number, not '$port'" >&2; exit 2 ;;
esac
mkdir -p "$base"
base=$(cd "$base" && pwd)

datadir="$base/MYSQL/MySQL Server 5.0/data"
pidfile="$base/mysqld.pid"
errlog="$base/mysqld.err"
envfile="$base/sandbox.env"
password="sandbox-root-pw"
socket="$base/mysqld.sock"
# A Unix socket path holds at most 107 bytes; a deep build tree falls back to /tmp.
if [ ${#socket} -gt 100 ]; then
    socket="/tmp/mysql-sandbox-$port-$(printf '%s' "$base" | md5sum | cut -c1-8).sock"
fi

server=$(command -v mariadbd || command -v mysqld || true)
[ -x "$server" ] || server=/usr/sbin/mariadbd
installer=$(command -v mariadb-install-db || command -v mysql_install_db || true)
client=$(command -v mariadb || command -v mysql || true)
admin=$(command -v mariadb-admin || command -v mysqladmin || true)

run_as=()
if [ "$(id -u)" -eq 0 ]; then
    run_as=(--user=root)
fi

# Options shared by initialisation and the server; small buffers keep start-up fast.
server_opts=(
    --no-defaults
    --skip-name-resolve
    --innodb-buffer-pool-size=16M
    --innodb-log-file-size=8M
    --innodb-doublewrite=0
    --lower-case-table-names=0
    --default-storage-engine=MyISAM
)

server_pid() {
    [ -f "$pidfile" ] || return 1
    local pid
    pid=$(cat "$pidfile" 2>/dev/null || true)
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 1
    echo "$pid"
}

port_in_use() {
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null
}

root_socket() {
    "$client" --no-defaults --protocol=socket "--socket=$socket" -uroot "$@"
}

root_tcp() {
    "$client" --no-defaults --protocol=tcp -h127.0.0.1 "-P$port" -uroot "-p$password" "$@"
}

initialise() {
    # mariadb-install-db cannot work in a directory whose name holds blanks: initialise beside
    # it and move the result into place.
    local staging="$base/.init-data"
    rm -rf "$staging"
    if ! "$installer" "${server_opts[@]}" "--datadir=$staging" "${run_as[@]}" \
            --auth-root-authentication-method=normal --skip-test-db >"$base/install.log" 2>&1; then
        echo "mysql-sandbox: initialising the data directory failed, see $base/install.log" >&2
        tail -n 20 "$base/install.log" >&2
        exit 1
    fi
    mkdir -p "$(dirname "$datadir")"
    mv "$staging" "$datadir"
}

write_env() {
    cat >"$envfile" <<EOF
MYSQL_HOST=127.0.0.1
MYSQL_PORT=$port
MYSQL_USER=root
MYSQL_PASSWORD=$password
MYSQL_SOCKET=$socket
MYSQL_BASE=$base
MYSQL_DATADIR=$datadir
EOF
}

start() {
    if pid=$(server_pid); then
        if root_tcp -e "SELECT 1" >/dev/null 2>&1; then
            write_env
            echo "mysql-sandbox: already running (pid $pid) on 127.0.0.1:$port"
            return 0
        fi
        echo "mysql-sandbox: a server of $base runs (pid $pid) but does not answer on port $port" >&2
        exit 1
    fi
    if port_in_use; then
        echo "mysql-sandbox: port $port on 127.0.0.1 is already in use by another process; choose another port" >&2
        exit 1
    fi
    [ -n "$installer" ] && [ -n "$client" ] || {
        echo "mysql-sandbox: mariadb-server / mariadb-client are not installed" >&2
        exit 1
    }
    [ -d "$datadir/mysql" ] || initialise
    rm -f "$pidfile" "$socket"
    : >"$errlog"
    # Temporary tables go below the base, not to the machine's shared /tmp, where another
    # program's clean-up could delete them under a running statement.
    mkdir -p "$base/tmp"
    setsid "$server" "${server_opts[@]}" "--datadir=$datadir" "${run_as[@]}" "--tmpdir=$base/tmp" \
        --port="$port" --bind-address=127.0.0.1 "--socket=$socket" "--pid-file=$pidfile" \
        "--log-error=$errlog" --secure-file-priv= --sql-mode= --character-set-server=latin1 \
        --skip-log-bin --loose-skip-feedback --max-connections=200 \
        </dev/null >>"$errlog" 2>&1 &
    local launched=$!
    local i answered=0
    for i in $(seq 1 600); do
        if ! kill -0 "$launched" 2>/dev/null; then
            echo "mysql-sandbox: the server ended during start-up:" >&2
            tail -n 20 "$errlog" >&2
            exit 1
        fi
        if root_socket -e "SELECT 1" >/dev/null 2>&1 || root_tcp -e "SELECT 1" >/dev/null 2>&1; then
            answered=1
            break
        fi
        sleep 0.1
    done
    if [ "$answered" -eq 0 ]; then
        echo "mysql-sandbox: the server did not answer within 60 seconds" >&2
        kill -KILL "$launched" 2>/dev/null || true
        exit 1
    fi
    # Root over TCP with a password, the way the programs log in; set once, kept in the data.
    if ! root_tcp -e "SELECT 1" >/dev/null 2>&1; then
        root_socket <<EOF
CREATE USER IF NOT EXISTS 'root'@'127.0.0.1' IDENTIFIED BY '$password';
ALTER USER 'root'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;
FLUSH PRIVILEGES;
EOF
    fi
    if ! root_tcp -e "SELECT 1" >/dev/null 2>&1; then
        echo "mysql-sandbox: root cannot log in over TCP on port $port" >&2
        exit 1
    fi
    write_env
    echo "mysql-sandbox: running (pid $(cat "$pidfile")) on 127.0.0.1:$port, data in $datadir"
}

stop() {
    local pid
    if ! pid=$(server_pid); then
        rm -f "$pidfile"
        echo "mysql-sandbox: not running"
        return 0
    fi
    kill -TERM "$pid" 2>/dev/null || true
    local i
    for i in $(seq 1 600); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        echo "mysql-sandbox: the server did not stop within 60 seconds; killing it" >&2
        kill -KILL "$pid" 2>/dev/null || true
        sleep 0.5
    fi
    rm -f "$pidfile" "$socket"
    echo "mysql-sandbox: stopped"
}

status() {
    local pid
    if pid=$(server_pid); then
        echo "mysql-sandbox: running (pid $pid) on 127.0.0.1:$port"
        return 0
    fi
    echo "mysql-sandbox: not running"
    return 3
}

case "$action" in
    start) start ;;
    stop) stop ;;
    status) status ;;
    *) usage ;;
esac
