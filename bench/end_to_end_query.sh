#!/usr/bin/env bash
# Opens the same 1,000,000-row query (integer, 40-character text, double, date) through the
# installer's client stack against rda-server over loopback, and with psql against a local
# PostgreSQL that this script sets up. Our client runs three ways: the whole result in one reply
# (--rows-to-return -1), in packets of PACKET_ROWS asked for one after the other (client and a
# second server with --no-packets-ahead), and in packets fetched ahead (--packet-rows, the
# server reading the next packet while the client takes in the last). Prints the median time
# and peak memory of each beside psql's, the packets fetched ahead once more under TLS
# (--tls require, a third server with a certificate made here) beside psql under TLS
# (sslmode=require over loopback TCP), then a timeline of one traced run of each packet way
# (CSIU_PACKETS_TRACE), which shows whether the server's reading overlaps the client's work.
# A fourth server answers from the PostgreSQL database itself (--db postgresql://...): the
# same table of the same database through our server and client, beside psql.
# Usage: bench/end_to_end_query.sh [ROWS]   (RUNS, PACKET_ROWS, TRACE_DIR from the environment;
# SKIP_BUILD=1 when rda-server and csiu-cli are built and the packages installed already)
set -euo pipefail
cd "$(dirname "$0")/.."
ROWS=${1:-1000000}
PACKET_ROWS=${PACKET_ROWS:-50000}

if [ "${SKIP_BUILD:-0}" != 1 ]; then
bash scripts/setup.sh
missing=()
for p in postgresql postgresql-client time; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
cmake --preset default >/dev/null
cmake --build --preset default --target rda-server csiu-cli >/dev/null
fi

WORK=$(mktemp -d)
chmod 755 "$WORK"
PG_BIN=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
PG_PORT=55432
RDA_PORT=19455
RDA_PLAIN_PORT=19456
RDA_TLS_PORT=19457
RDA_PG_PORT=19458
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  runuser -u postgres -- "$PG_BIN/pg_ctl" -D "$WORK/pg" -m fast stop >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT

echo "setting up PostgreSQL and SQLite with $ROWS rows ..."
mkdir -p "$WORK/pg" "$WORK/sock" "$WORK/pglog" "$WORK/tls"
chown postgres "$WORK/pg" "$WORK/sock" "$WORK/pglog"
# One self-signed certificate for 127.0.0.1 serves both TLS servers (the clients use require).
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=127.0.0.1" \
  -addext "subjectAltName=IP:127.0.0.1" -keyout "$WORK/tls/key.pem" -out "$WORK/tls/cert.pem" 2>/dev/null
cp "$WORK/tls/key.pem" "$WORK/tls/pg-key.pem"
chown postgres "$WORK/tls/pg-key.pem"
chmod 600 "$WORK/tls/pg-key.pem"
runuser -u postgres -- "$PG_BIN/initdb" -D "$WORK/pg" -A trust >/dev/null
runuser -u postgres -- "$PG_BIN/pg_ctl" -D "$WORK/pg" -o "-p $PG_PORT -k $WORK/sock -c listen_addresses=127.0.0.1 -c ssl=on -c ssl_cert_file=$WORK/tls/cert.pem -c ssl_key_file=$WORK/tls/pg-key.pem" -l "$WORK/pglog/pg.log" start >/dev/null
PSQL=(psql -h "$WORK/sock" -p "$PG_PORT" -U postgres -d postgres -X -q)
"${PSQL[@]}" -c "create table t (id integer, name varchar(40), amount double precision, d date);
  insert into t select x, lpad(x::text, 40, '0'), x * 0.5, date '2020-01-01' + (x % 1000)
  from generate_series(1, $ROWS) x;" >/dev/null

sqlite3 "$WORK/rda.sqlite" "create table t (id INTEGER, name VARCHAR(40), amount DOUBLE, d DATE);
  with recursive n(x) as (select 1 union all select x + 1 from n where x < $ROWS)
  insert into t select x, printf('%040d', x), x * 0.5, date('2020-01-01', '+' || (x % 1000) || ' days') from n;"
# The servers note their packet events in one file; a traced client run takes its own lines.
TRACE_DIR=${TRACE_DIR:-$(mktemp -d)}
mkdir -p "$TRACE_DIR"
SERVER_TRACE="$TRACE_DIR/servers.trace"
: >"$SERVER_TRACE"
export CSIU_PACKETS_TRACE="$SERVER_TRACE"
build/src/rda-server --port "$RDA_PORT" --db "$WORK/rda.sqlite" >"$WORK/server.log" 2>&1 &
pids+=($!)
build/src/rda-server --port "$RDA_PLAIN_PORT" --no-echo --no-packets-ahead --db "$WORK/rda.sqlite" \
  >"$WORK/server_plain.log" 2>&1 &
