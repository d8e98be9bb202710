#!/usr/bin/env bash
# Sets up, builds and runs the installer against the embedded reference server on loopback.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default

echo
echo "The installer window and its connection test are not built yet; what exists so far is"
echo "the library code under src/, exercised by the tests (scripts/test.sh)."
