#!/usr/bin/env bash
# Installs a built tree into a temporary prefix and builds and runs a small host program
# against it, once through the CMake package and once through pkg-config; any fault in what
# is installed fails.   check.sh BUILD_DIR
set -euo pipefail

BUILD=$(cd "$1" && pwd)
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/lithoscape-install.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
PREFIX="$WORK/prefix"
export LITHOSCAPE_CONFIG_HOME="$WORK/config"
unset LITHOSCAPE_DATA_DIR

cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null
DATA="$PREFIX/share/lithoscape"
LIBDIR=$(dirname "$(find "$PREFIX" -name 'liblithoscape.so' -print -quit)")

# The CMake package: both editions.
LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
GENERATOR=()
if command -v ninja >/dev/null 2>&1; then GENERATOR=(-G Ninja); fi
cmake -S "$HERE/consumer" -B "$WORK/build" "${GENERATOR[@]}" "${LAUNCHER[@]}" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$PREFIX" >/dev/null
cmake --build "$WORK/build" >/dev/null
"$WORK/build/consumer" "$DATA" "$WORK/layers"
"$WORK/build/consumer_earlier" "$DATA" "$WORK/layers-earlier"

# LITHOSCAPE_DATA_DIR still overrides the installed data folder.
cp -r "$DATA" "$WORK/other-data"
LITHOSCAPE_DATA_DIR="$WORK/other-data" "$WORK/build/consumer" "$WORK/other-data" "$WORK/layers-other"

# The pkg-config file.
export PKG_CONFIG_PATH="$LIBDIR/pkgconfig"
read -r -a FLAGS <<<"$(pkg-config --cflags --libs lithoscape)"
${CXX:-c++} "$HERE/consumer/consumer.cpp" -o "$WORK/consumer-pc" "${FLAGS[@]}" -Wl,-rpath,"$LIBDIR"
"$WORK/consumer-pc" "$DATA" "$WORK/layers-pc"
echo "install check: the installed package builds and runs a host program"