pids+=($!)
unset CSIU_PACKETS_TRACE
build/src/rda-server --port "$RDA_TLS_PORT" --no-echo --db "$WORK/rda.sqlite" \
  --tls-cert "$WORK/tls/cert.pem" --tls-key "$WORK/tls/key.pem" >"$WORK/server_tls.log" 2>&1 &
pids+=($!)
build/src/rda-server --port "$RDA_PG_PORT" --no-echo \
  --db "postgresql://postgres@127.0.0.1:$PG_PORT/postgres" >"$WORK/server_pg.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  grep -q "listening on" "$WORK/server.log" && grep -q "listening on" "$WORK/server_plain.log" &&
    grep -q "listening on" "$WORK/server_tls.log" && grep -q "listening on" "$WORK/server_pg.log" &&
    break
  sleep 0.1
done

SQL="select id, name, amount, d from t"
RUNS=${RUNS:-7}
CLI=build/src/csiu-cli
ONE_FRAME=("$CLI" query --port "$RDA_PORT" "$SQL")
ONE_BY_ONE=("$CLI" query --port "$RDA_PLAIN_PORT" --packet-rows "$PACKET_ROWS" --no-packets-ahead "$SQL")
AHEAD=("$CLI" query --port "$RDA_PORT" --packet-rows "$PACKET_ROWS" "$SQL")
TLS_AHEAD=("$CLI" query --port "$RDA_TLS_PORT" --packet-rows "$PACKET_ROWS" --tls require "$SQL")
PG_AHEAD=("$CLI" query --port "$RDA_PG_PORT" --packet-rows "$PACKET_ROWS" "$SQL")
PSQL_TLS=(psql "host=127.0.0.1 port=$PG_PORT user=postgres dbname=postgres sslmode=require" -X -q)
# One warm-up each so all read from a warm page cache; each must see every row.
"${PSQL[@]}" -At -c "$SQL" >/dev/null
for run in ONE_FRAME ONE_BY_ONE AHEAD TLS_AHEAD PG_AHEAD; do
  declare -n cmd=$run
  "${cmd[@]}" | grep -qx "rows: $ROWS" || { echo "$run did not read $ROWS rows" >&2; exit 1; }
done

# The clients take turns, so that a busy spell of the machine falls on all alike.
for f in one_frame one_by_one ahead pg tls_ahead pg_tls pg_ahead; do : >"$WORK/times_$f"; done
for _ in $(seq "$RUNS"); do
  /usr/bin/time -f "%e %M" -a -o "$WORK/times_one_frame" "${ONE_FRAME[@]}" >/dev/null
  /usr/bin/time -f "%e %M" -a -o "$WORK/times_pg" "${PSQL[@]}" -At -c "$SQL" >/dev/null
  /usr/bin/time -f "%e %M" -a -o "$WORK/times_one_by_one" "${ONE_BY_ONE[@]}" >/dev/null
  /usr/bin/time -f "%e %M" -a -o "$WORK/times_ahead" "${AHEAD[@]}" >/dev/null
  /usr/bin/time -f "%e %M" -a -o "$WORK/times_tls_ahead" "${TLS_AHEAD[@]}" >/dev/null
  /usr/bin/time -f "%e %M" -a -o "$WORK/times_pg_tls" "${PSQL_TLS[@]}" -At -c "$SQL" >/dev/null
  /usr/bin/time -f "%e %M" -a -o "$WORK/times_pg_ahead" "${PG_AHEAD[@]}" >/dev/null
done
summary() {  # prints "median_seconds best_seconds highest_peak_kib"
  sort -n "$1" | awk '{ t[NR] = $1; if ($2 > m) m = $2 } END { print t[int((NR + 1) / 2)], t[1], m }'
}
read -r pg_s pg_best pg_kib < <(summary "$WORK/times_pg")
printf "%d rows (integer, 40-character text, double, date); %d runs each, taking turns; packets of %d rows\n" \
  "$ROWS" "$RUNS" "$PACKET_ROWS"
