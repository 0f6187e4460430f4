#!/usr/bin/env bash
# Checks the shared libraries as built.   check.sh LIBRARY...
#
# No thread-local of a library is reached at an offset fixed when it is linked (the
# initial-exec model): gold writes some of those offsets as 0, so such a variable shares its
# memory with whatever thread-local the library keeps first, and each overwrites the other.
set -uo pipefail

failures=0
for library in "$@"; do
    if ! relocations=$(readelf --relocs --wide "$library"); then
        echo "FAILED: readelf cannot read $library" >&2
        failures=$((failures + 1))
        continue
    fi
    fixed=$(grep -E 'R_X86_64_TPOFF(64|32)|R_AARCH64_TLS_TPREL' <<<"$relocations")
    if [ -n "$fixed" ]; then
        echo "FAILED: $library reaches thread-locals at fixed offsets:" >&2
        echo "$fixed" >&2
        failures=$((failures + 1))
    fi
done
exit $((failures > 0))
