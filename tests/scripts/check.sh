#!/usr/bin/env bash
# Checks the rules of the test and fuzz scripts on a copy of them in a scratch tree where the
# tools they call (cmake, ctest, clang++, the fuzz targets, the PostgreSQL scratch cluster) are
# small stand-ins that record what they were given:
#   - under CI (--ci from .ci/run, or the CI variable) a PostgreSQL cluster that cannot start fails
#     the run, and the test programs are told (LITHOSCAPE_CI=1); elsewhere the run goes on;
#   - LITHOSCAPE_UPDATE_GOLDEN never reaches a test run;
#   - a fuzz run that executes no input (LITHOSCAPE_FUZZ_WRITE_SEEDS set, or no units) fails.
#   check.sh SOURCE_DIR
set -uo pipefail

SOURCE=$1
WORK="$(mktemp -d "${TMPDIR:-/tmp}/lithoscape-scripts.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

TREE="$WORK/tree"
BIN="$WORK/bin"
mkdir -p "$TREE/scripts" "$TREE/.ci" "$BIN"
cp "$SOURCE/scripts/test.sh" "$SOURCE/scripts/fuzz.sh" "$TREE/scripts/"
cp "$SOURCE/.ci/run" "$TREE/.ci/run"
chmod +x "$TREE/scripts/"*.sh "$TREE/.ci/run"
printf '#!/bin/sh\nexit 0\n' >"$TREE/scripts/bootstrap-deps.sh"
chmod +x "$TREE/scripts/bootstrap-deps.sh"
# The scratch cluster starts when PG_STARTS is set, else fails as when PostgreSQL is missing.
cat >"$TREE/scripts/pg-scratch.sh" <<'PG'
#!/bin/sh
case "$1" in
  start)
    [ -n "${PG_STARTS:-}" ] || { echo "pg-scratch: PostgreSQL is not installed" >&2; exit 1; }
    echo "export LITHOSCAPE_PG_SCRATCH='/nowhere/lithoscape-pg.x'"
    echo "export LITHOSCAPE_TEST_PG='postgresql:///postgres?host=/nowhere'" ;;
  stop) exit 0 ;;
esac
PG
chmod +x "$TREE/scripts/pg-scratch.sh"
# cmake does nothing; ctest records the variables the test programs would see.
printf '#!/bin/sh\nexit 0\n' >"$BIN/cmake"
cat >"$BIN/ctest" <<'CT'
#!/bin/sh
{
  echo "ci=${LITHOSCAPE_CI:-}"
  echo "pg=${LITHOSCAPE_TEST_PG:-}"
  echo "golden=${LITHOSCAPE_UPDATE_GOLDEN:-}"
} >"$CTEST_RECORD"
exit 0
CT
printf '#!/bin/sh\nexit 0\n' >"$BIN/clang++"
chmod +x "$BIN/"*
export PATH="$BIN:$PATH"
export CTEST_RECORD="$WORK/ctest.record"
export LITHOSCAPE_BUILD_DIR="$WORK/build"
mkdir -p "$LITHOSCAPE_BUILD_DIR"

# run_tests STATUS ARGS...: runs scripts/test.sh (or .ci/run with ARGS "ci") with a clean
# environment apart from what the caller exported, and checks its exit status.
run_tests() {
  local status=$1 what=$2
  shift 2
  rm -f "$CTEST_RECORD"
  local rc
  "$@" >"$WORK/out" 2>&1; rc=$?
  if [ "$rc" -ne "$status" ]; then fail "$what exited $rc, not $status: $(cat "$WORK/out")"; fi
}
recorded() { grep -qx -- "$1" "$CTEST_RECORD" 2>/dev/null; }

# No fuzz sources in the tree: test.sh does not run fuzz.sh.
unset CI LITHOSCAPE_CI LITHOSCAPE_UPDATE_GOLDEN LITHOSCAPE_FUZZ_WRITE_SEEDS PG_STARTS LITHOSCAPE_TEST_PG

run_tests 0 "a local run without PostgreSQL" "$TREE/scripts/test.sh"
recorded "ci=" || fail "a local run told the tests they run under CI"
grep -q "tests on PostgreSQL are skipped" "$WORK/out" || fail "a local run without PostgreSQL did not say so"

run_tests 1 "a run with CI=true and no PostgreSQL" env CI=true "$TREE/scripts/test.sh"
[ -e "$CTEST_RECORD" ] && fail "CI without PostgreSQL still ran the tests"
run_tests 1 "test.sh --ci without PostgreSQL" "$TREE/scripts/test.sh" --ci
run_tests 1 ".ci/run without PostgreSQL" "$TREE/.ci/run"
run_tests 0 "a local run with CI=false" env CI=false "$TREE/scripts/test.sh"

run_tests 0 ".ci/run with PostgreSQL" env PG_STARTS=1 "$TREE/.ci/run"
recorded "ci=1" || fail ".ci/run did not tell the tests they run under CI"
recorded "pg=postgresql:///postgres?host=/nowhere" || fail ".ci/run did not hand the cluster to the tests"

run_tests 2 "a run with LITHOSCAPE_UPDATE_GOLDEN set" env LITHOSCAPE_UPDATE_GOLDEN=1 PG_STARTS=1 "$TREE/scripts/test.sh"
[ -e "$CTEST_RECORD" ] && fail "LITHOSCAPE_UPDATE_GOLDEN reached the tests"
run_tests 2 ".ci/run with LITHOSCAPE_UPDATE_GOLDEN set" env LITHOSCAPE_UPDATE_GOLDEN= PG_STARTS=1 "$TREE/.ci/run"
[ -e "$CTEST_RECORD" ] && fail "LITHOSCAPE_UPDATE_GOLDEN reached the tests under CI"

# fuzz.sh with one target that behaves like the real ones: with LITHOSCAPE_FUZZ_WRITE_SEEDS it
# writes seeds and ends at once; otherwise it reports FAKE_UNITS executed inputs.
mkdir -p "$TREE/fuzz/corpus/Fake"
: >"$TREE/fuzz/Fake.cpp"
echo seed >"$TREE/fuzz/corpus/Fake/seed"
export LITHOSCAPE_FUZZ_BUILD_DIR="$WORK/build-fuzz"
mkdir -p "$LITHOSCAPE_FUZZ_BUILD_DIR"
cat >"$LITHOSCAPE_FUZZ_BUILD_DIR/fuzz_Fake" <<'FZ'
#!/bin/sh
[ -n "${LITHOSCAPE_FUZZ_WRITE_SEEDS:-}" ] && exit 0
echo "Done ${FAKE_UNITS:-50} runs in 1 second(s)"
echo "stat::number_of_executed_units: ${FAKE_UNITS:-50}"
exit 0
FZ
chmod +x "$LITHOSCAPE_FUZZ_BUILD_DIR/fuzz_Fake"

run_tests 0 "fuzz.sh on a target that runs inputs" "$TREE/scripts/fuzz.sh"
run_tests 1 "fuzz.sh with LITHOSCAPE_FUZZ_WRITE_SEEDS set" env LITHOSCAPE_FUZZ_WRITE_SEEDS="$WORK/seeds" "$TREE/scripts/fuzz.sh"
run_tests 1 "fuzz.sh on a target that ran no input" env FAKE_UNITS=0 "$TREE/scripts/fuzz.sh"
run_tests 1 "test.sh whose fuzz run ran no input" env FAKE_UNITS=0 PG_STARTS=1 "$TREE/scripts/test.sh"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all script checks passed"
