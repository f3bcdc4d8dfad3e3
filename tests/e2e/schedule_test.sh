# The wrapper for nightly runs (examples/schedule/veldrix-nightly.sh): a
# complete run replaces the list; a failed, killed or interrupted run leaves
# the old list byte for byte and no temporary file behind.
source "$(dirname "$0")/lib.sh"
WRAPPER=$(realpath "$TESTS_DIR/../examples/schedule/veldrix-nightly.sh")
cd "$WORK" || exit 1
DAY=1994-05-05
umask 022
# The wrapper's temporary folders, in a place of this test's own, so that
# the check that none is left sees only this test's runs. Hidden, so no
# walk of $WORK enters it; open to the unprivileged runs.
export TMPDIR="$WORK/.tmp"
mkdir -p "$TMPDIR"
chmod 1777 "$TMPDIR"

# An entry line of a description file in the default layout.
entry() { printf '%-12s%9s%-10s%s\r\n' "$@"; }

mkdir -p areas/UTILS "lists/new files"
entry NEW.ZIP 12345 04/05/94 "Yesterday's upload" >areas/UTILS/FILES.BBS
entry OLD.ZIP 678 01/01/94 "Too old for the list" >>areas/UTILS/FILES.BBS
# A name the shell would put in place of an unquoted *.BBS.
: >X.BBS
LIST="lists/new files/NEWFILES.BBS"
NEW_LIST="$HEADER""NEW.ZIP         12345  04/05/94  Yesterday's upload"$'\r\n'
OLD_LIST="$HEADER"$'OLD.ZIP           678  03/05/94  Yesterday\'s list, which must survive a failed run\r\n'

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

# expect_alone WHAT : the list's folder holds the list and nothing else.
expect_alone() {
  expect_eq "$1: files in the list's folder" "NEWFILES.BBS" "$(ls -A "lists/new files")"
}

# A first run makes the list with the mode veldrix gives it.
nightly areas
expect_rc 0
expect_bytes "first list" "$LIST" "$NEW_LIST"
expect_eq "mode of a first list" 644 "$(stat -c %a "$LIST")"
expect_bytes "nothing on standard error" err ""
expect_alone "first run"

# A good run replaces the list and keeps its mode.
old_list
nightly areas
expect_rc 0
expect_bytes "replaced list" "$LIST" "$NEW_LIST"
expect_eq "mode of a replaced list" 640 "$(stat -c %a "$LIST")"
expect_alone "good run"

# Runs that must leave yesterday's list: the program is killed, the
# wrapper's trace cannot be written, and (with -e) a list with no entry, as
# a mistyped Path gives.
cat >killed.sh <<EOF
#!/bin/sh
"$VELDRIX" "\$@" >/dev/null
kill -KILL \$\$
EOF
# A program that ends with exit code 0 and writes nothing, not even the
# header every list starts with.
printf '#!/bin/sh\n: >"$3"\nexit 0\n' >silent.sh
chmod +x killed.sh silent.sh
while IFS='|' read -r what program flags path rc message; do
  old_list
  # shellcheck disable=SC2086
  PROGRAM=$program nightly $flags "$path"
  expect_rc "$rc"
  expect_bytes "$what: old list" "$LIST" "$OLD_LIST"
  expect_alone "$what"
  expect_eq "$what: message" "$message" "$(tail -n 1 err)"
done <<EOF
killed program|$WORK/killed.sh||areas|137|veldrix-nightly: $WORK/killed.sh ended with exit code 137; $LIST is left as it was
trace not written||-t /dev/full|areas|1|veldrix-nightly: the trace could not be written to /dev/full; $LIST is left as it was
header-only list||-e|areas-mistyped|1|veldrix-nightly: the new list holds no entry (check Path and Mask); $LIST is left as it was
list without its header|$WORK/silent.sh||areas|1|veldrix-nightly: the new list lacks its three header lines; $LIST is left as it was
program not found|$WORK/no-such-program||areas|127|veldrix-nightly: the program $WORK/no-such-program is not found (PATH is $PATH); $LIST is left as it was
EOF

