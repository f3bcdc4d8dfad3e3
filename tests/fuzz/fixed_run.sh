#!/usr/bin/env bash
# The fuzzing of CI: each target of a build made with the preset fuzz runs
# its regression inputs, then a fixed number of inputs from the seeds,
# with a fixed random seed, in one process. The same commit gives the same
# inputs, the same counts and the same result on every run and every
# machine: the run depends on no clock, the seeds are handed over in one
# fixed order, the corpus starts empty each time, and address space layout
# randomisation is turned off for it (the instrumented code of the standard
# library branches on where its strings lie). Exploring for new faults is
# tests/fuzz/run.sh's job.
#
#   tests/fuzz/fixed_run.sh BUILD [TARGET...]
#   TARGET: line_reader, options_dates, list_run (all by default).
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:?usage: fixed_run.sh BUILD [TARGET...]}" && pwd)"
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(line_reader options_dates list_run)

seed=1994
# Inputs run per target: about half a minute each on one core.
declare -A runs=([line_reader]=20000 [options_dates]=100000 [list_run]=60000)

bash "$source_dir/tests/fuzz/seeds.sh" "$build/fuzz/seeds"
no_aslr=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  no_aslr=(setarch "$(uname -m)" -R)
else
  echo "fixed_run.sh: setarch -R cannot turn off address randomisation here: the counts may differ from run to run" >&2
fi

for target in "${targets[@]}"; do
  binary="$build/tests/fuzz/${target}_fuzz"
  [ -x "$binary" ] || { echo "fixed_run.sh: no $binary (cmake --workflow --preset fuzz)" >&2; exit 2; }
  [ -n "${runs[$target]:-}" ] || { echo "fixed_run.sh: no run count for $target" >&2; exit 2; }
  work="$build/fuzz/fixed/$target"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/crashes"
  inputs=("$source_dir/tests/fuzz/regressions/$target"/*)
  if ! "$binary" "${inputs[@]}" >"$work/regressions.log" 2>&1; then
    cat "$work/regressions.log"
    echo "FAIL: a regression input of $target fails" >&2
    exit 1
  fi
  echo "-- Fuzzing $target: ${#inputs[@]} regression inputs ran"
  # The seeds in the order of their names, whatever order the directory
  # lists them in. The run sees the same bytes wherever the checkout lies:
  # the program, the seeds and the corpus by names relative to its folder,
  # and an empty environment. (libFuzzer feeds the values its target
  # compares, addresses among them, back into its mutations, and the
  # strings of the environment and the arguments move the stack.)
  cp -R "$build/fuzz/seeds/$target" "$work/seeds"
  ln -s "$binary" "$work/target"
  (cd "$work/seeds" && LC_ALL=C ls) | sed 's|^|seeds/|' | paste -sd, >"$work/seeds.txt"
  options=(-seed="$seed" -runs="${runs[$target]}" -max_len=8192 -timeout=60 -reload=0
    -print_final_stats=1 -seed_inputs=@seeds.txt -artifact_prefix=crashes/)
  echo "-- Fuzzing $target: ${options[*]:0:2}, from $(tr ',' '\n' <"$work/seeds.txt" | wc -l) seeds"
  rc=0
  (cd "$work" && env -i PATH=/usr/bin:/bin "${no_aslr[@]}" ./target "${options[@]}" corpus) \
    >"$work/log" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ]; then
    cat "$work/log"
    echo "FAIL: fuzzing $target found a fault; the input is in $work/crashes" >&2
    exit 1
  fi
  # What the run did, without its times: the same on every run of a commit.
  grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::(number_of_executed_units|new_units_added)' "$work/log" |
    sed -E 's/ exec\/s: [0-9]+//; s/ rss: [0-9]+Mb//'
done
