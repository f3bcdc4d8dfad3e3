#!/usr/bin/env bash
# The Windows build under Wine: the same list as the Linux build, byte for
# byte, from the same tree; names in any script and paths past 260
# characters; the console; the run-time stop with its error number; and
# the platform layer's own checks (veldrix_platform_check.exe).
#
# wine_smoke.sh WINDOWS_EXE LINUX_BINARY
set -u
EXE=$(realpath "$1")
LINUX=$(realpath "$2")
# Debian's package wine: the loader /usr/lib/wine/wine64 behind /usr/bin/wine.
WINE=${WINE:-/usr/lib/wine/wine64}
[ -x "$WINE" ] || WINE=$(command -v wine || command -v wine64 || true)
if [ -z "$WINE" ] || [ ! -f "$EXE" ]; then
  echo "Wine or the Windows build is missing: skipping"
  exit 77
fi
WORK=$(mktemp -d "${TMPDIR:-/tmp}/veldrix-wine.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export WINEPREFIX="$WORK/prefix" WINEDEBUG=-all
# Wine reads the Unix file names in the locale's character set: UTF-8.
export LC_ALL=C.UTF-8
# Every run of Wine is bounded in time.
wine_run() { timeout 120 "$WINE" "$EXE" "$@"; }
failures=0
passed=0
check() {
  if [ "$2" = "$3" ]; then passed=$((passed + 1)); else
    echo "FAIL: $1: expected '$2', got '$3'"
    failures=$((failures + 1))
  fi
}

cd "$WORK" || exit 1
# One directory a level, so that the order of the walk is fixed.
mkdir -p tree/AREA/SUB tree/.git
printf '%-12s%8s %s  %s\r\n' A.ZIP 1 01/01/94 "A description that is long enough to need a" \
  >tree/AREA/SUB/FILES.BBS
printf '%29s| %s\r\n' '' "second line of the list" >>tree/AREA/SUB/FILES.BBS
printf '%-12s%8s %s  %s\n' B.ZIP 22 02/01/94 "Lines ending in LF alone" >tree/AREA/files.bbs
printf '%-12s%8s %s  %s\r\n' C.ZIP 333 03/01/94 "At the top" >tree/FILES.BBS
printf '%-12s%8s %s  %s\r\n' D.ZIP 4 04/01/94 "Not walked" >tree/.git/FILES.BBS

"$LINUX" tree "*.BBS" list.bbs N1 S13 D22 E32 A32767 >linux.out
check "Linux exit code" 0 $?
mv list.bbs linux.bbs
# The first start makes the Wine prefix; its messages go to standard error.
wine_run tree "*.BBS" list.bbs N1 S13 D22 E32 A32767 >windows.out 2>windows.err
check "Windows exit code" 0 $?
mv list.bbs windows.bbs
check "the same list" "$(od -An -tx1 linux.bbs)" "$(od -An -tx1 windows.bbs)"
check "the same trace, but for the separator" "$(cat linux.out)" "$(tr -d '\r' <windows.out | tr "\\\\" /)"

# A Path that ends in '/' ends in a separator: none is added to it.
"$LINUX" tree/ "*.BBS" slash.bbs N1 S13 D22 E32 A32767 >linux-slash.out
mv slash.bbs linux-slash.bbs
wine_run tree/ "*.BBS" slash.bbs N1 S13 D22 E32 A32767 >windows-slash.out 2>windows-slash.err
check "Windows exit code, a Path ending in /" 0 $?
mv slash.bbs windows-slash.bbs 2>/dev/null
check "the same list, a Path ending in /" "$(od -An -tx1 linux-slash.bbs)" \
  "$(od -An -tx1 windows-slash.bbs 2>/dev/null)"
check "the trace of a Path ending in /" "$(cat linux-slash.out)" \
  "$(tr -d '\r' <windows-slash.out | tr "\\\\" /)"

wine_run tree "*.BBS" 'no\such\dir\list.bbs' N1 S13 D22 E32 A30 >stop.out 2>stop.err
check "path not found" 3 $?
check "message of the stop" "Runtime error 003 at 0000:0010." "$(tr -d '\r' <stop.err | sed -n 2p)"
# The line that says what failed gives the system's own message for the
# code (FormatMessageW), one line without its full stop: not the
# program's own words for the number, nor the code alone.
cause=$(tr -d '\r' <stop.err | sed -n 1p)
cause_start='veldrix: cannot create no\such\dir\list.bbs: '
check "the line that says what failed" "$cause_start" "${cause:0:${#cause_start}}"
reason=${cause:${#cause_start}}
check "the system's message as the reason" yes "$(case "$reason" in
  '' | 'path not found' | 'error 3' | *. | *' ') echo "no: '$reason'" ;;
  *) echo yes ;;
esac)"