# -t keeps the trace byte for byte, with the temporary name of the list.
old_list
nightly -t trace.txt areas
expect_rc 0
expect_bytes "trace kept by -t" trace.txt \
  "$(printf '%sOpenBBSFile:%s\nDone.(BBSFile)\nOpenCDFile:areas/UTILS/FILES.BBS\n' "$BANNER" \
    "$(sed -n 's/^OpenBBSFile://p' trace.txt)")"$'\n'"Done.(CDFile)"$'\n'"04/05/94=>34458(1),34459,34459"$'\n'"01/01/94=>34335(124),34459,34459"$'\n'
expect_eq "trace kept by -t: the list's temporary name" "lists/new files/.NEWFILES.BBS." \
  "$(sed -n 's/^OpenBBSFile:\(.*\)......$/\1/p' trace.txt)"
rm trace.txt

# Without -e a list with no entry replaces the old one, as veldrix alone does.
old_list
nightly areas-mistyped
expect_rc 0
expect_bytes "header-only list without -e" "$LIST" "$HEADER"
expect_alone "header-only list without -e"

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
expect_eq "long list path: files in the list's folder" "NEWFILES.BBS" "$(ls -A "$long_dir")"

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
  "veldrix-nightly: faulty/GAMES/FILES.BBS: Possible error handling line 1: TETRIS.ZIP      1,23404/05/94  Size with a comma?[2J"$'\n'

# What the program writes to standard error is passed on in its order,
# before the wrapper's own message; exit code 0 still replaces the list.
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
  WARNS_RC=$rc PROGRAM=$WORK/warns.sh nightly areas
  expect_rc "$rc"
  expected=$'Warning: Path not found: areas-mistyped/\nWarning: no description file matched *.BBS\n'
  expected+=$'Warning: directory not searched: areas/LOCKED/\n'
  if [ "$rc" -eq 0 ]; then
    expect_bytes "warnings, exit code 0: list" "$LIST" "$NEW_LIST"
  else
    expect_bytes "warnings, exit code 5: list" "$LIST" "$OLD_LIST"
    expected+="veldrix-nightly: $WORK/warns.sh ended with exit code 5 at areas/UTILS/FILES.BBS; $LIST is left as it was"$'\n'
  fi
  expect_bytes "warnings, exit code $rc: standard error" err "$expected"
  expect_alone "warnings, exit code $rc"
done

# Cases that need a user without root's rights, as whom the wrapper runs.
unprivileged
chmod 755 . lists areas areas/UTILS
chmod 644 areas/UTILS/FILES.BBS
chmod 777 "lists/new files"
cp "$WRAPPER" "$WORK/.tools/veldrix-nightly"
# as_user_nightly PATH : the wrapper as that user; leaves out, err and $RC.
as_user_nightly() {
  RC=0
  "${AS_USER[@]}" faketime "$DAY 12:00:00" sh "$WORK/.tools/veldrix-nightly" \
    -p "$UNPRIVILEGED_VELDRIX" "$1" "*.BBS" "$LIST" N1 S13 D22 E32 A30 T0 >out 2>err </dev/null || RC=$?
}

# A description file that may not be read stops the program with 005: the
# message names that file beside the exit code, after the program's own
# run-time error line. The subfolder is read before the folder's own file.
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
  "veldrix: cannot open locked/B/FILES.BBS: Permission denied"$'\n'"Runtime error 005 at 0000:0020."$'\n'"veldrix-nightly: $UNPRIVILEGED_VELDRIX ended with exit code 5 at locked/B/FILES.BBS; $LIST is left as it was"$'\n'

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
  "veldrix-nightly: cannot create a temporary file in lists/new files; $LIST is left as it was" \
  "$(tail -n 1 err)"
chmod 755 "lists/new files"

