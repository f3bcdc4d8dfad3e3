# The wrapper for nightly runs (dist/veldrix-nightly.sh, as the build makes
# it): a complete run replaces the list; a failed, killed or interrupted
# run leaves the old list byte for byte and no temporary file behind, and
# says why in words.
source "$(dirname "$0")/lib.sh"
source "$TESTS_DIR/e2e/nightly_configs.sh"
# shellcheck disable=SC2153 # DIST comes from lib.sh
WRAPPER=$DIST/veldrix-nightly
cd "$WORK" || exit 1
DAY=1994-05-05
umask 022
ulimit -c 0
# The wrapper's temporary folders, in a place of this test's own, so that
# the check that none is left sees only this test's runs. Hidden, so no
# walk of $WORK enters it; open to the unprivileged runs.
export TMPDIR="$WORK/.tmp"
mkdir -p "$TMPDIR"
chmod 1777 "$TMPDIR"


mkdir -p areas/UTILS "lists/new files"
entry NEW.ZIP 12345 04/05/94 "Yesterday's upload" >areas/UTILS/FILES.BBS
entry OLD.ZIP 678 01/01/94 "Too old for the list" >>areas/UTILS/FILES.BBS
# A name the shell would put in place of an unquoted *.BBS.
: >X.BBS
LIST="lists/new files/NEWFILES.BBS"
NEW_LIST="$HEADER""NEW.ZIP         12345  04/05/94  Yesterday's upload"$'\r\n'
OLD_LIST="$HEADER""OLD.ZIP           678  03/05/94  Yesterday's list, which must survive a failed run"$'\r\n'

# nightly [WRAPPER_FLAGS...] PATH : the wrapper under sh at noon of DAY with
# the list LIST; leaves $WORK/out, $WORK/err and $RC.
nightly() {
  local path=${*: -1}
  RC=0
  faketime "$DAY 12:00:00" sh "$WRAPPER" -p "${PROGRAM:-$VELDRIX}" "${@:1:$#-1}" \
    "$path" "*.BBS" "$LIST" N1 S13 D22 E32 A30 T0 >out 2>err </dev/null || RC=$?
}

# old_list : puts yesterday's list in place, readable by its group only.
old_list() {
  printf '%s' "$OLD_LIST" >"$LIST"
  chmod 640 "$LIST"
}

# files_in FOLDER : the names in FOLDER, sorted, on one line.
files_in() { find "$1" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort | paste -sd' '; }

# expect_alone WHAT : the list's folder holds the list and its lock file
# and nothing else.
expect_alone() {
  expect_eq "$1: files in the list's folder" ".NEWFILES.BBS.lock NEWFILES.BBS" "$(files_in "lists/new files")"
}

# A first run makes the list with the mode veldrix gives it, and says
# nothing.
nightly areas
expect_rc 0
expect_bytes "first list" "$LIST" "$NEW_LIST"
expect_eq "mode of a first list" 644 "$(stat -c %a "$LIST")"
expect_bytes "nothing on standard error" err ""
expect_bytes "nothing on standard output" out ""
expect_alone "first run"

# A good run replaces the list and keeps its mode.
old_list
nightly areas
expect_rc 0
expect_bytes "replaced list" "$LIST" "$NEW_LIST"
expect_eq "mode of a replaced list" 640 "$(stat -c %a "$LIST")"
expect_alone "good run"

# The mode of the old list is given to the new one once it is written: a
# list no one may write is replaced by one no one may write.
old_list
chmod 444 "$LIST"
nightly areas
expect_rc 0
expect_bytes "read-only old list: new list" "$LIST" "$NEW_LIST"
expect_eq "read-only old list: mode" 444 "$(stat -c %a "$LIST")"
expect_bytes "read-only old list: standard error" err ""

# -v says on standard output what the list holds.
old_list
nightly -v areas
expect_rc 0
expect_bytes "-v: standard output" out "$LIST replaced: 1 entries, 0 warnings"$'\n'
expect_bytes "-v: standard error" err ""

# The runner with exactly eight parameters, A given and no T (the
# README's first run).
old_list
RC=0
faketime "$DAY 12:00:00" sh "$WRAPPER" -p "$VELDRIX" areas '*.BBS' "$LIST" N1 S13 D22 E32 A30 \
  >out 2>err </dev/null || RC=$?
expect_rc 0
expect_bytes "eight parameters: list" "$LIST" "$NEW_LIST"
expect_bytes "eight parameters: standard error" err ""

# Runs that must leave yesterday's list: the program is killed, the
# wrapper's trace cannot be written, (with -e) a list with no entry, as a
# mistyped Path gives, a list without its header, a program that is not
# there. Standard error holds the wrapper's line alone: no line of the
# shell's.
cat >killed.sh <<EOF
#!/bin/sh
"$VELDRIX" "\$@" >/dev/null
kill -KILL \$\$
EOF
# A program that ends with exit code 0 and writes nothing, not even the
# header every list starts with.
printf '#!/bin/sh\nexit 0\n' >silent.sh
chmod +x killed.sh silent.sh
while IFS='|' read -r what program flags path rc message; do
  old_list
  # shellcheck disable=SC2086
  PROGRAM=$program nightly $flags "$path"
  expect_rc "$rc"
  expect_bytes "$what: old list" "$LIST" "$OLD_LIST"
  expect_alone "$what"
  expect_bytes "$what: standard error" err "$(printf '%b' "$message")"$'\n'
