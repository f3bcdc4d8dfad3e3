# The usage run, the list file's header, the run-time stop, Ctrl-Break.
source "$(dirname "$0")/lib.sh"
cd "$WORK"
DAY=1994-05-05

# Fewer than eight parameters: banner and usage screen, nothing created.
set -f
for params in "" "a" "a b" "a b c" "a b c N1" "a b c N1 S13" "a b c N1 S13 D22" \
  "$WORK/none *.BBS $WORK/list.bbs N1 S13 D22 E32"; do
  # shellcheck disable=SC2086
  run $DAY $params
  expect_bytes "usage screen for '$params'" out "$BANNER$USAGE"
  expect_bytes "usage stderr for '$params'" err ""
  expect_rc 0
done
set +f
[ ! -e "$WORK/list.bbs" ] || fail "a usage run created the list"

# --version alone: the name, the version of the build (CMakeLists.txt's
# project()), the copyright and the licence; nothing else, exit code 0.
# --help alone is a usage run like any single parameter.
version=$(sed -n 's/^project(veldrix VERSION \([0-9.]*\) .*/\1/p' "$TESTS_DIR/../CMakeLists.txt")
run $DAY --version
expect_rc 0
expect_eq "--version: first line" "veldrix $version" "$(sed -n 1p out)"
expect_eq "--version: licence line" "License MIT: <https://opensource.org/licenses/MIT>" "$(sed -n 3p out)"
case "$(sed -n 2p out)" in
  "Copyright (c) "*" <"*@*">") ;;
  *) fail "--version: copyright line: $(sed -n 2p out)" ;;
esac
expect_eq "--version: lines" 3 "$(wc -l <out)"
expect_bytes "--version: standard error" err ""
run $DAY --help
expect_rc 0
expect_bytes "--help: usage screen" out "$BANNER$USAGE"

# Eight parameters and a Path that does not exist: the header alone,
# replacing yesterday's list, exit code 0; standard error tells.
{
  printf '%s' "$HEADER"
  printf 'OLD.ZIP           1  05/04/94  old contents that must go\r\n%.0s' {1..50}
} >list.bbs
run $DAY "$WORK/none" "*.BBS" list.bbs N1 S13 D22 E32 A30
expect_bytes "header-only list" list.bbs "$HEADER"
expect_eq "header size" 197 "$(wc -c <list.bbs)"
expect_bytes "trace of a header-only run" out "${BANNER}OpenBBSFile:list.bbs"$'\n'"Done.(BBSFile)"$'\n'
expect_bytes "the warning" err "Warning: Path not found: $WORK/none/"$'\n'
expect_rc 0

# Options the run cannot read are reported under the banner.
run $DAY "$WORK/none" "*.BBS" list.bbs X1 Y2 Z3 W4 V5
expect_bytes "trace with every column option missing" out "${BANNER}Error parsing command line:
N: Start of Name not found or wrong. Using n1
S: Start of Size not found or wrong. Using s13
D: Start of Date not found or wrong. Using d22
E: Start of Description not found or wrong. Using e32
OpenBBSFile:list.bbs
Done.(BBSFile)
"
expect_rc 0

# A list in a directory that does not exist: path not found.
run $DAY "$WORK/none" "*.BBS" "$WORK/no/such/dir/list.bbs" N1 S13 D22 E32 A30
expect_bytes "trace before the stop" out "${BANNER}OpenBBSFile:$WORK/no/such/dir/list.bbs"$'\n'
expect_bytes "message of the stop" err "veldrix: cannot create $WORK/no/such/dir/list.bbs: No such file or directory
Runtime error 003 at 0000:0010.
"
expect_rc 3

# A list name that is a directory: access denied.
mkdir -p adir
run $DAY "$WORK/none" "*.BBS" adir N1 S13 D22 E32 A30
expect_bytes "trace before the stop" out "${BANNER}OpenBBSFile:adir"$'\n'
expect_bytes "message of the stop" err $'veldrix: cannot create adir: Is a directory\nRuntime error 005 at 0000:0010.\n'
expect_rc 5

# A full disk: the list cannot be written out. /dev/full is Linux's.
if [ -c /dev/full ]; then
  run $DAY "$WORK/none" "*.BBS" /dev/full N1 S13 D22 E32 A30
  expect_eq "disk full exit code" 101 "$RC"
  case "$(cat err)" in
    "Warning: Path not found: $WORK/none/"$'\n'"veldrix: cannot write /dev/full: No space left on device"$'\n'"Runtime error 101 at 0000:00"[45]0.) ;;
    *) fail "disk full message: $(cat err)" ;;
  esac
  # Standard output on a full disk: the console cannot be written.
  RC=0
  faketime "$DAY 12:00:00" "$VELDRIX" "$WORK/none" "*.BBS" full-out.bbs N1 S13 D22 E32 A30 \
    >/dev/full 2>err </dev/null || RC=$?
  expect_rc 101
  expect_bytes "message with standard output on a full disk" err \
    "Warning: Path not found: $WORK/none/"$'\n''veldrix: cannot write standard output: No space left on device'$'\n''Runtime error 101 at 0000:0060.'$'\n'
else
  echo "there is no /dev/full: the full disk case is skipped"
fi