# Names in any script: the Path, the areas and the list's Name outside
# every ANSI code page, and an area nested past 260 characters (the
# long-path form). Wine lists a directory in another order than Linux, so
# the lines are compared sorted.
top=дерево
mkdir -p "$top"
n=0
entry() {  # entry DIR DESCRIPTION : a description file with one entry in DIR
  n=$((n + 1))
  mkdir -p "$1"
  printf '%-12s%8s %s  %s\r\n' "F$n.ZIP" "$n" 05/01/94 "$2" >"$1/FILES.BBS"
}
entry "$top/файлы" "Cyrillic"
entry "$top/Ελληνικά" "Greek"
entry "$top/日本語" "Japanese"
entry "$top/música 🎵" "An emoji"
entry "$top/Übung" "Latin-1"
deep=$top/DEEP
for level in 1 2 3 4 5 6; do deep=$deep/$(printf 'level-%s-%045d' "$level" 0); done
entry "$deep" "Nested deep"
list='список 🎵.bbs'
check "the deep area's path is past 260 characters" yes \
  "$([ "$(printf '%s' "$deep/FILES.BBS" | wc -m)" -gt 260 ] && echo yes)"

"$LINUX" "$top" "*.BBS" "$list" N1 S13 D22 E32 A32767 >linux-any.out
check "Linux exit code, names in any script" 0 $?
mv "$list" linux-any.bbs
wine_run "$top" "*.BBS" "$list" N1 S13 D22 E32 A32767 >windows-any.out 2>windows-any.err
check "Windows exit code, names in any script" 0 $?
mv "$list" windows-any.bbs 2>/dev/null
check "the list named in any script, with the same lines" "$(sort linux-any.bbs)" \
  "$(sort windows-any.bbs)"
# The trace's paths are UTF-8 when standard output is redirected.
check "the same trace lines, but for the separator" "$(sort linux-any.out)" \
  "$(tr -d '\r' <windows-any.out | tr "\\\\" / | sort)"
for description in Cyrillic Greek Japanese "An emoji" Latin-1 "Nested deep"; do
  check "the area listed: $description" 1 "$(grep -c "  $description" windows-any.bbs)"
done
check "the deep file traced whole" 1 "$(tr "\\\\" / <windows-any.out | grep -cxF "OpenCDFile:$deep/FILES.BBS")"

