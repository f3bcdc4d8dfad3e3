# The runner for nightly runs (veldrix-nightly, built beside the program):
# a complete run replaces the list; a failed, killed or interrupted run
# leaves the old list byte for byte and no temporary file behind, and
# says why in words.
source "$(dirname "$0")/lib.sh"
source "$TESTS_DIR/e2e/nightly_configs.sh"
RUNNER_BINARY=$(dirname "$VELDRIX_BINARY")/veldrix-nightly
RUNNER=$RUNNER_BINARY
if emulated; then
  RUNNER=$WORK/.tools/veldrix-nightly-emulated
  launcher "$RUNNER_BINARY" "$RUNNER"
fi
cd "$WORK" || exit 1
DAY=1994-05-05
umask 022
ulimit -c 0

mkdir -p areas/UTILS "lists/new files" areas-old/A
entry NEW.ZIP 12345 04/05/94 "Yesterday's upload" >areas/UTILS/FILES.BBS
entry OLD.ZIP 678 01/01/94 "Too old for the list" >>areas/UTILS/FILES.BBS
entry OLD.ZIP 678 01/01/94 "Too old for the list" >areas-old/A/FILES.BBS
# A name the shell would put in place of an unquoted *.BBS.
: >X.BBS
LIST="lists/new files/NEWFILES.BBS"
NEW_LIST="$HEADER""NEW.ZIP         12345  04/05/94  Yesterday's upload"$'\r\n'
OLD_LIST="$HEADER""OLD.ZIP           678  03/05/94  Yesterday's list, which must survive a failed run"$'\r\n'

