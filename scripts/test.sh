#!/usr/bin/env bash
# Installs, builds and runs every test.
# R20_SANITIZE=address,undefined: the same under AddressSanitizer and
# UndefinedBehaviorSanitizer, in build-sanitize/ (BUILD_DIR overrides).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/check-format.sh
if [[ -n ${R20_SANITIZE:-} ]]; then
  export BUILD_DIR=${BUILD_DIR:-build-sanitize}
  # Qt and the drivers' libraries keep some memory until exit by design: leaks are not looked for.
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
fi
R20_WERROR=ON R20_LINE_TABLES_ONLY=ON bash scripts/build.sh
cd "${BUILD_DIR:-build}"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 --timeout 600
