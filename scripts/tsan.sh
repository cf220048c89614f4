#!/usr/bin/env bash
# Builds the test programs that drive a report's run on its own thread with
# ThreadSanitizer in build-tsan/ (only those targets) and runs them.
#   scripts/tsan.sh [target...]      default: test_forms test_reports
set -euo pipefail
cd "$(dirname "$0")/.."
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(test_forms test_reports)
gen=()
if [[ ! -f build-tsan/CMakeCache.txt ]] && command -v ninja >/dev/null; then gen=(-G Ninja); fi
cmake -S . -B build-tsan "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DR20_LINE_TABLES_ONLY=ON \
      -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
      -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build build-tsan -j"$(nproc)" --target "${targets[@]}"
export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 die_after_fork=0 suppressions=$PWD/scripts/tsan.supp ${TSAN_OPTIONS:-}"
for t in "${targets[@]}"; do
  echo "== $t"
  "build-tsan/tests/$t" ${R20_TSAN_FILTER:+--gtest_filter="$R20_TSAN_FILTER"}
done
