#!/usr/bin/env bash
# Stops the MariaDB server that CTest started for the database tests of a build tree, if any, so
# that an interrupted test run does not leave it behind. Always succeeds.
#
#   stop-test-sandbox.sh BUILD_DIR
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: stop-test-sandbox.sh BUILD_DIR}
port=$(sed -n 's/^MYSQL_SANDBOX_PORT:STRING=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
if [ -n "$port" ]; then
    "$top/scripts/mysql-sandbox.sh" stop "$build/tests/db/sandbox" "$port" >/dev/null 2>&1 || true
fi
exit 0
