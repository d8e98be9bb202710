#!/usr/bin/env bash
# Sets up, builds and runs every test. Usage: scripts/test.sh [--asan]
#   --asan  use the AddressSanitizer + UndefinedBehaviorSanitizer build instead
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