done <<EOF
killed program|$WORK/killed.sh||areas|137|veldrix-nightly: $WORK/killed.sh was killed by SIGKILL; yesterday's list $LIST is kept
trace not written||-t /dev/full|areas|1|tee: /dev/full: No space left on device\\nveldrix-nightly: the trace could not be written to /dev/full; yesterday's list $LIST is kept
header-only list||-e|areas-mistyped|1|Warning: Path not found: areas-mistyped/\\nveldrix-nightly: the new list holds no entry (check Path and Mask); yesterday's list $LIST is kept
list without its header|$WORK/silent.sh||areas|1|veldrix-nightly: the new list lacks its three header lines; yesterday's list $LIST is kept
program not found|$WORK/no-such-program||areas|127|veldrix-nightly: the program $WORK/no-such-program is not found (PATH is $PATH); yesterday's list $LIST is kept
EOF
# Where there is no list yet, the message says so.
rm "$LIST"
PROGRAM=$WORK/killed.sh nightly areas
expect_rc 137
expect_bytes "killed program, no list yet: standard error" err \
  "veldrix-nightly: $WORK/killed.sh was killed by SIGKILL; there is no list $LIST yet"$'\n'
expect_eq "killed program, no list yet: no list" no "$([ -e "$LIST" ] && echo yes || echo no)"
RC=0
sh "$WRAPPER" -p "$VELDRIX" areas "*.BBS" "no-folder/NEWFILES.BBS" N1 S13 D22 E32 A30 >out 2>err </dev/null || RC=$?
expect_rc 1
expect_bytes "missing list folder: standard error" err \
  "veldrix-nightly: the list's folder no-folder does not exist; there is no list no-folder/NEWFILES.BBS yet"$'\n'

# Every exit code of the program in words; a code without a meaning as a
# number; one above 128 as the signal that ended the program.
# shellcheck disable=SC2016 # the stand-in's own variable
printf '#!/bin/sh\nexit "$CODE"\n' >exits.sh
chmod +x exits.sh
while IFS='|' read -r code words; do
  old_list
  CODE=$code PROGRAM=$WORK/exits.sh nightly areas
  expect_rc "$code"
  expect_bytes "exit code $code: old list" "$LIST" "$OLD_LIST"
  expect_alone "exit code $code"
  expect_bytes "exit code $code: standard error" err "veldrix-nightly: $WORK/exits.sh $words; yesterday's list $LIST is kept"$'\n'
done <<'EOF'
2|ended with exit code 2 (file not found)
3|ended with exit code 3 (path not found)
4|ended with exit code 4 (too many open files)
5|ended with exit code 5 (access denied)
80|ended with exit code 80 (Name is not a list)
101|ended with exit code 101 (disk write error)
150|ended with exit code 150 (disk is write-protected)
160|ended with exit code 160 (device write fault)
161|ended with exit code 161 (device read fault)
162|ended with exit code 162 (hardware failure)
203|ended with exit code 203 (out of memory)
255|ended with exit code 255 (stopped by Ctrl-C)
7|ended with exit code 7
143|was killed by SIGTERM
EOF

# -t keeps the trace byte for byte, with the temporary name of the list.
old_list
nightly -t trace.txt areas
expect_rc 0
expect_bytes "trace kept by -t" trace.txt \
  "$(printf '%sOpenBBSFile:%s\nDone.(BBSFile)\nOpenCDFile:areas/UTILS/FILES.BBS\n' "$BANNER" \
    "$(sed -n 's/^OpenBBSFile://p' trace.txt)")"$'\n'"Done.(CDFile)"$'\n'"04/05/94=>34458(1),34459,34459"$'\n'"01/01/94=>34335(124),34459,34459"$'\n'
# Started as root, the runner names the list's folder as it resolves.
tmp_dir="lists/new files"
[ "$(id -u)" -ne 0 ] || tmp_dir="$(cd "$WORK" && pwd -P)/$tmp_dir"
expect_eq "trace kept by -t: the list's temporary name" "$tmp_dir/.NEWFILES.BBS." \
  "$(sed -n 's/^OpenBBSFile:\(.*\)......$/\1/p' trace.txt)"
rm trace.txt

# Without -e a list with no entry replaces the old one, as veldrix alone does.
old_list
nightly areas-mistyped
expect_rc 0
expect_bytes "header-only list without -e" "$LIST" "$HEADER"
expect_alone "header-only list without -e"

# The program's option messages fail the run: yesterday's list is kept,
# the messages are on standard error, and the exit code is 78.
old_list
RC=0
faketime "$DAY 12:00:00" sh "$WRAPPER" -p "$VELDRIX" areas '*.BBS' "$LIST" N1 S13 Dates E32 A30 \
  >out 2>err </dev/null || RC=$?
expect_rc 78
expect_bytes "option message: old list" "$LIST" "$OLD_LIST"
expect_alone "option message"
expect_bytes "option message: standard error" err \
  "Error parsing command line:"$'\n'"D: Start of Date not found or wrong. Using d22"$'\n'"veldrix-nightly: $VELDRIX reported wrong options (above); yesterday's list $LIST is kept"$'\n'