# A configuration file in place of the parameters; as root its User= runs
# the program as that user.
old_list
chmod 666 "$LIST"
chmod 777 "lists/new files"
cat >nightly.conf <<EOF
# The sample areas, every night.
Path=areas
Mask=*.BBS
Name=$LIST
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
sed -i 's/^Path=areas$/Path=areas-mistyped/' nightly.conf
old_list
chmod 666 "$LIST"
RC=0
faketime "$DAY 12:00:00" sh "$WORK/.tools/veldrix-nightly" -p "$UNPRIVILEGED_VELDRIX" -c nightly.conf \
  >out 2>err </dev/null || RC=$?
expect_rc 1
expect_bytes "configuration, RequireEntries: old list" "$LIST" "$OLD_LIST"
# Started as its User already (the systemd service with the generator's
# User=, or that user's crontab), by name or by number, the wrapper runs
# on without changing user; as another user it refuses.
sed -i -e 's/^Path=.*$/Path=areas/' -e '/^User=/d' nightly.conf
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
chmod 755 "lists/new files"
# Configurations that cannot be used: nothing is run.
while IFS='|' read -r what text message; do
  printf '%b' "$text" >bad.conf
  old_list
  RC=0
  sh "$WRAPPER" -p "$VELDRIX" -c bad.conf >out 2>err </dev/null || RC=$?
  expect_rc 78
  expect_bytes "$what: old list" "$LIST" "$OLD_LIST"
  expect_eq "$what: message" "veldrix-nightly: bad.conf: $message" "$(cat err)"
done <<'EOF'
missing key|Path=areas\nMask=*.BBS\nName=x.bbs\n|Options= is missing
unknown key|Path=areas\nMasc=*.BBS\n|line 2: unknown key 'Masc'
no key and value|# comment\n\nPath areas\n|line 3 is no KEY=VALUE
RequireEntries neither yes nor no|RequireEntries=1\n|RequireEntries is yes or no, not '1'
EOF

# Signals to the wrapper alone. A stand-in program shows the trace's start,
# says that it runs, and waits until a signal ends it, noting which one
# (Perl's handlers replace the ignored SIGINT a background job starts with).
cat >waits.pl <<'EOF'
#!/usr/bin/perl
$| = 1;
for my $name (qw(HUP INT TERM)) { $SIG{$name} = sub { open(my $f, '>', "got"); print $f $name; close $f; exit 1 } }
print "OpenCDFile:areas/UTILS/FILES.BBS\n";
open(my $f, '>', "running"); close $f;
sleep 60;
exit 0;
EOF
chmod +x waits.pl
# HUP, INT and TERM reach the program as they are; the others end it by
# TERM. The wrapper ends with 128 + the number of its signal.
while read -r signal forwarded rc; do
  old_list
  rm -f got running
  RC=0
  # shellcheck disable=SC2016 # $$ is the wrapper's shell, which execs it
  env --default-signal=INT,QUIT timeout -s KILL 30 sh -c 'echo $$ >wrapper.pid; exec "$@"' sh \
    sh "$WRAPPER" -p "$WORK/waits.pl" areas "*.BBS" "$LIST" N1 S13 D22 E32 A30 T0 \
    >out 2>err </dev/null &
  runner=$!
  for _ in $(seq 200); do [ -e running ] && break; sleep 0.05; done
  [ -e running ]
  kill -s "$signal" "$(cat wrapper.pid)"
  wait "$runner" || RC=$?
  expect_rc "$rc"
  expect_eq "SIG$signal: signal the program got" "$forwarded" "$(cat got 2>/dev/null)"
  expect_bytes "SIG$signal: old list" "$LIST" "$OLD_LIST"
  expect_alone "SIG$signal"
  expect_eq "SIG$signal: temporary folders left" "" "$(find "${TMPDIR:-/tmp}" -maxdepth 1 -name "veldrix-nightly.*" -newer waits.pl -user "$(id -u)")"
  expect_eq "SIG$signal: message" "veldrix-nightly: stopped by SIG$forwarded; $LIST is left as it was" "$(tail -n 1 err)"
done <<'EOF'
HUP HUP 129
INT INT 130
TERM TERM 143
QUIT TERM 131
USR1 TERM 138
USR2 TERM 140
ALRM TERM 142
PIPE TERM 141
EOF

finish
