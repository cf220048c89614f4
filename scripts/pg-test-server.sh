#!/usr/bin/env bash
# A private PostgreSQL 15 server for the tests and benchmarks.
#   pg-test-server.sh start DIR   initdb in DIR/data, start it on a free local port with its
#                                 unix socket in DIR; writes DIR/conninfo (superuser login)
#   pg-test-server.sh stop DIR    fast shutdown; the folder is removed
# PG_TEST_SETTINGS adds server settings ("-c name=value ..."), for a test's own server.
# Runs the server as the `postgres` system user when started as root (CI runs as root).
set -euo pipefail
cmd=${1:?start|stop}
dir=${2:?folder}
bin=${PG_BIN:-/usr/lib/postgresql/15/bin}

as_pg() {
  if [[ $(id -u) == 0 ]]; then runuser -u postgres -- "$@"; else "$@"; fi
}

stop() {
  if [[ -f $dir/data/postmaster.pid ]]; then
    as_pg "$bin/pg_ctl" -D "$dir/data" -m immediate -w -t 30 stop >/dev/null 2>&1 || true
  fi
}

case $cmd in
start)
  if [[ ! -x $bin/initdb ]]; then
    echo "PostgreSQL 15 não encontrado em $bin (instale postgresql-15: scripts/install-deps.sh)" >&2
    exit 1
  fi
  stop
  rm -rf "$dir"
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  [[ $(id -u) == 0 ]] && chown postgres: "$dir"
  as_pg "$bin/initdb" -D "$dir/data" -U postgres -E UTF8 --locale=C --auth-local=trust \
        --auth-host=scram-sha-256 >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
  # Logins through the socket check the password too, except the superuser's.
  printf '%s\n' 'local all postgres trust' 'local all all scram-sha-256' \
                'host all all 127.0.0.1/32 scram-sha-256' >"$dir/data/pg_hba.conf"
  for attempt in $(seq 1 20); do
    port=$(shuf -i 20000-60000 -n 1)
    (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null && continue  # taken
    if as_pg "$bin/pg_ctl" -D "$dir/data" -w -t 60 -l "$dir/server.log" \
         -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=60 ${PG_TEST_SETTINGS:-}" \
         start >/dev/null; then
      echo "host=$dir port=$port user=postgres dbname=postgres" >"$dir/conninfo"
      echo "$port" >"$dir/port"
      chmod a+r "$dir/conninfo" "$dir/port"
      echo "PostgreSQL de teste em $dir (porta $port)"
      exit 0
    fi
  done
  cat "$dir/server.log" >&2 || true
  echo "Não foi possível iniciar o PostgreSQL de teste" >&2
  exit 1
  ;;
stop)
  stop
  rm -rf "$dir"
  ;;
*)
  echo "uso: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
