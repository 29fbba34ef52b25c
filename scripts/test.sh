#!/usr/bin/env bash
# Runs every test: starts a throw-away PostgreSQL server on a free loopback port and, when
# there is no display, an Xvfb server; both are stopped when the tests end.
#   scripts/test.sh [BUILD [CTEST ARGUMENTS...]]   e.g. scripts/test.sh build-tsan -L threaded
set -uo pipefail
build=${1:-build}
shift || true
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/ctb-test.XXXXXX)
pids=()
cleanup() {
  if [ -n "${PGDATA_DIR:-}" ] && [ -f "$PGDATA_DIR/postmaster.pid" ]; then
    $as_pg "$pgbin/pg_ctl" -D "$PGDATA_DIR" -m immediate stop >/dev/null 2>&1 || true
  fi
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 40000))
    (echo >"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
}

# PostgreSQL refuses to run as root, so the cluster belongs to the postgres user then.
pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
as_pg=""
if [ -n "$pgbin" ]; then
  PGDATA_DIR="$work/pg"
  mkdir -p "$PGDATA_DIR"
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres:postgres "$work" "$PGDATA_DIR"
    as_pg="runuser -u postgres --"
  fi
  $as_pg "$pgbin/initdb" -D "$PGDATA_DIR" -U ctb -A trust -E UTF8 --locale=C.UTF-8 >"$work/initdb.log" 2>&1 \
    || { cat "$work/initdb.log"; exit 1; }
  # A port found free can be taken by another program before the server binds it: try others.
  for attempt in 1 2 3 4 5; do
    pgport=$(free_port)
    if $as_pg "$pgbin/pg_ctl" -D "$PGDATA_DIR" -l "$work/pg.log" -w \
      -o "-c listen_addresses=127.0.0.1 -c port=$pgport -c unix_socket_directories=$work -c fsync=off -c max_connections=300" start >/dev/null; then
      break
    fi
    [ "$attempt" = 5 ] && { cat "$work/pg.log"; exit 1; }
  done
  export CTB_TEST_PG="postgresql://ctb@127.0.0.1:$pgport/postgres"
  echo "PostgreSQL for the tests: $CTB_TEST_PG"
else
  echo "PostgreSQL server binaries not found: run make deps" >&2
  exit 1
fi

if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    export DISPLAY=":$n"
    break
  done
  sleep 1
fi
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-xcb}
mkdir -p "$top/$build/screenshots"

cd "$top/$build" && ctest --output-on-failure --timeout 600 -j "$(nproc 2>/dev/null || echo 2)" "$@"
