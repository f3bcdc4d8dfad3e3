# The walk on a real file system: links, special files, permissions, the
# list file inside the tree, paths of any length and depth, and what
# standard error tells.
source "$(dirname "$0")/lib.sh"
cd "$WORK"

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

# chain TOP DEPTH NAME LINE: makes DEPTH directories named NAME, each in
# the one before, below TOP, and in the deepest a FILES.BBS holding LINE
# (the line feed that $(...) took from it given back). Each is made relative to the one above it (mkdir -p cannot go
# past PATH_MAX); perl is in every Debian system.
chain() {
  perl -e '
    my ($top, $depth, $name, $content) = @ARGV;
    chdir $top or die "$top: $!";
    for (1 .. $depth) { mkdir $name or die "mkdir: $!"; chdir $name or die "chdir: $!" }
    open(my $f, ">", "FILES.BBS") or die "FILES.BBS: $!";
    print $f $content, "\n";
    close $f or die "FILES.BBS: $!";
  ' "$@"
}
# below TOP DEPTH NAME: the path chain made.
below() {
  local path=$1
  for ((i = 0; i < $2; i++)); do path+="/$3"; done
  printf '%s' "$path"
}
# trace LIST CDFILE...: the console of a run that reads each CDFILE, one
# entry of today's date in each.
trace() {
  local list=$1
  shift
  printf '%sOpenBBSFile:%s\nDone.(BBSFile)\n' "$BANNER" "$list"
  for file in "$@"; do printf 'OpenCDFile:%s\nDone.(CDFile)\n10/01/94=>34344(0),34344,34344\n' "$file"; done
}

