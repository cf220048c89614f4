#!/usr/bin/env bash
# Configures and builds into ./build (BUILD_DIR overrides; R20_WERROR=ON makes warnings errors).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} \
      -DR20_WERROR=${R20_WERROR:-OFF} >/dev/null
cmake --build "$build" -j"$(nproc)"
