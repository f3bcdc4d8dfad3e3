#!/usr/bin/env bash
# Writes the seed inputs of the fuzz targets into OUT/line_reader and
# OUT/options_dates, from the sample areas of examples/ and, when it is
# there, the corpus of real description files (CORPUS, by default
# ../shared/corpus beside the source tree). Nothing is written into the
# source tree.
#
#   tests/fuzz/seeds.sh OUT [CORPUS]
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
out="${1:?usage: seeds.sh OUT [CORPUS]}"
corpus="${2:-$source_dir/../shared/corpus}"
max_bytes=8192  # the fuzz runs use -max_len=8192

mkdir -p "$out/line_reader" "$out/options_dates"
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
echo "seeds.sh: $(ls "$out/line_reader" | wc -l) line_reader and" \
  "$(ls "$out/options_dates" | wc -l) options_dates seeds in $out"