# Standard output a closed pipe: a run-time stop, not a silent death. The
# reader closes its end of the pipe and only then says so through the FIFO
# "closed"; the program starts after that word, so its first write always
# meets a pipe without a reader.
rm -f rc.txt
mkfifo closed
{
  read -r _ <closed
  rc=0
  faketime "$DAY 12:00:00" "$VELDRIX" "$WORK/none" "*.BBS" list.bbs N1 S13 D22 E32 A30 \
    2>err </dev/null || rc=$?
  echo "$rc" >rc.txt
} | {
  exec 0<&-
  echo reader-gone >closed
}
expect_eq "closed pipe exit code" 160 "$(cat rc.txt)"
# The walk ends before the trace is written out: its warning comes first.
expect_bytes "closed pipe message" err \
  "Warning: Path not found: $WORK/none/"$'\n''veldrix: cannot write standard output: Broken pipe'$'\n''Runtime error 160 at 0000:0060.'$'\n'

# An existing Name that is not a list is never replaced: a mistyped
# command line (the runner's -e given to the program, an unquoted Mask the
# shell expanded, Mask and Name swapped) stops at the list's creation with
# 80 and leaves the file it names as it was. Only an empty file and a list
# (LF line ends too) are replaced.
mkdir -p files text
for ((i = 0; i < 200; i++)); do
  printf '%-12s%8d %s  %s\r\n' "AREA$i.ZIP" "$i" 05/05/94 "An area's own entry $i"
done >files/FILES.BBS
cp files/FILES.BBS area-before
cp files/FILES.BBS FILES.BBS
cp files/FILES.BBS files/OTHER.BBS
# refused_name WHAT NAME WARNINGS PARAMETER... : the run with these
# parameters ends with 80, the file NAME untouched; standard error has the
# lines WARNINGS before those of the stop.
refused_name() {
  local what=$1 name=$2 warnings=$3
  shift 3
  run $DAY "$@"
  expect_rc 80
  expect_file "$what: the file is untouched" area-before "$name"
  expect_bytes "$what: standard error" err "${warnings}veldrix: $name exists and is not a list; not replaced
Runtime error 080 at 0000:0010.
"
  expect_eq "$what: the trace's last line" "OpenBBSFile:$name" "$(tail -n 1 out)"
}
# The parameter after Name is no option, and says so.
refused_name "-e given to the program" FILES.BBS \
  "Warning: not an option, ignored: $WORK/text/NEWFILES.BBS"$'\n' -e "$WORK/files" FILES.BBS \
  "$WORK/text/NEWFILES.BBS" N1 S13 D24 E34 A14 T1
# What `veldrix files *.BBS text/NEWFILES.BBS ...` becomes in a folder
# with two description files.
refused_name "an unquoted Mask" files/OTHER.BBS "" files files/FILES.BBS files/OTHER.BBS \
  text/NEWFILES.BBS N1 S13 D22 E32 A30
refused_name "Mask and Name swapped" files/FILES.BBS "" files text/NEWFILES.BBS files/FILES.BBS \
  N1 S13 D22 E32 A30
: >empty.bbs
run $DAY "$WORK/none" "*.BBS" empty.bbs N1 S13 D22 E32 A30
expect_rc 0
expect_bytes "an empty file is replaced by the list" empty.bbs "$HEADER"
printf '%s\n' "  FileName     Size      Date    Description of File Contents" \
  "============ ========  ========  ============================================" \
  "OLD.ZIP           1  05/04/94  written with line feeds" >lf.bbs
run $DAY "$WORK/none" "*.BBS" lf.bbs N1 S13 D22 E32 A30
expect_rc 0
expect_bytes "a list with line feeds is replaced" lf.bbs "$HEADER"

# Ctrl-Break in the middle of a long run: "^C", exit 255, and the list
# keeps what was written. The run writes far more trace than a pipe holds,
# so it is still running when the interrupt comes. The date does not
# matter here, so the program runs without faketime (whose wrapper process
# would take the signal). The run is a job of its own (set -m): a
# background command of a script without job control starts with SIGINT
# ignored, and a run started so takes no break.
mkdir -p big
for ((i = 0; i < 40000; i++)); do
  printf '%-12s%8d %s  %s\r\n' "F$i.ZIP" "$i" 05/05/94 "Entry number $i"
done >big/FILES.BBS
mkfifo pipe
set -m
"$VELDRIX" big "*.BBS" broken.bbs N1 S13 D22 E32 A32767 >pipe 2>err </dev/null &
pid=$!
set +m
exec 3<pipe
head -c 100 <&3 >/dev/null
kill -INT "$pid" || fail "the run ended before the interrupt"
cat <&3 >rest
exec 3<&-
RC=0
wait "$pid" || RC=$?
expect_rc 255
# The break is acted on at the next write, which may be in mid-line.
expect_eq "console ends in ^C and a line end" "5e430a" "$(tail -c 3 rest | od -An -tx1 | tr -d ' ')"
expect_bytes "nothing on standard error" err ""
head -c 197 broken.bbs >broken-head
expect_bytes "list begins with its header" broken-head "$HEADER"
# Every line the list holds is whole: the list stops at a line end.
expect_eq "list ends in a line end" "0d0a" "$(tail -c 2 broken.bbs | od -An -tx1 | tr -d ' ')"

finish
