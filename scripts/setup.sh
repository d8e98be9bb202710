#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running the demo need.
# Idempotent and quick when everything is present already.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-private-dev
  zlib1g-dev libsqlite3-dev nettle-dev libcurl4-openssl-dev libssl-dev libevent-dev openssl
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev clang-format
  xvfb xauth fonts-dejavu-core fonts-liberation2
  sqlite3 util-linux
  dpkg-dev file lintian help2man systemd libsystemd-dev
  libpq-dev postgresql postgresql-client
  vsftpd nginx tinyproxy
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
