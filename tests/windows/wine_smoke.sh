#!/usr/bin/env bash
# The Windows build under Wine: the same list as the Linux build, byte for
# byte, from the same tree; the run-time stop with its error number.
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
failures=0
passed=0
check() {
  if [ "$2" = "$3" ]; then passed=$((passed + 1)); else
    echo "FAIL: $1: expected '$2', got '$3'"
    failures=$((failures + 1))
  fi
}

cd "$WORK"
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
"$WINE" "$EXE" tree "*.BBS" list.bbs N1 S13 D22 E32 A32767 >windows.out 2>windows.err
check "Windows exit code" 0 $?
mv list.bbs windows.bbs
check "the same list" "$(od -An -tx1 linux.bbs)" "$(od -An -tx1 windows.bbs)"
check "the same trace, but for the separator" "$(cat linux.out)" "$(tr -d '\r' <windows.out | tr '\\' /)"

"$WINE" "$EXE" tree "*.BBS" 'no\such\dir\list.bbs' N1 S13 D22 E32 A30 >stop.out 2>stop.err
check "path not found" 3 $?
check "message of the stop" "Runtime error 003 at 0000:0010." "$(tr -d '\r' <stop.err)"

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
