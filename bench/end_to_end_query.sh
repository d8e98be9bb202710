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
measure() {  # prints "seconds peak_kib"
  /usr/bin/time -f "%e %M" -o "$WORK/time" "$@" >/dev/null
  cat "$WORK/time"
}
# One warm-up each so both read from a warm page cache.
"${PSQL[@]}" -At -c "$SQL" >/dev/null
build/src/csiu-cli query --port "$RDA_PORT" "$SQL" >/dev/null

read -r rda_s rda_kib < <(measure build/src/csiu-cli query --port "$RDA_PORT" "$SQL")
read -r pg_s pg_kib < <(measure "${PSQL[@]}" -At -c "$SQL")

awk -v rs="$rda_s" -v rk="$rda_kib" -v ps="$pg_s" -v pk="$pg_kib" -v rows="$ROWS" 'BEGIN {
  printf "%d rows (integer, 40-character text, double, date)\n", rows
  printf "  installer client + rda-server: %6.2f s, peak %7.1f MiB (client)\n", rs, rk / 1024
  printf "  psql + PostgreSQL:             %6.2f s, peak %7.1f MiB (client)\n", ps, pk / 1024
  printf "  time ratio (ours / psql):   %.2f   (target at most 0.6)\n", rs / ps
  printf "  memory ratio (ours / psql): %.2f   (target at most 0.5)\n", rk / pk
}'
