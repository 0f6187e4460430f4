#!/usr/bin/env bash
# Prints what a clean build of everything the CI run builds costs: the CPU seconds (user + system,
# the compiler's and the linker's included) of the ordinary build (library, tests, benchmarks,
# example host) and of the fuzz build, with ccache off, and per target the translation units it
# compiles and the CPU seconds they took. CPU time, not wall time: it does not depend on the
# number of jobs or on what else the machine is doing.
#
#   scripts/build-cost.sh [source folder]      (default: this checkout)
#   LITHOSCAPE_BUILD_JOBS=4 nice scripts/build-cost.sh
set -euo pipefail

# As the compiler and linker launcher of the measured builds: runs one step and notes its CPU
# seconds and its output file in $LITHOSCAPE_COST_LOG.
if [ "${1:-}" = "--step" ]; then
  shift
  out=""
  prev=""
  for arg in "$@"; do
    if [ "$prev" = "-o" ]; then out="$arg"; fi
    prev="$arg"
  done
  # The shell's own timing writes "user system output" to the log in one line.
  status=0
  TIMEFORMAT="%U %S ${out//%/%%}"
  { time "$@" 2>&3; } 3>&2 2>>"$LITHOSCAPE_COST_LOG" || status=$?
  exit "$status"
fi

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SELF="$ROOT/scripts/build-cost.sh"
SOURCE="$(cd "${1:-$ROOT}" && pwd)"
JOBS="${LITHOSCAPE_BUILD_JOBS:-$(nproc)}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/lithoscape-build-cost.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
export CCACHE_DISABLE=1

GENERATOR=()
if command -v ninja >/dev/null 2>&1; then GENERATOR=(-G Ninja); fi
LAUNCH=(-DCMAKE_C_COMPILER_LAUNCHER="$SELF;--step" -DCMAKE_CXX_COMPILER_LAUNCHER="$SELF;--step"
        -DCMAKE_CXX_LINKER_LAUNCHER="$SELF;--step")

# Runs a command with its output in a log and appends "user system" CPU seconds of it and of
# everything it waited for to $WORK/<label>.cpu.
measure() {
  local label="$1"; shift
  local TIMEFORMAT='%U %S'
  if ! { time "$@" >>"$WORK/$label.log" 2>&1; } 2>>"$WORK/$label.cpu"; then
    echo "build-cost.sh: $label failed; the last lines of its log:" >&2
    tail -n 40 "$WORK/$label.log" >&2
    exit 1
  fi
}

cpu_of() { awk '{ s += $1 + $2 } END { printf "%.1f", s }' "$WORK/$1.cpu"; }

# Per target: compiled translation units (objects and precompiled headers) and their CPU
# seconds; then the CPU seconds of every link together.
report() {
  local steps="$1" build="$2"
  if ! grep -qE '\.(o|gch|pch)$' "$steps" 2>/dev/null; then
    # A tree that sets its own compiler launcher: count the objects it left.
    find "$build" -type f \( -name '*.o' -o -name '*.gch' -o -name '*.pch' \) -path '*CMakeFiles/*.dir/*' |
      sed 's|.*CMakeFiles/\([^/]*\)\.dir/.*|\1|' | sort | uniq -c |
      awk '{ printf "  %-34s %4d units\n", $2, $1; n += $1 } END { printf "  translation units in all: %d\n", n }'
    return
  fi
  awk '
    NF >= 3 {
      cpu = $1 + $2; out = $3
      if (match(out, /CMakeFiles\/[^\/]+\.dir\//) && out ~ /\.(o|gch|pch)$/) {
        target = substr(out, RSTART + 11, RLENGTH - 16)
        units[target]++; seconds[target] += cpu; total_units++
      } else {
        links += cpu; link_count++
      }
    }
    END {
      for (t in units) printf "  %-34s %4d units %8.1f s\n", t, units[t], seconds[t] | "sort"
      close("sort")
      printf "  %-34s %4d       %8.1f s\n", "(links)", link_count, links
      printf "  translation units in all: %d\n", total_units
    }' "$steps"
}

export LITHOSCAPE_COST_LOG="$WORK/build.steps"
measure build cmake -S "$SOURCE" -B "$WORK/build" "${GENERATOR[@]}" "${LAUNCH[@]}" -DCMAKE_BUILD_TYPE=Release
rm -f "$LITHOSCAPE_COST_LOG" # the compiler checks of the configuration step
measure build cmake --build "$WORK/build" --parallel "$JOBS"

fuzz=no
if command -v clang++ >/dev/null 2>&1 && ls "$SOURCE"/fuzz/*.cpp >/dev/null 2>&1; then
  fuzz=yes
  export LITHOSCAPE_COST_LOG="$WORK/fuzz.steps"
  measure fuzz cmake -S "$SOURCE" -B "$WORK/fuzz" "${GENERATOR[@]}" "${LAUNCH[@]}" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLITHOSCAPE_BUILD_FUZZ=ON -DLITHOSCAPE_BUILD_TESTS=OFF -DLITHOSCAPE_BUILD_BENCH=OFF
  rm -f "$LITHOSCAPE_COST_LOG"
  measure fuzz cmake --build "$WORK/fuzz" --parallel "$JOBS"
fi

echo "clean build of $SOURCE, ccache off"
echo
echo "ordinary build: $(cpu_of build) CPU seconds"
report "$WORK/build.steps" "$WORK/build"
# Sources the two editions of the library both compile.
both=0
if [ -d "$WORK/build/CMakeFiles/lithoscape.dir" ] && [ -d "$WORK/build/CMakeFiles/lithoscape_earlier.dir" ]; then
  both="$(comm -12 \
    <(cd "$WORK/build/CMakeFiles/lithoscape.dir" && find . -name '*.o' | sort) \
    <(cd "$WORK/build/CMakeFiles/lithoscape_earlier.dir" && find . -name '*.o' | sort) | wc -l)"
fi
echo "  library sources compiled for both editions: $both"
total="$(cpu_of build)"
echo
if [ "$fuzz" = yes ]; then
  echo "fuzz build: $(cpu_of fuzz) CPU seconds"
  report "$WORK/fuzz.steps" "$WORK/fuzz"
  total="$(awk -v a="$total" -v b="$(cpu_of fuzz)" 'BEGIN { printf "%.1f", a + b }')"
else
  echo "fuzz build: skipped (no clang++ or no fuzz targets)"
fi
echo
echo "total: $total CPU seconds"
