#!/usr/bin/env bash
# Rewrites the golden pictures and files of the tests from what the code makes now, then runs the
# same tests again against them. Look at what changed (git diff) before committing it.
#
#   scripts/update-goldens.sh
#
# The golden tests (CTest names containing "Golden") run once with LITHOSCAPE_UPDATE_GOLDEN set:
# each rewrites its golden file and fails, saying so. They run a second time without the
# variable and must pass. Never under CI: a CI run compares and never rewrites.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${LITHOSCAPE_BUILD_DIR:-$ROOT/build}"
JOBS="$(nproc)"

case "${CI:-}" in
  "" | 0 | false | FALSE | False) ;;
  *) echo "update-goldens: CI is set; golden files are never rewritten under CI" >&2; exit 2 ;;
esac
if [ -n "${LITHOSCAPE_CI:-}" ]; then
  echo "update-goldens: LITHOSCAPE_CI is set; golden files are never rewritten under CI" >&2
  exit 2
fi

GENERATOR=()
if command -v ninja >/dev/null 2>&1; then GENERATOR=(-G Ninja); fi
cmake -S "$ROOT" -B "$BUILD" "${GENERATOR[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" --parallel "$JOBS"

cd "$BUILD"
echo "update-goldens: rewriting (each golden test fails once, naming the file it rewrote)"
# One at a time: both editions of a test may write the same golden file.
LITHOSCAPE_UPDATE_GOLDEN=1 ctest -R Golden --output-on-failure --timeout 600 >"$BUILD/update-goldens.log" 2>&1 || true
grep -o "rewrote [^ ]*" "$BUILD/update-goldens.log" | sort -u || true
echo "update-goldens: comparing again"
env -u LITHOSCAPE_UPDATE_GOLDEN ctest -R Golden --output-on-failure --parallel "$JOBS" --timeout 600
git -C "$ROOT" status --short -- tests
