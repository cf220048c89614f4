#!/usr/bin/env bash
# Configures and builds into ./build (BUILD_DIR overrides; R20_WERROR=ON makes warnings errors,
# R20_LINE_TABLES_ONLY=ON keeps only line tables as debug information, R20_SANITIZE=address,undefined
# builds every target with those sanitizers).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
# Ninja when there is one, unless the build folder was made with another generator.
gen=()
if [[ ! -f $build/CMakeCache.txt ]] && command -v ninja >/dev/null; then
  gen=(-G Ninja)
fi
cmake -S . -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} \
      -DR20_WERROR=${R20_WERROR:-OFF} -DR20_LINE_TABLES_ONLY=${R20_LINE_TABLES_ONLY:-OFF} \
      -DR20_SANITIZE=${R20_SANITIZE:-} >/dev/null
cmake --build "$build" -j"$(nproc)"
