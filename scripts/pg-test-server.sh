#!/usr/bin/env bash
# A private PostgreSQL 15 server for the tests and benchmarks.
#   pg-test-server.sh start DIR   initdb in DIR/data, start it on a free local port with its
#                                 unix socket in DIR; writes DIR/conninfo (superuser login)
#   pg-test-server.sh stop DIR    fast shutdown; the folder is removed
#   pg-test-server.sh start-pair DIR   a primary in DIR/primary (as start) and a hot standby
#                                 streaming from it in DIR/standby (pg_basebackup -R), each
#                                 with its own port, socket folder, conninfo and port files
#   pg-test-server.sh stop-pair DIR    both stopped; the folder is removed
# PG_TEST_SETTINGS adds server settings ("-c name=value ..."), for a test's own server.
# Runs the server as the `postgres` system user when started as root (CI runs as root).
set -euo pipefail
cmd=${1:?start|stop}
dir=${2:?folder}
bin=${PG_BIN:-/usr/lib/postgresql/15/bin}

as_pg() {
  if [[ $(id -u) == 0 ]]; then runuser -u postgres -- "$@"; else "$@"; fi
}

stop_in() {
  if [[ -f $1/data/postmaster.pid ]]; then
    as_pg "$bin/pg_ctl" -D "$1/data" -m immediate -w -t 30 stop >/dev/null 2>&1 || true
  fi
}

need_bin() {
  if [[ ! -x $bin/initdb ]]; then
    echo "PostgreSQL 15 não encontrado em $bin (instale postgresql-15: scripts/install-deps.sh)" >&2
    exit 1
  fi
}

# Starts the cluster in $1/data on a free local port, its socket in $1; writes $1/conninfo and $1/port.
launch() {
  local d=$1 extra=${2:-} port
  for attempt in $(seq 1 20); do
    port=$(shuf -i 20000-60000 -n 1)
    (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null && continue  # taken
    if as_pg "$bin/pg_ctl" -D "$d/data" -w -t 60 -l "$d/server.log" \
         -o "-p $port -k $d -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=60 $extra ${PG_TEST_SETTINGS:-}" \
         start >/dev/null; then
      echo "host=$d port=$port user=postgres dbname=postgres" >"$d/conninfo"
      echo "$port" >"$d/port"
      chmod a+r "$d/conninfo" "$d/port"
      echo "PostgreSQL de teste em $d (porta $port)"
      return 0
    fi
  done
  cat "$d/server.log" >&2 || true
  echo "Não foi possível iniciar o PostgreSQL de teste em $d" >&2
  return 1
}

# A new cluster in $1/data; the folder made anew.
init_in() {
  local d=$1
  rm -rf "$d"
  mkdir -p "$d"
  [[ $(id -u) == 0 ]] && chown postgres: "$d"
  as_pg "$bin/initdb" -D "$d/data" -U postgres -E UTF8 --locale=C --auth-local=trust \
        --auth-host=scram-sha-256 >"$d/initdb.log" 2>&1 || { cat "$d/initdb.log" >&2; return 1; }
  # Logins through the socket check the password too, except the superuser's
  # (also for the standby's stream, over the socket only).
  printf '%s\n' 'local all postgres trust' 'local replication postgres trust' 'local all all scram-sha-256' \
                'host all all 127.0.0.1/32 scram-sha-256' >"$d/data/pg_hba.conf"
}

case $cmd in
start)
  need_bin
  stop_in "$dir"
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  init_in "$dir" || exit 1
  launch "$dir" || exit 1
  ;;
stop)
  stop_in "$dir"
  rm -rf "$dir"
  ;;
start-pair)
  need_bin
  stop_in "$dir/standby"
  stop_in "$dir/primary"
  rm -rf "$dir"
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  [[ $(id -u) == 0 ]] && chown postgres: "$dir"
  init_in "$dir/primary" || exit 1
  launch "$dir/primary" "-c wal_level=replica -c max_wal_senders=4 -c hot_standby=on" || exit 1
  mkdir -p "$dir/standby"
  [[ $(id -u) == 0 ]] && chown postgres: "$dir/standby"
  # -R writes primary_conninfo and standby.signal: the copy starts as a streaming standby.
  if ! as_pg "$bin/pg_basebackup" -D "$dir/standby/data" -R -X stream -c fast \
         -h "$dir/primary" -p "$(cat "$dir/primary/port")" -U postgres >"$dir/standby/basebackup.log" 2>&1; then
    cat "$dir/standby/basebackup.log" >&2
    stop_in "$dir/primary"
    exit 1
  fi
  launch "$dir/standby" "-c hot_standby=on" || { stop_in "$dir/primary"; exit 1; }
  ;;
stop-pair)
  stop_in "$dir/standby"
  stop_in "$dir/primary"
  rm -rf "$dir"
  ;;
*)
  echo "uso: $0 start|stop|start-pair|stop-pair DIR" >&2
  exit 2
  ;;
esac