# An existing Name that is not a list is never replaced: the program is
# not run, and the file keeps its bytes.
# shellcheck disable=SC2016 # the stand-in's own variables
printf '#!/bin/sh\n: >"$RAN"\nexec "$VELDRIX_BIN" "$@"\n' >ran.sh
chmod +x ran.sh
printf 'A text that is no list\r\n' >"lists/new files/NOTES.TXT"
RC=0
RAN=$WORK/ran VELDRIX_BIN=$VELDRIX faketime "$DAY 12:00:00" sh "$WRAPPER" -p "$WORK/ran.sh" areas '*.BBS' \
  "lists/new files/NOTES.TXT" N1 S13 D22 E32 A30 >out 2>err </dev/null || RC=$?
expect_rc 80
expect_bytes "Name not a list: file" "lists/new files/NOTES.TXT" $'A text that is no list\r\n'
expect_bytes "Name not a list: standard error" err \
  "veldrix-nightly: lists/new files/NOTES.TXT exists and is not a list; not replaced"$'\n'
expect_eq "Name not a list: the program ran" no "$([ -e ran ] && echo yes || echo no)"
rm -f "lists/new files/NOTES.TXT" "lists/new files/.NOTES.TXT.lock"
# A list with LF or CR line ends, one that ends after its second line,
# and an empty file, are lists, as veldrix judges them.
for old in "$(printf '%s' "$HEADER" | tr -d '\r')" "$(printf '%s' "$HEADER" | tr -d '\n')" \
  "$(printf '%s' "$HEADER" | sed -n '1,2p' | tr -d '\n' | sed 's/\r$//')" ""; do
  printf '%s' "$old" >"$LIST"
  nightly areas
  expect_rc 0
  expect_bytes "old list $(printf '%s' "$old" | od -An -c | head -c 40): new list" "$LIST" "$NEW_LIST"
done

# A list path of 300 bytes: veldrix takes Name whole, so the temporary
# name beside it (over 300 bytes) is written and replaces the list.
long_dir="lists/$(printf 'd%.0s' {1..140})/$(printf 'e%.0s' {1..140})"
mkdir -p "$long_dir"
long_list="$long_dir/NEWFILES.BBS"
[ "${#long_list}" -eq 300 ]
printf '%s' "$OLD_LIST" >"$long_list"
LIST=$long_list nightly areas
expect_rc 0
expect_bytes "long list path: new list" "$long_list" "$NEW_LIST"
expect_eq "long list path: files in the list's folder" ".NEWFILES.BBS.lock NEWFILES.BBS" \
  "$(files_in "$long_dir")"

# Faulty lines are reported on standard error with their file on every
# run, with control bytes shown as ?; -q leaves them out.
mkdir -p faulty/GAMES
entry TETRIS.ZIP 1,234 04/05/94 $'Size with a comma\e[2J' >faulty/GAMES/FILES.BBS
entry GOOD.ZIP 99 04/05/94 "Fine" >>faulty/GAMES/FILES.BBS
GOOD_LIST="$HEADER""GOOD.ZIP           99  04/05/94  Fine"$'\r\n'
for flags in "" "-q"; do
  old_list
  # shellcheck disable=SC2086
  nightly $flags faulty
  expect_rc 0
  expect_bytes "faulty line ($flags): list" "$LIST" "$GOOD_LIST"
  expect_alone "faulty line ($flags)"
done
expect_bytes "faulty line, -q: standard error" err ""
nightly faulty
expect_bytes "faulty line: standard error" err \
  "veldrix-nightly: faulty/GAMES/FILES.BBS: Possible error handling line 1: TETRIS.ZIP     1,234 04/05/94  Size with a comma?[2J"$'\n'

# What the program writes to standard error is passed on in its order,
# before the wrapper's own message; exit code 0 still replaces the list,
# and -v counts the warnings.
cat >warns.sh <<EOF
#!/bin/sh
echo 'Warning: Path not found: areas-mistyped/' >&2
echo 'Warning: no description file matched *.BBS' >&2
"$VELDRIX" "\$@"
echo "Warning: directory not searched: areas/LOCKED/" >&2
exit \${WARNS_RC:-0}
EOF
chmod +x warns.sh
for rc in 0 5; do
  old_list
  WARNS_RC=$rc PROGRAM=$WORK/warns.sh nightly -v areas
  expect_rc "$rc"
  expected=$'Warning: Path not found: areas-mistyped/\nWarning: no description file matched *.BBS\n'
  expected+=$'Warning: directory not searched: areas/LOCKED/\n'
  if [ "$rc" -eq 0 ]; then
    expect_bytes "warnings, exit code 0: list" "$LIST" "$NEW_LIST"
    expect_bytes "warnings, exit code 0: -v" out "$LIST replaced: 1 entries, 3 warnings"$'\n'
  else
    expect_bytes "warnings, exit code 5: list" "$LIST" "$OLD_LIST"
    expect_bytes "warnings, exit code 5: -v" out ""
    expected+="veldrix-nightly: $WORK/warns.sh ended with exit code 5 (access denied); yesterday's list $LIST is kept"$'\n'
  fi
  expect_bytes "warnings, exit code $rc: standard error" err "$expected"
  expect_alone "warnings, exit code $rc"