# nightly [RUNNER_FLAGS...] PATH : the runner at noon of DAY with the list
# LIST; leaves $WORK/out, $WORK/err and $RC.
nightly() {
  local path=${*: -1}
  RC=0
  faketime "$DAY 12:00:00" "$RUNNER" "${@:1:$#-1}" \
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

# started_in FILE TEXT : waits (10 s at most) until FILE holds a line TEXT.
started_in() {
  for _ in $(seq 500); do
    if grep -qxF "$2" "$1" 2>/dev/null; then return 0; fi
    sleep 0.02
  done
  return 1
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

# -v says on standard output what the list holds, each count in words
# that fit it.
old_list
nightly -v areas
expect_rc 0
expect_bytes "-v: standard output" out "$LIST replaced: 1 entry, 0 warnings"$'\n'
expect_bytes "-v: standard error" err ""
entry NEW2.ZIP 1 04/05/94 "Another" >>areas/UTILS/FILES.BBS
printf '%s' "$HEADER" >areas/UTILS/OLDLIST.BBS
old_list
nightly --verbose areas
expect_rc 0
expect_bytes "-v, two entries: standard output" out "$LIST replaced: 2 entries, 1 warning"$'\n'
expect_bytes "-v, two entries: standard error" err "Warning: list passed over: areas/UTILS/OLDLIST.BBS"$'\n'
entry NEW.ZIP 12345 04/05/94 "Yesterday's upload" >areas/UTILS/FILES.BBS
entry OLD.ZIP 678 01/01/94 "Too old for the list" >>areas/UTILS/FILES.BBS
rm areas/UTILS/OLDLIST.BBS

# The runner with exactly eight parameters, A given and no T (as the
# README's first run).
old_list
RC=0
faketime "$DAY 12:00:00" "$RUNNER" areas '*.BBS' "$LIST" N1 S13 D22 E32 A30 >out 2>err </dev/null || RC=$?
expect_rc 0
expect_bytes "eight parameters: list" "$LIST" "$NEW_LIST"
expect_bytes "eight parameters: standard error" err ""

# Cron's PATH, without the folder of either program: the run is in
# process, nothing is looked up.
old_list
RC=0
env -i PATH=/usr/bin:/bin HOME=/ ASAN_OPTIONS="$ASAN_OPTIONS" "$WORK/.tools/faketime" "$DAY 12:00:00" "$RUNNER" areas '*.BBS' "$LIST" \
  N1 S13 D22 E32 A30 >out 2>err </dev/null || RC=$?
expect_rc 0
expect_bytes "cron's PATH: list" "$LIST" "$NEW_LIST"
expect_bytes "cron's PATH: standard error" err ""

# Runs that must leave yesterday's list: the trace cannot be written, a
# Path that is not there (with -e or without), a Mask that matches
# nothing, (with -e) a list with no entry. Standard error holds the
# program's warning and the runner's line.
while IFS='|' read -r what flags path rc message; do
  old_list
  # shellcheck disable=SC2086
  nightly $flags "$path"
  expect_rc "$rc"
  expect_bytes "$what: old list" "$LIST" "$OLD_LIST"
  expect_alone "$what"
  expect_bytes "$what: standard error" err "$(printf '%b' "$message")"$'\n'
done <<EOF
trace not written|-t /dev/full|areas|1|veldrix-nightly: the trace could not be written to /dev/full: No space left on device; yesterday's list $LIST is kept
Path not found|-e|areas-mistyped|66|Warning: Path not found: areas-mistyped/\\nveldrix-nightly: Path areas-mistyped was not found; yesterday's list $LIST is kept
Path not found without -e||areas-mistyped|66|Warning: Path not found: areas-mistyped/\\nveldrix-nightly: Path areas-mistyped was not found; yesterday's list $LIST is kept
list without an entry|-e|areas-old|1|veldrix-nightly: the new list holds no entry (check Path and Mask); yesterday's list $LIST is kept
EOF
old_list
RC=0
faketime "$DAY 12:00:00" "$RUNNER" areas '*.ZIP' "$LIST" N1 S13 D22 E32 A30 >out 2>err </dev/null || RC=$?
expect_rc 66
expect_bytes "no description file matched: old list" "$LIST" "$OLD_LIST"
expect_bytes "no description file matched: standard error" err \
  "Warning: no description file matched *.ZIP"$'\n'"veldrix-nightly: no description file matched *.ZIP under areas; yesterday's list $LIST is kept"$'\n'
RC=0
"$RUNNER" areas "*.BBS" "no-folder/NEWFILES.BBS" N1 S13 D22 E32 A30 >out 2>err </dev/null || RC=$?
expect_rc 1
expect_bytes "missing list folder: standard error" err \
  "veldrix-nightly: the list's folder no-folder does not exist; there is no list no-folder/NEWFILES.BBS yet"$'\n'

# A stop of the list run itself, in words: a listing that fails (a device
# that cannot be read).
old_list
RC=0
timeout 60 python3 "$TESTS_DIR/e2e/fail_syscall.py" getdents64 EIO \
  "$WORK/.tools/faketime" "$DAY 12:00:00" "$RUNNER" areas "*.BBS" "$LIST" N1 S13 D22 E32 A30 \
  >out 2>err </dev/null || RC=$?
if [ "$RC" -eq 77 ]; then
  skip "no seccomp filter here: a listing that fails"
else
  expect_rc 161
  expect_bytes "listing fails: old list" "$LIST" "$OLD_LIST"
  expect_alone "listing fails"
  expect_eq "listing fails: the runner's line" \
    "veldrix-nightly: the list run ended with exit code 161 (device read fault); yesterday's list $LIST is kept" \
    "$(tail -n 1 err)"
fi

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
nightly areas-old
expect_rc 0
expect_bytes "list without an entry, without -e" "$LIST" "$HEADER"
expect_alone "list without an entry, without -e"

# Wrong options fail the run before it starts: yesterday's list is kept,
# the messages are on standard error, and the exit code is 78.
old_list
RC=0
faketime "$DAY 12:00:00" "$RUNNER" areas '*.BBS' "$LIST" N1 S13 Dates E32 A30 >out 2>err </dev/null || RC=$?
expect_rc 78
expect_bytes "option message: old list" "$LIST" "$OLD_LIST"
expect_alone "option message"
expect_bytes "option message: standard error" err \
  "Error parsing command line:"$'\n'"D: Start of Date not found or wrong. Using d22"$'\n'"veldrix-nightly: wrong options (above); yesterday's list $LIST is kept"$'\n'

# An existing Name that is not a list is never replaced: nothing is run,
# and the file keeps its bytes. A Name with control characters in it is
# shown with ?, on one line.
for notes in "lists/new files/NOTES.TXT" $'lists/new files/N\e[2J\\c.TXT'; do
  printf 'A text that is no list\r\n' >"$notes"
  RC=0
  faketime "$DAY 12:00:00" "$RUNNER" -t ran.txt areas '*.BBS' "$notes" N1 S13 D22 E32 A30 >out 2>err </dev/null || RC=$?
  expect_rc 80
  expect_bytes "Name not a list: file" "$notes" $'A text that is no list\r\n'
  expect_bytes "Name not a list: standard error" err \
    "veldrix-nightly: $(printf '%s' "$notes" | tr '\033' '?') exists and is not a list; not replaced"$'\n'
  expect_eq "Name not a list: the run ran" no "$([ -e ran.txt ] && echo yes || echo no)"
  rm -f "$notes" "lists/new files/.${notes##*/}.lock"
done
expect_alone "Name not a list"
# A list with LF or CR line ends, one that ends after its second line,
# and an empty file, are lists, as veldrix judges them.
for old in "$(printf '%s' "$HEADER" | tr -d '\r')" "$(printf '%s' "$HEADER" | tr -d '\n')" \
  "$(printf '%s' "$HEADER" | sed -n '1,2p' | tr -d '\n' | sed 's/\r$//')" ""; do
  printf '%s' "$old" >"$LIST"
  nightly areas
  expect_rc 0
  expect_bytes "old list $(printf '%s' "$old" | od -An -c | head -c 40): new list" "$LIST" "$NEW_LIST"
done

# A list path of 300 bytes: the temporary name beside it (over 300 bytes)
# is written and replaces the list.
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
# run, with control bytes (C1 too) shown as ?; -q leaves them out.
mkdir -p faulty/GAMES
entry TETRIS.ZIP 1,234 04/05/94 $'Size with a comma\e[2J\x9b2J' >faulty/GAMES/FILES.BBS
entry GOOD.ZIP 99 04/05/94 "Fine" >>faulty/GAMES/FILES.BBS
GOOD_LIST="$HEADER""GOOD.ZIP           99  04/05/94  Fine"$'\r\n'
for flags in "" "-q" "--quiet"; do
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
  "veldrix-nightly: faulty/GAMES/FILES.BBS: Possible error handling line 1: TETRIS.ZIP     1,234 04/05/94  Size with a comma?[2J?2J"$'\n'

# --help shows the whole usage, --version the program's; anything else
# unknown, and a flag after the parameters, is a wrong command line.
RC=0
"$RUNNER" --help >out 2>err </dev/null || RC=$?
expect_rc 0
expect_eq "--help: first line" \
  "usage: veldrix-nightly [-e] [-n] [-q] [-v] [-t TRACE] [--] Path Mask Name Nn Sn Dn En [An] [Tn]" \
  "$(head -n 1 out)"
while IFS= read -r pattern; do
  expect_eq "--help: a line for $pattern" 1 "$(grep -cE -e "^  $pattern" out)"
done <<'EOF'
-c, --config CONFIG
-e, --require-entries
-n, --no-wait
-q, --quiet
-t, --trace TRACE
-v, --verbose
    --help
    --version
Path=
Mask=
Name=
Options=
RequireEntries=
User=
0 
1 
64 
66 
75 
77 
78 
80 
128\+N 
EOF
expect_bytes "--help: standard error" err ""
RC=0
"$RUNNER" --version >out 2>err </dev/null || RC=$?
expect_rc 0
expect_eq "--version: first line" "veldrix-nightly $("$VELDRIX" --version | sed -n '1s/^veldrix //p')" "$(head -n 1 out)"
expect_eq "--version: copyright" "$("$VELDRIX" --version | sed -n 2p)" "$(sed -n 2p out)"
for args in "--verbose" "-x areas *.BBS L N1 S13 D22 E32 A30" "--require-entries=yes areas *.BBS L N1 S13 D22 E32 A30"; do
  RC=0
  # shellcheck disable=SC2086 # the arguments are words
  "$RUNNER" $args >out 2>err </dev/null || RC=$?
  expect_rc 64
  expect_eq "$args: usage" "usage: veldrix-nightly [-e] [-n] [-q] [-v] [-t TRACE] [--] Path Mask Name Nn Sn Dn En [An] [Tn]" \
    "$(grep '^usage' err)"
done
old_list
RC=0
faketime "$DAY 12:00:00" "$RUNNER" areas-mistyped '*.BBS' "$LIST" N1 S13 D22 E32 A30 -e >out 2>err </dev/null || RC=$?
expect_rc 64
expect_bytes "-e after the parameters: old list" "$LIST" "$OLD_LIST"
expect_eq "-e after the parameters: message" \
  "veldrix-nightly: the flag -e comes after the parameters; give the flags first" "$(head -n 1 err)"

# Two runs for one list. The first is held where it opens its trace, a
# FIFO without a reader, with the lock taken.
old_list
rm -f trace1.fifo
mkfifo -m 666 trace1.fifo
faketime "$DAY 12:00:00" "$RUNNER" -t trace1.fifo areas "*.BBS" "$LIST" N1 S13 D22 E32 A30 \
  >out1 2>err1 </dev/null &
first=$!
# lock_state : "held" when a run holds the list's lock, "waiting" when
# another waits for it too, by /proc/locks (runs under faketime are
# children of it: the lock file's inode tells them).
lock_state() {
  local inode
  inode=$(stat -c %i "lists/new files/.NEWFILES.BBS.lock" 2>/dev/null) || return 0
  if grep -qE "^[0-9]+: -> FLOCK +ADVISORY +WRITE +[0-9]+ [0-9a-f]+:[0-9a-f]+:$inode " /proc/locks; then
    echo waiting
  elif grep -qE "^[0-9]+: FLOCK +ADVISORY +WRITE +[0-9]+ [0-9a-f]+:[0-9a-f]+:$inode " /proc/locks; then
    echo held
  fi
}
# lock_holder : the process that holds the list's lock.
lock_holder() {
  local inode
  inode=$(stat -c %i "lists/new files/.NEWFILES.BBS.lock")
  sed -nE "s/^[0-9]+: FLOCK +ADVISORY +WRITE +([0-9]+) [0-9a-f]+:[0-9a-f]+:$inode .*/\1/p" /proc/locks
}
for _ in $(seq 500); do [ "$(lock_state)" = held ] && break; sleep 0.02; done
expect_eq "first run: holds the lock" held "$(lock_state)"
# With -n the second ends at once with 75, and nothing of it is left.
RC=0
faketime "$DAY 12:00:00" "$RUNNER" -n areas "*.BBS" "$LIST" N1 S13 D22 E32 A30 >out2 2>err2 </dev/null || RC=$?
expect_rc 75
expect_bytes "second run with -n: standard error" err2 \
  "veldrix-nightly: another run for $LIST is under way (it holds lists/new files/.NEWFILES.BBS.lock); nothing was done"$'\n'
# Without -n it waits for the lock.
faketime "$DAY 12:00:00" "$RUNNER" -v areas "*.BBS" "$LIST" N1 S13 D22 E32 A30 >out3 2>err3 </dev/null &
third=$!
for _ in $(seq 500); do [ "$(lock_state)" = waiting ] && break; sleep 0.02; done
expect_eq "third run: waits for the lock" waiting "$(lock_state)"
timeout 10 cat trace1.fifo >/dev/null || fail "no run wrote its trace"
end_of "$first"
expect_rc 0
end_of "$third"
expect_rc 0
expect_bytes "two runs: the list is whole" "$LIST" "$NEW_LIST"
expect_bytes "two runs: standard error of the first" err1 ""
expect_bytes "two runs: standard error of the third" err3 ""
expect_bytes "two runs: the third ran" out3 "$LIST replaced: 1 entry, 0 warnings"$'\n'
expect_alone "two runs"
# A runner killed outright leaves no lock behind, and at most its
# temporary file: the next run goes on at once, removes that file and
# says so.
old_list
faketime "$DAY 12:00:00" "$RUNNER" -t trace1.fifo areas "*.BBS" "$LIST" N1 S13 D22 E32 A30 \
  >out4 2>err4 </dev/null &
fourth=$!
for _ in $(seq 500); do [ "$(lock_state)" = held ] && break; sleep 0.02; done
kill -KILL "$(lock_holder)"
wait "$fourth" 2>/dev/null || true
left=$(find "lists/new files" -mindepth 1 -maxdepth 1 -regextype posix-extended \
  -regex '.*/\.NEWFILES\.BBS\.[A-Za-z0-9]{6}' -printf '%f\n')
expect_eq "killed run: its temporary file is left" 1 "$(printf '%s' "$left" | grep -c .)"
RC=0
faketime "$DAY 12:00:00" "$RUNNER" -n areas "*.BBS" "$LIST" N1 S13 D22 E32 A30 >out 2>err </dev/null || RC=$?
expect_rc 0
expect_bytes "after a killed run: standard error" err \
  "veldrix-nightly: removed what a killed run left: lists/new files/$left"$'\n'
expect_bytes "after a killed run: list" "$LIST" "$NEW_LIST"
expect_alone "after a killed run"

# A lock file that is a FIFO or a link is refused at once, with -n and
# without: never waited on.
for kind in fifo link; do
  for flags in "" "-n"; do
    rm -f "lists/new files/.NEWFILES.BBS.lock"
    if [ "$kind" = fifo ]; then
      mkfifo "lists/new files/.NEWFILES.BBS.lock"
      message="is no regular file"
    else
      ln -s "$WORK/victim.lock" "lists/new files/.NEWFILES.BBS.lock"
      message="is a symbolic link"
    fi
    old_list
    RC=0
    # shellcheck disable=SC2086
    faketime "$DAY 12:00:00" "$RUNNER" $flags areas "*.BBS" "$LIST" N1 S13 D22 E32 A30 >out 2>err </dev/null &
    end_of $! 5
    expect_rc 1
    expect_bytes "lock file a $kind ($flags): standard error" err \
      "veldrix-nightly: the lock file lists/new files/.NEWFILES.BBS.lock $message; yesterday's list $LIST is kept"$'\n'
    expect_bytes "lock file a $kind ($flags): old list" "$LIST" "$OLD_LIST"
    expect_eq "lock file a $kind ($flags): nothing made at the link's end" no "$([ -e victim.lock ] && echo yes || echo no)"
  done
done
rm -f "lists/new files/.NEWFILES.BBS.lock"

# A list folder moved while the run goes on (held at its trace): the
# runner keeps its hands off the list, names the folder, leaves nothing.
mkdir -p "lists/moving"
printf '%s' "$OLD_LIST" >lists/moving/NEWFILES.BBS
faketime "$DAY 12:00:00" "$RUNNER" -t trace1.fifo areas "*.BBS" lists/moving/NEWFILES.BBS \
  N1 S13 D22 E32 A30 >out 2>err </dev/null &
mover=$!
for _ in $(seq 500); do [ "$(lock_state)" = held ] && break; sleep 0.02; done
mv lists/moving lists/moved
timeout 10 cat trace1.fifo >/dev/null || fail "no run wrote its trace"
end_of "$mover"
expect_rc 1
expect_bytes "moved folder: message" err \
  "veldrix-nightly: the list's folder lists/moving was moved or removed during the run; there is no list lists/moving/NEWFILES.BBS yet"$'\n'
expect_bytes "moved folder: the list" lists/moved/NEWFILES.BBS "$OLD_LIST"
expect_eq "moved folder: files left" ".NEWFILES.BBS.lock NEWFILES.BBS" "$(files_in lists/moved)"
rm -rf lists/moved

# A file moved over Name, or a folder put there, between the run and the
# replace (the exchange of names held back by strace): what the sysop put
# there is kept, the new list removed, 80.
if command -v strace >/dev/null && ! emulated; then
  for what in file folder; do
    old_list
    # strace outside faketime, whose clock would hold its delay; a
    # sanitizer build's leak check cannot run under it.
    ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" strace -f -o /dev/null -e trace=renameat2 -e inject=renameat2:delay_enter=1000000 \
      faketime "$DAY 12:00:00" "$RUNNER" -t trace1.fifo areas "*.BBS" "$LIST" N1 S13 D22 E32 A30 >out 2>err </dev/null &
    racer=$!
    timeout 10 cat trace1.fifo >/dev/null || fail "no run wrote its trace"
    if [ "$what" = file ]; then
      printf 'The sysop'"'"'s notes\n' >notes.txt
      mv notes.txt "$LIST"
    else
      rm "$LIST"
      mkdir "$LIST"
      : >"$LIST/inside"
    fi
    end_of "$racer"
    expect_rc 80
    if [ "$what" = file ]; then
      expect_bytes "a file moved over Name: kept" "$LIST" "The sysop's notes"$'\n'
    else
      expect_eq "a folder put at Name: kept" "inside" "$(ls -A "$LIST")"
      rm -rf "$LIST"
    fi
    expect_bytes "a $what at Name during the run: message" err \
      "veldrix-nightly: $LIST exists and is not a list; not replaced"$'\n'
    [ "$what" = folder ] || expect_alone "a $what at Name during the run"
  done
else
  skip "no strace, or emulated: a file moved over Name during the run"
fi

# A full disk: the list's folder on a small file system of its own (root
# only). The run's line names the file and its reason, the runner's the
# list and the cause in words.
big=$(for i in $(seq 3000); do entry "F$i.ZIP" "$i" 04/05/94 "A file with a long description to fill the disk"; done)
mkdir -p big/AREA full
printf '%s' "$big" >big/AREA/FILES.BBS
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=64k,mode=755 tmpfs full 2>/dev/null; then
  printf '%s' "$OLD_LIST" >full/NEWFILES.BBS
  RC=0
  faketime "$DAY 12:00:00" "$RUNNER" big "*.BBS" full/NEWFILES.BBS N1 S13 D22 E32 A30 \
    >out 2>err </dev/null || RC=$?
  expect_rc 101
  expect_bytes "full disk: old list" full/NEWFILES.BBS "$OLD_LIST"
  expect_eq "full disk: files left" ".NEWFILES.BBS.lock NEWFILES.BBS" "$(files_in full)"
  expect_eq "full disk: standard error" \
    "veldrix: cannot write $(cd "$WORK" && pwd -P)/full/.NEWFILES.BBS.XXXXXX: No space left on device|Runtime error 101 at 0000:0040.|veldrix-nightly: the list run ended with exit code 101 (disk write error); yesterday's list full/NEWFILES.BBS is kept" \
    "$(sed 's/\.NEWFILES\.BBS\......./.NEWFILES.BBS.XXXXXX/' err | paste -sd'|')"
  umount full
else
  skip "not root or no tmpfs mount: a full disk"
fi

# Configurations through the runner: the table the generator reads too.
# The runner takes what the generator takes (and then looks for the
# list's folder, or the user, which are not there), and refuses what it
# refuses, with the same reason, before anything is done.
ETC=$WORK/conf
rm -f pwned
while IFS='|' read -r file text paths _ message; do
  rm -rf "$ETC"
  mkdir -p "$ETC"
  printf '%b' "$text" >"$ETC/$file"
  RC=0
  "$RUNNER" -c "$ETC/$file" >out 2>err </dev/null || RC=$?
  if [ -n "$paths" ]; then
    case $(cat err) in
      *"'s folder "*" does not exist; there is no list "*" yet" | *": there is no user "* | *" needs veldrix-nightly started as root "*)
        expect_eq "$file through the runner: taken" taken taken
        ;;
      *) fail "$file through the runner: not taken: $(cat err)" ;;
    esac
  else
    expect_rc 78
    expect_bytes "$file through the runner: message" err "veldrix-nightly: $ETC/$file: $message"$'\n'
  fi
