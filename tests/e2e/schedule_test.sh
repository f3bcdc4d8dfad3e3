# The wrapper for nightly runs (examples/schedule/veldrix-nightly.sh): a
# complete run replaces the list; a failed, killed or interrupted run leaves
# the old list byte for byte and no temporary file behind.
source "$(dirname "$0")/lib.sh"
WRAPPER=$(realpath "$TESTS_DIR/../examples/schedule/veldrix-nightly.sh")
cd "$WORK" || exit 1
DAY=1994-05-05
umask 022

# An entry line of a description file in the default layout.
entry() { printf '%-12s%9s%-10s%s\r\n' "$@"; }

mkdir -p areas/UTILS "lists/new files"
entry NEW.ZIP 12345 04/05/94 "Yesterday's upload" >areas/UTILS/FILES.BBS
entry OLD.ZIP 678 01/01/94 "Too old for the list" >>areas/UTILS/FILES.BBS
# A name the shell would put in place of an unquoted *.BBS.
: >X.BBS
LIST="lists/new files/NEWFILES.BBS"
NEW_LIST="$HEADER""NEW.ZIP         12345  04/05/94  Yesterday's upload"$'\r\n'
OLD_LIST=$'Yesterday\'s list, which must survive a failed run\r\n'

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

# Runs that must leave yesterday's list: the program's exit code is not 0
# (its trace cannot be written), the program is killed, the wrapper is
# told to stop while the program runs, and (with -e) a list with no entry,
# as a mistyped Path gives.
cat >killed.sh <<EOF
#!/bin/sh
"$VELDRIX" "\$@" >/dev/null
kill -KILL \$\$
EOF
cat >stopped.sh <<EOF
#!/bin/sh
"$VELDRIX" "\$@" >/dev/null
kill -TERM \$PPID
EOF
# A program that ends with exit code 0 and writes nothing, not even the
# header every list starts with.
printf '#!/bin/sh\nexit 0\n' >silent.sh
chmod +x killed.sh stopped.sh silent.sh
while IFS='|' read -r what program flags path rc message; do
  old_list
  # shellcheck disable=SC2086
  PROGRAM=$program nightly $flags "$path"
  expect_rc "$rc"
  expect_bytes "$what: old list" "$LIST" "$OLD_LIST"
  expect_alone "$what"
  expect_eq "$what: message" "$message" "$(tail -n 1 err)"
done <<EOF
failing program||-t /dev/full|areas|101|veldrix-nightly: $VELDRIX ended with exit code 101; $LIST is left as it was
killed program|$WORK/killed.sh||areas|137|veldrix-nightly: $WORK/killed.sh ended with exit code 137; $LIST is left as it was
stopped wrapper|$WORK/stopped.sh||areas|143|veldrix-nightly: stopped by a signal; $LIST is left as it was
header-only list||-e|areas-mistyped|1|veldrix-nightly: the new list holds no entry (check Path and Mask); $LIST is left as it was
list without its header|$WORK/silent.sh||areas|1|veldrix-nightly: the new list lacks its three header lines; $LIST is left as it was
program not found|$WORK/no-such-program||areas|127|veldrix-nightly: the program $WORK/no-such-program is not found (PATH is $PATH); $LIST is left as it was
EOF
old_list
nightly -t /dev/full areas
expect_eq "the program's own message is passed on" "Runtime error 101 at 0000:0060." "$(head -n 1 err)"

# Without -e a list with no entry replaces the old one, as veldrix alone does.
old_list
nightly areas-mistyped
expect_rc 0
expect_bytes "header-only list without -e" "$LIST" "$HEADER"
expect_alone "header-only list without -e"

# A list path of 249 bytes: the temporary name beside it is 257 bytes, more
# than veldrix takes as Name, so the program is not run at all.
long_dir="lists/$(printf 'd%.0s' {1..230})"
mkdir "$long_dir"
long_list="$long_dir/NEWFILES.BBS"
[ "${#long_list}" -eq 249 ]
printf '%s' "$OLD_LIST" >"$long_list"
LIST=$long_list nightly areas
expect_rc 1
expect_bytes "long list path: old list" "$long_list" "$OLD_LIST"
expect_eq "long list path: files in the list's folder" "NEWFILES.BBS" "$(ls -A "$long_dir")"
expect_eq "long list path: message" \
  "veldrix-nightly: the temporary name $long_dir/.NEWFILES.BBS.XXXXXX is longer than the 255 bytes veldrix takes; give a shorter list path; $long_list is left as it was" \
  "$(sed 's/\.NEWFILES\.BBS\.[^ ]*/.NEWFILES.BBS.XXXXXX/' err)"

# A list in a folder the user may not write: no temporary file can be made,
# and the program is not run. Root writes anywhere, so as root the case runs
# as the user nobody.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(skip)
  if command -v setpriv >/dev/null 2>&1 && id nobody >/dev/null 2>&1; then
    chmod 755 "$WORK"
    runner=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
    "${runner[@]}" test -x "$VELDRIX" && "${runner[@]}" test -r "$WRAPPER" && as_user=("${runner[@]}")
  fi
fi
if [ "${as_user[0]:-}" != skip ]; then
  old_list
  chmod 644 "$LIST"
  chmod 555 "lists/new files"
  RC=0
  "${as_user[@]}" faketime "$DAY 12:00:00" sh "$WRAPPER" -p "$VELDRIX" areas "*.BBS" "$LIST" \
    N1 S13 D22 E32 A30 T0 >out 2>err </dev/null || RC=$?
  chmod 755 "lists/new files"
  expect_rc 1
  expect_bytes "read-only folder: old list" "$LIST" "$OLD_LIST"
  expect_alone "read-only folder"
  expect_eq "read-only folder: message" \
    "veldrix-nightly: cannot create a temporary file in lists/new files; $LIST is left as it was" \
    "$(tail -n 1 err)"
else
  echo "running as root and no other user can run the program: the read-only case is skipped"
fi

finish