done

# --help and --version, as the program's; anything else unknown is a
# wrong command line.
RC=0
sh "$WRAPPER" --help >out 2>err </dev/null || RC=$?
expect_rc 0
expect_eq "--help: first line" \
  "usage: veldrix-nightly [-e] [-n] [-q] [-v] [-p PROGRAM] [-t TRACE] [--] Path Mask Name Nn Sn Dn En [An] [Tn]" \
  "$(head -n 1 out)"
expect_bytes "--help: standard error" err ""
RC=0
sh "$WRAPPER" --version >out 2>err </dev/null || RC=$?
expect_rc 0
expect_eq "--version: first line" "veldrix-nightly $("$VELDRIX" --version | sed -n '1s/^veldrix //p')" "$(head -n 1 out)"
expect_eq "--version: copyright" "$("$VELDRIX" --version | sed -n 2p)" "$(sed -n 2p out)"
RC=0
sh "$WRAPPER" --verbose >out 2>err </dev/null || RC=$?
expect_rc 64

# Two runs for one list: a program that waits for the file go (or for the
# end of this test's folder), noting its start and end in runs.log, holds
# the first run.
cat >held.sh <<EOF
#!/bin/sh
echo "start \$RUN" >>"$WORK/runs.log"
while [ ! -e "$WORK/go" ] && [ -d "$WORK" ]; do sleep 0.02; done
"$VELDRIX" "\$@"
rc=\$?
echo "end \$RUN" >>"$WORK/runs.log"
exit \$rc
EOF
chmod +x held.sh
# started_in FILE TEXT : waits (10 s at most) until FILE holds a line TEXT.
started_in() {
  for _ in $(seq 500); do
    if grep -qxF "$2" "$1" 2>/dev/null; then return 0; fi
    sleep 0.02
  done
  return 1
}
old_list
rm -f go runs.log
RUN=1 faketime "$DAY 12:00:00" sh "$WRAPPER" -p "$WORK/held.sh" areas "*.BBS" "$LIST" N1 S13 D22 E32 A30 \
  >out1 2>err1 </dev/null &
first=$!
started_in runs.log "start 1" || fail "the first run did not start"
# With -n the second ends at once with 75, and nothing of it is left.
RC=0
RUN=2 faketime "$DAY 12:00:00" sh "$WRAPPER" -n -p "$WORK/held.sh" areas "*.BBS" "$LIST" N1 S13 D22 E32 A30 \
  >out2 2>err2 </dev/null || RC=$?
expect_rc 75
expect_bytes "second run with -n: standard error" err2 \
  "veldrix-nightly: another run for $LIST is under way (it holds lists/new files/.NEWFILES.BBS.lock); nothing was done"$'\n'
# Without -n it waits for the lock, and its program starts only when the
# first has ended.
rm -f third.pid
# shellcheck disable=SC2016 # $$ is the wrapper's shell, which execs it
RUN=3 faketime "$DAY 12:00:00" sh -c 'echo $$ >third.pid; exec "$@"' sh \
  sh "$WRAPPER" -p "$WORK/held.sh" areas "*.BBS" "$LIST" N1 S13 D22 E32 A30 >out3 2>err3 </dev/null &
third=$!
waiting() { [ -s third.pid ] && pgrep -x -P "$(cat third.pid)" flock >/dev/null; }
for _ in $(seq 500); do
  if waiting; then break; fi
  sleep 0.02
done
waiting || fail "the third run does not wait for the lock"
: >go
end_of "$first"
expect_rc 0
end_of "$third"
expect_rc 0
expect_eq "two runs: the order of the programs" "start 1,end 1,start 3,end 3" "$(paste -sd, runs.log)"
expect_bytes "two runs: the list is whole" "$LIST" "$NEW_LIST"
expect_bytes "two runs: standard error of the first" err1 ""
expect_bytes "two runs: standard error of the third" err3 ""
expect_alone "two runs"
# A runner killed outright leaves no lock behind: the next run goes on at
# once (its program, left running, never held the lock).
rm -f go runs.log
old_list
RUN=4 faketime "$DAY 12:00:00" sh "$WRAPPER" -p "$WORK/held.sh" areas "*.BBS" "$LIST" N1 S13 D22 E32 A30 \
  >out4 2>err4 </dev/null &
fourth=$!
started_in runs.log "start 4" || fail "the fourth run did not start"
runner=$(pgrep -o -f "^sh $WRAPPER -p $WORK/held.sh")
kill -KILL "$runner"
RC=0
sh "$WRAPPER" -n -p "$VELDRIX" areas "*.BBS" "$LIST" N1 S13 D22 E32 A30 >out 2>err </dev/null || RC=$?
expect_rc 0
expect_bytes "after a killed run: standard error" err ""
: >go
wait "$fourth" 2>/dev/null || true
for _ in $(seq 500); do grep -q "end 4" runs.log && break; sleep 0.02; done
find "lists/new files" -name '.NEWFILES.BBS.??????' -delete

