#!/usr/bin/env bash
# Prints what a clean build of everything the CI run builds costs: the CPU seconds (user + system,
# the compiler's and the linker's included) of the ordinary build (library, tests, benchmarks,
# example host) and of the fuzz build, with ccache off, and the number of translation units
# each target compiles. CPU time, not wall time: it does not depend on the number of jobs or on
# what else the machine is doing.
#
#   scripts/build-cost.sh [source folder]      (default: this checkout)
#   LITHOSCAPE_BUILD_JOBS=4 nice scripts/build-cost.sh
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SOURCE="$(cd "${1:-$ROOT}" && pwd)"
JOBS="${LITHOSCAPE_BUILD_JOBS:-$(nproc)}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/lithoscape-build-cost.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
export CCACHE_DISABLE=1

GENERATOR=()
if command -v ninja >/dev/null 2>&1; then GENERATOR=(-G Ninja); fi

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

# Translation units per target: the objects and precompiled headers under each target's folder.
units_of() {
  local build="$1"
  find "$build" -type d -name '*.dir' -path '*CMakeFiles*' | sort | while read -r dir; do
    local n
    n="$(find "$dir" -type f \( -name '*.o' -o -name '*.gch' -o -name '*.pch' \) | wc -l)"
    if [ "$n" -gt 0 ]; then printf '  %-40s %5d\n' "$(basename "$dir" .dir)" "$n"; fi
  done
}

measure build cmake -S "$SOURCE" -B "$WORK/build" "${GENERATOR[@]}" -DCMAKE_BUILD_TYPE=Release
measure build cmake --build "$WORK/build" --parallel "$JOBS"

fuzz=no
if command -v clang++ >/dev/null 2>&1 && ls "$SOURCE"/fuzz/*.cpp >/dev/null 2>&1; then
  fuzz=yes
  measure fuzz cmake -S "$SOURCE" -B "$WORK/fuzz" "${GENERATOR[@]}" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLITHOSCAPE_BUILD_FUZZ=ON -DLITHOSCAPE_BUILD_TESTS=OFF -DLITHOSCAPE_BUILD_BENCH=OFF
  measure fuzz cmake --build "$WORK/fuzz" --parallel "$JOBS"
fi

count() { find "$1" -type f \( -name '*.o' -o -name '*.gch' -o -name '*.pch' \) -path '*CMakeFiles*' | wc -l; }

echo "clean build of $SOURCE, ccache off"
echo
echo "ordinary build: $(cpu_of build) CPU seconds, $(count "$WORK/build") translation units"
units_of "$WORK/build"
# Sources the two editions of the library both compile.
both=0
if [ -d "$WORK/build/CMakeFiles/lithoscape.dir" ] && [ -d "$WORK/build/CMakeFiles/lithoscape_earlier.dir" ]; then
  both="$(comm -12 \
    <(cd "$WORK/build/CMakeFiles/lithoscape.dir" && find . -name '*.o' | sort) \
    <(cd "$WORK/build/CMakeFiles/lithoscape_earlier.dir" && find . -name '*.o' | sort) | wc -l)"
fi
echo "  library sources compiled for both editions: $both"
total="$(cpu_of build)"
if [ "$fuzz" = yes ]; then
  echo
  echo "fuzz build: $(cpu_of fuzz) CPU seconds, $(count "$WORK/fuzz") translation units"
  units_of "$WORK/fuzz"
  total="$(awk -v a="$total" -v b="$(cpu_of fuzz)" 'BEGIN { printf "%.1f", a + b }')"
else
  echo
  echo "fuzz build: skipped (no clang++ or no fuzz targets)"
fi
echo
echo "total: $total CPU seconds"
