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
bad=()
while IFS= read -r -d '' f; do
  "$fmt" --style=file --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done < <(if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
           git ls-files -z -- '*.cpp' '*.h' '*.c'
         else
           find src database tests bench \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0
         fi)
if ((${#bad[@]})); then
  echo "check-format: not formatted (run: $fmt -i FILE):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "check-format: ${fmt##*/}: all sources formatted"
