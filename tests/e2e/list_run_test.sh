# A complete list run over a small tree: the walk order, the kinds of
# description line, the selection by date and the layout of the list.
source "$(dirname "$0")/lib.sh"
cd "$WORK"

# A continuation line: the bar in column 30, the text from column 32.
cont() { printf '%29s| %s' '' "$1"; }

mkdir -p tree/AREA/SUB tree/.hidden
# Lines ending in LF alone, as written on Linux.
{
  entry_text SUBFILE.ZIP 1500 08/01/94 "Sub area file"; printf '\n'
  cont "more text"; printf '\n'
} >tree/AREA/SUB/files.bbs
# A hidden description file in a walked directory is read.
{
  cont "looks like a continuation, but no entry of this file came before"; printf '\r\n'
  entry_text AREA1.ZIP 123456 09/01/94 "Fast cache for all systems using small disks only"; printf '\r\n'
  entry_text BAD.ZIP 1,234 09/01/94 "Comma in size"; printf '\r\n'
  cont "and more"; printf '\r\n'
  printf '\r\n'
  cont "orphan after an empty line"; printf '\r\n'
  entry_text OLD.ZIP 999 01/11/93 "Too old"; printf '\r\n'
  cont "old continuation"; printf '\r\n'
  entry_text FUTURE.ZIP 777 15/01/94 "Dated ahead"; printf '\r\n'
  entry_text LONG.ZIP 42 10/01/94 "Documentation and examples for the new compiler!"; printf '\r\n'
} >tree/AREA/.area.bbs
printf 'NOTES.TXT is not a description file\r\n' >tree/AREA/NOTES.TXT
{
  printf '; root area\r\n'
  entry_text ROOT.ZIP 5000 10/01/94 "Root file"; printf '\r\n'
  entry_text LAST.ZIP 1 10/01/94 "Short"; printf '%44s\r\n' ''
} >tree/FILES.BBS
{ entry SECRET.ZIP 1 10/01/94 "in a hidden directory"; printf '\r\n'; } >tree/.hidden/FILES.BBS

run 1994-01-10 tree "*.BBS" list.bbs N1 S13 D22 E32 A30 T0
expect_rc 0
expect_bytes "standard error" err ""

# Today is 10/01/94, day number 34344.
more() { printf '%31s| %s\r\n' '' "$1"; }
{
  printf '%s' "$HEADER"
  line SUBFILE.ZIP 1500 08/01/94 "Sub area file"
  more "more text"
  line AREA1.ZIP 123456 09/01/94 "Fast cache for all systems using small disks"
  more "only and more"
  line FUTURE.ZIP 777 15/01/94 "Dated ahead"
  line LONG.ZIP 42 10/01/94 "Documentation and examples for the new"
  # The rest of LONG.ZIP waits for the next listed entry, in the next file.
  more "compiler! "
  line ROOT.ZIP 5000 10/01/94 "Root file"
  # A description padded with blanks is cut at the 46th character; the
  # blank left over is written at the end of the run.
  line LAST.ZIP 1 10/01/94 "Short$(printf '%40s' '')"
  more " "
} >expected.list
expect_file "list" expected.list list.bbs

{
  printf '%s' "$BANNER"
  printf 'OpenBBSFile:list.bbs\nDone.(BBSFile)\n'
  printf 'OpenCDFile:tree/AREA/SUB/files.bbs\nDone.(CDFile)\n'
  printf '08/01/94=>34342(2),34344,34344\n'
  printf '08/01/94=>34342(2),34344,34344\n'
  printf 'OpenCDFile:tree/AREA/.area.bbs\nDone.(CDFile)\n'
  printf '09/01/94=>34343(1),34344,34344\n'
  printf 'Possible error handling line 3\n'
  entry_text BAD.ZIP 1,234 09/01/94 "Comma in size"; printf '\n'
  printf 'Line handled as comment\n'
  printf '09/01/94=>34343(1),34344,34344\n'
  printf '01/11/93=>34273(71),34344,34344\n'
  printf '01/11/93=>34273(71),34344,34344\n'
  printf '15/01/94=>34349(-5),34344,34344\n'
  printf '10/01/94=>34344(0),34344,34344\n'
  printf 'OpenCDFile:tree/FILES.BBS\nDone.(CDFile)\n'
  # ROOT.ZIP is traced twice: once more for the piece of LONG.ZIP it lets out.
  printf '10/01/94=>34344(0),34344,34344\n'
  printf '10/01/94=>34344(0),34344,34344\n'
  printf '10/01/94=>34344(0),34344,34344\n'
} >expected.out
expect_file "console" expected.out out

# The same run again replaces the list rather than adding to it.
run 1994-01-10 tree "*.BBS" list.bbs N1 S13 D22 E32 A30 T0
expect_file "list of a second run" expected.list list.bbs

# American dates and other columns: a listing with the date first.
mkdir -p us
{
  printf '%-9s%-13s%9s  %s\r\n' 01-09-94 README.1ST 321 "Read me first"
  printf '%-9s%-13s%9s  %s\r\n' 12-25-93 XMAS.ZIP 999 "Too old"
} >us/DIR1
run 1994-01-10 us DIR? us.bbs N10 S23 D1 E34 A7 T1
expect_rc 0
{
  printf '%s' "$HEADER"
  printf '%-12s %8s  %s  %s\r\n' "README.1ST  " 321 "01-09-94" "Read me first"
} >expected.us
expect_file "list with American dates" expected.us us.bbs

finish