# Names that Win32 rewrites when it reads a path the usual way: a folder
# ending in a dot or a blank, a file ending in a dot beside the file without
# it, and files named like the devices NUL, AUX, COM1 and CON. Made here,
# from Linux, as a Samba share or WSL would have them; each is the file it
# is, listed once, as on Linux.
odd_file() {  # odd_file FILE DESCRIPTION
  n=$((n + 1))
  printf '%-12s%8s %s  %s\r\n' "F$n.ZIP" "$n" 06/01/94 "$2" >"$1"
}
mkdir -p odd/AREA. "odd/SPC " odd/AREA
odd_file odd/AREA./FILES.BBS "In a folder ending in a dot"
odd_file "odd/SPC /FILES.BBS" "In a folder ending in a blank"
odd_file odd/AREA/FILES.BBS "The file without the dot"
odd_file odd/AREA/FILES.BBS. "The file ending in a dot"
for device in NUL AUX COM1 CON; do odd_file "odd/AREA/$device.BBS" "Named like $device"; done
# A link to a folder outside the tree (Wine shows it as a reparse point):
# walked as the folder it leads to.
mkdir -p linked
odd_file linked/FILES.BBS "Behind a link"
ln -s ../linked odd/LINKED
"$LINUX" odd "*.*" odd.bbs N1 S13 D22 E32 A32767 >linux-odd.out 2>linux-odd.err
check "Linux exit code, odd names" 0 $?
mv odd.bbs linux-odd.bbs
wine_run odd "*.*" odd.bbs N1 S13 D22 E32 A32767 >windows-odd.out 2>windows-odd.err
check "Windows exit code, odd names" 0 $?
mv odd.bbs windows-odd.bbs 2>/dev/null
check "nothing on standard error, odd names" "" "$(cat windows-odd.err)"
check "the odd names listed as on Linux" "$(sort linux-odd.bbs)" "$(sort windows-odd.bbs)"
check "the odd names traced as on Linux" "$(sort linux-odd.out)" \
  "$(tr -d '\r' <windows-odd.out | tr "\\\\" / | sort)"
for description in "In a folder ending in a dot" "In a folder ending in a blank" \
  "The file without the dot" "The file ending in a dot" "Named like NUL" "Named like AUX" \
  "Named like COM1" "Named like CON" "Behind a link"; do
  check "listed once: $description" 1 "$(grep -c "  $description" windows-odd.bbs)"
done

# A folder whose name holds a character Windows cannot use (made on a
# Linux share) beside good ones: told on standard error as a folder not
# searched, never passed over as a path not found. A FIFO among the files,
# which opens as no file of a disk, is passed over as on Linux.
mkdir -p unusable/GOOD1 'unusable/q?m' unusable/GOOD2
odd_file unusable/GOOD1/FILES.BBS "The first good area"
odd_file 'unusable/q?m/FILES.BBS' "Behind an unusable name"
odd_file unusable/GOOD2/FILES.BBS "The second good area"
mkfifo unusable/GOOD2/PIPE.BBS
wine_run unusable "*.BBS" unusable.bbs N1 S13 D22 E32 A32767 >windows-unusable.out \
  2>windows-unusable.err
check "Windows exit code, an unusable name and a FIFO" 0 $?
check "the unusable name told" 1 \
  "$(tr -d '\r' <windows-unusable.err | grep -c '^Warning: directory not searched: unusable\\q.m\\$')"
check "standard error holds that one line" 1 "$(tr -d '\r' <windows-unusable.err | wc -l)"
for description in "The first good area" "The second good area"; do
  check "listed once beside the unusable name: $description" 1 \
    "$(grep -c "  $description" unusable.bbs 2>/dev/null)"
done
check "the FIFO passed over unread" 0 "$(tr -d '\r' <windows-unusable.out | grep -c 'PIPE.BBS')"

# A mistyped Path named in another script: the list and the exit code as
# on Linux, and the warning on standard error in UTF-8.
"$LINUX" нет "*.BBS" missing.bbs N1 S13 D22 E32 A32767 >/dev/null 2>linux-missing.err
mv missing.bbs linux-missing.bbs
wine_run нет "*.BBS" missing.bbs N1 S13 D22 E32 A32767 >windows-missing.out 2>windows-missing.err
check "Windows exit code, a Path not found" 0 $?
check "the list for a Path not found" "$(od -An -tx1 linux-missing.bbs)" \
  "$(od -An -tx1 missing.bbs 2>/dev/null)"
check "the warning for a Path not found" "Warning: Path not found: нет\\" \
  "$(tr -d '\r' <windows-missing.err)"

