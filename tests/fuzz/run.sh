#!/usr/bin/env bash
# Runs one fuzz target of a build made with the preset fuzz: writes the
# seeds into the build tree, then fuzzes for SECONDS with WORKERS processes,
# keeping what it finds in BUILD/fuzz/corpus/TARGET (reused by the next
# run) and any crashing input in BUILD/fuzz/crashes/TARGET. The regression
# inputs of tests/fuzz/regressions/TARGET are run first.
#
#   tests/fuzz/run.sh BUILD TARGET [SECONDS [WORKERS]]
#   TARGET: line_reader, options_dates or list_run; SECONDS 30, WORKERS 1 by
#   default.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:?usage: run.sh BUILD TARGET [SECONDS [WORKERS]]}" && pwd)"
target="${2:?usage: run.sh BUILD TARGET [SECONDS [WORKERS]]}"
seconds="${3:-30}"
workers="${4:-1}"
binary="$build/tests/fuzz/${target}_fuzz"
[ -x "$binary" ] || { echo "run.sh: no $binary (cmake --workflow --preset fuzz)" >&2; exit 2; }

bash "$source_dir/tests/fuzz/seeds.sh" "$build/fuzz/seeds"
corpus="$build/fuzz/corpus/$target"
crashes="$build/fuzz/crashes/$target"
mkdir -p "$corpus" "$crashes"

"$binary" "$source_dir/tests/fuzz/regressions/$target"/*

options=(-max_len=8192 -max_total_time="$seconds" -timeout=10 -print_final_stats=1
  -artifact_prefix="$crashes/")
if [ "$workers" -gt 1 ]; then
  options+=(-fork="$workers")
fi
cd "$build/fuzz"
"$binary" "${options[@]}" "$corpus" "$build/fuzz/seeds/$target"