done < <(nightly_configs)
expect_eq "no configuration was run by the runner" "" "$(ls pwned 2>/dev/null)"
# A configuration that is no regular file is refused at once, never read
# (a FIFO or a device would hang the run): it is looked at on the
# descriptor it is read from.
mkfifo fifo.conf
while IFS='|' read -r what file message; do
  RC=0
  "$RUNNER" -c "$file" >out 2>err </dev/null &
  end_of $! 5
  expect_rc 78
  expect_bytes "$what: message" err "veldrix-nightly: $file: $message"$'\n'
done <<EOF
a FIFO|fifo.conf|is not a regular file
a device|/dev/zero|is not a regular file
a folder|lists|is not a regular file
a missing file|no-such.conf|does not exist
EOF

# A configuration swapped for a FIFO while the runner opens it (its open
# held back by strace): the FIFO is opened without waiting, and what the
# descriptor shows is refused at once.
if command -v strace >/dev/null && ! emulated; then
  printf 'Path=%s\nMask=*.BBS\nName=%s\nOptions=N1 S13 D22 E32 A30\n' "$WORK/areas" "$WORK/$LIST" >swap.conf
  ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" strace -f -o /dev/null -P "$WORK/swap.conf" -e trace=openat \
    -e inject=openat:delay_enter=1000000 "$RUNNER" -c "$WORK/swap.conf" >out 2>err </dev/null &
  swapper=$!
  sleep 0.5
  rm swap.conf
  mkfifo swap.conf
  end_of "$swapper" 10
  expect_rc 78
  expect_bytes "configuration swapped for a FIFO: message" err \
    "veldrix-nightly: $WORK/swap.conf: is not a regular file"$'\n'
  rm swap.conf
