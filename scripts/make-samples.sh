#!/usr/bin/env bash
# Makes the example host's sample data in data/samples/ (or the folder given): wells.csv
# (300 wells: Name, X, Y, Depth, Status), faults.geojson (40 fault traces of 3 to 6 points) and the
# shapefile set extra-wells.shp/.shx/.dbf/.prj (60 more wells), all in UTM zone 15N
# (EPSG:32615). The numbers come from a fixed seed: every run makes the same objects. The
# cross section section.geojson beside them (a line across the field and six wells projected
# onto it) is kept as it stands and not made here.
# Needs awk and ogr2ogr (gdal-bin).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="${1:-$ROOT/data/samples}"
mkdir -p "$OUT"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/lithoscape-samples.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

wells() {  # wells COUNT SEED PREFIX
  # The status (a key of the well-symbol library Default.wlb) cycles through a fixed list, so
  # that the random numbers, and so the positions, do not depend on it.
  awk -v n="$1" -v seed="$2" -v prefix="$3" 'BEGIN {
    split("OIL,GAS,OIL,DRY,OIL & GAS,OIL,GAS,D&A,OIL,INJECTION,GAS,ABANDONED OIL,OIL,DRY,LOCATION," \
          "CONDENSATE,ABANDONED GAS,DRILLING,SUSPENDED,WATER", status, ",")
    srand(seed); print "Name,X,Y,Depth,Status"
    for (i = 1; i <= n; i++)
      printf "%s-%03d,%.1f,%.1f,%.1f,%s\n", prefix, i, 400000 + rand() * 100000, 3200000 + rand() * 100000,
             1500 + rand() * 3500, status[(i * 7) % 20 + 1]
  }'
}

wells 300 11 GC > "$WORK/wells.csv"
wells 60 23 EX > "$WORK/extra-wells.csv"

awk -v n=40 -v seed=37 'BEGIN {
  srand(seed)
  print "{\"type\": \"FeatureCollection\","
  print " \"crs\": {\"type\": \"name\", \"properties\": {\"name\": \"urn:ogc:def:crs:EPSG::32615\"}},"
  print " \"features\": ["
  for (i = 1; i <= n; i++) {
    x = 400000 + rand() * 100000; y = 3200000 + rand() * 100000
    heading = rand() * 3.14159; points = 3 + int(rand() * 4)
    coords = ""
    for (p = 0; p < points; p++) {
      coords = coords sprintf("%s[%.1f, %.1f]", p ? ", " : "", x, y)
      x += cos(heading) * (800 + rand() * 1200); y += sin(heading) * (800 + rand() * 1200)
      heading += (rand() - 0.5) * 0.4
    }
    printf "  {\"type\": \"Feature\", \"properties\": {\"Name\": \"F-%02d\", \"Depth\": %.1f},\n", i, 1000 + rand() * 3000
    printf "   \"geometry\": {\"type\": \"LineString\", \"coordinates\": [%s]}}%s\n", coords, i < n ? "," : ""
  }
  print " ]}"
}' > "$WORK/faults.geojson"

ogr2ogr -q -f "ESRI Shapefile" -a_srs EPSG:32615 -oo X_POSSIBLE_NAMES=X -oo Y_POSSIBLE_NAMES=Y \
  -oo KEEP_GEOM_COLUMNS=NO -oo AUTODETECT_TYPE=YES -nln extra-wells "$WORK/extra-wells.shp" "$WORK/extra-wells.csv"

cp "$WORK/wells.csv" "$WORK/faults.geojson" "$WORK"/extra-wells.{shp,shx,dbf,prj} "$OUT/"
echo "samples in $OUT"
