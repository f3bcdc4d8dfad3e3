# The program over a file system that lies, as FUSE, network and virtual
# file systems do: the tests' own FUSE file system (tests/fusefs/lying_fs)
# serves a tree from a table and lies as each row says. Every lie ends in
# the stop or the warning it should, never in an area left out without a
# word; the same tree without lies gives a good run and no warning.
source "$(dirname "$0")/lib.sh"
cd "$WORK"

LYING_FS=${VELDRIX_LYING_FS:-}
if [ ! -e /dev/fuse ]; then
  skip "/dev/fuse is missing: the program is not run over the FUSE file system"
  finish
  exit
fi
if [ -z "$LYING_FS" ] || [ ! -x "$LYING_FS" ]; then
  fail "the FUSE file system of the tests is not built (VELDRIX_LYING_FS)"
  finish
  exit
fi

# The mounts go before the scratch folder: its removal must not walk into
# them.
MOUNTS=()
unmount_all() {
  local mount
  for mount in "${MOUNTS[@]}"; do
    fusermount3 -u "$mount" 2>/dev/null || umount "$mount" 2>/dev/null || umount -l "$mount" || true
  done
}
trap 'unmount_all; chmod -R u+rwx "$WORK" 2>/dev/null; rm -rf "$WORK"' EXIT

# mount_fs TABLE DIR : serves TABLE at DIR until the script ends.
mount_fs() {
  mkdir -p "$2"
  "$LYING_FS" "$1" "$2" >"$2.log" 2>&1 &
  MOUNTS+=("$2")
  for _ in $(seq 500); do
    mountpoint -q "$2" && return 0
    kill -0 $! 2>/dev/null || break
    sleep 0.01
  done
  echo "FAIL: the FUSE file system did not mount at $2: $(cat "$2.log")"
  exit 1
}

DAY=1994-01-05
ARGS=(N1 S13 D22 E32 A30)
mkdir data
# data FILE NAME... : a description file of one entry for each NAME, all
# dated 01/01/94.
data() {
  local file=$1 name
  shift
  for name in "$@"; do entry "$name" 1 01/01/94 "Entry $name"; done >"data/$file"
}
data one A.ZIP
data two B.ZIP C.ZIP
data notes.txt
printf 'A sysop'"'"'s notes, not a list\r\n' >data/notes.txt
first_line=$(head -n 1 data/two | wc -c)

# listed NAME... : the list of those entries.
listed() {
  local name
  printf '%s' "$HEADER"
  for name in "$@"; do line "$name" 1 01/01/94 "Entry $name"; done
}