# A list folder moved while the program runs: the wrapper names the
# temporary list it can no longer find, and keeps its hands off the list.
cat >moved.sh <<EOF
#!/bin/sh
"$VELDRIX" "\$@"
rc=\$?
: >"$WORK/written"
while [ ! -e "$WORK/go" ] && [ -d "$WORK" ]; do sleep 0.02; done
exit \$rc
EOF
chmod +x moved.sh
rm -f go written
mkdir -p "lists/moving"
printf '%s' "$OLD_LIST" >lists/moving/NEWFILES.BBS
RC=0
faketime "$DAY 12:00:00" sh "$WRAPPER" -p "$WORK/moved.sh" areas "*.BBS" lists/moving/NEWFILES.BBS \
  N1 S13 D22 E32 A30 >out 2>err </dev/null &
mover=$!
for _ in $(seq 500); do [ -e written ] && break; sleep 0.02; done
mv lists/moving lists/moved
: >go
end_of "$mover"
expect_rc 1
expect_eq "moved folder: message" \
  "veldrix-nightly: the new list lists/moving/.NEWFILES.BBS.XXXXXX is gone (its folder moved or the file removed during the run); there is no list lists/moving/NEWFILES.BBS yet" \
  "$(sed 's/\.NEWFILES\.BBS\......./.NEWFILES.BBS.XXXXXX/' err)"
expect_bytes "moved folder: the list" lists/moved/NEWFILES.BBS "$OLD_LIST"
rm -rf lists/moved

# A full disk: the list's folder on a small file system of its own (root
# only). The program's line names the file and its reason, the wrapper's
# the list and the cause in words.
big=$(for i in $(seq 3000); do entry "F$i.ZIP" "$i" 04/05/94 "A file with a long description to fill the disk"; done)
mkdir -p big/AREA full
printf '%s' "$big" >big/AREA/FILES.BBS
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=64k,mode=755 tmpfs full 2>/dev/null; then
  printf '%s' "$OLD_LIST" >full/NEWFILES.BBS
  RC=0
  faketime "$DAY 12:00:00" sh "$WRAPPER" -p "$VELDRIX" big "*.BBS" full/NEWFILES.BBS N1 S13 D22 E32 A30 \
    >out 2>err </dev/null || RC=$?
  expect_rc 101
  expect_bytes "full disk: old list" full/NEWFILES.BBS "$OLD_LIST"
  expect_eq "full disk: files left" ".NEWFILES.BBS.lock NEWFILES.BBS" "$(files_in full)"
  expect_eq "full disk: standard error" \
    "veldrix: cannot write $(cd "$WORK" && pwd -P)/full/.NEWFILES.BBS.XXXXXX: No space left on device|Runtime error 101 at 0000:0040.|veldrix-nightly: $VELDRIX ended with exit code 101 (disk write error); yesterday's list full/NEWFILES.BBS is kept" \
    "$(sed 's/\.NEWFILES\.BBS\......./.NEWFILES.BBS.XXXXXX/' err | paste -sd'|')"
  umount full
else
  skip "not root or no tmpfs mount: a full disk"
fi

# Configurations through the wrapper: the table the generator reads too.
# The wrapper takes what the generator takes (and then looks for its
# program, here one that is not there: 127), and refuses what it refuses,
# with the same reason, before anything is run.
ETC=$WORK/conf
rm -f pwned
while IFS='|' read -r file text paths _ message; do
  rm -rf "$ETC"
  mkdir -p "$ETC"
  printf '%b' "$text" >"$ETC/$file"
  RC=0
  sh "$WRAPPER" -p "$WORK/no-such-program" -c "$ETC/$file" >out 2>err </dev/null || RC=$?
  if [ -n "$paths" ]; then
    expect_rc 127
    expect_eq "$file through the wrapper: message" "veldrix-nightly: the program $WORK/no-such-program is not found" \
      "$(sed 's/ (PATH is .*//' err)"
  else
    expect_rc 78
    expect_bytes "$file through the wrapper: message" err "veldrix-nightly: $ETC/$file: $message"$'\n'
  fi
done < <(nightly_configs)
expect_eq "no configuration was run by the wrapper" "" "$(ls pwned 2>/dev/null)"
# A configuration that is no regular file is refused at once, never read
# (a FIFO or a device would hang the run).
mkfifo fifo.conf
while IFS='|' read -r what file message; do
  RC=0
  sh "$WRAPPER" -p "$VELDRIX" -c "$file" >out 2>err </dev/null &
  end_of $!
  expect_rc 78
  expect_bytes "$what: message" err "veldrix-nightly: $file: $message"$'\n'
done <<EOF
a FIFO|fifo.conf|is not a regular file
a device|/dev/zero|is not a regular file
a folder|lists|is not a regular file
a missing file|no-such.conf|does not exist
EOF

# Cases that need a user without root's rights, as whom the wrapper runs.
unprivileged
chmod 755 . lists areas areas/UTILS faulty faulty/GAMES
chmod 644 areas/UTILS/FILES.BBS faulty/GAMES/FILES.BBS
chmod 777 "lists/new files"
cp "$WRAPPER" "$WORK/.tools/veldrix-nightly"
# as_user_nightly PATH : the wrapper as that user; leaves out, err and $RC.
as_user_nightly() {
  RC=0
  "${AS_USER[@]}" faketime "$DAY 12:00:00" sh "$WORK/.tools/veldrix-nightly" \
    -p "$UNPRIVILEGED_VELDRIX" "$1" "*.BBS" "$LIST" N1 S13 D22 E32 A30 T0 >out 2>err </dev/null || RC=$?
}

