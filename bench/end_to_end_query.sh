#!/usr/bin/env bash
# Opens the same 1,000,000-row query (integer, 40-character text, double, date) twice in one
# run: through the installer's client stack against rda-server over loopback, and with psql
# against a local PostgreSQL that this script sets up. Prints both times, the ratio and the
# peak memory of each client. Usage: bench/end_to_end_query.sh [ROWS]
set -euo pipefail
cd "$(dirname "$0")/.."
ROWS=${1:-1000000}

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

WORK=$(mktemp -d)
chmod 755 "$WORK"
PG_BIN=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
PG_PORT=55432
RDA_PORT=19455
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  runuser -u postgres -- "$PG_BIN/pg_ctl" -D "$WORK/pg" -m fast stop >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT

echo "setting up PostgreSQL and SQLite with $ROWS rows ..."
mkdir -p "$WORK/pg" "$WORK/sock" "$WORK/pglog"
chown postgres "$WORK/pg" "$WORK/sock" "$WORK/pglog"
runuser -u postgres -- "$PG_BIN/initdb" -D "$WORK/pg" -A trust >/dev/null
runuser -u postgres -- "$PG_BIN/pg_ctl" -D "$WORK/pg" -o "-p $PG_PORT -k $WORK/sock -c listen_addresses=''" -l "$WORK/pglog/pg.log" start >/dev/null
PSQL=(psql -h "$WORK/sock" -p "$PG_PORT" -U postgres -d postgres -X -q)
"${PSQL[@]}" -c "create table t (id integer, name varchar(40), amount double precision, d date);
  insert into t select x, lpad(x::text, 40, '0'), x * 0.5, date '2020-01-01' + (x % 1000)
  from generate_series(1, $ROWS) x;" >/dev/null

sqlite3 "$WORK/rda.sqlite" "create table t (id INTEGER, name VARCHAR(40), amount DOUBLE, d DATE);
  with recursive n(x) as (select 1 union all select x + 1 from n where x < $ROWS)
  insert into t select x, printf('%040d', x), x * 0.5, date('2020-01-01', '+' || (x % 1000) || ' days') from n;"
build/src/rda-server --port "$RDA_PORT" --db "$WORK/rda.sqlite" >"$WORK/server.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q "listening on" "$WORK/server.log" && break; sleep 0.1; done

SQL="select id, name, amount, d from t"
RUNS=${RUNS:-7}
# One warm-up each so both read from a warm page cache.
"${PSQL[@]}" -At -c "$SQL" >/dev/null
build/src/csiu-cli query --port "$RDA_PORT" "$SQL" >/dev/null

# The two clients take turns, so that a busy spell of the machine falls on both alike.
: >"$WORK/times_rda"
: >"$WORK/times_pg"
for _ in $(seq "$RUNS"); do
  /usr/bin/time -f "%e %M" -a -o "$WORK/times_rda" build/src/csiu-cli query --port "$RDA_PORT" "$SQL" >/dev/null
  /usr/bin/time -f "%e %M" -a -o "$WORK/times_pg" "${PSQL[@]}" -At -c "$SQL" >/dev/null
done
summary() {  # prints "median_seconds best_seconds highest_peak_kib"
  sort -n "$1" | awk '{ t[NR] = $1; if ($2 > m) m = $2 } END { print t[int((NR + 1) / 2)], t[1], m }'
}
read -r rda_s rda_best rda_kib < <(summary "$WORK/times_rda")
read -r pg_s pg_best pg_kib < <(summary "$WORK/times_pg")

awk -v rs="$rda_s" -v rb="$rda_best" -v rk="$rda_kib" -v ps="$pg_s" -v pb="$pg_best" -v pk="$pg_kib" \
    -v rows="$ROWS" -v runs="$RUNS" 'BEGIN {
  printf "%d rows (integer, 40-character text, double, date); %d runs each, taking turns\n", rows, runs
  printf "  installer client + rda-server: median %5.2f s, best %5.2f s, peak %6.1f MiB (client)\n", rs, rb, rk / 1024
  printf "  psql + PostgreSQL:             median %5.2f s, best %5.2f s, peak %6.1f MiB (client)\n", ps, pb, pk / 1024
  printf "  time ratio (ours / psql):   median %.2f, best %.2f   (target at most 0.6)\n", rs / ps, rb / pb
  printf "  memory ratio (ours / psql): %.2f   (target at most 0.5)\n", rk / pk
}'
