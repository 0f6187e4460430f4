#!/usr/bin/env bash
# A throw-away PostgreSQL cluster in a temporary folder, reachable only through a unix socket in
# that folder (no TCP). For tests and benchmarks of the access manager's store.
#
#   eval "$(scripts/pg-scratch.sh start)"   starts one; exports LITHOSCAPE_TEST_PG (a postgresql://
#                                           connection string) and LITHOSCAPE_PG_SCRATCH (its folder)
#   scripts/pg-scratch.sh stop FOLDER       stops it and removes the folder
#
# As root the server runs as the unprivileged user "postgres" that the Debian package creates.
# Start prints nothing and fails when PostgreSQL is not installed or the cluster cannot start.
set -euo pipefail

pg_bin() {
  local dir
  dir="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
  [ -n "$dir" ] && [ -x "$dir/initdb" ] && [ -x "$dir/pg_ctl" ] && echo "$dir"
}

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

case "${1:-}" in
  start)
    BIN="$(pg_bin)" || { echo "pg-scratch: PostgreSQL is not installed" >&2; exit 1; }
    if [ "$(id -u)" -eq 0 ] && ! id postgres >/dev/null 2>&1; then
      echo "pg-scratch: there is no user postgres to run the server as" >&2; exit 1
    fi
    FOLDER="$(mktemp -d "${TMPDIR:-/tmp}/lithoscape-pg.XXXXXX")"
    chmod 755 "$FOLDER"
    mkdir -m 700 "$FOLDER/data" "$FOLDER/socket"
    if [ "$(id -u)" -eq 0 ]; then chown postgres: "$FOLDER/data" "$FOLDER/socket"; fi
    touch "$FOLDER/server.log"
    if [ "$(id -u)" -eq 0 ]; then chown postgres: "$FOLDER/server.log"; fi
    # No password is involved: only the server's own user (and root) can reach the socket, which
    # lies in a folder of mode 700 with permissions 700 of its own.
    if ! as_owner "$BIN/initdb" -D "$FOLDER/data" -U postgres -A trust -E UTF8 --no-sync >"$FOLDER/initdb.log" 2>&1 ||
       ! as_owner "$BIN/pg_ctl" -D "$FOLDER/data" -l "$FOLDER/server.log" -w -t 60 \
           -o "-c listen_addresses= -k $FOLDER/socket -c unix_socket_permissions=0700 -c max_connections=300 -c fsync=off" start >/dev/null 2>&1; then
      echo "pg-scratch: the cluster did not start; see $FOLDER" >&2
      cat "$FOLDER/initdb.log" "$FOLDER/server.log" >&2 || true
      exit 1
    fi
    echo "export LITHOSCAPE_PG_SCRATCH='$FOLDER'"
    echo "export LITHOSCAPE_TEST_PG='postgresql:///postgres?host=$FOLDER/socket&user=postgres'"
    ;;
  stop)
    FOLDER="${2:?folder}"
    BIN="$(pg_bin)" || exit 0
    if [ -d "$FOLDER/data" ]; then
      as_owner "$BIN/pg_ctl" -D "$FOLDER/data" -m fast -w stop >/dev/null 2>&1 || true
    fi
    case "$FOLDER" in
      */lithoscape-pg.*) rm -rf "$FOLDER" ;;
    esac
    ;;
  *)
    echo "usage: $0 start | stop FOLDER" >&2
    exit 2
    ;;
esac