else
  skip "no strace, or emulated: a configuration swapped for a FIFO"
fi

# Cases that need a user without root's rights, as whom the runner runs.
unprivileged
chmod 755 . lists areas areas-old areas-old/A areas/UTILS faulty faulty/GAMES
chmod 644 areas/UTILS/FILES.BBS faulty/GAMES/FILES.BBS areas-old/A/FILES.BBS
chmod 777 "lists/new files"
cp "$RUNNER_BINARY" "$WORK/.tools/veldrix-nightly"
USER_RUNNER=$WORK/.tools/veldrix-nightly
if emulated; then
  USER_RUNNER=$WORK/.tools/veldrix-nightly-emulated-copy
  launcher "$WORK/.tools/veldrix-nightly" "$USER_RUNNER"
fi
# as_user_nightly PATH : the runner as that user; leaves out, err and $RC.
as_user_nightly() {
  RC=0
  "${AS_USER[@]}" faketime "$DAY 12:00:00" "$USER_RUNNER" \
    "$1" "*.BBS" "$LIST" N1 S13 D22 E32 A30 T0 >out 2>err </dev/null || RC=$?
}
ME=$("${AS_USER[@]}" id -un)

# A description file that may not be read stops the run with 005: the
# run's own line names that file, the runner's line the code in words.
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
  "veldrix: cannot open locked/B/FILES.BBS: Permission denied"$'\n'"Runtime error 005 at 0000:0020."$'\n'"veldrix-nightly: the list run ended with exit code 5 (access denied); yesterday's list $LIST is kept"$'\n'

