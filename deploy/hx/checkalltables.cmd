#!/bin/sh
# checkalltables.cmd: the table check script the bulk loader runs once a day for every account,
# recent day and log type. It compares the day table with the loader's read positions and
# answers with one line on standard output; the loader takes only the first word:
#
#   manual_delete             an operator took the day in hand: the marker file
#                             <log data>/<account>/manual_delete/<date> exists
#   status_file_not_exist     no device of the list has a loader read position for the type and day
#   not_math <rows> <loaded>  the read positions say <loaded> records were loaded, but the table is
#                             missing, empty, or holds fewer than half of them; the loader then
#                             drops the table and loads the day again from the store
#   ok <rows> <loaded>        anything else
#
# A false "not_math" throws a good table away, so every doubt answers otherwise: rows may
# legitimately be fewer than records (records without a row of their own), a read position whose
# check sum does not match, an argument that is not what the loader passes, unusable credentials
# or a server that cannot be asked all end in "error <reason>" with exit status 2, and the loader
# then checks only the table's files.
#
# Usage (the loader starts it directly, never through a shell):
#   checkalltables.cmd ACCOUNT DATE LETTER LOG_DATA_DIR SERVER_DIR DEVICES
#     ACCOUNT       the account and its database: letters, digits, '_' and '-'
#     DATE          the day, yyyymmdd
#     LETTER        the log type, one of A F I T W S Q; the table is LETTER followed by DATE
#     LOG_DATA_DIR  the log store, <base>/log_data
#     SERVER_DIR    the server's directory, <base>/MYSQL/MySQL Server 5.0/
#     DEVICES       the account's device directories, "devid_1,devid_2,..."
#
# Credentials: checkalltables.cnf beside this script, a MySQL option file with a [client] section
# (host, port, user, password). It must be a plain file owned by the user the script runs as and
# readable by that user only (mode 0600 or 0400); otherwise the script refuses to use it.
set -u
export LC_ALL=C

answer_error() {
    printf 'error %s\n' "$*"
    exit 2
}

[ $# -eq 6 ] || answer_error "expected 6 arguments, got $#"
account=$1
date=$2
letter=$3
log_data=$4
server_dir=$5
devices=$6

case "$account" in
    '' | *[!A-Za-z0-9_-]*) answer_error "account name refused" ;;
esac
[ ${#account} -le 64 ] || answer_error "account name too long"
case "$date" in
    [0-9][0-9][0-9][0-9][0-1][0-9][0-3][0-9]) ;;
    *) answer_error "date refused" ;;
esac
case "$letter" in
    A | F | I | T | W | S | Q) ;;
    *) answer_error "log type refused" ;;
esac
for directory in "$log_data" "$server_dir"; do
    case "$directory" in
        /*) ;;
        *) answer_error "directory not absolute" ;;
    esac
    [ -d "$directory" ] || answer_error "no such directory"
done
[ -n "$devices" ] || answer_error "no device"

table=$letter$date
account_dir=$log_data/$account

if [ -e "$account_dir/manual_delete/$date" ]; then
    echo manual_delete
    exit 0
fi

# The loader's read position of one device: its record count, after the check sum of the file
# (CRC-32 of bytes 4 to 15, stored little-endian in bytes 0 to 3) was verified with gzip's CRC-32.
u32_at() {
    od -An -tu4 -j "$2" -N4 "$1" | tr -d ' \n'
}
record_count() {
    status_file=$1
    if [ ! -f "$status_file" ] || [ -L "$status_file" ]; then
        answer_error "read position is no plain file"
    fi
    size=$(wc -c <"$status_file" | tr -d ' ')
    [ "$size" = 16 ] || answer_error "read position of $size bytes"
    stored=$(u32_at "$status_file" 0)
    computed=$(tail -c 12 "$status_file" | gzip -c | tail -c 8 | od -An -tu4 -N4 | tr -d ' \n')
    if [ -z "$stored" ] || [ "$stored" != "$computed" ]; then
        answer_error "read position with a bad check sum"
    fi
    u32_at "$status_file" 12
}

loaded=0
positions=0
old_ifs=$IFS
IFS=,
set -f
for device in $devices; do
    IFS=$old_ifs
    case "$device" in
        devid_*) ;;
        *) answer_error "device name refused" ;;
    esac
    case "$device" in
        */* | *"
"*) answer_error "device name refused" ;;
    esac
    status_file=$account_dir/$device/$date/read_status/loader_$letter
    [ -e "$status_file" ] || continue
    # record_count runs in a subshell: a refusal there comes back as the captured answer.
    count=$(record_count "$status_file") || {
        printf '%s\n' "$count"
        exit 2
    }
    case "$count" in
        '' | *[!0-9]*) answer_error "read position unreadable" ;;
    esac
    loaded=$((loaded + count))
    positions=$((positions + 1))
done
set +f
IFS=$old_ifs

if [ "$positions" -eq 0 ]; then
    echo status_file_not_exist
    exit 0
fi

# The server's answer, from the credentials file beside this script.
here=$(cd "$(dirname "$0")" && pwd) || answer_error "script directory unknown"
cnf=$here/checkalltables.cnf
if [ ! -f "$cnf" ] || [ -L "$cnf" ]; then
    answer_error "no credentials file $cnf"
fi
owner=$(stat -c '%u' "$cnf") || answer_error "credentials file unreadable"
mode=$(stat -c '%a' "$cnf") || answer_error "credentials file unreadable"
[ "$owner" = "$(id -u)" ] || answer_error "credentials file not owned by the user running the script"
case "$mode" in
    600 | 400) ;;
    *) answer_error "credentials file readable by others (mode $mode); make it mode 0600" ;;
esac
client=$(command -v mariadb || command -v mysql) || answer_error "no MySQL client"

query() {
    "$client" --defaults-file="$cnf" --batch --skip-column-names -e "$1" </dev/null 2>/dev/null
}

# The account name holds only letters, digits, '_' and '-', the table name a letter and digits.
exists=$(query "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = '$account' AND table_name = '$table'") ||
    answer_error "server cannot be asked"
case "$exists" in
    0) rows=0 ;;
    1)
        rows=$(query "SELECT COUNT(*) FROM \`$account\`.\`$table\`") || answer_error "table cannot be counted"
        ;;
    *) answer_error "unexpected answer from the server" ;;
esac
case "$rows" in
    '' | *[!0-9]*) answer_error "unexpected answer from the server" ;;
esac

if [ "$loaded" -gt 0 ] && { [ "$rows" -eq 0 ] || [ $((rows * 2)) -lt "$loaded" ]; }; then
    echo "not_math $rows $loaded"
else
    echo "ok $rows $loaded"
fi
exit 0
