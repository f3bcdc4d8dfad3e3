#!/usr/bin/env bash
# The folders of src/ are floors: each includes only its own headers and
# those of lower floors. Fails, naming each include, when one points to a
# higher floor or to a folder that has no floor here.
#   bash tests/layering_test.sh SOURCE_DIR
set -euo pipefail
src=${1:-$(dirname "$0")/..}/src

floors=(base text platform dates console list scan app nightly)
declare -A floor
for i in "${!floors[@]}"; do floor[${floors[$i]}]=$i; done
top=${#floors[@]} # src/main.cc stands above every folder

failures=0
checked=0
while IFS= read -r -d '' file; do
  relative=${file#"$src"/}
  if [ "$relative" = main.cc ]; then
    own=$top
  else
    folder=${relative%%/*}
    if [ -z "${floor[$folder]+set}" ]; then
      echo "FAIL: src/$relative is in a folder without a floor"
      failures=$((failures + 1))
      continue
    fi
    own=${floor[$folder]}
  fi
  while IFS= read -r line; do
    target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$line")
    checked=$((checked + 1))
    folder=${target%%/*}
    if [ "$folder" = "$target" ] || [ -z "${floor[$folder]+set}" ]; then
      echo "FAIL: src/$relative includes \"$target\", which is in no floor of src/"
      failures=$((failures + 1))
    elif [ "${floor[$folder]}" -gt "$own" ]; then
      echo "FAIL: src/$relative includes \"$target\", a higher floor"
      failures=$((failures + 1))
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cc' -o -name '*.h.in' \) -print0 | sort -z)

if [ "$checked" -eq 0 ]; then
  echo "FAIL: no include found under $src"
  exit 1
fi
echo "$checked includes checked, $failures pointing up or outside the floors"
[ "$failures" -eq 0 ]