# A list in a folder the user may not write: no temporary file can be
# made, the line names the user, and nothing is run.
old_list
chmod 644 "$LIST"
chmod 555 "lists/new files"
as_user_nightly areas
chmod 777 "lists/new files"
expect_rc 1
expect_bytes "read-only folder: old list" "$LIST" "$OLD_LIST"
expect_alone "read-only folder"
expect_bytes "read-only folder: message" err \
  "veldrix-nightly: cannot create a temporary file in lists/new files as $ME: Permission denied; yesterday's list $LIST is kept"$'\n'
chmod 755 "lists/new files"

# A configuration file in place of the parameters; as root its User= runs
# the list run as that user.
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
faketime "$DAY 12:00:00" "$USER_RUNNER" -c nightly.conf >out 2>err </dev/null || RC=$?
expect_rc 0
expect_bytes "configuration: list" "$LIST" "$NEW_LIST"
expect_bytes "configuration: standard error" err ""
expect_eq "configuration: owner of the list" "$("${AS_USER[@]}" id -u)" "$(stat -c %u "$LIST")"
expect_alone "configuration"
# RequireEntries=yes is -e.
sed -i 's|^Path=.*$|Path=areas-old|' nightly.conf
old_list
chmod 666 "$LIST"
RC=0
faketime "$DAY 12:00:00" "$USER_RUNNER" --config nightly.conf >out 2>err </dev/null || RC=$?
expect_rc 1
expect_bytes "configuration, RequireEntries: old list" "$LIST" "$OLD_LIST"
# -e, -q, -n and -t on the command line hold after the switch to User (as
# root): the list without an entry is kept, the faulty lines are not
# reported, a run that holds the lock ends the next at once, the trace is
# written.
if [ "$(id -u)" -eq 0 ]; then
  sed -i '/^RequireEntries=/d' nightly.conf
  for path in areas-old faulty; do
    sed -i "s|^Path=.*\$|Path=$path|" nightly.conf
    old_list
    chmod 666 "$LIST"
    RC=0
    faketime "$DAY 12:00:00" "$USER_RUNNER" -e -q -c nightly.conf >out 2>err </dev/null || RC=$?
    if [ "$path" = faulty ]; then
      expect_rc 0
      expect_bytes "-e -q as User, faulty lines: list" "$LIST" "$GOOD_LIST"
      expect_bytes "-e -q as User, faulty lines: standard error" err ""
    else
      expect_rc 1
      expect_bytes "-e -q as User, no entry: old list" "$LIST" "$OLD_LIST"
      expect_bytes "-e -q as User, no entry: message" err \
        "veldrix-nightly: the new list holds no entry (check Path and Mask); yesterday's list $WORK/$LIST is kept"$'\n'
    fi
  done
  sed -i "s|^Path=.*\$|Path=$WORK/areas|" nightly.conf
  old_list
  chmod 666 "$LIST"
  rm -f "lists/new files/trace.txt"
  faketime "$DAY 12:00:00" "$USER_RUNNER" -t "$WORK/trace1.fifo" -c nightly.conf >out1 2>err1 </dev/null &
  holder=$!
  for _ in $(seq 500); do [ "$(lock_state)" = held ] && break; sleep 0.02; done
  RC=0
  faketime "$DAY 12:00:00" "$USER_RUNNER" -n -t "$WORK/lists/new files/trace.txt" -c nightly.conf \
    >out 2>err </dev/null || RC=$?
  expect_rc 75
  timeout 10 cat trace1.fifo >/dev/null || fail "no run wrote its trace"
  end_of "$holder"
  expect_rc 0
  RC=0
  faketime "$DAY 12:00:00" "$USER_RUNNER" -n -t "$WORK/lists/new files/trace.txt" -c nightly.conf \
    >out 2>err </dev/null || RC=$?
  expect_rc 0
  expect_eq "-t as User: the trace's owner" "$("${AS_USER[@]}" id -u)" "$(stat -c %u "lists/new files/trace.txt")"
  expect_eq "-t as User: the trace" "Done.(CDFile)" "$(grep -c '' "lists/new files/trace.txt" >/dev/null && sed -n 's/\r$//; /^Done.(CDFile)$/p' "lists/new files/trace.txt")"
  rm -f "lists/new files/trace.txt"
