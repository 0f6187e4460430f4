#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer, UBSan) in build-fuzz/ and runs
# each one on its seed corpus fuzz/corpus/<target>/ for a short fixed time. Fails when a target
# finds a crash, a leak, undefined behaviour or a hang; the input is kept under build-fuzz/artifacts/,
# and when a target runs no input at all.
# Targets that make their own seeds write them when run with LITHOSCAPE_FUZZ_WRITE_SEEDS=<corpus folder>
# (one target at a time, by hand); such a target then runs no input, so this script refuses the
# variable rather than report runs that tested nothing.
set -euo pipefail

if [ -n "${LITHOSCAPE_FUZZ_WRITE_SEEDS+set}" ]; then
  echo "fuzz.sh: LITHOSCAPE_FUZZ_WRITE_SEEDS is set: the targets would write seeds instead of running; unset it" >&2
  exit 1
fi

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${LITHOSCAPE_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
FUZZ_SECONDS="${LITHOSCAPE_FUZZ_SECONDS:-30}"

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz.sh: clang++ is not installed" >&2
  exit 1
fi

GENERATOR=()
if command -v ninja >/dev/null 2>&1; then GENERATOR=(-G Ninja); fi

cmake -S "$ROOT" -B "$BUILD" "${GENERATOR[@]}" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLITHOSCAPE_BUILD_FUZZ=ON -DLITHOSCAPE_BUILD_TESTS=OFF -DLITHOSCAPE_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" --parallel "$(nproc)"

mkdir -p "$BUILD/artifacts"
failed=0
for src in "$ROOT"/fuzz/*.cpp; do
  name="$(basename "$src" .cpp)"
  corpus="$ROOT/fuzz/corpus/$name"
  if [ ! -d "$corpus" ]; then
    echo "fuzz.sh: $name has no seed corpus at $corpus" >&2
    failed=1
    continue
  fi
  # New inputs go to a scratch folder first in the list, so the committed seeds stay as they are.
  scratch="$(mktemp -d)"
  echo "fuzz.sh: running $name for ${FUZZ_SECONDS}s"
  if ! "$BUILD/fuzz_$name" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$BUILD/artifacts/$name-" -print_final_stats=1 "$scratch" "$corpus" \
       >"$BUILD/$name.log" 2>&1; then
    echo "fuzz.sh: $name failed; the last lines of $BUILD/$name.log:" >&2
    tail -n 40 "$BUILD/$name.log" >&2
    failed=1
  else
    # A run that executed no input tested nothing: it fails like a crash.
    units="$(sed -n 's/^stat::number_of_executed_units: *\([0-9][0-9]*\).*/\1/p' "$BUILD/$name.log" | tail -n 1)"
    if [ -z "$units" ] || [ "$units" -eq 0 ]; then
      echo "fuzz.sh: $name ran no input; the last lines of $BUILD/$name.log:" >&2
      tail -n 40 "$BUILD/$name.log" >&2
      failed=1
    else
      grep -E "stat::number_of_executed_units|Done [0-9]+ runs" "$BUILD/$name.log" | tail -n 2 || true
    fi
  fi
  rm -rf "$scratch"
done
exit "$failed"
