#!/usr/bin/env bash
# Sets up, builds and runs the installer against the whole reference stack on this machine
# (loopback only): the data server with its echo probe, the directory server, the web gateway
# (which also serves the module files) and vsftpd (the module's FTP server). The data and
# directory servers speak TLS to the installer, which checks their certificate (verify-full)
# against a demo certificate authority made on first start. In the window,
# "Test Internet Connection" then "Install" fetches the demo module into data/install; without a
# display the same two steps run on the command line. Everything it starts is stopped at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target rda-server rda-gateway TolmInstall csiu-cli csiu-sign

BIN=$PWD/build/src
DATA_DIR=$PWD/data
INSTALL_DIR=$DATA_DIR/install
MODULES=$DATA_DIR/modules
mkdir -p "$DATA_DIR" "$INSTALL_DIR"

# The demo module, made on first start: a small program padded to a few MiB so that the
# download's progress can be seen, with the SHA-256 the installer checks it against, in the
# folders the server's version 6.251 and company code DEMO lead to.
make_module() {
  local path=$1
  mkdir -p "$(dirname "$path")"
  {
    printf '#!/bin/sh\necho "Customer Service module (demo build)"\nexit 0\n'
    head -c $((8 * 1024 * 1024)) /dev/zero
  } >"$path.tmp"
  mv "$path.tmp" "$path"
  (cd "$(dirname "$path")" && sha256sum "$(basename "$path")" >"$(basename "$path").sha256")
}
[ -f "$MODULES/VynNetModules/v6251/Tolm.exe" ] || make_module "$MODULES/VynNetModules/v6251/Tolm.exe"
[ -f "$MODULES/DEMO-VynModules/WebTolm.exe" ] || make_module "$MODULES/DEMO-VynModules/WebTolm.exe"

# The demo publisher: a key pair made on first start, each demo module signed with it (a
# manifest and its signature beside the module, version 1), and the installer pinned to the
# public key, so the install checks the publisher.
KEYS_DIR=$DATA_DIR/keys
if [ ! -f "$KEYS_DIR/publisher.pem" ] || [ ! -f "$KEYS_DIR/publisher.pub.pem" ]; then
  mkdir -p "$KEYS_DIR"
  rm -f "$KEYS_DIR/publisher.pem" "$KEYS_DIR/publisher.pub.pem"
  "$BIN/csiu-sign" keygen "$KEYS_DIR/publisher.pem" "$KEYS_DIR/publisher.pub.pem"
fi
for module in "$MODULES/VynNetModules/v6251/Tolm.exe" "$MODULES/DEMO-VynModules/WebTolm.exe"; do
  "$BIN/csiu-sign" verify --key "$KEYS_DIR/publisher.pub.pem" "$module" >/dev/null 2>&1 ||
    "$BIN/csiu-sign" sign --key "$KEYS_DIR/publisher.pem" --version 1 "$module"
done
export CSIU_MODULE_KEY="$KEYS_DIR/publisher.pub.pem"