# On a console (Wine's, on a pseudo-terminal) a path shows in its own
# characters, while the bytes of a description file show as their code
# page 437 glyphs: byte B0 as a shade, ESC as an arrow, never as an escape
# sequence. Wine's own cursor sequences and CRs are taken out first.
mkdir -p shown/файлы
printf 'Z\260Z\033[2J\r\n' >shown/файлы/FILES.BBS
TERM=xterm script -qec "timeout 120 '$WINE' '$EXE' shown '*.BBS' shown.bbs N1 S13 D22 E32 A32767" \
  /dev/null >console.raw </dev/null
check "Windows exit code on a console" 0 $?
sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g' console.raw | tr -d '\r' >console.out
check "a path in its own characters on the console" 1 \
  "$(grep -cxF 'OpenCDFile:shown\файлы\FILES.BBS' console.out)"
check "description bytes as their glyphs on the console" 1 "$(grep -cxF 'Z░Z←[2J' console.out)"

# The platform layer's own checks (veldrix_platform_check.exe, built beside
# the program), in a folder of their own.
CHECKS=$(dirname "$EXE")/veldrix_platform_check.exe
mkdir -p checks
if [ -f "$CHECKS" ]; then
  (cd checks && timeout 120 "$WINE" "$CHECKS") >checks.out 2>checks.err
  rc=$?
  check "the platform checks: $(grep FAIL checks.out | tr -d '\r' | tr '\n' ' ')" 0 $rc
else
  check "the platform checks are built beside the program" yes no
fi

