#!/usr/bin/env bash
# Draws the pictures of the well-symbol libraries data/*.wlb into data/Symbols with the
# generator make_well_symbols (built from scripts/make-well-symbols.cpp).
#   make-well-symbols.sh [GENERATOR]           rewrite data/Symbols
#   make-well-symbols.sh --check GENERATOR     compare data/Symbols with a fresh drawing
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
check=0
if [ "${1:-}" = "--check" ]; then check=1; shift; fi
GENERATOR="${1:-}"
if [ -z "$GENERATOR" ]; then
  BUILD="${LITHOSCAPE_BUILD_DIR:-$ROOT/build}"
  cmake --build "$BUILD" --target make_well_symbols >/dev/null
  GENERATOR="$BUILD/make_well_symbols"
fi

if [ "$check" -eq 0 ]; then
  "$GENERATOR" "$ROOT/data/Symbols" "$ROOT"/data/*.wlb
  exit 0
fi
WORK="$(mktemp -d "${TMPDIR:-/tmp}/lithoscape-symbols.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
"$GENERATOR" "$WORK" "$ROOT"/data/*.wlb >/dev/null
diff -r "$WORK" "$ROOT/data/Symbols"
echo "the shipped well symbols are the generator's"
