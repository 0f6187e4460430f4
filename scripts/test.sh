#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${LITHOSCAPE_BUILD_DIR:-$ROOT/build}"
JOBS="$(nproc)"

"$ROOT/scripts/bootstrap-deps.sh"

GENERATOR=()
if command -v ninja >/dev/null 2>&1; then GENERATOR=(-G Ninja); fi

cmake -S "$ROOT" -B "$BUILD" "${GENERATOR[@]}" -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD" --parallel "$JOBS"

# Fuzz targets build with clang under AddressSanitizer and run briefly on their corpus.
if [ -x "$ROOT/scripts/fuzz.sh" ] && ls "$ROOT"/fuzz/*.cpp >/dev/null 2>&1; then
  "$ROOT/scripts/fuzz.sh"
fi

cd "$BUILD"
ctest --output-on-failure --parallel "$JOBS" --timeout 600