printf '%s\n' \
  "dir /good" \
  "file /good/FILES.BBS $WORK/data/one" \
  "dir /good/SUB" \
  "file /good/SUB/FILES.BBS $WORK/data/two" \
  "dir /untyped untyped" \
  "file /untyped/FILES.BBS $WORK/data/one untyped" \
  "dir /untyped/SUB untyped" \
  "file /untyped/SUB/FILES.BBS $WORK/data/two untyped" \
  "dir /untyped-eio" \
  "file /untyped-eio/FILES.BBS $WORK/data/one untyped stat=EIO" \
  "dir /untyped-timedout" \
  "dir /untyped-timedout/SUB untyped stat=ETIMEDOUT" \
  "dir /untyped-stale" \
  "file /untyped-stale/FILES.BBS $WORK/data/one untyped stat=ESTALE" \
  "dir /untyped-notconn" \
  "file /untyped-notconn/FILES.BBS $WORK/data/one untyped stat=ENOTCONN" \
  "dir /typed-eio" \
  "file /typed-eio/FILES.BBS $WORK/data/one stat=EIO" \
  "dir /nlink0 nlink0" \
  "file /nlink0/FILES.BBS $WORK/data/one nlink0" \
  "dir /cut nlink0 list=ENOENT@2" \
  "file /cut/1.BBS $WORK/data/one" \
  "file /cut/2.BBS $WORK/data/one" \
  "file /cut/3.BBS $WORK/data/one" \
  "file /cut/4.BBS $WORK/data/one" \
  "dir /sameino" \
  "dir /sameino/S1 ino=500" \
  "file /sameino/S1/FILES.BBS $WORK/data/one" \
  "dir /sameino/S2 ino=500" \
  "file /sameino/S2/FILES.BBS $WORK/data/two" \
  "dir /twice" \
  "dir /twice/SUB twice" \
  "file /twice/SUB/FILES.BBS $WORK/data/one" \
  "dir /sizes" \
  "file /sizes/ZERO.BBS $WORK/data/one size=0" \
  "file /sizes/SHORT.BBS $WORK/data/two size=$first_line" \
  "dir /opens" \
  "dir /opens/GOOD1" \
  "file /opens/GOOD1/FILES.BBS $WORK/data/one" \
  "dir /opens/NOTDIR open=ENOTDIR" \
  "file /opens/NOTDIR/FILES.BBS $WORK/data/two" \
  "dir /opens/LOOP open=ELOOP" \
  "dir /opens/LONG open=ENAMETOOLONG" \
  "dir /opens/GOOD2" \
  "file /opens/GOOD2/FILES.BBS $WORK/data/two" \
  "dir /c1" \
  $'dir /c1/\x9b2J open=EACCES' \
  $'dir /c1/\xc4\x9f open=EACCES' \
  "dir /names" \
  "file /names/NOTES.TXT $WORK/data/notes.txt size=0" \
  >table
mount_fs table lies

# The same tree as /good, on the disk.
mkdir -p disk/SUB
cp data/one disk/FILES.BBS
cp data/two disk/SUB/FILES.BBS

# Nothing lies: the list and the trace of the same tree on the disk, and
# not a word on standard error.
run $DAY disk "*.BBS" disk.bbs "${ARGS[@]}"
sed -e 's|disk/|lies/good/|' -e 's|disk\.bbs|good.bbs|' out >disk.out
run $DAY lies/good "*.BBS" good.bbs "${ARGS[@]}"
expect_rc 0
expect_file "the list of a tree that tells the truth" disk.bbs good.bbs
expect_file "its trace" disk.out out
expect_bytes "standard error of a good run" err ""

# Entries without a type, looked at one by one: the same run.
run $DAY lies/untyped "*.BBS" untyped.bbs "${ARGS[@]}"
expect_rc 0
expect_file "the list of a tree listed without types" disk.bbs untyped.bbs
expect_bytes "standard error, entries without a type" err ""

# An entry without a type whose look fails is a typed entry whose look
# failed: a stop with its number, never an area dropped with exit 0.
while read -r folder rc reason; do
  run $DAY "lies/$folder" "*.BBS" "$folder.bbs" "${ARGS[@]}"
  expect_rc "$rc"
  expect_bytes "the stop, $folder" err \
    "veldrix: cannot list directory lies/$folder/: $reason"$'\n'"Runtime error $rc at 0000:0030."$'\n'
done <<'EOF'
untyped-eio 161 Input/output error
untyped-timedout 162 Connection timed out
untyped-stale 162 Stale file handle
untyped-notconn 162 Transport endpoint is not connected
EOF
# The same fault on a typed entry stops at its open.
run $DAY lies/typed-eio "*.BBS" typed.bbs "${ARGS[@]}"
expect_rc 161
expect_bytes "the stop, a typed entry" err \
  $'veldrix: cannot open lies/typed-eio/FILES.BBS: Input/output error\nRuntime error 161 at 0000:0020.\n'

# A link count of 0 on a live folder and its files: read as any other.
run $DAY lies/nlink0 "*.BBS" nlink0.bbs "${ARGS[@]}"
expect_rc 0
listed A.ZIP >want
expect_file "the list of a folder that reports no links" want nlink0.bbs
expect_bytes "standard error, no links" err ""
# Its listing says it has gone after 2 of 4 entries, though its name
# still leads to it: a stop, not half the folder.
if portable_listing; then
  skip "readdir ends a listing at ENOENT: a listing cut short"