# The demo certificate authority and the servers' certificate (for localhost and 127.0.0.1),
# made on first start. The installer trusts that authority only (CSIU_TLS_CA).
TLS_DIR=$DATA_DIR/tls
make_tls() {
  mkdir -p "$TLS_DIR"
  (
    cd "$TLS_DIR"
    umask 077
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 3650 \
      -subj "/CN=CSIU demo certificate authority" -keyout ca.key -out ca.pem.tmp 2>/dev/null
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=localhost" \
      -keyout server.key -out server.csr 2>/dev/null
    printf '%s\n' "subjectAltName=DNS:localhost,IP:127.0.0.1" "basicConstraints=CA:FALSE" \
      "keyUsage=digitalSignature" "extendedKeyUsage=serverAuth" >server.ext
    openssl x509 -req -in server.csr -CA ca.pem.tmp -CAkey ca.key -CAcreateserial -days 825 \
      -extfile server.ext -out server.pem 2>/dev/null
    chmod 644 ca.pem.tmp server.pem
    rm -f server.csr server.ext ./*.srl
    mv ca.pem.tmp ca.pem
  )
}
[ -f "$TLS_DIR/ca.pem" ] && [ -f "$TLS_DIR/server.pem" ] || make_tls
TLS_OPTIONS=(--tls-cert "$TLS_DIR/server.pem" --tls-key "$TLS_DIR/server.key")
export CSIU_TLS=verify-full CSIU_TLS_CA="$TLS_DIR/ca.pem"

LOGS=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$LOGS" "${FTP_ROOT:-}"
}
trap cleanup EXIT INT TERM

# Waits (at most 10 s) for a server's "listening on" line.
wait_listening() {
  local log=$1 name=$2
  for _ in $(seq 100); do
    grep -q "listening on" "$log" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "run: $name did not start; its log:" >&2
  cat "$log" >&2
  return 1
}

DATA_PORT=${CSIU_DATA_PORT:-9406}
"$BIN/rda-server" --port "$DATA_PORT" --db "$DATA_DIR/rda-demo.sqlite" "${TLS_OPTIONS[@]}" \
  >"$LOGS/server.log" 2>&1 &
pids+=($!)
wait_listening "$LOGS/server.log" rda-server

# The directory server: a second rda-server on its own database, made afresh so that its rows
# name this run's data port. DEMO's LAN address answers the echo probe (the data server's, on
# its port + 10000), so the installer connects by that address; REMOTE's LAN address is one
# where nothing answers, so the installer keeps the host name.
DIRECTORY_PORT=${CSIU_DIRECTORY_PORT:-9399}
rm -f "$DATA_DIR/rda-directory.sqlite"
"$BIN/rda-server" --port "$DIRECTORY_PORT" --db "$DATA_DIR/rda-directory.sqlite" --no-echo \
  "${TLS_OPTIONS[@]}" \
  --directory-row "DEMO,localhost,$DATA_PORT,127.0.0.1" \
  --directory-row "REMOTE,localhost,$DATA_PORT,127.0.0.3" >"$LOGS/directory.log" 2>&1 &
pids+=($!)
wait_listening "$LOGS/directory.log" "rda-server (directory)"
export CSIU_DIRECTORY_SERVER="localhost:$DIRECTORY_PORT"

# The window's web server port is 80; without the right to bind it the gateway takes 8080
# and the port has to be entered on the Configuration Options page.
WEB_PORT=${CSIU_WEB_PORT:-80}
"$BIN/rda-gateway" --http-port "$WEB_PORT" --files "$MODULES" >"$LOGS/gateway.log" 2>&1 &
pids+=($!)
if ! wait_listening "$LOGS/gateway.log" rda-gateway 2>/dev/null; then
  kill "${pids[-1]}" 2>/dev/null || true
  WEB_PORT=8080
  "$BIN/rda-gateway" --http-port "$WEB_PORT" --files "$MODULES" >"$LOGS/gateway.log" 2>&1 &
  pids+=($!)
  wait_listening "$LOGS/gateway.log" rda-gateway
  echo "run: port 80 was not available; the web gateway listens on $WEB_PORT"
fi

# The demo web server carries the directory lookup on the HTTP route.
export CSIU_DEMO_SERVER="localhost:$WEB_PORT"

# vsftpd serves the modules to anonymous users on port 21, or on 2121 when 21 cannot be had.
# Its folder is a copy that the unprivileged FTP user can read wherever the checkout lies.
FTP_ROOT=$(mktemp -d)
chmod 755 "$FTP_ROOT"
cp -r "$MODULES/." "$FTP_ROOT/"
chmod -R a+rX "$FTP_ROOT"
mkdir -p "$LOGS/empty"
start_vsftpd() {
  cat >"$LOGS/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$1
background=NO
anonymous_enable=YES
local_enable=NO
write_enable=NO
anon_root=$FTP_ROOT
secure_chroot_dir=$LOGS/empty
pasv_enable=YES
connect_from_port_20=NO
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
xferlog_enable=NO
CONF
  /usr/sbin/vsftpd "$LOGS/vsftpd.conf" >"$LOGS/vsftpd.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do
    if greeting=$(timeout 1 bash -c "exec 3<>/dev/tcp/127.0.0.1/$1 && head -c 3 <&3" 2>/dev/null) &&
      [ "$greeting" = 220 ]; then
      return 0
    fi
    sleep 0.1
  done
  kill "${pids[-1]}" 2>/dev/null || true
  return 1
}
FTP_PORT=21
if ! start_vsftpd "$FTP_PORT"; then
  FTP_PORT=2121
  start_vsftpd "$FTP_PORT" || { echo "run: vsftpd did not start:" >&2; cat "$LOGS/vsftpd.log" >&2; exit 1; }
  echo "run: port 21 was not available; the FTP server listens on $FTP_PORT"
fi
export CSIU_FTP_SERVER="127.0.0.1:$FTP_PORT"

echo "run: data server on 127.0.0.1:$DATA_PORT (echo probe on $((DATA_PORT + 10000))), directory" \
  "on 127.0.0.1:$DIRECTORY_PORT, web gateway on 127.0.0.1:$WEB_PORT, FTP on 127.0.0.1:$FTP_PORT"
echo "run: the data and directory servers take TLS ($CSIU_TLS, authority $CSIU_TLS_CA)"
echo "run: the module is installed into $INSTALL_DIR (log: $INSTALL_DIR/TolmInstall.log)"
echo "run: modules must be signed by the demo publisher (CSIU_MODULE_KEY=$CSIU_MODULE_KEY)"
cd "$INSTALL_DIR"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$BIN/TolmInstall" DEMO
else
  echo "run: no display here; running the connection test and the install on the command line"
  "$BIN/csiu-cli" test-connection --port "$DATA_PORT" --web-port "$WEB_PORT"
  "$BIN/csiu-cli" install --company DEMO --port "$DATA_PORT" --web-port "$WEB_PORT"
  grep -h "publisher checked" "$INSTALL_DIR/TolmInstall.log" | tail -n 1 || true
fi
