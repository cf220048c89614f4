#!/usr/bin/env bash
# Installs, builds, creates the demo database when it is missing and runs the main job on it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
build=${BUILD_DIR:-build}
db=${R20_DEMO_DB:-$HOME/.local/share/r20/demo.db}
if [ ! -f "$db" ]; then
  "$build/r20" create-db --orders "${R20_DEMO_ORDERS:-40}" "$db"
fi
"$build/r20" session --server "$db"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$build/r20" open --server "$db"
else
  out=${R20_DEMO_PDF:-$PWD/r20-demo.pdf}
  # Every order of the demo plant: its production lies in the past.
  "$build/r20" pdf --server "$db" --sem-data-producao --output "$out"
  echo "relatório gravado em $out"
fi
