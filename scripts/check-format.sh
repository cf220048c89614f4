#!/usr/bin/env bash
# Fails, listing them, when C++ sources differ from what .clang-format makes of them.
# The formatter is Debian 12's (clang-format 14): another version may lay code out otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
fmt=${CLANG_FORMAT:-$(command -v clang-format-14 || command -v clang-format || true)}
if [[ -z $fmt ]]; then
  echo "check-format: clang-format not found (Debian package clang-format)" >&2
  exit 1
fi
# One formatter run for all files (a run per file cost ten times as much); it
# names each file that differs.
files=()
while IFS= read -r -d '' f; do files+=("$f"); done < <(
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z -- '*.cpp' '*.h' '*.c'
  else
    find src database tests bench \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0
  fi)
bad=()
if ! out=$(printf '%s\0' "${files[@]}" | xargs -0 "$fmt" --style=file --dry-run --Werror 2>&1); then
  mapfile -t bad < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' <<<"$out" | sort -u)
  if ((${#bad[@]} == 0)); then
    echo "check-format: $fmt failed:" >&2
    echo "$out" >&2
    exit 1
  fi
fi
if ((${#bad[@]})); then
  echo "check-format: not formatted (run: $fmt -i FILE):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "check-format: ${fmt##*/}: all sources formatted"
