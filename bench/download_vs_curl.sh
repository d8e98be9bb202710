#!/usr/bin/env bash
# Downloads the same files through the installer's clients (bench-download) and with curl, in
# one run, from vsftpd (anonymous passive FTP) and nginx (HTTP GET) that this script starts on
# loopback, into a file in one folder. The two clients take turns; prints median and best
# times, their ratio, and the peak memory of each client per file size: for the whole file,
# then for the second half of a download broken off in the middle (ours continuing what its
# broken run kept, curl with -C -).
# Usage: bench/download_vs_curl.sh [MIB...]   (default: 16 256; RUNS=7 turns each)
set -euo pipefail
cd "$(dirname "$0")/.."
SIZES=("$@")
[ ${#SIZES[@]} -gt 0 ] || SIZES=(16 256)
RUNS=${RUNS:-7}
FTP_PORT=${FTP_PORT:-19521}
HTTP_PORT=${HTTP_PORT:-19580}

bash scripts/setup.sh
missing=()
for p in curl time; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
cmake --preset default >/dev/null
cmake --build --preset default --target bench-download >/dev/null
DRIVER=$PWD/build/bench/bench-download

WORK=$(mktemp -d)
chmod 755 "$WORK"
mkdir -p "$WORK/root/files" "$WORK/empty" "$WORK/out"
chmod 755 "$WORK/root" "$WORK/root/files"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

cat >"$WORK/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$FTP_PORT
background=NO
anonymous_enable=YES
local_enable=NO
write_enable=NO
anon_root=$WORK/root
secure_chroot_dir=$WORK/empty
pasv_enable=YES
connect_from_port_20=NO
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
xferlog_enable=NO
vsftpd_log_file=$WORK/vsftpd.log
CONF
cat >"$WORK/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $WORK/nginx.pid;
error_log $WORK/nginx-error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $WORK/body;
  proxy_temp_path $WORK/proxy;
  fastcgi_temp_path $WORK/fastcgi;
  uwsgi_temp_path $WORK/uwsgi;
  scgi_temp_path $WORK/scgi;
  default_type application/octet-stream;
  sendfile on;
  server { listen 127.0.0.1:$HTTP_PORT; root $WORK/root; }
}
CONF
/usr/sbin/vsftpd "$WORK/vsftpd.conf" >"$WORK/vsftpd.out" 2>&1 &
pids+=($!)
/usr/sbin/nginx -e "$WORK/nginx-error.log" -p "$WORK" -c "$WORK/nginx.conf" >"$WORK/nginx.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$FTP_PORT") 2>/dev/null && (exec 3<>"/dev/tcp/127.0.0.1/$HTTP_PORT") 2>/dev/null && break
  sleep 0.1
done

# Runs one download under /usr/bin/time; appends "seconds peak_kib" (wall time in ns precision).
# The output file is removed first, unless KEEP=1 (a download that continues it).
timed() {
  local out=$1
  shift
  [ "${KEEP:-0}" = 1 ] || rm -f "$WORK/out/module.bin"
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$WORK/kib" "$@" >/dev/null 2>"$WORK/err" || { cat "$WORK/err"; exit 1; }
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 )) $(cat "$WORK/kib")" >>"$out"
}
# Prints the figures of t_ours and t_curl: PROTO MIB LABEL.
report() {
  read -r o_s o_best o_kib < <(summary "$WORK/t_ours")
  read -r c_s c_best c_kib < <(summary "$WORK/t_curl")
  awk -v os="$o_s" -v ob="$o_best" -v ok="$o_kib" -v cs="$c_s" -v cb="$c_best" -v ck="$c_kib" \
      -v mib="$2" -v proto="$1" -v label="$3" 'BEGIN {
    printf "%s %4d MiB%s  ours: median %6.3f s, best %6.3f s, peak %6.1f MiB\n", proto, mib, label, os, ob, ok / 1024
    printf "%s %4d MiB%s  curl: median %6.3f s, best %6.3f s, peak %6.1f MiB\n", proto, mib, label, cs, cb, ck / 1024
    printf "%s %4d MiB%s  ratio ours/curl: time median %.2f, best %.2f (target at most 1.0); memory %.2f (target at most 1.0)\n", proto, mib, label, os / cs, ob / cb, ok / ck
  }'
}
summary() {  # prints "median_seconds best_seconds highest_peak_kib"
  sort -n "$1" | awk '{ t[NR] = $1 / 1e6; if ($2 > m) m = $2 } END { print t[int((NR + 1) / 2)], t[1], m }'
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); $RUNS turns each, the clients alternating"
for mib in "${SIZES[@]}"; do
  head -c $((mib * 1048576)) /dev/urandom >"$WORK/root/files/module-$mib.bin"
  chmod 644 "$WORK/root/files/module-$mib.bin"
  for proto in ftp http; do
    port=$FTP_PORT
    [ "$proto" = http ] && port=$HTTP_PORT
    ours=("$DRIVER" "$proto" 127.0.0.1 "$port" "/files/module-$mib.bin" "$WORK/out/module.bin")
    [ "$proto" = http ] && ours[4]="files/module-$mib.bin"
    theirs=(curl -sS -o "$WORK/out/module.bin" "$proto://127.0.0.1:$port/files/module-$mib.bin")
    # One of each first: both must bring the file whole, and both start from a warm cache.
    for client in ours theirs; do
      rm -f "$WORK/out/module.bin"
      if [ $client = ours ]; then "${ours[@]}"; else "${theirs[@]}"; fi
      cmp -s "$WORK/out/module.bin" "$WORK/root/files/module-$mib.bin" || { echo "$client: $proto download of $mib MiB differs"; exit 1; }
    done
    : >"$WORK/t_ours"
    : >"$WORK/t_curl"
    for _ in $(seq "$RUNS"); do
      timed "$WORK/t_ours" "${ours[@]}"
      timed "$WORK/t_curl" "${theirs[@]}"
    done
    report "$proto" "$mib" ""
    # The second half of a download broken off in the middle: ours continues what its own broken
    # run kept (Range/If-Range, REST), curl with -C - what the first half of the file holds.
    half=$((mib * 1048576 / 2))
    : >"$WORK/t_ours"
    : >"$WORK/t_curl"
    for _ in $(seq "$RUNS"); do
      rm -f "$WORK/out/module.bin" "$WORK"/out/.module.bin.*
      "${ours[@]}" --cut-at "$half"
      KEEP=1 timed "$WORK/t_ours" "${ours[@]}"
      cmp -s "$WORK/out/module.bin" "$WORK/root/files/module-$mib.bin" || { echo "ours: resumed $proto download of $mib MiB differs"; exit 1; }
      head -c "$half" "$WORK/root/files/module-$mib.bin" >"$WORK/out/module.bin"
      KEEP=1 timed "$WORK/t_curl" curl -sS -C - -o "$WORK/out/module.bin" "$proto://127.0.0.1:$port/files/module-$mib.bin"
      cmp -s "$WORK/out/module.bin" "$WORK/root/files/module-$mib.bin" || { echo "curl: resumed $proto download of $mib MiB differs"; exit 1; }
    done
    report "$proto" "$mib" " second half"
  done
  rm -f "$WORK/root/files/module-$mib.bin"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