# A description file that may not be read stops the program with 005: the
# program's own line names that file, the wrapper's line the code in
# words. The subfolder is read before the folder's own file.
mkdir -p locked/B
entry LOCKED.ZIP 1 04/05/94 "No permission" >locked/B/FILES.BBS
entry OPEN.ZIP 2 04/05/94 "Readable" >locked/FILES.BBS
chmod 000 locked/B/FILES.BBS
chmod 755 locked locked/B
old_list
chmod 666 "$LIST"
as_user_nightly locked
expect_rc 5
expect_bytes "unreadable description file: old list" "$LIST" "$OLD_LIST"
expect_alone "unreadable description file"
expect_bytes "unreadable description file: standard error" err \
  "veldrix: cannot open locked/B/FILES.BBS: Permission denied"$'\n'"Runtime error 005 at 0000:0020."$'\n'"veldrix-nightly: $UNPRIVILEGED_VELDRIX ended with exit code 5 (access denied); yesterday's list $LIST is kept"$'\n'

# A list in a folder the user may not write: no temporary file can be made,
# and the program is not run.
old_list
chmod 644 "$LIST"
chmod 555 "lists/new files"
as_user_nightly areas
chmod 777 "lists/new files"
expect_rc 1
expect_bytes "read-only folder: old list" "$LIST" "$OLD_LIST"
expect_alone "read-only folder"
expect_eq "read-only folder: message" \
  "veldrix-nightly: cannot create a temporary file in lists/new files; yesterday's list $LIST is kept" \
  "$(tail -n 1 err)"
chmod 755 "lists/new files"

# A configuration file in place of the parameters; as root its User= runs
# the program as that user.
old_list
chmod 666 "$LIST"
chmod 777 "lists/new files"
cat >nightly.conf <<EOF
# The sample areas, every night.
Path=$WORK/areas
Mask=*.BBS
Name=$WORK/$LIST
Options=N1 S13 D22 E32 A30 T0
RequireEntries=yes
EOF
if [ "$(id -u)" -eq 0 ]; then echo "User=nobody" >>nightly.conf; fi
RC=0
faketime "$DAY 12:00:00" sh "$WORK/.tools/veldrix-nightly" -p "$UNPRIVILEGED_VELDRIX" -c nightly.conf \
  >out 2>err </dev/null || RC=$?
expect_rc 0
expect_bytes "configuration: list" "$LIST" "$NEW_LIST"
expect_bytes "configuration: standard error" err ""
expect_eq "configuration: owner of the list" "$("${AS_USER[@]}" id -u)" "$(stat -c %u "$LIST")"
expect_alone "configuration"
# RequireEntries=yes is -e.
sed -i 's|^Path=.*$|Path=areas-mistyped|' nightly.conf
old_list
chmod 666 "$LIST"
RC=0
faketime "$DAY 12:00:00" sh "$WORK/.tools/veldrix-nightly" -p "$UNPRIVILEGED_VELDRIX" -c nightly.conf \
  >out 2>err </dev/null || RC=$?
expect_rc 1
expect_bytes "configuration, RequireEntries: old list" "$LIST" "$OLD_LIST"
# -e and -q on the command line survive the switch to User (as root):
# the list without an entry is kept, the faulty lines are not reported.
if [ "$(id -u)" -eq 0 ]; then
  sed -i '/^RequireEntries=/d' nightly.conf
  for path in areas-mistyped faulty; do
    sed -i "s|^Path=.*\$|Path=$path|" nightly.conf
    old_list
    chmod 666 "$LIST"
    RC=0
    faketime "$DAY 12:00:00" sh "$WORK/.tools/veldrix-nightly" -e -q -p "$UNPRIVILEGED_VELDRIX" -c nightly.conf \
      >out 2>err </dev/null || RC=$?
    if [ "$path" = faulty ]; then
      expect_rc 0
      expect_bytes "-e -q as User, faulty lines: list" "$LIST" "$GOOD_LIST"
      expect_bytes "-e -q as User, faulty lines: standard error" err ""
    else
      expect_rc 1
      expect_bytes "-e -q as User, no entry: old list" "$LIST" "$OLD_LIST"
      expect_eq "-e -q as User, no entry: message" \
        "Warning: Path not found: areas-mistyped/"$'\n'"veldrix-nightly: the new list holds no entry (check Path and Mask); yesterday's list $WORK/$LIST is kept" "$(cat err)"
    fi
  done
