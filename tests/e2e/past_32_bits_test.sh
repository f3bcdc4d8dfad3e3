# Sizes, times and dates past 32 bits on the real file system: a sparse
# description file over 4 GiB with entries before and after its hole, and
# an area folder and its description file modified in 2040, listed on
# 2040-01-01, after a 32-bit time_t has ended (2038-01-19 03:14:07 UTC).
# Reading 4 GiB takes 7 s of processor time, 10 s under the sanitizers.
E2E_CPU_SECONDS=${E2E_CPU_SECONDS:-25}
source "$(dirname "$0")/lib.sh"
cd "$WORK"

mkdir -p areas/2040
# The index of a CD-ROM with a hole of zero bytes up to past 4 GiB: the
# hole and the line end after it are one comment line (it begins with
# byte 0), which the reader reads through to the entry after it.
{
  entry BEFORE.ZIP 100 31/12/39 "Before the hole"
  entry OLD.ZIP 200 05/05/94 "Too old"
} >areas/FILES.BBS
truncate -s 4295000000 areas/FILES.BBS
{
  printf '\r\n'
  entry AFTER.ZIP 300 01/01/40 "After the hole"
} >>areas/FILES.BBS
entry NEW.ZIP 400 01/01/40 "Dated 2040" >areas/2040/FILES.BBS
# 2040-01-01 00:00:00 UTC, the folder after its file (which changes it).
touch -d @2208988800 areas/2040/FILES.BBS areas/2040
[ "$(stat -c %Y areas/2040/FILES.BBS areas/2040)" = $'2208988800\n2208988800' ]

if [ "$(stat -c %b areas/FILES.BBS)" -gt 4096 ]; then
  rm -f areas/FILES.BBS
  skip "the file system of $WORK keeps no sparse files: a description file over 4 GiB"
else
  run 2040-01-01 areas "*.BBS" list.bbs N1 S13 D22 E32 A30 T0
  expect_rc 0
  expect_bytes "standard error" err ""
  # Today, 01/01/40, is day 14611 (1461 x 10 + 1); 31/12/39 is 14610
  # (1461 x 9 + 1096 + 334 + 31) and 05/05/94 is 34459 (1461 x 23 + 731 +
  # 120 + 5), far in the future. The subfolder comes before the folder's
  # own file.
  {
    printf '%s' "$HEADER"
    line NEW.ZIP 400 01/01/40 "Dated 2040"
    line BEFORE.ZIP 100 31/12/39 "Before the hole"
    line AFTER.ZIP 300 01/01/40 "After the hole"
  } >expected.list
  expect_file "list" expected.list list.bbs
  {
    printf '%s' "$BANNER"
    printf 'OpenBBSFile:list.bbs\nDone.(BBSFile)\n'
    printf 'OpenCDFile:areas/2040/FILES.BBS\nDone.(CDFile)\n'
    printf '01/01/40=>14611(0),14611,14611\n'
    printf 'OpenCDFile:areas/FILES.BBS\nDone.(CDFile)\n'
    printf '31/12/39=>14610(1),14611,14611\n'
    printf '05/05/94=>34459(-19848),14611,14611\n'
    printf '01/01/40=>14611(0),14611,14611\n'
  } >expected.out
  expect_file "console" expected.out out
fi

finish
