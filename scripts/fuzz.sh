#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) in build-fuzz/ and runs
# each for a fixed time from a seed corpus of the project's own statements,
# layout and connection texts. A crash fails the run and its input is left in
# build-fuzz/artifacts/<target>/.
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${FUZZ_BUILD_DIR:-build-fuzz}
seconds=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(fuzz_translator fuzz_layout fuzz_connection_text)

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link -fno-omit-frame-pointer"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DR20_FUZZ=ON \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="$flags" "${launcher[@]}" >/dev/null
ninja -C "$build" -j"${FUZZ_JOBS:-2}" "${targets[@]}"

seeds() {  # target -> its seed files
  case "$1" in
    fuzz_translator) echo src/reports/sql/*.sql ;;
    fuzz_layout) echo src/reports/layout/*.layout ;;
    fuzz_connection_text) echo fuzz/seeds/connection/* ;;
  esac
}

failed=0
for t in "${targets[@]}"; do
  corpus=$build/corpus/$t artifacts=$build/artifacts/$t
  mkdir -p "$corpus" "$artifacts"
  for s in $(seeds "$t"); do cp -f "$s" "$corpus/seed-$(basename "$s")"; done
  echo "== $t: ${seconds}s"
  if ! QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 "$build/fuzz/$t" -max_total_time="$seconds" \
        -max_len=65536 -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$root/$artifacts/" "$corpus" 2>"$build/$t.log"; then
    tail -n 40 "$build/$t.log"
    echo "$t: falhou; entrada em $artifacts/" >&2
    failed=1
  else
    grep -E "^(stat::number_of_executed_units|Done)" "$build/$t.log" || true
  fi
done
exit $failed
