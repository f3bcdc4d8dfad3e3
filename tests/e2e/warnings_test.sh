# The slips that leave a list empty or not as meant while the console says
# nothing of them: each gets its line on standard error, and the list, the
# console and the exit code stay what they are without it.
source "$(dirname "$0")/lib.sh"
cd "$WORK"

DAY=1994-01-10 # day number 34344

# One area: an entry of today, one of 5 days ago and one of 41 days ago,
# with descriptions short enough to need no continuation line of the list,
# so that every line of the file is traced once whatever is listed.
mkdir -p tree/AREA
{
  printf '; tools of the area\r\n'
  entry TODAY.ZIP 100 10/01/94 "Made today"
  entry WEEK.ZIP 200 05/01/94 "Made this week"
  printf '%31s%s\r\n' '' "with a second line"
  entry OLD.ZIP 300 30/11/93 "Made last year"
} >tree/AREA/FILES.BBS

CONSOLE=$BANNER
CONSOLE+=$'OpenBBSFile:list.bbs\nDone.(BBSFile)\n'
CONSOLE+=$'OpenCDFile:tree/AREA/FILES.BBS\nDone.(CDFile)\n'
CONSOLE+=$'10/01/94=>34344(0),34344,34344\n'
CONSOLE+=$'05/01/94=>34339(5),34344,34344\n'
CONSOLE+=$'05/01/94=>34339(5),34344,34344\n'
CONSOLE+=$'30/11/93=>34302(42),34344,34344\n'
printf '%s' "$CONSOLE" >console.expected

# The lists: within 30 days, of today only, of nothing.
{
  printf '%s' "$HEADER"
  line TODAY.ZIP 100 10/01/94 "Made today"
  line WEEK.ZIP 200 05/01/94 "Made this week"
  printf '%31s| %s\r\n' '' "with a second line"
} >list.30
{
  printf '%s' "$HEADER"
  line TODAY.ZIP 100 10/01/94 "Made today"
} >list.0
printf '%s' "$HEADER" >list.none

NEGATIVE="Warning: A is negative: no entry is listed"
NO_A="Warning: no A option: only entries dated today are listed"
DMY="Warning: T is neither 0 nor 1: dates are read as day/month/year"
# An A of 99999 keeps its low 16 bits.
A99999="Warning: option A99999 is read as A-31073"

# case LIST WARNINGS OPTION... : the run with Path, Mask and Name and
# these options lists LIST (30, 0 or none) with the usual console, exit
# code 0, and standard error the lines WARNINGS ('|' between lines).
case_of() {
  local list=$1 warnings=$2
  shift 2
  local what="options $*"
  run $DAY tree "*.BBS" list.bbs "$@"
  expect_rc 0
  local expected=""
  if [ -n "$warnings" ]; then expected="${warnings//|/$'\n'}"$'\n'; fi
  expect_bytes "$what: standard error" err "$expected"
  expect_file "$what: list" "list.$list" list.bbs
  expect_file "$what: console" console.expected out
}

# A good command line says nothing.
case_of 30 "" N1 S13 D22 E32 A30 T0
case_of 30 "" n1 s13 d22 e32 a30 t0
# A value past 16 bits.
case_of none "$A99999|$NEGATIVE" N1 S13 D22 E32 A99999 T0
case_of none "Warning: option A32768 is read as A-32768|$NEGATIVE" N1 S13 D22 E32 A32768 T0
case_of none "Warning: option A40000 is read as A-25536|$NEGATIVE" N1 S13 D22 E32 A40000 T0
case_of none "Warning: option A65535 is read as A-1|$NEGATIVE" N1 S13 D22 E32 A65535 T0
case_of none "Warning: option A100000 is read as A-31072|$NEGATIVE" N1 S13 D22 E32 A100000 T0
case_of 30 "Warning: option N65537 is read as N1" N65537 S13 D22 E32 A30 T0
# One line for each parameter, one for the A they leave.
case_of none "$A99999|$A99999|$NEGATIVE" N1 S13 D22 E32 A99999 A99999 T0
case_of none "$NEGATIVE" N1 S13 D22 E32 A-1 T0
# No A at all: today's entries only.
case_of 0 "$NO_A" N1 S13 D22 E32 T0
# Words that are no option: after the parameters, mistyped, a comment.
case_of 30 "Warning: not an option, ignored: -e" N1 S13 D22 E32 A30 T0 -e
case_of 0 "Warning: not an option, ignored: x14|$NO_A" N1 S13 D22 E32 x14 T0
case_of 30 "Warning: not an option, ignored: #|Warning: not an option, ignored: cron" \
  N1 S13 D22 E32 A30 T0 "#" cron
