#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with; quiet when all are there.
set -euo pipefail
packages=(cmake g++ make pkg-config libmariadb-dev mariadb-server mariadb-client zlib1g-dev
          libsqlite3-dev libxml2-dev nettle-dev libgtest-dev procps sysvinit-utils
          clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages ${missing[*]}; run as root to install them" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