# A tree nested past 5,000 bytes: every level is walked, the trace shows
# each path whole.
mkdir nest
entry TOP.ZIP 2 10/01/94 "At the top" >nest/FILES.BBS
chain nest 30 "$(printf 'N%.0s' {1..180})" "$(entry DEEP.ZIP 1 10/01/94 "Far below")"
deep=$(below nest 30 "$(printf 'N%.0s' {1..180})")
[ ${#deep} -gt 5000 ] || fail "the nested tree is only ${#deep} bytes deep"
run $DAY nest "FILES.BBS" nest.bbs N1 S13 D22 E32 A30
expect_rc 0
{
  printf '%s' "$HEADER"
  line DEEP.ZIP 1 10/01/94 "Far below"
  line TOP.ZIP 2 10/01/94 "At the top"
} >nest.expected
expect_file "list of a tree nested past 5000 bytes" nest.expected nest.bbs
expect_file "trace of the nested tree" <(trace nest.bbs "$deep/FILES.BBS" nest/FILES.BBS) out
expect_bytes "nothing on standard error" err ""
# The deep folder itself as Path, longer than PATH_MAX.
run $DAY "$deep" "FILES.BBS" deep.bbs N1 S13 D22 E32 A30
expect_rc 0
{ printf '%s' "$HEADER"; line DEEP.ZIP 1 10/01/94 "Far below"; } >expected
expect_file "list of a Path past PATH_MAX" expected deep.bbs
expect_file "trace of a Path past PATH_MAX" <(trace deep.bbs "$deep/FILES.BBS") out
expect_bytes "nothing on standard error for a long Path" err ""

# A mistyped Path, a Path that is a file and a Mask that matches nothing:
# the header alone and exit code 0, as ever; standard error tells.
for case in "nets|FILES.BBS|Path not found: nets/" \
  "nest/FILES.BBS|FILES.BBS|Path not found: nest/FILES.BBS/" \
  "nest|*.BSS|no description file matched *.BSS" \
  "nest/$(printf 'n%.0s' {1..300})|FILES.BBS|Path not found: nest/$(printf 'n%.0s' {1..300})/"; do
  IFS='|' read -r path mask warning <<<"$case"
  run $DAY "$path" "$mask" none.bbs N1 S13 D22 E32 A30
  expect_rc 0
  expect_bytes "list of $path $mask" none.bbs "$HEADER"
  expect_file "trace of $path $mask" <(trace none.bbs) out
  expect_bytes "warning for $path $mask" err "Warning: $warning"$'\n'
done

# A Name of 300 characters, several directories deep, is the list's name.
name="names/$(printf 'a%.0s' {1..150})/$(printf 'b%.0s' {1..134})/LIST.BBS"
[ ${#name} -eq 300 ] || fail "the name is ${#name} characters long"
mkdir -p "${name%/*}"
run $DAY nest "FILES.BBS" "$name" N1 S13 D22 E32 A30
expect_rc 0
expect_file "list written at the name of 300 characters" nest.expected "$name"
expect_eq "files in the list's directory" LIST.BBS "$(ls "${name%/*}")"
expect_file "trace with the long name" <(trace "$name" "$deep/FILES.BBS" nest/FILES.BBS) out

# A name longer than the file system takes in Name: path not found.
run $DAY nest "FILES.BBS" "names/$(printf 'n%.0s' {1..300})" N1 S13 D22 E32 A30
expect_rc 3
expect_bytes "trace before the stop" out \
  "${BANNER}OpenBBSFile:names/$(printf 'n%.0s' {1..300})"$'\n'
expect_bytes "message of the stop" err \
  "veldrix: cannot create names/$(printf 'n%.0s' {1..300}): File name too long
Runtime error 003 at 0000:0010.
"

# A tree 2,000 levels deep walked with a stack of 256 KiB, the descriptor
# limit raised to what the depth takes: listed in full.
mkdir levels levels/AREA
entry AREA.ZIP 3 10/01/94 "Beside the deep one" >levels/AREA/FILES.BBS
chain levels 2000 D "$(entry BOTTOM.ZIP 4 10/01/94 "Two thousand levels down")"
bottom=$(below levels 2000 D)
RC=0
(
  ulimit -s 256
  ulimit -Sn 4096
  exec faketime "$DAY 12:00:00" "$VELDRIX" levels FILES.BBS levels.bbs N1 S13 D22 E32 A30 \
    >out 2>err </dev/null
) || RC=$?
expect_rc 0
# Subdirectories in the order the file system lists them.
mapfile -t order < <(ls -U levels)
files=()
for sub in "${order[@]}"; do
  case $sub in
    AREA) files+=(levels/AREA/FILES.BBS) ;;
    D) files+=("$bottom/FILES.BBS") ;;
  esac
done
{
  printf '%s' "$HEADER"
  for file in "${files[@]}"; do
    case $file in
      levels/AREA/*) line AREA.ZIP 3 10/01/94 "Beside the deep one" ;;
      *) line BOTTOM.ZIP 4 10/01/94 "Two thousand levels down" ;;
    esac
  done
} >expected
expect_file "list of 2000 levels under a small stack" expected levels.bbs
expect_file "trace of 2000 levels" <(trace levels.bbs "${files[@]}") out
expect_bytes "nothing on standard error for 2000 levels" err ""

# The same tree with 64 descriptors: too many open files (004) on the way
# down, after the header and whatever was listed before.
RC=0
(
  ulimit -n 64
  exec faketime "$DAY 12:00:00" "$VELDRIX" levels FILES.BBS few.bbs N1 S13 D22 E32 A30 \
    >out 2>err </dev/null
) || RC=$?
expect_rc 4
{
  printf '%s' "$HEADER"
  [ "${order[0]}" != AREA ] || line AREA.ZIP 3 10/01/94 "Beside the deep one"
} >expected
expect_file "list up to the stop" expected few.bbs
if [ "${order[0]}" = AREA ]; then
  expect_file "trace up to the stop" <(trace few.bbs levels/AREA/FILES.BBS) out
else
  expect_file "trace up to the stop" <(trace few.bbs) out
fi
# The directory that could not be had is the one below the deepest open.
case "$(cat err)" in
  "veldrix: cannot list directory levels/"*"D/: Too many open files"$'\n''Runtime error 004 at 0000:0020.') ;;
  *) fail "message of the stop: $(cat err)" ;;
esac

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
expect_bytes "message of the stop" err \
  $'veldrix: cannot open locked/FILES.BBS: Permission denied\nRuntime error 005 at 0000:0020.\n'
expect_file "list keeps its header" <(printf '%s' "$HEADER") locked/list.bbs

# A folder that may not be read is passed over: list, console and exit
# code as without it; standard error names it, once, though a link
# leads to it a second time.
mkdir -p refused/AREA refused/LOCKED refused-list
chmod 777 refused-list
entry OPEN.ZIP 1 10/01/94 "Readable" >refused/AREA/FILES.BBS
entry SHUT.ZIP 2 10/01/94 "Never read" >refused/LOCKED/FILES.BBS
entry TOP.ZIP 3 10/01/94 "At the top" >refused/FILES.BBS
ln -s LOCKED refused/AGAIN
chmod 000 refused/LOCKED
RC=0
"${AS_USER[@]}" faketime "$DAY 12:00:00" "$UNPRIVILEGED_VELDRIX" refused "FILES.BBS" refused-list/list.bbs \
  N1 S13 D22 E32 A30 >out 2>err </dev/null || RC=$?
expect_rc 0
{
  printf '%s' "$HEADER"
  line OPEN.ZIP 1 10/01/94 "Readable"
  line TOP.ZIP 3 10/01/94 "At the top"
} >expected
expect_file "list beside a refused folder" expected refused-list/list.bbs
expect_file "trace beside a refused folder" \
  <(trace refused-list/list.bbs refused/AREA/FILES.BBS refused/FILES.BBS) out
# The route the walk meets first names it.
first_route=$(ls -U refused | grep -m1 -x -e LOCKED -e AGAIN)
expect_bytes "warning for the refused folder" err \
  "Warning: directory not searched: refused/$first_route/"$'\n'

# Links whose target cannot be looked at are never left out without a
# word: a disc that is not mounted, a folder the run may not enter. Each
# is named once, in the walk's order; list, console and exit code as
# without them.
mkdir -p links/AREA private/CD
chmod 755 links links/AREA
chmod 700 private
entry LINKED.ZIP 4 10/01/94 "Beside the links" >links/AREA/FILES.BBS
ln -s /nonexistent/cd3/AREA links/CD3
ln -s ../private/CD links/REFUSED
RC=0
"${AS_USER[@]}" faketime "$DAY 12:00:00" "$UNPRIVILEGED_VELDRIX" links "FILES.BBS" refused-list/links.bbs \
  N1 S13 D22 E32 A30 >out 2>err </dev/null || RC=$?
expect_rc 0
{ printf '%s' "$HEADER"; line LINKED.ZIP 4 10/01/94 "Beside the links"; } >expected
expect_file "list beside links not followed" expected refused-list/links.bbs
expect_file "trace beside links not followed" <(trace refused-list/links.bbs links/AREA/FILES.BBS) out
warnings=""
for name in $(ls -U links); do
  case $name in CD3 | REFUSED) warnings+="Warning: link not followed: links/$name"$'\n' ;; esac
done
expect_bytes "warnings for the links not followed" err "$warnings"

# An old list in the tree that the Mask matches (a list copied into an
# area, yesterday's list beside the runner's temporary file) is opened,
# traced and passed over with a warning: its entries are not listed
# again, with CR LF or line feeds alone.
mkdir -p old/AREA
entry NEW.ZIP 5 10/01/94 "Listed once" >old/AREA/FILES.BBS
run $DAY old "*.BBS" old.bbs N1 S13 D22 E32 A30
expect_rc 0
cp old.bbs old/NEWFILES.BBS
tr -d '\r' <old.bbs >old/AREA/LF.BBS
run $DAY old "*.BBS" old.bbs N1 S13 D22 E32 A30
expect_rc 0
{ printf '%s' "$HEADER"; line NEW.ZIP 5 10/01/94 "Listed once"; } >old.expected
expect_file "list with old lists in the tree" old.expected old.bbs
warnings=""
for name in $(ls -U old/AREA); do
  [ "$name" = LF.BBS ] && warnings+="Warning: list passed over: old/AREA/LF.BBS"$'\n'
done
warnings+="Warning: list passed over: old/NEWFILES.BBS"$'\n'
expect_bytes "warnings for the old lists" err "$warnings"
expect_eq "old lists traced as opened" 3 "$(grep -c '^OpenCDFile:' out)"
# The runner's way: the new list written beside yesterday's, then moved
# over it. Night after night the list stays the same.
for night in 1 2 3; do
  run $DAY old "*.BBS" old/.NEWFILES.BBS.tmp N1 S13 D22 E32 A30
  expect_rc 0
  mv old/.NEWFILES.BBS.tmp old/NEWFILES.BBS
  expect_file "the list of night $night" old.expected old/NEWFILES.BBS
done

finish