fi
# Started as its User already (the systemd service with the generator's
# User=, or that user's crontab), by name or by number, the wrapper runs
# on without changing user; as another user it refuses.
sed -i -e 's|^Path=.*$|Path=areas|' -e '/^User=/d' nightly.conf
while IFS='|' read -r what user rc message; do
  sed -i '/^User=/d' nightly.conf
  echo "User=$user" >>nightly.conf
  old_list
  chmod 666 "$LIST"
  RC=0
  "${AS_USER[@]}" faketime "$DAY 12:00:00" sh "$WORK/.tools/veldrix-nightly" \
    -p "$UNPRIVILEGED_VELDRIX" -c nightly.conf >out 2>err </dev/null || RC=$?
  expect_rc "$rc"
  if [ "$rc" -eq 0 ]; then
    expect_bytes "$what: list" "$LIST" "$NEW_LIST"
  else
    expect_bytes "$what: old list" "$LIST" "$OLD_LIST"
  fi
  expected_err=
  [ -z "$message" ] || expected_err="$message"$'\n'
  expect_bytes "$what: standard error" err "$expected_err"
  expect_alone "$what"
done <<EOF
User is the user's name|$("${AS_USER[@]}" id -un)|0|
User is the user's number|$("${AS_USER[@]}" id -u)|0|
User is another user|root|78|veldrix-nightly: nightly.conf: User=root needs veldrix-nightly started as root (it runs as $("${AS_USER[@]}" id -un))
EOF
# A configuration saved with CR LF line ends is read as the same
# configuration.
sed -i -e '/^User=/d' -e 's/$/\r/' nightly.conf
old_list
chmod 666 "$LIST"
RC=0
"${AS_USER[@]}" faketime "$DAY 12:00:00" sh "$WORK/.tools/veldrix-nightly" \
  -p "$UNPRIVILEGED_VELDRIX" -c nightly.conf >out 2>err </dev/null || RC=$?
expect_rc 0
expect_bytes "CR LF configuration: list" "$LIST" "$NEW_LIST"
expect_bytes "CR LF configuration: standard error" err ""
expect_alone "CR LF configuration"
chmod 755 "lists/new files"

# Started as root without a User, the wrapper writes only where no other
# user can change a name. A hostile user (nobody) who owns the list's
# folder watches it and puts a link to a file of root's (the victim) in
# place of every temporary file that appears there: the run is refused
# before anything is made. With a User of the folder's sticky kind (a
# folder everyone may write, but no one rename another's files in), the
# run is the User's own: it succeeds, and the victim is untouched.
if [ "$(id -u)" -eq 0 ] && id daemon >/dev/null 2>&1; then
  printf 'Root'"'"'s own file\n' >victim
  chmod 644 victim
  mkdir -p hostile shared
  chown 65534:65534 hostile
  chmod 755 hostile
  chmod 1777 shared
  # The watcher: until the file stop appears, every temporary list in the
  # folders becomes a link to the victim.
  cat >watcher.sh <<EOF
#!/bin/sh
while [ ! -e "$WORK/stop" ] && [ -d "$WORK" ]; do
  for folder in hostile shared; do
    for f in "$WORK/\$folder"/.NEWFILES.BBS.??????; do
      [ -e "\$f" ] || continue
      ln -sfn "$WORK/victim" "$WORK/\$folder/.link" 2>/dev/null &&
        mv -f "$WORK/\$folder/.link" "\$f" 2>/dev/null
    done
  done
done
EOF
  chmod 755 watcher.sh
  rm -f stop
  "${AS_USER[@]}" sh watcher.sh &
  watcher=$!
  for row in "hostile|nobody|drwxr-xr-x" "shared|root|drwxrwxrwt"; do
    IFS='|' read -r folder owner mode <<<"$row"
    RC=0
    faketime "$DAY 12:00:00" sh "$WRAPPER" -p "$VELDRIX" areas "*.BBS" "$folder/NEWFILES.BBS" \
      N1 S13 D22 E32 A30 >out 2>err </dev/null || RC=$?
    expect_rc 77
    expect_bytes "root in a folder of $folder: victim" victim "Root's own file"$'\n'
    expect_eq "root in a folder of $folder: files made" "" "$(ls -A "$folder")"
    expect_bytes "root in a folder of $folder: message" err \
      "veldrix-nightly: started as root, veldrix-nightly writes only where no other user can change a name, but $(cd "$WORK" && pwd -P)/$folder (on the way to the list's folder $folder) belongs to $owner and has the mode $mode; run it as the user the list belongs to: User= in the configuration, or that user's crontab; there is no list $folder/NEWFILES.BBS yet"$'\n'
  done
  # The trace's folder is held to the same rule.
  RC=0
  sh "$WRAPPER" -p "$VELDRIX" -t shared/trace.txt areas "*.BBS" "$LIST" N1 S13 D22 E32 A30 >out 2>err </dev/null || RC=$?
  expect_rc 77
  expect_eq "root with a trace in a shared folder: files made" "" "$(ls -A shared)"
  printf 'Path=%s\nMask=*.BBS\nName=%s\nOptions=N1 S13 D22 E32 A30\nUser=daemon\n' \
    "$WORK/areas" "$WORK/shared/NEWFILES.BBS" >daemon.conf
  for _ in 1 2 3; do
    RC=0
    faketime "$DAY 12:00:00" sh "$WORK/.tools/veldrix-nightly" -p "$UNPRIVILEGED_VELDRIX" -c daemon.conf \
      >out 2>err </dev/null || RC=$?
    expect_rc 0
    expect_bytes "User in a shared folder: list" shared/NEWFILES.BBS "$NEW_LIST"
    expect_eq "User in a shared folder: owner of the list" "$(id -u daemon)" "$(stat -c %u shared/NEWFILES.BBS)"
    expect_bytes "User in a shared folder: victim" victim "Root's own file"$'\n'
  done
  : >stop
  wait "$watcher"
