#!/usr/bin/env bash
# Builds a sample project folder with its project database (Project.sqlite) from
# data/sample-project/*.sql. Usage: make-sample-project.sh <project folder> [number of wells]
# The folder is made when missing; an existing Project.sqlite is replaced only when the new
# one was built completely.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 <project folder> [number of wells, default 500]" >&2
  exit 2
fi
folder=$1
wells=${2:-500}
case $wells in
  ''|*[!0-9]*) echo "$0: the number of wells must be a positive integer" >&2; exit 2 ;;
esac
if [ "$wells" -lt 1 ]; then
  echo "$0: the number of wells must be a positive integer" >&2
  exit 2
fi
command -v sqlite3 >/dev/null || { echo "$0: sqlite3 is missing (scripts/bootstrap-deps.sh installs it)" >&2; exit 1; }

here=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$folder" "$folder/Filters" "$folder/Layers"
target="$folder/Project.sqlite"
temp=$(mktemp "$folder/.Project.sqlite.XXXXXX")
trap 'rm -f "$temp"' EXIT

{
  echo "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN;"
  cat "$here/data/sample-project/schema.sql"
  echo "CREATE TEMP TABLE sample_size (size INTEGER); INSERT INTO temp.sample_size VALUES ($wells);"
  cat "$here/data/sample-project/wells.sql"
  echo "DROP TABLE temp.sample_size; COMMIT;"
} | sqlite3 -bail "$temp" >/dev/null
chmod 644 "$temp"

mv -f "$temp" "$target"
trap - EXIT
echo "$target: $(sqlite3 "$target" 'SELECT count(*) FROM WellHeader') wells"
