#!/usr/bin/env bash
# Pagination check on the demo data: databases of 40 and 1,000 orders (R20_CHECK_ORDERS
# names others, e.g. "40 200"), the report with and without the entries grouped, every
# page read back (tests/reports/PageCheck.h).
#   bash scripts/check-pages.sh [build-dir] [work-dir]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
work="${2:-$build/check-pages}"
mkdir -p "$work"
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
pdfs=()
for n in ${R20_CHECK_ORDERS:-40 1000}; do
    db="$work/demo$n.db"
    export R20_CONFIG="$work/demo$n.conf"  # each database has its own generated passwords
    [ -f "$db" ] || "$build/r20" create-db --orders "$n" "$db" >/dev/null
    for agrupar in "" "--agrupar"; do
        out="$work/demo$n${agrupar:+-agrupar}.pdf"
        start=$(date +%s)
        "$build/r20" pdf --sem-data-producao $agrupar --output "$out" >/dev/null
        echo "demo $n ${agrupar:-(itemised)}: $(pdfinfo "$out" | awk '/^Pages:/{print $2}') pages in $(( $(date +%s) - start )) s"
        pdfs+=("$out")
    done
done
R20_PAGES_PDFS="$(IFS=:; echo "${pdfs[*]}")" "$build/tests/test_reports" --gtest_also_run_disabled_tests \
    --gtest_filter='DemoPages.*'
