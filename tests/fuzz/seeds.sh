#!/usr/bin/env bash
# Writes the seed inputs of the fuzz targets into OUT/line_reader,
# OUT/options_dates and OUT/list_run, from the sample areas of examples/
# and, when it is there, the corpus of real description files (CORPUS, by
# default ../shared/corpus beside the source tree). Nothing is written into
# the source tree.
#
#   tests/fuzz/seeds.sh OUT [CORPUS]
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
out="${1:?usage: seeds.sh OUT [CORPUS]}"
corpus="${2:-$source_dir/../shared/corpus}"
max_bytes=8192  # the fuzz runs use -max_len=8192

mkdir -p "$out/line_reader" "$out/options_dates" "$out/list_run"
# Seed files are named by their place of origin, flattened.
flat() { printf '%s' "$1" | tr '/ ' '__'; }

# line_reader: N S D E, DaysBack (little endian), flags (DateType, terminal,
# read size), year - 1980, month (and read twice), day, fault; then the
# description file.
#   $1 name, $2 header in printf escapes, $3 file
line_seed() {
  { printf "$2"; head -c "$max_bytes" "$3"; } >"$out/line_reader/$1"
}
# Today 5 May 1994 or 2026 (the samples), DaysBack 30000: nearly every
# entry is listed. The second layout is the PCBoard one (date at 24,
# mm-dd-yy, description at 34), the file read twice in pieces of 7 bytes on
# a terminal that fails after 504 bytes.
default_1994='\x01\x0d\x16\x20\x30\x75\x00\x0e\x04\x04\x00'
default_2026='\x01\x0d\x16\x20\x30\x75\x00\x2e\x0b\x15\x00'
pcboard='\x01\x0d\x18\x22\x30\x75\x3d\x0e\x84\x04\xfd'
# The samples' date with a clock that moves 10 hours at every reading,
# forwards and back.
forwards_2026='\x01\x0d\x16\x20\x30\x75\x00\x2e\x23\x15\x00'
backwards_2026='\x01\x0d\x16\x20\x30\x75\x00\x2e\x23\x31\x00'

