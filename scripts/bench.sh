#!/usr/bin/env bash
# Builds and runs every benchmark under bench/ and prints one table: benchmark, our time, the
# reference time measured in the same run, their ratio and its goal.
#
#   scripts/bench.sh              all benchmark programs
#   scripts/bench.sh NAME...      only bench/NAME.cpp (e.g. ShapefileIO CobrantTransform)
#
# Times are the median of a program's repetitions where it repeats, else its mean per
# iteration, in milliseconds. The machine's load moves both times of a pair alike; run the
# script twice to see the spread of the ratios.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${LITHOSCAPE_BUILD_DIR:-$ROOT/build}"
JOBS="${LITHOSCAPE_BENCH_JOBS:-4}"

command -v jq >/dev/null 2>&1 || { echo "bench: jq is needed to read the results" >&2; exit 1; }

# program | our benchmark | reference benchmark | goal for our time / reference time
GOALS='
ShapefileIO|BM_Points_Library|BM_Points_OGR|0.25
ShapefileIO|BM_Lines_Library|BM_Lines_OGR|0.4
MoRecordset|BM_ReadThroughMoRecordsetEx|BM_ReadWithOgr|1.0
MoRecordset|BM_ReadThroughRecordset|BM_ReadWithOgr|1.5
DocAddEntities|BM_AddEntitiesWriteLevel|BM_AppendWithOgr|1.3
DocAddEntities|BM_AddEntitiesExclusiveLevel|BM_AppendWithOgr|0.4
DocAppendEach|BM_AddEntityEachWriteLevel|BM_Ogr2ogrAppend100k|1.5
DocAppendEach|BM_HostAppend|BM_Ogr2ogrAppendHost|1.0
CobrantTransform|BM_CTTransformPointByPoint|BM_ProjDirectPointByPoint|1.1
CobrantTransform|BM_CTTransformList|BM_ProjDirectList|1.2
PieStatements|BM_PieStatementsThroughRecordsets|BM_PieStatementsWithSqlite|1.3
PieDraw|BM_PiesThroughFactory|BM_PiesWithCairo|1.5
ShapefileReproject|BM_Reproject_Library|BM_Reproject_ogr2ogr|1.0
ArcObjectsDraw|BM_DrawThroughComponent|BM_GdalRasterIO|1.5
LayerExportMetafile|BM_ExportMetafile|BM_WriteWithFprintf|1.5
SnapSpriteMove|BM_MoveSnapSprite1000|BM_RedrawMap|0.5
DragPolyline|BM_DragMouseMove|BM_CairoStrokeTwice|1.5
SelectionDraw|BM_DrawSelectedEntities|BM_StrokeWithCairo|1.5
SnapStatus|BM_SnapStatusPerMove|BM_OgrSpatialFilterPerMove|1.0
DisplayDraw|BM_DisplayDrawHost|BM_GdalRasterizeSets|1.0
'

if [ "$#" -gt 0 ]; then
  PROGRAMS=("$@")
else
  PROGRAMS=()
  for src in "$ROOT"/bench/*.cpp; do PROGRAMS+=("$(basename "$src" .cpp)"); done
fi

if [ ! -f "$BUILD/build.ninja" ] && [ ! -f "$BUILD/Makefile" ]; then
  GENERATOR=()
  if command -v ninja >/dev/null 2>&1; then GENERATOR=(-G Ninja); fi
  cmake -S "$ROOT" -B "$BUILD" "${GENERATOR[@]}" -DCMAKE_BUILD_TYPE=Release
fi
TARGETS=()
for p in "${PROGRAMS[@]}"; do TARGETS+=("bench_$p"); done
cmake --build "$BUILD" --parallel "$JOBS" --target "${TARGETS[@]}"

# Each program's JSON results and console output are kept here for a closer look.
OUT="$BUILD/bench-results"
mkdir -p "$OUT"

# The access-contention benchmark needs a PostgreSQL server; a throw-away one is started when
# none is given and PostgreSQL is installed.
for p in "${PROGRAMS[@]}"; do
  if [ "$p" = AccessContention ] && [ -z "${LITHOSCAPE_TEST_PG:-}" ]; then
    if PG_SCRATCH_ENV="$("$ROOT/scripts/pg-scratch.sh" start 2>/dev/null)"; then
      eval "$PG_SCRATCH_ENV"
      trap '"$ROOT/scripts/pg-scratch.sh" stop "$LITHOSCAPE_PG_SCRATCH"' EXIT
    fi
  fi
done

for p in "${PROGRAMS[@]}"; do
  echo "== $p" >&2
  # A program's own summary lines (ratios, memory) go to its log; the table is built from JSON.
  rm -f "$OUT/$p.json"
  if ! "$BUILD/bench_$p" --benchmark_out="$OUT/$p.json" --benchmark_out_format=json >"$OUT/$p.log" 2>&1; then
    echo "bench: $p failed; its output:" >&2
    cat "$OUT/$p.log" >&2
  fi
done

# Milliseconds of one benchmark in a result file: the median aggregate when there is one, else
# the mean of its iteration runs; empty when it did not run.
time_of() {
  local file="$1" name="$2"
  [ -f "$file" ] || return 0
  jq -r --arg n "$name" '
    def ms: .real_time * (if .time_unit == "ns" then 1e-6 elif .time_unit == "us" then 1e-3
                          elif .time_unit == "s" then 1e3 else 1 end);
    [.benchmarks[] | select((.run_name == $n or (.run_name | startswith($n + "/"))) and (.error_occurred | not))] as $runs
    | ($runs | map(select(.run_type == "aggregate" and .aggregate_name == "median"))) as $median
    | if ($median | length) > 0 then ($median[0] | ms)
      elif ($runs | length) > 0 then ([$runs[] | select(.run_type == "iteration") | ms] | add / length)
      else empty end' "$file"
}

printf '%-48s %12s %12s %8s %8s\n' benchmark "ours (ms)" "ref (ms)" ratio goal
while IFS='|' read -r program ours reference goal; do
  [ -n "$program" ] || continue
  case " ${PROGRAMS[*]} " in *" $program "*) ;; *) continue ;; esac
  a="$(time_of "$OUT/$program.json" "$ours")"
  b="$(time_of "$OUT/$program.json" "$reference")"
  if [ -z "$a" ] || [ -z "$b" ]; then
    printf '%-48s %12s %12s %8s %8s\n' "$program/$ours" "${a:--}" "${b:--}" - "$goal"
    continue
  fi
  ratio="$(awk -v a="$a" -v b="$b" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "-" }')"
  mark=""
  if [ "$goal" != - ] && [ "$ratio" != - ] && awk -v r="$ratio" -v g="$goal" 'BEGIN { exit !(r > g) }'; then
    mark="  above goal"
  fi
  printf '%-48s %12.1f %12.1f %8s %8s%s\n' "$program/$ours" "$a" "$b" "$ratio" "<=$goal" "$mark"
done <<<"$GOALS"

# Figures that are not time pairs (peak memory, grants per second) as the programs print them.
for p in "${PROGRAMS[@]}"; do
  [ -f "$OUT/$p.log" ] && grep -E '^(ratio peak|peak memory|server / file|Contend|time per record|empty layer)' "$OUT/$p.log" | sed "s/^/$p: /" || true
done