fi
# Started as its User already (the systemd service with the generator's
# User=, or that user's crontab), by name or by number, the runner runs
# on without changing user; as another user it refuses.
sed -i -e "s|^Path=.*\$|Path=$WORK/areas|" -e '/^User=/d' nightly.conf
while IFS='|' read -r what user rc message; do
  sed -i '/^User=/d' nightly.conf
  echo "User=$user" >>nightly.conf
  old_list
  chmod 666 "$LIST"
  RC=0
  "${AS_USER[@]}" faketime "$DAY 12:00:00" "$USER_RUNNER" -c nightly.conf >out 2>err </dev/null || RC=$?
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
User is the user's name|$ME|0|
User is the user's number|$("${AS_USER[@]}" id -u)|0|
User is another user|root|78|veldrix-nightly: nightly.conf: User=root needs veldrix-nightly started as root (it runs as $ME)
EOF
# A configuration saved with CR LF line ends is read as the same
# configuration.
sed -i -e '/^User=/d' -e 's/$/\r/' nightly.conf
old_list
chmod 666 "$LIST"
RC=0
"${AS_USER[@]}" faketime "$DAY 12:00:00" "$USER_RUNNER" -c nightly.conf >out 2>err </dev/null || RC=$?
expect_rc 0
expect_bytes "CR LF configuration: list" "$LIST" "$NEW_LIST"
expect_bytes "CR LF configuration: standard error" err ""
expect_alone "CR LF configuration"
chmod 755 "lists/new files"

