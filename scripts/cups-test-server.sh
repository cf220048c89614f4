#!/usr/bin/env bash
# A private CUPS print server for the tests.
#   cups-test-server.sh start DIR   a cupsd with its configuration, spool and socket in DIR
#                                   (DIR/cups.sock: CUPS_SERVER=DIR/cups.sock reaches it) and
#                                   three queues:
#                                     Arquivo  the default; each job ends as DIR/saida/JOB.pdf
#                                              (the document as received) and DIR/saida/JOB.txt
#                                              (the job's user, title, copies and options)
#                                     Parada   stopped, reason "Sem papel na bandeja 2"
#                                     Recusa   rejecting jobs, reason "Fila em manutenção"
#   cups-test-server.sh stop DIR    the server stopped; the folder is removed
# Runs the jobs as `lp` when started as root (CI runs as root), else as the caller.
set -euo pipefail
cmd=${1:?start|stop}
dir=${2:?folder}

stop_in() {
  local pid
  [[ -f $1/cupsd.pid ]] || return 0
  pid=$(cat "$1/cupsd.pid" 2>/dev/null || true)
  [[ -n $pid ]] || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
}

case $cmd in
start)
  if [[ ! -x /usr/sbin/cupsd || ! -x /usr/sbin/lpadmin ]]; then
    echo "CUPS não encontrado (instale cups-daemon e cups-client: scripts/install-deps.sh)" >&2
    exit 1
  fi
  stop_in "$dir"
  rm -rf "$dir"
  mkdir -p "$dir"/{spool/tmp,cache,state,log,saida,bin/backend}
  if [[ $(id -u) == 0 ]]; then
    user=lp group=lp system=root
    chown lp:lp "$dir/saida"
  else
    user=$(id -un) group=$(id -gn) system=$(id -gn)
  fi
  # cupsd runs programs only from its own folder: the system's helpers and our backend.
  for sub in daemon notifier; do ln -s "/usr/lib/cups/$sub" "$dir/bin/$sub"; done
  cat >"$dir/bin/backend/r20arquivo" <<'EOF'
#!/bin/sh
# job user title copies options [file]: the document and what came with it, into the folder of the URI.
[ $# -eq 0 ] && exit 0
umask 022
out=${DEVICE_URI#r20arquivo:}
id=$1
if [ -n "$6" ]; then cat "$6" >"$out/$id.part"; else cat >"$out/$id.part"; fi
printf 'user=%s\ntitle=%s\ncopies=%s\noptions=%s\n' "$2" "$3" "$4" "$5" >"$out/$id.txt.part"
mv "$out/$id.part" "$out/$id.pdf"
mv "$out/$id.txt.part" "$out/$id.txt"
EOF
  chmod 0755 "$dir/bin/backend/r20arquivo"
  cat >"$dir/cups-files.conf" <<EOF
ServerRoot $dir
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ServerBin $dir/bin
DataDir /usr/share/cups
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
User $user
Group $group
SystemGroup $system
FileDevice No
Sandboxing Relaxed
EOF
  cat >"$dir/cupsd.conf" <<EOF
LogLevel info
Printcap $dir/printcap
Listen $dir/cups.sock
Browsing No
BrowseLocalProtocols none
DefaultShared No
WebInterface No
PreserveJobHistory Yes
PreserveJobFiles No
MaxJobs 0
<Location />
  Order allow,deny
  Allow all
</Location>
EOF
  chmod -R go-w "$dir"
  # In the foreground of a process of its own, so that its id is known; nothing holds the caller's output.
  setsid /usr/sbin/cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" </dev/null >"$dir/log/cupsd.out" 2>&1 &
  echo $! >"$dir/cupsd.pid"
  export CUPS_SERVER=$dir/cups.sock
  for _ in $(seq 1 100); do
    lpstat -r 2>/dev/null | grep -q "is running" && break
    sleep 0.1
  done
  if ! lpstat -r 2>/dev/null | grep -q "is running"; then
    cat "$dir/log/error_log" >&2 || true
    echo "Não foi possível iniciar o CUPS de teste em $dir" >&2
    stop_in "$dir"
    exit 1
  fi
  # Raw queues: the document reaches the backend as sent. (lpadmin warns that raw queues are deprecated.)
  for q in Arquivo Parada Recusa; do
    lpadmin -p "$q" -E -v "r20arquivo:$dir/saida" -m raw 2>/dev/null
  done
  lpadmin -d Arquivo
  cupsdisable -r "Sem papel na bandeja 2" Parada
  cupsreject -r "Fila em manutenção" Recusa
  echo "CUPS de teste em $dir (CUPS_SERVER=$dir/cups.sock)"
  ;;
stop)
  stop_in "$dir"
  rm -rf "$dir"
  ;;
*)
  echo "uso: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
