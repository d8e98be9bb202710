#!/usr/bin/env bash
# Sets up, builds and runs the installer against the reference data server and its web
# gateway on this machine (loopback only). Without a display it runs the same connection test
# on the command line. Everything it starts is stopped when it ends.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target rda-server rda-gateway TolmInstall csiu-cli

BIN=build/src
DATA_DIR=data
mkdir -p "$DATA_DIR"
LOGS=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$LOGS"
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
"$BIN/rda-server" --port "$DATA_PORT" --db "$DATA_DIR/rda-demo.sqlite" >"$LOGS/server.log" 2>&1 &
pids+=($!)
wait_listening "$LOGS/server.log" rda-server

# The directory server: a second rda-server on its own database, made afresh so that its rows
# name this run's data port. DEMO's LAN address answers the echo probe (the data server's, on
# its port + 10000), so the installer connects by that address; REMOTE's LAN address is one
# where nothing answers, so the installer keeps the host name.
DIRECTORY_PORT=${CSIU_DIRECTORY_PORT:-9399}
rm -f "$DATA_DIR/rda-directory.sqlite"
"$BIN/rda-server" --port "$DIRECTORY_PORT" --db "$DATA_DIR/rda-directory.sqlite" --no-echo \
  --directory-row "DEMO,localhost,$DATA_PORT,127.0.0.1" \
  --directory-row "REMOTE,localhost,$DATA_PORT,127.0.0.3" >"$LOGS/directory.log" 2>&1 &
pids+=($!)
wait_listening "$LOGS/directory.log" "rda-server (directory)"
export CSIU_DIRECTORY_SERVER="localhost:$DIRECTORY_PORT"

# The window's web server port is 80; without the right to bind it the gateway takes 8080
# and the port has to be entered on the Configuration Options page.
WEB_PORT=${CSIU_WEB_PORT:-80}
"$BIN/rda-gateway" --http-port "$WEB_PORT" >"$LOGS/gateway.log" 2>&1 &
pids+=($!)
if ! wait_listening "$LOGS/gateway.log" rda-gateway 2>/dev/null; then
  kill "${pids[-1]}" 2>/dev/null || true
  WEB_PORT=8080
  "$BIN/rda-gateway" --http-port "$WEB_PORT" >"$LOGS/gateway.log" 2>&1 &
  pids+=($!)
  wait_listening "$LOGS/gateway.log" rda-gateway
  echo "run: port 80 was not available; the web gateway listens on $WEB_PORT"
fi

# The demo web server carries the directory lookup on the HTTP route.
export CSIU_DEMO_SERVER="localhost:$WEB_PORT"

echo "run: data server on 127.0.0.1:$DATA_PORT (echo probe on $((DATA_PORT + 10000))), directory" \
  "on 127.0.0.1:$DIRECTORY_PORT, web gateway on 127.0.0.1:$WEB_PORT"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$BIN/TolmInstall"
else
  echo "run: no display here; running the same connection test on the command line"
  "$BIN/csiu-cli" test-connection --port "$DATA_PORT" --web-port "$WEB_PORT"
  echo "run: the directory's rows, as the installer's lookup reads them"
  "$BIN/csiu-cli" query --port "$DIRECTORY_PORT" "Select * From QVVYNHOSTS"
fi