# Started as root without a User, the runner writes only where no other
# user can change a name. A hostile user (nobody) who owns the list's
# folder watches it and puts a link to a file of root's (the victim) in
# place of every temporary file that appears there: the run is refused
# before anything is made. So is a folder root owns that its group may
# write, and one root owns inside a folder of another user's. With a User
# of the folder's sticky kind (a folder everyone may write, but no one
# rename another's files in), the run is the User's own: it succeeds, and
# the victim is untouched.
if [ "$(id -u)" -eq 0 ] && id daemon >/dev/null 2>&1; then
  printf 'Root'"'"'s own file\n' >victim
  chmod 644 victim
  mkdir -p hostile shared grouped hostile2/inner
  chown 65534:65534 hostile hostile2
  chmod 755 hostile hostile2 hostile2/inner
  chmod 1777 shared
  chmod 775 grouped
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
  for row in "hostile|hostile|nobody|drwxr-xr-x" "shared|shared|root|drwxrwxrwt" \
    "grouped|grouped|root|drwxrwxr-x" "hostile2/inner|hostile2|nobody|drwxr-xr-x"; do
    IFS='|' read -r folder at owner mode <<<"$row"
    RC=0
    faketime "$DAY 12:00:00" "$RUNNER" areas "*.BBS" "$folder/NEWFILES.BBS" \
      N1 S13 D22 E32 A30 >out 2>err </dev/null || RC=$?
    expect_rc 77
    expect_bytes "root in a folder of $folder: victim" victim "Root's own file"$'\n'
    expect_eq "root in a folder of $folder: files made" "" "$(ls -A "$folder")"
    expect_bytes "root in a folder of $folder: message" err \
      "veldrix-nightly: started as root, veldrix-nightly writes only where no other user can change a name, but $(cd "$WORK" && pwd -P)/$at (on the way to the list's folder $folder) belongs to $owner and has the mode $mode; run it as the user the list belongs to: User= in the configuration, or that user's crontab; there is no list $folder/NEWFILES.BBS yet"$'\n'
  done
  # The trace's folder is held to the same rule.
  RC=0
  "$RUNNER" -t shared/trace.txt areas "*.BBS" "$LIST" N1 S13 D22 E32 A30 >out 2>err </dev/null || RC=$?
  expect_rc 77
  expect_eq "root with a trace in a shared folder: files made" "" "$(ls -A shared)"
  printf 'Path=%s\nMask=*.BBS\nName=%s\nOptions=N1 S13 D22 E32 A30\nUser=daemon\n' \
    "$WORK/areas" "$WORK/shared/NEWFILES.BBS" >daemon.conf
  for _ in 1 2 3; do
    RC=0
    faketime "$DAY 12:00:00" "$USER_RUNNER" -c daemon.conf >out 2>err </dev/null || RC=$?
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

