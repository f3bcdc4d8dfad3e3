# The walk on a real file system: links, special files, permissions, the
# list file inside the tree, paths that are too long.
source "$(dirname "$0")/lib.sh"
cd "$WORK"

entry() { printf '%-12s%8s %s  %s\r\n' "$1" "$2" "$3" "$4"; }
line() { printf '%-12s %8s  %s  %s\r\n' "$1" "$2" "$3" "$4"; }
DAY=1994-01-10

# A link back to the top of the tree is passed over: the walk ends and
# reads each file once. A FIFO and a dangling link that match the mask are
# passed over without a hang.
mkdir -p loop/AREA
entry LOOP.ZIP 10 10/01/94 "Read once" >loop/AREA/FILES.BBS
ln -s .. loop/AREA/BACK
mkfifo loop/PIPE.BBS
ln -s nowhere loop/DANGLING.BBS
run $DAY loop "*.BBS" loop.bbs N1 S13 D22 E32 A30
expect_rc 0
{ printf '%s' "$HEADER"; line LOOP.ZIP 10 10/01/94 "Read once"; } >expected
expect_file "list of a tree with a link loop" expected loop.bbs
expect_eq "description files read" 1 "$(grep -c '^OpenCDFile:' out)"

# A link to a directory elsewhere is walked like a directory.
mkdir -p elsewhere linked
entry FAR.ZIP 20 09/01/94 "Found through a link" >elsewhere/FILES.BBS
ln -s ../elsewhere linked/FAR
run $DAY linked "FILES.BBS" linked.bbs N1 S13 D22 E32 A30
{ printf '%s' "$HEADER"; line FAR.ZIP 20 09/01/94 "Found through a link"; } >expected
expect_file "list through a directory link" expected linked.bbs
expect_eq "path through the link" "OpenCDFile:linked/FAR/FILES.BBS" "$(grep '^OpenCDFile:' out)"

# The list lies in the tree and matches the mask: it is never read.
mkdir -p self
entry SELF.ZIP 30 10/01/94 "Listed once" >self/FILES.BBS
run $DAY self "*.BBS" self/NEW.BBS N1 S13 D22 E32 A30
expect_rc 0
{ printf '%s' "$HEADER"; line SELF.ZIP 30 10/01/94 "Listed once"; } >expected
expect_file "list inside the tree" expected self/NEW.BBS
expect_eq "files read" "OpenCDFile:self/FILES.BBS" "$(grep '^OpenCDFile:' out)"

# A subdirectory whose name matches the mask is walked, not read.
mkdir -p dirs/AREA.BBS
entry IN.ZIP 40 10/01/94 "Inside a directory named like a list" >dirs/AREA.BBS/FILES.BBS
run $DAY dirs "*.BBS" dirs.bbs N1 S13 D22 E32 A30
expect_eq "files read" "OpenCDFile:dirs/AREA.BBS/FILES.BBS" "$(grep '^OpenCDFile:' out)"

# A path longer than 255 characters is not found; the rest is walked.
deep=long
for _ in 1 2 3 4 5; do deep="$deep/$(printf 'D%.0s' {1..50})"; done
mkdir -p "$deep"
entry DEEP.ZIP 1 10/01/94 "Too deep to be found" >"$deep/FILES.BBS"
entry TOP.ZIP 2 10/01/94 "Found" >long/FILES.BBS
run $DAY long "FILES.BBS" long.bbs N1 S13 D22 E32 A30
expect_rc 0
expect_eq "files read" "OpenCDFile:long/FILES.BBS" "$(grep '^OpenCDFile:' out)"

# A description file that cannot be opened stops the run with 005. Root
# reads every file, so as root the case runs as the user nobody.
unprivileged
mkdir -p locked
chmod 777 locked
entry LOCKED.ZIP 1 10/01/94 "No permission" >locked/FILES.BBS
chmod 000 locked/FILES.BBS
RC=0
"${AS_USER[@]}" faketime "$DAY 12:00:00" "$UNPRIVILEGED_VELDRIX" locked "FILES.BBS" locked/list.bbs \
  N1 S13 D22 E32 A30 >out 2>err </dev/null || RC=$?
expect_rc 5
expect_bytes "trace before the stop" out \
  "${BANNER}OpenBBSFile:locked/list.bbs"$'\n'"Done.(BBSFile)"$'\n'"OpenCDFile:locked/FILES.BBS"$'\n'
expect_bytes "message of the stop" err $'Runtime error 005 at 0000:0020.\n'
expect_file "list keeps its header" <(printf '%s' "$HEADER") locked/list.bbs

finish