else
  run $DAY lies/cut "*.BBS" cut.bbs "${ARGS[@]}"
  expect_rc 161
  expect_bytes "the stop, a listing cut short" err \
    $'veldrix: cannot list directory lies/cut/: No such file or directory\nRuntime error 161 at 0000:0030.\n'
fi

# Two folders with one inode number, each its own entry, and a folder
# listed twice: the second told, not passed over in silence.
run $DAY lies/sameino "*.BBS" sameino.bbs "${ARGS[@]}"
expect_rc 0
listed A.ZIP >want
expect_file "the list, one inode for two folders" want sameino.bbs
expect_bytes "the warning, one inode for two folders" err \
  $'Warning: directory searched before: lies/sameino/S2/\n'
run $DAY lies/twice "*.BBS" twice.bbs "${ARGS[@]}"
expect_rc 0
expect_file "the list, a folder listed twice" want twice.bbs
expect_bytes "the warning, a folder listed twice" err \
  $'Warning: directory searched before: lies/twice/SUB/\n'

# A reported size of 0, or short of the data: read up to it, and told.
run $DAY lies/sizes "*.BBS" sizes.bbs "${ARGS[@]}"
expect_rc 0
listed B.ZIP >want
expect_file "the list, wrong sizes" want sizes.bbs
expect_bytes "the warnings, wrong sizes" err \
  "Warning: description file changed while it was read: lies/sizes/ZERO.BBS"$'\n'"Warning: description file changed while it was read: lies/sizes/SHORT.BBS"$'\n'

# Listed folders whose search cannot begin: each told, the others read.
run $DAY lies/opens "*.BBS" opens.bbs "${ARGS[@]}"
expect_rc 0
listed A.ZIP B.ZIP C.ZIP >want
expect_file "the list beside folders not searched" want opens.bbs
expect_bytes "the warnings, folders not searched" err \
  "Warning: directory not searched: lies/opens/NOTDIR/"$'\n'"Warning: directory not searched: lies/opens/LOOP/"$'\n'"Warning: directory not searched: lies/opens/LONG/"$'\n'

# A C1 control in a name that is not UTF-8 is shown as '?'; the same byte
# inside a UTF-8 character (ğ, C4 9F) is left as it is.
run $DAY lies/c1 "*.BBS" c1.bbs "${ARGS[@]}"
expect_rc 0
expect_bytes "the warnings, C1 controls" err \
  "Warning: directory not searched: lies/c1/?2J/"$'\n'"Warning: directory not searched: lies/c1/"$'\xc4\x9f'"/"$'\n'"Warning: no description file matched *.BBS"$'\n'

# An existing Name whose reported size is 0 holds a text: a read tells,
# and it is left as it is.
run $DAY lies/good "*.BBS" lies/names/NOTES.TXT "${ARGS[@]}"
expect_rc 80
expect_bytes "the stop, a Name that reports no size" err \
  $'veldrix: lies/names/NOTES.TXT exists and is not a list; not replaced\nRuntime error 080 at 0000:0010.\n'
# Read whole (cmp would go by the reported size).
cat lies/names/NOTES.TXT >notes.now
expect_file "the notes, untouched" data/notes.txt notes.now

# A file system that reports no type for any entry and a link count of 0
# for every file, the list too: the whole list written, and no stop at
# its close, run after run.
printf '%s\n' \
  "option untyped nlink0" \
  "dir /AREA" \
  "file /AREA/FILES.BBS $WORK/data/one" \
  "dir /AREA/SUB" \
  "file /AREA/SUB/FILES.BBS $WORK/data/two" \
  >nolinks.table
mount_fs nolinks.table nolinks
for pass in first second; do
  run $DAY nolinks/AREA "*.BBS" nolinks/NEW.BBS "${ARGS[@]}"
  expect_rc 0
  expect_file "the list on a file system without link counts, $pass run" disk.bbs nolinks/NEW.BBS
  expect_bytes "standard error without link counts, $pass run" err ""
done

finish