case_of 30 "Warning: not an option, ignored: " N1 S13 D22 E32 A30 T0 ""
case_of 30 "Warning: not an option, ignored: ?[2J" N1 S13 D22 E32 A30 T0 $'\e[2J'
# A date order that is neither.
case_of 30 "$DMY" N1 S13 D22 E32 A30 T2
# Everything at once, in the order of the parameters, then A, then T.
case_of none "Warning: not an option, ignored: x14|$A99999|Warning: not an option, ignored: #|$NEGATIVE|$DMY" \
  x14 N1 S13 D22 E32 A99999 T2 "#"

# The options' lines come before every other line of standard error, and
# before the stop at the list's creation.
run $DAY nowhere "*.BBS" list.bbs N1 S13 D22 E32 T0
expect_rc 0
expect_bytes "no A and no Path: standard error" err "$NO_A
Warning: Path not found: nowhere/
"
mkdir -p blocked
run $DAY tree "*.BBS" blocked N1 S13 D22 E32 A99999 T0
expect_rc 5
expect_bytes "A99999 and a Name that is a folder: standard error" err "$A99999
$NEGATIVE
veldrix: cannot create blocked: Is a directory
Runtime error 005 at 0000:0010.
"

# Description files, nested so that the walk reads them in a known order,
# the deepest first. The entries are of today in the default layout, the
# columns N1 S13 D22 E32 A30 T0.
# shifted NAME SIZE DATE DESCRIPTION : an entry whose date is written one
# column later than D22 says (the size field, 9 wide, still ends before
# it): its date field " 10/01/9" has two fields that are no numbers.
shifted() { printf '%-12s%8s  %s  %s\r\n' "$1" "$2" "$3" "$4"; }
bell=$'\aBELL'
mkdir -p "files/A/B/C/$bell"
# 1: dates one off, in a folder whose name holds a control character.
shifted SIX.ZIP 6 10/01/94 "Shifted" >"files/A/B/C/$bell/FILES.BBS"
# 2: every date one off, a continuation line among them.
{
  shifted ONE.ZIP 1 10/01/94 "Shifted"
  printf '%32s%s\r\n' '' "and its second line"
  shifted TWO.ZIP 2 10/01/94 "Shifted too"
} >files/A/B/C/FILES.BBS
# 3: some dates unreadable, one good: the file is read as meant.
{
  shifted THREE.ZIP 3 10/01/94 "Shifted"
  entry FOUR.ZIP 4 10/01/94 "Good"
  entry FIVE.ZIP 5 1/1/94 "Written short"
} >files/A/B/FILES.BBS
# 4: lines that would continue FIVE.ZIP, the previous entry, but this
# file has no entry of its own: they are comments.
{
  printf '%31s%s\r\n' '' "continues nothing"
  printf '%31s%s\r\n' '' "nor does this"
} >files/A/FILES.BBS
# 5: comments only.
printf '; nothing here yet\r\n;\r\n\r\n' >files/FILES.BBS

run $DAY files "FILES.BBS" list.bbs N1 S13 D22 E32 A30 T0
expect_rc 0
expect_bytes "description files: standard error" err "Warning: no date could be read in files/A/B/C/?BELL/FILES.BBS
Warning: no date could be read in files/A/B/C/FILES.BBS
"
{
  printf '%s' "$HEADER"
  line FOUR.ZIP 4 10/01/94 "Good"
} >expected.list
expect_file "description files: list" expected.list list.bbs
# " 10/01/9" reads as day 1 of month 0 of year 0, day number 1; "1/1/94  "
# as nothing, 0.
{
  printf '%s' "$BANNER"
  printf 'OpenBBSFile:list.bbs\nDone.(BBSFile)\n'
  printf 'OpenCDFile:files/A/B/C/%s/FILES.BBS\nDone.(CDFile)\n' "$bell"
  printf ' 10/01/9=>1(34343),34344,34344\n'
  printf 'OpenCDFile:files/A/B/C/FILES.BBS\nDone.(CDFile)\n'
  printf ' 10/01/9=>1(34343),34344,34344\n'
  printf ' 10/01/9=>1(34343),34344,34344\n'
  printf ' 10/01/9=>1(34343),34344,34344\n'
  printf 'OpenCDFile:files/A/B/FILES.BBS\nDone.(CDFile)\n'
  printf ' 10/01/9=>1(34343),34344,34344\n'
  printf '10/01/94=>34344(0),34344,34344\n'
  printf '1/1/94  =>0(34344),34344,34344\n'
  printf 'OpenCDFile:files/A/FILES.BBS\nDone.(CDFile)\n'
  printf 'OpenCDFile:files/FILES.BBS\nDone.(CDFile)\n'
} >expected.out
expect_file "description files: console" expected.out out

finish