# Signals to the runner alone and to its process group, while the run
# waits in a write of its trace (far more than the pipes on its way hold),
# a FIFO here, read only until the first block has come. The run stops at
# once, the trace ends in ^C, the runner ends with 128 + the number of its
# signal and names it.
mkdir -p huge/AREA
awk 'BEGIN { for (i = 1; i <= 20000; i++) printf "%-12s%9s%-10s%s\r\n", "H" i ".ZIP", i, "04/05/94", "An upload" }' \
  >huge/AREA/FILES.BBS
rm -f trace.fifo
mkfifo trace.fifo
while read -r signal target rc; do
  old_list
  # shellcheck disable=SC2016 # $$ is the shell that execs the runner
  faketime "$DAY 12:00:00" setsid -w sh -c 'echo $$ >runner.pid; exec "$@"' sh \
    "$RUNNER" -t trace.fifo huge "*.BBS" "$LIST" N1 S13 D22 E32 A30 >out 2>err </dev/null &
  runner=$!
  exec 3<trace.fifo
  head -c 1 <&3 >/dev/null
  if [ "$target" = group ]; then
    kill -s "$signal" -- "-$(cat runner.pid)"
  else
    kill -s "$signal" "$(cat runner.pid)"
  fi
  cat <&3 >trace.rest
  exec 3<&-
  end_of "$runner"
  expect_rc "$rc"
  expect_eq "SIG$signal to the $target: the end of the trace" "^C" "$(tail -n 1 trace.rest)"
  expect_bytes "SIG$signal to the $target: old list" "$LIST" "$OLD_LIST"
  expect_alone "SIG$signal to the $target"
  expect_bytes "SIG$signal to the $target: standard error" err "veldrix-nightly: stopped by SIG$signal; yesterday's list $LIST is kept"$'\n'
done <<'EOF'
HUP runner 129
INT runner 130
TERM runner 143
QUIT runner 131
USR1 runner 138
USR2 runner 140
ALRM runner 142
PIPE runner 141
INT group 130
QUIT group 131
TERM group 143
EOF

finish
