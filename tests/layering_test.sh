#!/usr/bin/env bash
# The folders of src/ are floors: each includes only its own headers and
# those of lower floors. Fails, naming each include, when one points to a
# higher floor or to a folder that has no floor here. And the files: every
# source of src/ is built (named in CMakeLists.txt); the two systems'
# platform files have the same subjects (posix_S and windows_S), include
# nothing of the other system's, and only the platform's own files and
# main.cc include them. And only Report writes standard error.
#   bash tests/layering_test.sh SOURCE_DIR
set -euo pipefail
root=${1:-$(dirname "$0")/..}
src=$root/src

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

# Every source is built.
while IFS= read -r -d '' file; do
  relative=${file#"$root"/}
  if ! grep -qF "$relative" "$root/CMakeLists.txt"; then
    echo "FAIL: $relative is built by no rule of CMakeLists.txt"
    failures=$((failures + 1))
  fi
done < <(find "$src" -type f -name '*.cc' -print0 | sort -z)

# The same subjects on both systems; what only one of them has is named
# here.
subjects=(break calls error files listing nightly)
only_posix=(stack)
only_windows=(api console)
for subject in "${subjects[@]}"; do
  for system in posix windows; do
    if [ ! -f "$src/platform/${system}_$subject.h" ] && [ ! -f "$src/platform/${system}_$subject.cc" ]; then
      echo "FAIL: src/platform/${system}_$subject.* is missing: each system has its $subject"
      failures=$((failures + 1))
    fi
  done
done
while IFS= read -r -d '' file; do
  name=${file##*/}
  subject=${name#*_}
  subject=${subject%.*}
  system=${name%%_*}
  case " ${subjects[*]} " in *" $subject "*) continue ;; esac
  if [ "$system" = posix ]; then
    case " ${only_posix[*]} " in *" $subject "*) continue ;; esac
  else
    case " ${only_windows[*]} " in *" $subject "*) continue ;; esac
  fi
  echo "FAIL: src/platform/$name is of no subject this test knows for $system"
  failures=$((failures + 1))
done < <(find "$src/platform" -type f \( -name 'posix_*' -o -name 'windows_*' \) -print0 | sort -z)

# Each system's files stay on their side of the platform.
while IFS= read -r -d '' file; do
  relative=${file#"$src"/}
  case $relative in
    platform/posix_* | platform/env_posix.cc) other=windows ;;
    platform/windows_* | platform/env_windows.cc) other=posix ;;
    platform/* | main.cc) other="" ;;
    *) other="posix windows" ;;
  esac
  for system in $other; do
    # windows_error.h is plain code, the mapping of the codes alone.
    while IFS= read -r line; do
      echo "FAIL: src/$relative includes $line"
      failures=$((failures + 1))
    done < <(grep -oE "^#include \"platform/${system}_[a-z_]+\.h\"" "$file" |
      grep -v '"platform/windows_error.h"' || true)
  done
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cc' \) -print0 | sort -z)

# Standard error is written by Report alone: above the platform, no other
# file calls WriteStandardError (an Env that hands it on to another is no
# writer of its own).
while IFS= read -r hit; do
  place=${hit#"$src"/}
  echo "FAIL: src/${place%%:[^0-9]*} writes standard error itself, not through Report"
  failures=$((failures + 1))
done < <(grep -rnE '(\.|->)WriteStandardError\(' "$src" --include='*.cc' --include='*.h' |
  grep -vE "^$src/(platform/|console/report\.cc:)" | grep -v ' override ' || true)

if [ "$checked" -eq 0 ]; then
  echo "FAIL: no include found under $src"
  exit 1
fi
echo "$checked includes checked; $failures failures of the floors and files"
[ "$failures" -eq 0 ]
