#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
#
#   scripts/test.sh [--ci]
#
# Under CI (--ci, which .ci/run passes, or the CI variable) nothing may be missing: a PostgreSQL
# cluster that cannot start fails the run, and so does any test that would skip for want of a
# server or a tool (the test programs see LITHOSCAPE_CI=1). Elsewhere those tests skip with one
# line each. Golden files are never rewritten here: LITHOSCAPE_UPDATE_GOLDEN is refused (use
# scripts/update-goldens.sh).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${LITHOSCAPE_BUILD_DIR:-$ROOT/build}"
JOBS="$(nproc)"

under_ci=0
for arg in "$@"; do
  case "$arg" in
    --ci) under_ci=1 ;;
    *) echo "usage: $0 [--ci]" >&2; exit 2 ;;
  esac
done
case "${CI:-}" in
  "" | 0 | false | FALSE | False) ;;
  *) under_ci=1 ;;
esac
if [ "$under_ci" = 1 ]; then export LITHOSCAPE_CI=1; fi

if [ -n "${LITHOSCAPE_UPDATE_GOLDEN+set}" ]; then
  echo "test: LITHOSCAPE_UPDATE_GOLDEN is set; golden files are rewritten only by scripts/update-goldens.sh, never by a test run" >&2
  exit 2
fi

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
# a temporary folder, stopped on exit); without one those tests are skipped with the reason, or,
# under CI, the run fails.
if PG_SCRATCH_ENV="$("$ROOT/scripts/pg-scratch.sh" start)"; then
  eval "$PG_SCRATCH_ENV"
  trap '"$ROOT/scripts/pg-scratch.sh" stop "$LITHOSCAPE_PG_SCRATCH"' EXIT
elif [ "$under_ci" = 1 ]; then
  echo "test: no PostgreSQL cluster could start; under CI the access-manager tests on PostgreSQL must run" >&2
  exit 1
else
  echo "test: no PostgreSQL cluster could start; the access-manager tests on PostgreSQL are skipped" >&2
fi

cd "$BUILD"
ctest --output-on-failure --parallel "$JOBS" --timeout 600
