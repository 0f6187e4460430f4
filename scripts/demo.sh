#!/usr/bin/env bash
# Builds the example host and runs it on a fresh temporary folder: it makes a layer with object
# groups, closes it, opens it again read-only and prints it.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${LITHOSCAPE_BUILD_DIR:-$ROOT/build}"

"$ROOT/scripts/bootstrap-deps.sh"

GENERATOR=()
if command -v ninja >/dev/null 2>&1; then GENERATOR=(-G Ninja); fi
cmake -S "$ROOT" -B "$BUILD" "${GENERATOR[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --parallel "$(nproc)" --target lithoscape_demo

WORK="$(mktemp -d "${TMPDIR:-/tmp}/lithoscape-demo.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
export LITHOSCAPE_CONFIG_HOME="$WORK/config"
"$BUILD/lithoscape_demo" "$WORK/layers"
echo
echo "files of the layer:"
ls -l "$WORK/layers/Wells"