# The nightly runner (veldrix-nightly.exe, built beside the program): the
# same list as the program's; a second run waits for the first, and with
# -n ends with 75; what a killed run left is removed; a Name that is no
# list is kept (80); -c reads a
# configuration, also at a path past 260 characters. The first run is
# held in a write of its trace to a FIFO nobody reads yet (Wine opens it
# for reading and writing, so its open does not wait).
NIGHTLY=$(dirname "$EXE")/veldrix-nightly.exe
nightly_run() { timeout 120 "$WINE" "$NIGHTLY" "$@"; }
if [ -f "$NIGHTLY" ]; then
  mkdir -p lists huge/AREA
  nightly_run tree "*.BBS" 'lists\NEW.BBS' N1 S13 D22 E32 A32767 >nightly.out 2>nightly.err
  check "runner: exit code" 0 $?
  check "runner: the same list as the program's" "$(od -An -tx1 linux.bbs)" "$(od -An -tx1 lists/NEW.BBS)"
  check "runner: standard error" "" "$(tr -d '\r' <nightly.err)"
  awk 'BEGIN { for (i = 1; i <= 20000; i++) printf "%-12s%9s%-10s%s\r\n", "H" i ".ZIP", i, "03/01/94", "An upload" }' \
    >huge/AREA/FILES.BBS
  mkfifo trace.fifo
  nightly_run -t trace.fifo huge "*.BBS" 'lists\NEW.BBS' N1 S13 D22 E32 A32767 >first.out 2>first.err &
  first=$!
  for _ in $(seq 100); do
    if compgen -G 'lists/.NEW.BBS.??????' >/dev/null; then break; fi
    sleep 0.1
  done
  sleep 1
  nightly_run -n tree "*.BBS" 'lists\NEW.BBS' N1 S13 D22 E32 A32767 >second.out 2>second.err
  check "runner, -n while another runs: exit code" 75 $?
  check "runner, -n while another runs: message" \
    "veldrix-nightly: another run for lists\NEW.BBS is under way (it holds lists\.NEW.BBS.lock); nothing was done" \
    "$(tr -d '\r' <second.err)"
  nightly_run -v tree "*.BBS" 'lists\NEW.BBS' N1 S13 D22 E32 A32767 >third.out 2>third.err &
  third=$!
  sleep 2
  check "runner, without -n: waits for the first" yes "$(kill -0 "$third" 2>/dev/null && echo yes || echo no)"
  timeout 60 cat trace.fifo >/dev/null
  wait "$first"
  check "runner, the first: exit code" 0 $?
  wait "$third"
  check "runner, the one that waited: exit code" 0 $?
  check "runner, the one that waited: its list" "$(od -An -tx1 linux.bbs)" "$(od -An -tx1 lists/NEW.BBS)"
  check "runner, the one that waited: -v" "lists\NEW.BBS replaced: 3 entries, 0 warnings" "$(tr -d '\r' <third.out)"
  # What a killed run left beside the list is removed by the next run,
  # and said; a name of another pattern stays.
  printf 'half a list' >lists/.NEW.BBS.k1LL3d
  printf 'kept' >lists/.NEW.BBS.kept
  nightly_run tree "*.BBS" 'lists\NEW.BBS' N1 S13 D22 E32 A32767 >left.out 2>left.err
  check "runner, after a killed run: exit code" 0 $?
  check "runner, after a killed run: message" \
    "veldrix-nightly: removed what a killed run left: lists\.NEW.BBS.k1LL3d" "$(tr -d '\r' <left.err)"
  check "runner, after a killed run: what is left" ".NEW.BBS.kept .NEW.BBS.lock NEW.BBS" \
    "$(find lists -mindepth 1 -printf '%f\n' | LC_ALL=C sort | paste -sd' ')"
  rm lists/.NEW.BBS.kept
  printf 'The sysop'"'"'s notes\r\n' >lists/NOTES.TXT
  nightly_run tree "*.BBS" 'lists\NOTES.TXT' N1 S13 D22 E32 A32767 >notes.out 2>notes.err
  check "runner, Name no list: exit code" 80 $?
  check "runner, Name no list: kept" "The sysop's notes" "$(tr -d '\r' <lists/NOTES.TXT)"
  check "runner, Name no list: message" "veldrix-nightly: lists\NOTES.TXT exists and is not a list; not replaced" \
    "$(tr -d '\r' <notes.err)"
  rm lists/NEW.BBS
  printf 'Path=tree\r\nMask=*.BBS\r\nName=Z:%s\\lists\\CONF.BBS\r\nOptions=N1 S13 D22 E32 A32767\r\n' \
    "$(pwd | tr / '\134')" >nightly.conf
  nightly_run -c nightly.conf >conf.out 2>conf.err
  check "runner, -c: exit code ($(tr -d '\r' <conf.err))" 0 $?
  check "runner, -c: the list" "$(od -An -tx1 linux.bbs)" "$(od -An -tx1 lists/CONF.BBS)"
  check "runner: nothing left beside the lists" ".CONF.BBS.lock .NEW.BBS.lock .NOTES.TXT.lock CONF.BBS NOTES.TXT" \
    "$(find lists -mindepth 1 -printf '%f\n' | LC_ALL=C sort | paste -sd' ')"
  # A configuration whose path, as given, is past 260 characters: read in
  # the long-path form.
  rm lists/CONF.BBS
  far=conf
  for _ in 1 2 3 4 5 6; do far=$far/$(printf 'c%.0s' $(seq 50)); done
  mkdir -p "$far"
  cp nightly.conf "$far/nightly.conf"
  check "the configuration's path is past 260 characters" yes \
    "$([ "$(printf '%s' "$far/nightly.conf" | wc -m)" -gt 260 ] && echo yes)"
  nightly_run -c "$(tr / '\134' <<<"$far")\nightly.conf" >far.out 2>far.err
  check "runner, -c past 260 characters: exit code ($(tr -d '\r' <far.err))" 0 $?
  check "runner, -c past 260 characters: the list" "$(od -An -tx1 linux.bbs)" "$(od -An -tx1 lists/CONF.BBS)"
else
  check "the runner is built beside the program" yes no
fi

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
