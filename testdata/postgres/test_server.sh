#!/usr/bin/env bash
# A throw-away PostgreSQL server for the ODBC tests and benchmark: a new
# cluster in a new folder under $1 (default: $VY_POSTGRES_TMP, else the
# temporary folder), reached only through the Unix socket in that folder (no
# TCP listener). Run as root, the server runs as nobody, which owns the
# folder (so nobody must be able to pass through the parent folders).
#
# Talks over its standard streams, one line each way:
#   it prints "ready FOLDER USER PASSWORD" once the server takes connections
#   (the password is new for every cluster), or "failed REASON" (the
#   server's log goes to standard error);
#   it reads "stop" (answers "stopped") and "start" (answers "ready ..." or
#   "failed"); at the end of its input, or on a signal, it stops the server
#   and removes the folder. The caller keeps the input open while it needs
#   the server, so a caller that dies takes the server with it.
set -u

parent=${1:-${VY_POSTGRES_TMP:-${TMPDIR:-/tmp}}}
bin=""
for dir in /usr/lib/postgresql/*/bin; do
  [ -x "$dir/postgres" ] && [ -x "$dir/initdb" ] && bin=$dir
done
if [ -z "$bin" ]; then
  echo "failed no PostgreSQL server binaries in /usr/lib/postgresql/*/bin"
  exit 1
fi

folder=$(mktemp -d "$parent/vy_pg_XXXXXX") || { echo "failed no folder in $parent"; exit 1; }
pid=""
stop_server() {
  if [ -n "$pid" ]; then
    # A fast shutdown: open sessions are ended, nothing is kept anyway.
    kill -INT "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=""
  fi
}
cleanup() {
  stop_server
  rm -rf "$folder"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP PIPE

as_server=()
if [ "$(id -u)" = 0 ]; then
  # The server refuses to run as root.
  chown 65534:65534 "$folder"
  as_server=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
fi
chmod 0700 "$folder"

user=velarion
password=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
printf '%s\n' "$password" >"$folder/pw"
[ "$(id -u)" = 0 ] && chown 65534:65534 "$folder/pw"
if ! "${as_server[@]}" "$bin/initdb" -D "$folder/data" -U "$user" --pwfile="$folder/pw" \
    --auth-local=scram-sha-256 --auth-host=reject -E UTF8 --locale=C --no-sync \
    >"$folder/initdb.log" 2>&1; then
  cat "$folder/initdb.log" >&2
  echo "failed initdb failed (its output is on standard error)"
  exit 1
fi
rm -f "$folder/pw"

start_server() {
  "${as_server[@]}" "$bin/postgres" -D "$folder/data" -k "$folder" -c listen_addresses= \
    -c fsync=off -c full_page_writes=off -c max_connections=20 \
    >>"$folder/server.log" 2>&1 </dev/null &
  pid=$!
  for _ in $(seq 1 300); do
    if "$bin/pg_isready" -q -h "$folder" -d postgres; then
      echo "ready $folder $user $password"
      return
    fi
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  tail -n 20 "$folder/server.log" >&2
  stop_server
  echo "failed the server did not start (its log is on standard error)"
}

start_server
while read -r command; do
  case "$command" in
    stop) stop_server; echo stopped ;;
    start) [ -z "$pid" ] && start_server || echo "ready $folder $user $password" ;;
  esac
done
