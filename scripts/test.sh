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

# The access manager's store is also tested on a throw-away PostgreSQL cluster (a unix socket in
# a temporary folder, stopped on exit); without one those tests are skipped with the reason.
if PG_SCRATCH_ENV="$("$ROOT/scripts/pg-scratch.sh" start)"; then
  eval "$PG_SCRATCH_ENV"
  trap '"$ROOT/scripts/pg-scratch.sh" stop "$LITHOSCAPE_PG_SCRATCH"' EXIT
else
  echo "test: no PostgreSQL cluster could start; the access-manager tests on PostgreSQL are skipped" >&2
fi

cd "$BUILD"
ctest --output-on-failure --parallel "$JOBS" --timeout 600
