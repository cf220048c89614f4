#!/usr/bin/env bash
# Installs what the build, the tests and the demo need on Debian 12 (run as root).
set -euo pipefail
pkgs=(build-essential cmake pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
      libsqlite3-dev sqlite3 googletest libgtest-dev libgmock-dev libbenchmark-dev
      fonts-liberation fonts-wine fonts-dejavu-extra qt6-translations-l10n poppler-utils xvfb xauth
      clang-format libxlsxwriter-dev unzip
      libpq-dev unixodbc-dev postgresql-15 odbc-postgresql
      clang libclang-rt-dev ninja-build dpkg-dev
      libcups2-dev cups-daemon cups-client)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi
