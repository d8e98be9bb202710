#!/usr/bin/env bash
# Sets up, builds and runs every test. Usage: scripts/test.sh [--asan]
#   --asan  use the AddressSanitizer + UndefinedBehaviorSanitizer build instead
# Then builds the fuzz preset and runs every fuzz target for a few seconds on its seed corpus
# (CSIU_FUZZ_SECONDS, default 3; 0 skips it), so that a target that no longer builds or crashes
# at once fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=default
[ "${1:-}" = "--asan" ] && preset=asan

bash scripts/setup.sh
bash scripts/check_format.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
export QT_QPA_PLATFORM=offscreen
if [ "$preset" = asan ]; then
  export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
fi
ctest --preset "$preset" -j2 --timeout 300
# The Debian packages, from the default build: made, holding their programs, which run.
if [ "$preset" = default ]; then
  bash scripts/check_packages.sh
fi

fuzz_seconds="${CSIU_FUZZ_SECONDS:-3}"
if [ "$fuzz_seconds" != 0 ]; then
  started=$(date +%s)
  cmake --preset fuzz >/dev/null
  targets=()
  for source in fuzz/*/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
  # Only the targets: the programs need not be built a third time. Paths relative to the
  # checkout let the compiler cache serve a build from another checkout on this machine.
  CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 cmake --build --preset fuzz --target "${targets[@]}"
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  count=0
  for source in fuzz/*/*_fuzz.cpp; do
    name=$(basename "$source" .cpp)
    # New inputs go to the scratch folder; the seed corpus in the tree stays as it is.
    mkdir -p "$scratch/$name"
    corpus=()
    [ -d "fuzz/corpus/$name" ] && corpus=("fuzz/corpus/$name")
    if ! "build-fuzz/fuzz/$name" "$scratch/$name" "${corpus[@]}" -max_total_time="$fuzz_seconds" \
        -timeout=10 >"$scratch/$name.log" 2>&1; then
      tail -n 40 "$scratch/$name.log"
      echo "fuzz smoke: $name failed"
      exit 1
    fi
    echo "fuzz smoke: $name $(grep -o 'Done [0-9]* runs' "$scratch/$name.log" | tail -n 1)"
    count=$((count + 1))
  done
  echo "fuzz smoke: $count targets, $(( $(date +%s) - started )) s with the build"
fi