else
  skip "not root, or no user daemon: the symbolic-link race"
fi

# Signals to the wrapper alone and to its process group. A stand-in program
# notes the dispositions of SIGINT and SIGQUIT it started with, says that
# it runs, and waits until a signal ends it: HUP and TERM through handlers
# that note them, INT and QUIT as they came (at their defaults they end
# it; ignored, it would sleep on).
cat >waits.pl <<'EOF'
#!/usr/bin/perl
$| = 1;
open(my $d, '>', "dispositions");
print $d join(' ', map { "$_=" . ($SIG{$_} // 'DEFAULT') } qw(INT QUIT));
close $d;
for my $name (qw(HUP TERM)) { $SIG{$name} = sub { open(my $f, '>', "got"); print $f $name; close $f; exit 1 } }
print "OpenCDFile:areas/UTILS/FILES.BBS\n";
open(my $f, '>', "running"); close $f;
sleep 60;
exit 0;
EOF
chmod +x waits.pl
# HUP and TERM reach the program as they are, INT and QUIT too when sent to
# the group; from the wrapper the others end it by TERM. The wrapper ends
# with 128 + the number of its signal and names it.
while read -r signal target forwarded rc; do
  old_list
  rm -f got running dispositions
  # shellcheck disable=SC2016 # $$ is the wrapper's shell, which execs it
  env --default-signal=INT,QUIT timeout -s KILL 30 setsid -w sh -c 'echo $$ >wrapper.pid; exec "$@"' sh \
    sh "$WRAPPER" -p "$WORK/waits.pl" areas "*.BBS" "$LIST" N1 S13 D22 E32 A30 T0 \
    >out 2>err </dev/null &
  runner=$!
  for _ in $(seq 200); do [ -e running ] && break; sleep 0.05; done
  [ -e running ]
  if [ "$target" = group ]; then
    kill -s "$signal" -- "-$(cat wrapper.pid)"
  else
    kill -s "$signal" "$(cat wrapper.pid)"
  fi
  end_of "$runner"
  expect_rc "$rc"
  expect_eq "SIG$signal to the $target: dispositions of the program" "INT=DEFAULT QUIT=DEFAULT" "$(cat dispositions)"
  expect_eq "SIG$signal to the $target: signal the program noted" "${forwarded#-}" "$(cat got 2>/dev/null)"
  expect_bytes "SIG$signal to the $target: old list" "$LIST" "$OLD_LIST"
  expect_alone "SIG$signal to the $target"
  expect_eq "SIG$signal to the $target: temporary folders left" "" "$(find "${TMPDIR:-/tmp}" -maxdepth 1 -name "veldrix-nightly.*" -newer waits.pl -user "$(id -u)")"
  expect_bytes "SIG$signal to the $target: standard error" err "veldrix-nightly: stopped by SIG$signal; yesterday's list $LIST is kept"$'\n'
done <<'EOF'
HUP wrapper HUP 129
INT wrapper - 130
TERM wrapper TERM 143
QUIT wrapper TERM 131
USR1 wrapper TERM 138
USR2 wrapper TERM 140
ALRM wrapper TERM 142
PIPE wrapper TERM 141
INT group - 130
QUIT group - 131
TERM group TERM 143
EOF

# The real program, stopped in the middle of a run: its trace (far more
# than the pipes on its way hold), a FIFO here, is read only until the
# first block has come, so the program waits in a write of its trace.
# SIGINT to the wrapper reaches it at once: the trace ends in ^C.
mkdir -p huge/AREA
awk 'BEGIN { for (i = 1; i <= 20000; i++) printf "%-12s%9s%-10s%s\r\n", "H" i ".ZIP", i, "04/05/94", "An upload" }' \
  >huge/AREA/FILES.BBS
mkfifo trace.fifo
old_list
# shellcheck disable=SC2016 # $$ is the wrapper's shell, which execs it
env --default-signal=INT,QUIT faketime "$DAY 12:00:00" sh -c 'echo $$ >wrapper.pid; exec "$@"' sh \
  sh "$WRAPPER" -p "$VELDRIX" -t trace.fifo huge "*.BBS" "$LIST" N1 S13 D22 E32 A30 >out 2>err </dev/null &
runner=$!
exec 3<trace.fifo
head -c 1 <&3 >/dev/null
kill -s INT "$(cat wrapper.pid)"
cat <&3 >trace.rest
exec 3<&-
end_of "$runner"
expect_rc 130
expect_eq "the real program stopped by SIGINT: the end of its trace" "^C" "$(tail -n 1 trace.rest)"
expect_bytes "the real program stopped by SIGINT: old list" "$LIST" "$OLD_LIST"
expect_alone "the real program stopped by SIGINT"
expect_bytes "the real program stopped by SIGINT: standard error" err \
  "veldrix-nightly: stopped by SIGINT; yesterday's list $LIST is kept"$'\n'

finish
