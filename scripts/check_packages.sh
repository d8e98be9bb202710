#!/usr/bin/env bash
# Builds the Debian packages of the default build and checks them: each holds its programs, their
# manual pages and the files listed below, with computed dependencies; lintian finds no error;
# the systemd units pass systemd-analyze verify; and the programs unpacked from them run: every
# one answers --version, and csiu-cli's connection test reaches an rda-server unpacked from the
# servers' package.
set -euo pipefail
cd "$(dirname "$0")/.."

# The build folder: the default preset's unless given.
build=${1:-build}
fail() { echo "packages: $*" >&2; exit 1; }
made=$(cmake --build "$build" --target package 2>&1) || fail "the packages were not made: $made"
version=$(sed -n 's/^#define CSIU_VERSION "\(.*\)"$/\1/p' "$build/generated/csiu_version.h")
installer_deb=$build/csiu-installer_${version}_amd64.deb
servers_deb=$build/csiu-servers_${version}_amd64.deb

root=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT

check_package() {  # deb files...
  local deb=$1
  shift
  [ -f "$deb" ] || fail "$deb was not made"
  local depends
  depends=$(dpkg-deb --field "$deb" Depends)
  [[ "$depends" == *libc6* ]] || fail "$deb has no computed dependencies: '$depends'"
  local contents
  contents=$(dpkg-deb --contents "$deb")
  for file in "$@"; do
    grep -q " \.$file\$" <<<"$contents" || fail "$deb does not hold $file"
  done
  dpkg-deb -x "$deb" "$root"
}
man=/usr/share/man/man1
check_package "$installer_deb" /usr/bin/TolmInstall /usr/bin/csiu-cli /usr/bin/csiu-sign \
  $man/TolmInstall.1.gz $man/csiu-cli.1.gz $man/csiu-sign.1.gz \
  /usr/share/applications/csiu-installer.desktop \
  /usr/share/icons/hicolor/scalable/apps/csiu-installer.svg \
  /usr/share/doc/csiu-installer/copyright /usr/share/doc/csiu-installer/changelog.gz
units=(rda-server.service rda-server@.service rda-gateway.service)
configs=(/etc/csiu/rda-server.conf /etc/csiu/rda-server-directory.conf /etc/csiu/rda-gateway.conf)
check_package "$servers_deb" /usr/bin/rda-server /usr/bin/rda-gateway \
  $man/rda-server.1.gz $man/rda-gateway.1.gz "${units[@]/#//lib/systemd/system/}" "${configs[@]}" \
  /usr/lib/sysusers.d/csiu-servers.conf \
  /usr/share/doc/csiu-servers/copyright /usr/share/doc/csiu-servers/changelog.gz

# The configuration files survive upgrades as conffiles; the system user is made at install.
conffiles=$(dpkg-deb --info "$servers_deb" conffiles)
for config in "${configs[@]}"; do
  grep -qx "$config" <<<"$conffiles" || fail "$config is not a conffile: '$conffiles'"
done
dpkg-deb --info "$servers_deb" postinst | grep -q "systemd-sysusers csiu-servers.conf" ||
  fail "the servers' postinst does not make their user"

# lintian: no error (warnings are shown).
lintian_out=$(lintian --tag-display-limit 0 "$installer_deb" "$servers_deb" 2>&1 |
  grep -v "running with root privileges" || true)
[ -z "$lintian_out" ] || echo "$lintian_out" >&2
if grep -q "^E:" <<<"$lintian_out"; then fail "lintian found errors"; fi

# The units as systemd reads them, with the programs and manual pages from the package (the
# unpacked root stands in for /usr): any remark fails, not only errors.
mkdir "$root/units"
for unit in "${units[@]}"; do
  sed "s|/usr/bin/|$root/usr/bin/|" "$root/lib/systemd/system/$unit" >"$root/units/$unit"
done
ln -s rda-server@.service "$root/units/rda-server@directory.service"
verify_out=$(MANPATH="$root/usr/share/man" systemd-analyze verify "$root/units/rda-server.service" \
  "$root/units/rda-server@directory.service" "$root/units/rda-gateway.service" 2>&1) ||
  fail "systemd-analyze verify failed: $verify_out"
[ -z "$verify_out" ] || fail "systemd-analyze verify: $verify_out"

# Each shipped configuration starts its server: its options as the unit passes them, with the
# state folders under the unpacked root and a port the server picks.
start_with_config() {  # config variable program port-option
  local config=$1 variable=$2 program=$3 port_option=$4 options
  options=$(. "$root$config" && echo "${!variable}")
  options=$(sed -e "s|/var/lib/|$root/var/lib/|g" -e "s|$port_option [0-9]*|$port_option 0|" <<<"$options")
  mkdir -p "$root/var/lib/rda-server" "$root/var/lib/rda-server-directory" "$root/var/lib/rda-gateway/files"
  # shellcheck disable=SC2086 # the options are words, as systemd splits them
  "$root/usr/bin/$program" $options >"$root/config.log" 2>&1 &
  local pid=$!
  for _ in $(seq 100); do
    grep -q "listening on" "$root/config.log" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  grep -q "^info: listening on" "$root/config.log" ||
    fail "$program does not start with $config: $(cat "$root/config.log")"
  if grep -q "^warning\|^error" "$root/config.log"; then
    fail "$program warns with $config: $(cat "$root/config.log")"
  fi
}
start_with_config /etc/csiu/rda-server.conf RDA_SERVER_OPTIONS rda-server --port
start_with_config /etc/csiu/rda-server-directory.conf RDA_SERVER_OPTIONS rda-server --port
start_with_config /etc/csiu/rda-gateway.conf RDA_GATEWAY_OPTIONS rda-gateway --http-port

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
port=$(sed -n 's/^info: listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$root/server.log")
[ -n "$port" ] || fail "no port in the server's log: $(cat "$root/server.log")"
QT_QPA_PLATFORM=offscreen timeout 60 "$root/usr/bin/csiu-cli" test-connection --server 127.0.0.1 \
  --port "$port" --web-port 1 --timeout 5 >"$root/cli.log" 2>&1 ||
  fail "the unpacked csiu-cli's connection test failed: $(cat "$root/cli.log")"
grep -q "TCP/IP: Success" "$root/cli.log" || fail "no TCP/IP success: $(cat "$root/cli.log")"
echo "packages: $(basename "$installer_deb") and $(basename "$servers_deb") hold what they should, lintian finds no error, the units verify and the programs run"
