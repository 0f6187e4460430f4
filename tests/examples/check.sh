#!/usr/bin/env bash
# Runs every subcommand of the example host on the bundled sample data and checks what it
# prints, the exit status of failures and that a bad input file leaves the layer as it was.
#   check.sh LITHOSCAPE_DEMO SAMPLES_DIR
set -uo pipefail

DEMO=$1
SAMPLES=$2
WORK="$(mktemp -d "${TMPDIR:-/tmp}/lithoscape-example.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
export LITHOSCAPE_CONFIG_HOME="$WORK/config"
failures=0

fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# expect STATUS PATTERN ARGS...: runs the host, checks its exit status and that its output
# (standard output and error) matches PATTERN (an extended regular expression).
expect() {
  local status=$1 pattern=$2
  shift 2
  local out rc
  out=$("$DEMO" "$@" 2>"$WORK/stderr"); rc=$?
  out="$out$(cat "$WORK/stderr")"
  if [ "$rc" -ne "$status" ]; then fail "$* exited $rc, not $status: $out"; return; fi
  if ! grep -Eq -- "$pattern" <<<"$out"; then fail "$* printed no match of '$pattern': $out"; fi
  if [ "$status" -ne 0 ] && [ "$(wc -l <"$WORK/stderr")" -ne 1 ]; then
    fail "$* gave more than one error line: $(cat "$WORK/stderr")"
  fi
}

# Help of the program and of every command.
expect 0 "commands:" --help
for command in create list search append reproject draw; do
  expect 0 "usage: lithoscape_demo $command" "$command" --help
done
expect 2 "unknown command: explode" explode
expect 2 "create needs a folder" create "$WORK/layers"

# A bad file makes no layer.
printf 'Name,X,Y\nA,not-a-number\n' >"$WORK/bad.csv"
expect 1 "bad.csv" create "$WORK/layers" Broken "$SAMPLES/wells.csv" "$WORK/bad.csv"
[ -e "$WORK/layers/Broken" ] && fail "a bad input file still made a layer"

# A layer of the sample wells and faults.
expect 0 "Demo" create "$WORK/layers" Demo --epsg 32615 "$SAMPLES/wells.csv" "$SAMPLES/faults.geojson"
LAYER=$(find "$WORK/layers" -mindepth 1 -maxdepth 1 -type d | head -1)
expect 0 "10-1-Wells .*Well locations" list "$LAYER"
expect 0 "10-2-Faults .*Fault traces" list "$LAYER"
expect 0 "object groups: 2" list "$LAYER"
expect 0 "^300 objects found" search "$LAYER" Wells
expect 0 "^40 objects found" search "$LAYER" Faults
expect 0 " GC-007 " search "$LAYER" Wells --where Name=GC-007
expect 0 "^1 object found" search "$LAYER" Wells --where Name=GC-007
# A quote in the value is part of the value, never of the condition.
expect 0 "^0 objects found" search "$LAYER" Wells --where "Name=x' OR '1'='1"
expect 1 "no attribute Colour" search "$LAYER" Wells --where Colour=red
expect 1 "no object group Pipelines" search "$LAYER" Pipelines
inside=$(awk -F, 'NR > 1 && $2 >= 420000 && $2 <= 460000 && $3 >= 3220000 && $3 <= 3260000' "$SAMPLES/wells.csv" | wc -l)
expect 0 "^$inside objects found" search "$LAYER" Wells --box 420000 3220000 460000 3260000
near=$(awk -F, 'NR > 1 && $2 >= 420000 && $2 <= 460000 && $3 >= 3220000 && $3 <= 3260000 && $4 > 0' "$SAMPLES/wells.csv" | grep -c '^GC-007,' || true)
expect 0 "^$near objects? found" search "$LAYER" Wells --where Name=GC-007 --box 420000 3220000 460000 3260000

# Appending a shapefile set; a bad one and one of lines leave the layer as it was.
expect 0 "added 60 objects to Wells" append "$LAYER" Wells "$SAMPLES/extra-wells.shp"
expect 0 "^360 objects found" search "$LAYER" Wells
snapshot() { (cd "$LAYER" && find . -type f -exec sha256sum {} + | sort) ; }
before=$(snapshot)
cp "$SAMPLES"/extra-wells.{shx,dbf,prj} "$WORK/"
for f in shx dbf prj; do mv "$WORK/extra-wells.$f" "$WORK/broken.$f"; done
head -c 150 "$SAMPLES/extra-wells.shp" >"$WORK/broken.shp"
expect 1 "broken.shp" append "$LAYER" Wells "$WORK/broken.shp"
expect 1 "Faults takes lines" append "$LAYER" Faults "$SAMPLES/extra-wells.shp"
expect 1 "not a shapefile" append "$LAYER" Wells "$SAMPLES/wells.csv"
[ "$(snapshot)" = "$before" ] || fail "a refused append changed the layer's files"
expect 0 "^360 objects found" search "$LAYER" Wells

# Reprojection: the objects move into the new system and stay all there.
expect 1 "unknown coordinate system EPSG:999999" reproject "$LAYER" --epsg 999999
where_before=$("$DEMO" search "$LAYER" Wells --where Name=GC-007 | grep GC-007)
expect 0 "is now in" reproject "$LAYER" --epsg 32614
where_after=$("$DEMO" search "$LAYER" Wells --where Name=GC-007 | grep GC-007)
[ -n "$where_after" ] && [ "$where_after" != "$where_before" ] || fail "reprojection left GC-007 at $where_after"
expect 0 "UTM zone 14N" list "$LAYER"
expect 0 "^360 objects found" search "$LAYER" Wells