printf "  %-44s median %5.2f s, best %5.2f s, peak %6.1f MiB (client)\n" "psql + PostgreSQL:" \
  "$pg_s" "$pg_best" "$(awk -v k="$pg_kib" 'BEGIN { print k / 1024 }')"
for way in one_frame:"ours, whole result in one reply (before):" \
           one_by_one:"ours, packets one after the other:" \
           ahead:"ours, packets fetched ahead:"; do
  read -r s best kib < <(summary "$WORK/times_${way%%:*}")
  awk -v s="$s" -v b="$best" -v k="$kib" -v ps="$pg_s" -v pk="$pg_kib" -v name="${way#*:}" 'BEGIN {
    printf "  %-44s median %5.2f s, best %5.2f s, peak %6.1f MiB (client); time %.2f x psql, memory %.2f x psql\n",
      name, s, b, k / 1024, s / ps, k / pk
  }'
done
echo "  targets for packets fetched ahead: time at most 0.6 x psql, memory at most 0.5 x psql"
read -r s best kib < <(summary "$WORK/times_pg_ahead")
awk -v s="$s" -v b="$best" -v k="$kib" -v ps="$pg_s" -v pk="$pg_kib" 'BEGIN {
  printf "  %-44s median %5.2f s, best %5.2f s, peak %6.1f MiB (client); time %.2f x psql, memory %.2f x psql\n",
    "ours from PostgreSQL, packets fetched ahead:", s, b, k / 1024, s / ps, k / pk
}'
echo "  targets for ours from PostgreSQL: time at most 1.0 x psql, memory at most 0.5 x psql"
read -r pgt_s pgt_best pgt_kib < <(summary "$WORK/times_pg_tls")
printf "  %-44s median %5.2f s, best %5.2f s, peak %6.1f MiB (client)\n" \
  "psql + PostgreSQL under TLS (sslmode=require):" "$pgt_s" "$pgt_best" \
  "$(awk -v k="$pgt_kib" 'BEGIN { print k / 1024 }')"
read -r s best kib < <(summary "$WORK/times_tls_ahead")
awk -v s="$s" -v b="$best" -v k="$kib" -v ps="$pgt_s" -v pk="$pgt_kib" 'BEGIN {
  printf "  %-44s median %5.2f s, best %5.2f s, peak %6.1f MiB (client); time %.2f x psql under TLS, memory %.2f x\n",
    "ours under TLS (require), packets ahead:", s, b, k / 1024, s / ps, k / pk
}'

# The timeline: one run of each packet way with the trace on; times in ms from the select.
for run in ONE_BY_ONE AHEAD; do
  declare -n cmd=$run
  trace="$TRACE_DIR/${run,,}.trace"
  : >"$trace"
  from=$(wc -l <"$SERVER_TRACE")
  CSIU_PACKETS_TRACE="$trace" "${cmd[@]}" >/dev/null
  tail -n +"$((from + 1))" "$SERVER_TRACE" >>"$trace"
  echo
  echo "timeline, ${run,,} (ms; S = server reading, C = client taking in a packet):"
  sort -n "$trace" | awk '
    NR == 1 { t0 = $1 }
    { t = ($1 - t0) / 1000; ev = $0; sub(/^[0-9]+ /, "", ev); last = t }
    ev == "server read ahead begins" || ev == "server request" { sb = t }
    ev == "server read ahead ends" || (ev == "server packet ready" && t - sb > 1) {
      ns++; S0[ns] = sb; S1[ns] = t; SW[ns] = ev == "server packet ready" ? "on request" : "ahead" }
    ev ~ /^client rows in/ { cb = t }
    ev ~ /^client rows taken/ { nc++; C0[nc] = cb; C1[nc] = t }
    ev ~ /^client request/ { nr++ }
    END {
      for (i = 1; i <= ns; i++) printf "  S %8.1f - %8.1f  server reads a packet (%s)\n", S0[i], S1[i], SW[i]
      for (i = 1; i <= nc; i++) printf "  C %8.1f - %8.1f  client takes in a packet\n", C0[i], C1[i]
      both = 0
      for (i = 1; i <= ns; i++) for (j = 1; j <= nc; j++) {
        a = (S0[i] > C0[j]) ? S0[i] : C0[j]; b = (S1[i] < C1[j]) ? S1[i] : C1[j]
        if (b > a) both += b - a
      }
      printf "  %d packet requests; the server read while the client took in packets for %.0f ms of %.0f ms\n", nr, both, last
    }'
done
echo "trace files: $TRACE_DIR"
