#!/usr/bin/env bash
# Builds the Debian packages of the default build and checks them: each holds its programs and
# computed dependencies, and the programs unpacked from them run: every one answers --version,
# and csiu-cli's connection test reaches an rda-server unpacked from the servers' package.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --build --preset default --target package >/dev/null
version=$(sed -n 's/^#define CSIU_VERSION "\(.*\)"$/\1/p' build/generated/csiu_version.h)
installer_deb=build/csiu-installer_${version}_amd64.deb
servers_deb=build/csiu-servers_${version}_amd64.deb
fail() { echo "packages: $*" >&2; exit 1; }

root=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT

check_package() {  # deb programs...
  local deb=$1
  shift
  [ -f "$deb" ] || fail "$deb was not made"
  local depends
  depends=$(dpkg-deb --field "$deb" Depends)
  [[ "$depends" == *libc6* ]] || fail "$deb has no computed dependencies: '$depends'"
  local contents
  contents=$(dpkg-deb --contents "$deb")
  for program in "$@"; do
    grep -q "\./usr/bin/$program\$" <<<"$contents" || fail "$deb does not hold /usr/bin/$program"
  done
  dpkg-deb -x "$deb" "$root"
}
check_package "$installer_deb" TolmInstall csiu-cli csiu-sign
check_package "$servers_deb" rda-server rda-gateway

for program in TolmInstall csiu-cli csiu-sign rda-server rda-gateway; do
  answer=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/$program" --version)
  [ "$answer" = "$program $version" ] || fail "$program --version said '$answer'"
done

# The unpacked server on a port it picks (its log names it), and the unpacked client's
# connection test.
"$root/usr/bin/rda-server" --port 0 --no-echo --db "$root/demo.sqlite" >"$root/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  grep -q "listening on" "$root/server.log" && break
  sleep 0.1
done
grep -q "listening on" "$root/server.log" || fail "the unpacked rda-server did not start: $(cat "$root/server.log")"
port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$root/server.log")
[ -n "$port" ] || fail "no port in the server's log: $(cat "$root/server.log")"
QT_QPA_PLATFORM=offscreen timeout 60 "$root/usr/bin/csiu-cli" test-connection --server 127.0.0.1 \
  --port "$port" --web-port 1 --timeout 5 >"$root/cli.log" 2>&1 ||
  fail "the unpacked csiu-cli's connection test failed: $(cat "$root/cli.log")"
grep -q "TCP/IP: Success" "$root/cli.log" || fail "no TCP/IP success: $(cat "$root/cli.log")"
echo "packages: $(basename "$installer_deb") and $(basename "$servers_deb") hold their programs, which run"