while IFS= read -r -d '' file; do
  name="examples_$(flat "${file#"$source_dir"/examples/areas/}")"
  line_seed "$name" "$default_2026" "$file"
  line_seed "$name.forwards" "$forwards_2026" "$file"
  line_seed "$name.backwards" "$backwards_2026" "$file"
done < <(find "$source_dir/examples/areas" -type f -print0)

# Entries exactly DaysBack days old, and one day either side: A29, A30
# and A31 on 22 December 2026 over entries 29, 30 and 31 days old, and A1
# on 1 January 2026 over the turn of the year.
# The files the seeds are made from lie in a folder of this run's own, so
# that runs side by side (run.sh for each target at once) never share one.
parts=$(mktemp -d "${TMPDIR:-/tmp}/veldrix-seeds.XXXXXX")
trap 'rm -rf "$parts"' EXIT
edges="$parts/edges.bbs"
edge_line() { printf '%-12s%8s %s  %s\r\n' "$@"; }
{
  edge_line EDGE0.ZIP 100 22/12/26 Today
  edge_line EDGE29.ZIP 100 23/11/26 '29 days old'
  edge_line EDGE30.ZIP 100 22/11/26 '30 days old'
  edge_line EDGE31.ZIP 100 21/11/26 '31 days old'
} >"$edges"
year_end="$parts/year_end.bbs"
{
  edge_line OLD.ZIP 100 01/12/25 '31 days old'
  edge_line LAST.ZIP 100 31/12/25 Yesterday
  edge_line FIRST.ZIP 100 01/01/26 Today
} >"$year_end"
for days in 29 30 31; do
  line_seed "edge_ages_A$days" "\\x01\\x0d\\x16\\x20\\x$(printf %02x $days)\\x00\\x00\\x2e\\x0b\\x15\\x00" "$edges"
done
for days in 0 1 30; do
  line_seed "year_end_A$days" "\\x01\\x0d\\x16\\x20\\x$(printf %02x $days)\\x00\\x00\\x2e\\x00\\x00\\x00" "$year_end"
done

if [ -d "$corpus" ]; then
  while IFS= read -r -d '' file; do
    name="corpus_$(flat "${file#"$corpus"/}")"
    line_seed "$name" "$default_1994" "$file"
    line_seed "$name.pcboard" "$pcboard" "$file"
  done < <(find "$corpus" -type f ! -name README.md ! -name MANIFEST.tsv -print0)
else
  echo "seeds.sh: no corpus at $corpus; seeding from examples/ only" >&2
fi

# options_dates: flags (terminal), year - 1980, month, day; then program
# parameters separated by NUL bytes.
option_seed() {  # $1 name, $2 header, $3... parameters
  local name="$1" header="$2"
  shift 2
  { printf "$header"; printf '%s\0' "$@"; } >"$out/options_dates/$name"
}
read -r -a sample < <(grep -v '^#' "$source_dir/examples/options")
option_seed examples_options '\x00\x2e\x0b\x15' /bbs '*.BBS' NEWFILES.BBS "${sample[@]}"
option_seed american '\x01\x0e\x04\x04' /bbs '*.*' LIST n1 s13 d24 e34 t1 a7 05/01/94 12-31-99
option_seed numbers '\x00\x14\x00\x00' p m n 'N$0D' N+1 S65537 D40000 'E $1f ' A-1 T2 X5 \
  'N$FFFFFFFF' S2147483648 'D-$80000000' E007 N A
# File names and patterns, each checked against the next: case, the last
# dot, ? and * at the ends of the parts, the characters next to the letters.
option_seed masks '\x00\x0e\x04\x04' FILES.BBS files.bbs '*.BBS' 'F?LES.*' '*.*' README \
  'README.' '?????' 'a.b.c' '*.C' '[@' '{@' '`@' 'x.' '.x' '*' '.' 'A*B.?' 'AZB.Q' 'azb.q' '??.??' ''
if [ -d "$corpus" ]; then
  # Dates as the corpus writes them, twenty to a command line.
  mapfile -t dates < <(grep -rhoaE '[0-9 ][0-9][-/.][0-9 ][0-9][-/.][0-9][0-9]' "$corpus" |
    sort -u | head -n 400)
  for ((i = 0; i < ${#dates[@]}; i += 20)); do
    option_seed "corpus_dates_$i" '\x00\x0e\x04\x04' /bbs '*.BBS' L N1 S13 D22 E32 A30 T0 \
      "${dates[@]:i:20}"
  done
fi
# list_run: a header of eight bytes (flags, Path and Name; Mask and
# DateType; DaysBack; year - 1980, month, day; the entries E and F), then
# the entries of the tree, each a kind byte, the folder it goes into (0 /P,
# 1 /Q, then the folders in the order they were made) and what its kind
# needs (list_run_fuzz.cc). The names here are always the input's own
# (name number 15).
run_file=""
run_byte() { printf "\\x$(printf %02x "$1")" >>"$run_file"; }
# $1 kind (0-7, with 128 for the flag), $2 folder, $3 name
run_entry() {
  run_byte $(($1 | 15 << 3))
  run_byte "$2"
  run_byte "${#3}"
  printf '%s' "$3" >>"$run_file"
}
# $1 kind (2 a file, 3 an old list), $2 folder, $3 name, $4 file of the bytes
run_file_entry() {
  local size
  size=$(head -c 1500 "$4" | wc -c)
  run_entry "$1" "$2" "$3"
  run_byte $((size & 255))
  run_byte $((size >> 8))
  head -c 1500 "$4" >>"$run_file"
}
# The sample areas as the tree of /P, in the order find lists them.
# $1 name, $2 header in printf escapes
run_examples() {
  run_file="$out/list_run/$1"
  printf "$2" >"$run_file"
  local -A folder=([.]=0)
  local next=2 path parent
  while IFS= read -r -d '' path; do
    parent="$(dirname "$path")"
    if [ -d "$source_dir/examples/areas/$path" ]; then
      run_entry 0 "${folder[$parent]}" "$(basename "$path")"
      folder[$path]=$next
      next=$((next + 1))
    else
      run_file_entry 2 "${folder[$parent]}" "$(basename "$path")" "$source_dir/examples/areas/$path"
    fi
  done < <(cd "$source_dir/examples/areas" && find . -mindepth 1 -printf '%P\0')
}
# Today 22 December 2026 (the samples), DaysBack 30000.
run_examples examples '\x00\x00\x30\x75\x2e\x0b\x15\x00'
# On a terminal, Path "" (the whole file system), the list in /P.
run_examples examples.terminal_root '\x25\x00\x30\x75\x2e\x0b\x15\x00'
# Path /P/, Mask *.*, Name relative, the American order, a clock that
# moves 10 hours at every reading.
run_examples examples.every_name '\xa2\x09\x30\x75\x2e\x23\x15\x00'
# Path /P//, Mask files.bbs, the search of /P refused half the time: only
# the seed with it refused says so.
run_examples examples.doubled_separator '\x0e\x05\x30\x75\x2e\x0b\x15\x00'
run_examples examples.refused_path '\x10\x00\x30\x75\x2e\x0b\x15\x00'

# Trees of their own: each holds one sample file and what the walk must
# meet around it.
area_file="$source_dir/examples/areas/FILES.BBS"
run_tree() {  # $1 name, $2 header
  run_file="$out/list_run/$1"
  printf "$2" >"$run_file"
}
# Links: /P/LOOP back up to /P, /P/OUT to /Q, /P/A/TWICE to /P/B (walked
# by the first route met), /P/GONE to nothing, /P/.dot to /Q.
run_tree links '\x00\x00\x30\x75\x2e\x0b\x15\x00'
run_entry 0 0 A                      # folder 2: /P/A
run_entry 0 0 B                      # folder 3: /P/B
run_file_entry 2 3 FILES.BBS "$area_file"
run_file_entry 2 1 FILES.BBS "$area_file"
run_entry 4 2 TWICE; run_byte 4      # entries: / /P /Q /P/A /P/B
run_entry 4 0 LOOP; run_byte 1
run_entry 4 0 OUT; run_byte 2
run_entry 5 0 GONE
run_entry 4 0 .dot; run_byte 2
run_file_entry 2 0 FILES.BBS "$area_file"
# Hidden and system folders, refused folders, a FIFO matching the Mask.
run_tree hidden_and_refused '\x01\x00\x30\x75\x2e\x0b\x15\x00'
run_entry 0 0 .git                   # folder 2
run_file_entry 2 2 FILES.BBS "$area_file"
run_entry 128 0 HIDDEN               # folder 3, the hidden attribute
run_file_entry 2 3 FILES.BBS "$area_file"
run_entry 129 0 SYSTEM               # folder 4, refused and system
run_entry 1 0 LOCKED                 # folder 5, refused
run_file_entry 2 5 FILES.BBS "$area_file"
run_entry 4 0 KEY; run_byte 8        # /P/KEY leads into /P/LOCKED
run_entry 6 0 PIPE.BBS
run_file_entry 2 0 files.bbs "$area_file"
# Old lists, with CR LF and with LF, and the list's own name in the tree.
run_tree old_lists '\x20\x00\x30\x75\x2e\x0b\x15\x00'
printf 'OLD.BBS         100 22/12/26  An older list line\r\n' >"$parts/list_run.line"
run_file_entry 3 0 OLD.BBS "$parts/list_run.line"
run_file_entry 131 0 LF.BBS "$parts/list_run.line"
run_file_entry 3 0 NEWFILES.BBS "$parts/list_run.line"
run_file_entry 2 0 FILES.BBS "$area_file"
run_entry 4 0 SELF.BBS; run_byte 5   # a link to /P/NEWFILES.BBS
# A file system that lies (bit 4 of the second byte: every entry ends in
# a lie byte, bits 0-2 the lie, 3-7 its value): two folders with one
# inode number, a short reported size, a folder whose search cannot
# begin, a listing that fails at its sixth call, a file rewritten as it
# is read.
run_tree lies '\x00\x10\x30\x75\x2e\x0b\x15\x00'
run_entry 0 0 A; run_byte $((3 | 3 << 3))           # folder 2, inode 3
run_file_entry 2 2 FILES.BBS "$area_file"; run_byte $((4 | 20 << 3))
run_entry 0 0 B; run_byte $((3 | 3 << 3))           # folder 3, inode 3
run_file_entry 2 3 FILES.BBS "$area_file"; run_byte 0
run_entry 0 0 C; run_byte 6                         # folder 4, unusable
run_file_entry 2 4 FILES.BBS "$area_file"; run_byte 0
run_entry 0 0 D; run_byte $((1 | 5 << 3))           # folder 5
run_file_entry 2 5 FILES.BBS "$area_file"; run_byte 0
run_file_entry 2 5 Z.BBS "$area_file"; run_byte 0
run_file_entry 2 0 FILES.BBS "$area_file"; run_byte $((5 | 1 << 3))
# An entry without a type whose look fails, after a file rewritten with a
# line more.
run_tree lies_look '\x00\x10\x30\x75\x2e\x0b\x15\x00'
run_file_entry 2 0 FILES.BBS "$area_file"; run_byte 5
run_entry 0 0 A; run_byte 0                         # folder 2
run_file_entry 2 2 FILES.BBS "$area_file"; run_byte 2
# Name an existing description file: it is not replaced (080).
run_tree name_not_a_list '\x40\x00\x30\x75\x2e\x0b\x15\x30'
run_file_entry 2 0 FILES.BBS "$area_file"
# Nothing matches: the Mask matches only a folder and a FIFO.
run_tree nothing_matched '\x00\x02\x30\x75\x2e\x0b\x15\x00'
run_entry 0 0 FILES.BBS
run_entry 6 1 FILES.BBS
run_entry 7 0 EMPTY.BBS
# The entries 29, 30 and 31 days old with A29, A30 and A31.
for days in 29 30 31; do
  run_tree "edge_ages_A$days" "\\x00\\x00\\x$(printf %02x $days)\\x00\\x2e\\x0b\\x15\\x00"
  run_file_entry 2 0 FILES.BBS "$edges"
done
# Paths past 512 bytes: eighteen folders of 32-byte names, one in the
# other, the last holding a description file, a refused folder and a link
# to nothing, each told with its whole path.
run_tree long_paths '\x00\x00\x30\x75\x2e\x0b\x15\x00'
for ((level = 0; level < 18; level++)); do
  run_entry 0 $((level == 0 ? 0 : level + 1)) "$(printf 'LEVEL%02d_%025d' "$level" 0)"
done
run_file_entry 2 19 FILES.BBS "$edges"
run_entry 1 19 "$(printf 'REFUSED_%024d' 0)"
run_entry 5 19 "$(printf 'GONE_%027d' 0)"
if [ -d "$corpus" ]; then
  # Real description files, three to a tree: in /P/A, /P/A/B and /P.
  mapfile -d '' files < <(find "$corpus" -type f ! -name README.md ! -name MANIFEST.tsv -print0 |
    sort -z | head -z -n 60)
  for ((i = 0; i + 2 < ${#files[@]}; i += 3)); do
    run_tree "corpus_$i" '\x00\x00\x30\x75\x0e\x04\x04\x00'
    run_entry 0 0 A
    run_entry 0 2 B
    run_file_entry 2 3 FILES.BBS "${files[i]}"
    run_file_entry 2 2 FILES.BBS "${files[i + 1]}"
    run_file_entry 2 0 FILES.BBS "${files[i + 2]}"
  done
fi
echo "seeds.sh: $(ls "$out/line_reader" | wc -l) line_reader," \
  "$(ls "$out/options_dates" | wc -l) options_dates and" \
  "$(ls "$out/list_run" | wc -l) list_run seeds in $out"
