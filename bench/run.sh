#!/usr/bin/env bash
# Whole-program benchmark: time and peak memory of list runs over a
# generated tree and over the largest real listing of the corpus.
#
# bench/run.sh VELDRIX_BINARY [AREAS] [ENTRIES_PER_AREA]
set -euo pipefail
VELDRIX=$1
AREAS=${2:-1000}
ENTRIES=${3:-300}
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/veldrix-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

measure() {
  local label=$1
  shift
  # Best of three for the time; the peak resident set of the last run.
  local best=""
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M" -o "$WORK/time" "$@" >"$WORK/trace" 2>/dev/null || true
    read -r seconds kib <"$WORK/time"
    if [ -z "$best" ] || awk "BEGIN{exit !($seconds < $best)}"; then best=$seconds; fi
  done
  printf '%-40s %8s s %8s KiB peak  %9d trace lines  %9d list lines\n' \
    "$label" "$best" "$kib" "$(wc -l <"$WORK/trace")" "$(wc -l <"$WORK/list")"
}

python3 "$HERE/make_tree.py" "$WORK/tree" "$AREAS" "$ENTRIES"
echo "Tree: $AREAS areas x $ENTRIES entries ($(du -sh "$WORK/tree" | cut -f1))"
measure "generated tree, A30" "$VELDRIX" "$WORK/tree" "*.BBS" "$WORK/list" N1 S13 D22 E32 A30 T0
measure "generated tree, A0 (nothing listed)" \
  "$VELDRIX" "$WORK/tree" "*.BBS" "$WORK/list" N1 S13 D22 E32 A-1 T0

CORPUS="$HERE/../../shared/corpus/walnut-cpm"
if [ -f "$CORPUS/00-INDEX.TXT" ]; then
  mkdir -p "$WORK/cd"
  for i in $(seq 1 20); do cp "$CORPUS/00-INDEX.TXT" "$WORK/cd/INDEX$i.TXT"; done
  measure "20 x 00-INDEX.TXT (600k lines), A32767" \
    "$VELDRIX" "$WORK/cd" "*.TXT" "$WORK/list" N1 S13 D24 E34 A32767 T1
fi
