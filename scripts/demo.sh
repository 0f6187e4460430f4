#!/usr/bin/env bash
# Builds the example host and takes it on a short tour of the bundled sample data
# (data/samples/, made by scripts/make-samples.sh): makes a layer of wells and faults, lists
# it, searches it by attribute and by rectangle, appends a shapefile set, draws it with its well
# symbols and labels and a cross section's line across it, reprojects it and draws it again.
# The layer stays in a temporary folder whose name is printed at the end.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${LITHOSCAPE_BUILD_DIR:-$ROOT/build}"
SAMPLES="$ROOT/data/samples"

"$ROOT/scripts/bootstrap-deps.sh"

GENERATOR=()
if command -v ninja >/dev/null 2>&1; then GENERATOR=(-G Ninja); fi
cmake -S "$ROOT" -B "$BUILD" "${GENERATOR[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" --parallel "$(nproc)" --target lithoscape_demo

WORK="$(mktemp -d "${TMPDIR:-/tmp}/lithoscape-demo.XXXXXX")"
export LITHOSCAPE_CONFIG_HOME="$WORK/config"
DEMO="$BUILD/lithoscape_demo"

step() { echo; echo "\$ lithoscape_demo $*"; "$DEMO" "$@"; }

step create "$WORK/layers" Demo --epsg 32615 "$SAMPLES/wells.csv" "$SAMPLES/faults.geojson"
LAYER="$WORK/layers/Demo"
step list "$LAYER"
step search "$LAYER" Wells --where Name=GC-042
step search "$LAYER" Faults --box 440000 3240000 460000 3260000
step append "$LAYER" Wells "$SAMPLES/extra-wells.shp"
step search "$LAYER" Wells --box 450000 3250000 460000 3260000
step draw "$LAYER" "$WORK/Demo-32615.png" --section "$SAMPLES/section.geojson"
step reproject "$LAYER" --epsg 32614
step list "$LAYER"
step draw "$LAYER" "$WORK/Demo-32614.png"
echo
echo "the layer is in $LAYER"
ls -l "$LAYER"