# Creating over an existing layer needs --overwrite; without it the files stay as they were.
before=$(snapshot)
expect 1 "exists; add --overwrite" create "$WORK/layers" "$(basename "$LAYER")" "$SAMPLES/wells.csv"
[ "$(snapshot)" = "$before" ] || fail "create without --overwrite changed the existing layer"
expect 0 "Copy" create "$WORK/layers" Copy --epsg=EPSG:32615 "$SAMPLES/wells.csv"
expect 0 "Copy" create "$WORK/layers" Copy --overwrite --epsg EPSG:32615 "$SAMPLES/wells.csv"
expect 0 "^300 objects found" search "$WORK/layers/Copy" Wells

# A name that is not UTF-8 is refused before anything is made; a long object name is cut, and said.
expect 2 "not UTF-8" create "$WORK/layers" $'Bad\xff'
[ -e "$WORK/layers/"$'Bad\xff' ] && fail "a refused layer name left a folder"
long=$(printf 'W%.0s' $(seq 60))
printf 'Name,X,Y\n%s,440000,3240000\n' "$long" >"$WORK/long.csv"
expect 0 "1 name was longer than 40 bytes cut" create "$WORK/layers" Long "$WORK/long.csv"

# Columns are padded by what a terminal shows, not by bytes.
printf 'Name,X,Y\nAshé-Ñ,440000,3240000\nPlain,440100,3240100\n' >"$WORK/accents.csv"
expect 0 "Accents" create "$WORK/layers" Accents "$WORK/accents.csv"
widths=$("$DEMO" search "$WORK/layers/Accents" Wells | grep -E "Ashé|Plain" | sed -E 's/ 440[0-9.]+ .*//' |
  while IFS= read -r row; do printf '%s' "$row" | LC_ALL=C.UTF-8 wc -m; done | sort -u | wc -l)
[ "$widths" -eq 1 ] || fail "search rows of accented names are not aligned"

# A set in another system is moved into the layer's; one without a system is taken in the
# layer's, with a warning.
if command -v ogr2ogr >/dev/null; then
  ogr2ogr -t_srs EPSG:4326 "$WORK/geo.shp" "$SAMPLES/extra-wells.shp"
  expect 0 "Geo" create "$WORK/layers" Geo "$SAMPLES/wells.csv"
  expect 0 "added 60 objects" append "$WORK/layers/Geo" Wells "$WORK/geo.shp"
  first=$(ogrinfo -q -geom=YES "$SAMPLES/extra-wells.shp" -fid 0 | grep -oE 'POINT \([0-9. -]+\)' | head -1)
  name=$(ogrinfo -q "$SAMPLES/extra-wells.shp" -fid 0 | grep -oE 'Name \(String\) = .*' | sed 's/.*= //')
  x=$(sed -E 's/POINT \(([0-9.-]+) .*/\1/' <<<"$first")
  got=$("$DEMO" search "$WORK/layers/Geo" Wells --where "Name=$name" | grep -- "$name" | head -1 | awk '{ print $(NF-3) }')
  awk -v a="$x" -v b="$got" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d < 0.01) }' ||
    fail "a set in EPSG:4326 appended into UTM landed at x=$got, not $x"
  cp "$WORK/geo.shp" "$WORK/nosys.shp"; cp "$WORK/geo.shx" "$WORK/nosys.shx"; cp "$WORK/geo.dbf" "$WORK/nosys.dbf"
  out=$("$DEMO" append "$WORK/layers/Geo" Wells "$WORK/nosys.shp" 2>&1)
  grep -q "has no coordinate system" <<<"$out" || fail "a set without a system was appended without a warning: $out"
fi

# One line for an error, the library's transcript with --verbose.
cp -r "$LAYER" "$WORK/truncated"
head -c 100 "$LAYER/Layer.vsl" >"$WORK/truncated/Layer.vsl"
expect 1 "cannot open the layer" list "$WORK/truncated"

# Drawing the layer through a map display into a picture.
expect 0 "2 object groups drawn into 320x240 pixels" draw "$LAYER" "$WORK/layer.png" --size=320x240
[ "$(head -c 8 "$WORK/layer.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "draw wrote no PNG picture"
expect 2 "not a picture size" draw "$LAYER" "$WORK/layer.png" --size 3x4
expect 2 "draw needs a layer folder" draw "$LAYER"
expect 1 "cannot open the layer" draw "$WORK/nowhere" "$WORK/none.png"
# A cross section's line drawn over the map, read from a GeoJSON file of section items.
expect 0 "line of section \"A-A'; Gulf Coast Demo; DEMO\" drawn" draw "$LAYER" "$WORK/section.png" --size=320x240 \
  --section "$SAMPLES/section.geojson"
cmp -s "$WORK/layer.png" "$WORK/section.png" && fail "the line of section changed nothing in the picture"
printf '{"type":"FeatureCollection","features":[]}\n' >"$WORK/empty.geojson"
expect 1 "holds no line of section" draw "$LAYER" "$WORK/none.png" --section "$WORK/empty.geojson"
expect 1 "Cannot read the section file" draw "$LAYER" "$WORK/none.png" --section "$WORK/nowhere.geojson"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) of the example host failed" >&2
  exit 1
fi
echo "example host: every check passed"
