# A hostile system and a hostile tree: closed standard streams, standard
# output inside the tree, too few descriptors, directories linked to each
# other, Ctrl-C in a pipeline and in blocking calls, a name swapped for a
# link to the list, a full disk and a read-only one.
source "$(dirname "$0")/lib.sh"
cd "$WORK"

DAY=1994-01-10
OPTIONS=(N1 S13 D22 E32 A30)

# wait_in_call PID PATTERN : waits until the process sleeps in a kernel
# function matching PATTERN (pipe_write, wait_for_partner); false if it
# ends or the wait grows too long.
wait_in_call() {
  local pid=$1 pattern=$2 wchan
  [ "$WCHAN" = yes ] || return 1
  for _ in $(seq 1000); do
    wchan=$(cat "/proc/$pid/wchan" 2>/dev/null) || return 1
    # shellcheck disable=SC2053
    [[ $wchan == $pattern ]] && return 0
    sleep 0.01
  done
  return 1
}

# Whether the kernel shows where a process waits; without it the cases
# that must catch the program in a waiting call are skipped.
sleep 5 &
probe=$!
WCHAN=no
for _ in $(seq 100); do
  case $(cat "/proc/$probe/wchan" 2>/dev/null) in
    "" | 0) sleep 0.01 ;;
    *) WCHAN=yes && break ;;
  esac
done
kill "$probe"
wait "$probe" 2>/dev/null || true

# missed_wait WHAT : the program was not seen waiting.
missed_wait() {
  if [ "$WCHAN" = yes ]; then fail "$*"; else skip "no /proc/PID/wchan: $*"; fi
}


# A small area and the list it gives.
mkdir -p area/SUB
entry A.ZIP 1 10/01/94 "In the area" >area/FILES.BBS
entry B.ZIP 2 09/01/94 "Below it" >area/SUB/FILES.BBS
{ printf '%s' "$HEADER"; line B.ZIP 2 09/01/94 "Below it"; line A.ZIP 1 10/01/94 "In the area"; } \
  >area.expected

# A long description file, far more trace than a pipe or the console's
# buffer holds, and its list when every entry is recent enough.
mkdir -p big
for ((i = 0; i < 40000; i++)); do
  entry "F$i.ZIP" "$i" 05/05/94 "Entry number $i" >&3
  line "F$i.ZIP" "$i" 05/05/94 "Entry number $i"
done 3>big/FILES.BBS >big.lines
cat - big.lines <<<"${HEADER%$'\r\n'}"$'\r' >big.expected

# A closed standard stream is never taken by a file the program opens:
# the list holds no trace and no message, and a closed standard output is
# a failing console (162) whose failure is reported. (No faketime: its
# wrapper needs the standard streams; every entry is recent enough here.)
ALL=(N1 S13 D22 E32 A32767)
for fd in 0 1 2; do
  RC=0
  case $fd in
    0) "$VELDRIX" big "*.BBS" closed0.bbs "${ALL[@]}" >out 2>err <&- || RC=$? ;;
    1) "$VELDRIX" big "*.BBS" closed1.bbs "${ALL[@]}" >&- 2>err </dev/null || RC=$? ;;
    2) "$VELDRIX" big "*.BBS" closed2.bbs "${ALL[@]}" >out 2>&- </dev/null || RC=$? ;;
  esac
  if [ "$fd" = 1 ]; then
    # The run stops at the first write of the console: the list is the
    # part of the whole list written so far.
    expect_eq "exit code with standard output closed" 162 "$RC"
    expect_bytes "message with standard output closed" err $'veldrix: cannot write standard output: Bad file descriptor\nRuntime error 162 at 0000:0060.\n'
    head -c "$(wc -c <closed1.bbs)" big.expected >big.prefix
    expect_file "list with standard output closed" big.prefix closed1.bbs
  else
    expect_eq "exit code with descriptor $fd closed" 0 "$RC"
    expect_file "list with descriptor $fd closed" big.expected "closed$fd.bbs"
  fi
done

# Standard output inherited non-blocking (a pipe another program left so)
# and read only once it is full: a full pipe makes the program wait for
# room, not stop with a write failure. The trace that comes through is
# the one the same run writes to a file.
if command -v python3 >/dev/null 2>&1; then
  cat >nonblocking.py <<'PY'
import fcntl, os, subprocess, sys, termios, time, array
read_end, write_end = os.pipe()
fcntl.fcntl(write_end, fcntl.F_SETFL, fcntl.fcntl(write_end, fcntl.F_GETFL) | os.O_NONBLOCK)
with open(sys.argv[1], "wb") as out, open(sys.argv[2], "wb") as err:
    child = subprocess.Popen(sys.argv[3:], stdin=subprocess.DEVNULL, stdout=write_end, stderr=err)
    os.close(write_end)
    # Nothing is read until the pipe stays unchanged for a while: the
    # program, which writes far more than the pipe holds, is then either
    # waiting for room or has ended.
    queued, last, still = array.array("i", [0]), -1, 0
    while still < 20:
        fcntl.ioctl(read_end, termios.FIONREAD, queued)
        still = still + 1 if queued[0] == last else 0
        last = queued[0]
        time.sleep(0.01)
    while True:
        data = os.read(read_end, 4096)
        if not data:
            break
        out.write(data)
        time.sleep(0.0001)
sys.exit(child.wait())
PY
  RC=0
  faketime "$DAY 12:00:00" "$VELDRIX" big "*.BBS" nonblocking.bbs "${ALL[@]}" >blocking.out 2>err \
    </dev/null || RC=$?
  expect_rc 0
  RC=0
  python3 nonblocking.py out err \
    faketime "$DAY 12:00:00" "$VELDRIX" big "*.BBS" nonblocking.bbs "${ALL[@]}" || RC=$?
  expect_rc 0
  expect_bytes "nothing on standard error with a non-blocking pipe" err ""
  expect_file "trace through a non-blocking pipe" blocking.out out
  expect_file "list with a non-blocking standard output" big.expected nonblocking.bbs
else
  fail "python3 is not installed: non-blocking standard output"
fi

# Standard output redirected to a file in the tree that matches the mask:
# it is passed over like the list, not read back.
cp -r area traced
RC=0
faketime "$DAY 12:00:00" "$VELDRIX" traced "*.*" traced.bbs "${OPTIONS[@]}" \
  >traced/TRACE.LOG 2>err </dev/null || RC=$?
expect_rc 0
expect_file "list beside its own trace" area.expected traced.bbs
expect_bytes "description files read" <(grep '^OpenCDFile:' traced/TRACE.LOG) \
  $'OpenCDFile:traced/SUB/FILES.BBS\nOpenCDFile:traced/FILES.BBS\n'

# Too few descriptors to open a directory: a run-time stop with 004, not
# a header-only list reported as complete.
if ! command -v prlimit >/dev/null 2>&1; then
  skip "prlimit is not installed: too few descriptors"
elif grep -q __ubsan_handle "$VELDRIX_BINARY"; then
  skip "the sanitizers need descriptors of their own: too few descriptors"
else
  RC=0
  # Only the standard streams are passed on: descriptor 3 is the last one.
  (
    for fd in "/proc/$BASHPID/fd/"*; do
      fd=${fd##*/}
      if [ "$fd" -gt 2 ]; then eval "exec $fd>&-"; fi
    done
    exec prlimit --nofile=4 "$VELDRIX" area "*.BBS" few.bbs "${ALL[@]}"
  ) >out 2>err </dev/null || RC=$?
  expect_rc 4
  expect_bytes "message for too many open files" err $'veldrix: cannot list directory area/: Too many open files\nRuntime error 004 at 0000:0020.\n'
  expect_eq "trace ends after the list is made" "Done.(BBSFile)" "$(tail -n 1 out)"
fi

# Eight directories each holding links to the seven others, and one area
# linked into two places: every directory is walked once, by the first
# route the walk meets.
mkdir -p mesh/SHARED
for i in 0 1 2 3 4 5 6 7; do
  mkdir -p "mesh/D$i"
  entry "F$i.ZIP" "$i" 10/01/94 "Entry $i" >"mesh/D$i/FILES.BBS"
done
for i in 0 1 2 3 4 5 6 7; do
  for j in 0 1 2 3 4 5 6 7; do [ "$i" = "$j" ] || ln -s "../D$j" "mesh/D$i/L$j"; done
done
entry SHARED.ZIP 9 10/01/94 "Linked twice" >mesh/SHARED/FILES.BBS
ln -s ../SHARED mesh/D0/S1
ln -s ../SHARED mesh/D3/S2
run $DAY mesh "*.BBS" mesh.bbs "${OPTIONS[@]}"
expect_rc 0
expect_eq "description files read" 9 "$(grep -c '^OpenCDFile:' out || true)"
expect_eq "entries listed" 9 "$(($(wc -l <mesh.bbs) - 3))"
expect_eq "entries listed once" 9 "$(tail -n +4 mesh.bbs | sort -u | wc -l)"

# Ctrl-C to the process group of a pipeline: the reader dies of it, the
# program is waiting in a write to the pipe. That is the break, not a
# device write fault. (No faketime: its wrapper process would take the
# signal; the date does not matter here.)
mkfifo group.pipe
set -m
sleep 60 <group.pipe | "$VELDRIX" big "*.BBS" group.bbs N1 S13 D22 E32 A32767 \
  >group.pipe 2>err &
set +m
pid=$!
if wait_in_call "$pid" "*pipe_write*"; then
  kill -INT -- "-$(cut -d' ' -f5 "/proc/$pid/stat")"
  end_of "$pid"
  expect_rc 255
  expect_bytes "nothing on standard error after Ctrl-C in a pipeline" err ""
  head -c 197 group.bbs >group-head
  expect_bytes "list begins with its header" group-head "$HEADER"
  expect_eq "list ends in a line end" "0d0a" "$(tail -c 2 group.bbs | od -An -tx1 | tr -d ' ')"
else
  kill -KILL -- "-$(cut -d' ' -f5 "/proc/$pid/stat" 2>/dev/null || echo "$pid")" 2>/dev/null || true
  missed_wait "the program never waited in a write to the pipe"
fi
wait 2>/dev/null || true

# A FIFO without a reader as the list: the open waits until Ctrl-C ends
# it as a break. This run and the next are jobs of their own (set -m): a
# background command of a script without job control starts with SIGINT
# ignored, and a run started so takes no break.
mkfifo list.fifo
set -m
"$VELDRIX" area "*.BBS" list.fifo "${OPTIONS[@]}" >out 2>err </dev/null &
pid=$!
set +m
if wait_in_call "$pid" "*wait_for_partner*"; then
  kill -INT "$pid"
  end_of "$pid"
  expect_rc 255
  expect_bytes "trace of an interrupted open" out "${BANNER}OpenBBSFile:list.fifo"$'\n^C\n'
  expect_bytes "nothing on standard error after an interrupted open" err ""
else
  kill -KILL "$pid" 2>/dev/null || true
  missed_wait "the open of a FIFO was never seen waiting"
fi
wait 2>/dev/null || true

# A list written to a pipe that nobody reads: Ctrl-C ends the waiting
# write as a break, and the trace ends in "^C".
mkfifo stalled.fifo
sleep 60 <stalled.fifo &
reader=$!
set -m
"$VELDRIX" big "*.BBS" stalled.fifo N1 S13 D22 E32 A32767 >out 2>err </dev/null &
pid=$!
set +m
if wait_in_call "$pid" "*pipe_write*"; then
  kill -INT "$pid"
  end_of "$pid"
  expect_rc 255
  expect_eq "trace ends in ^C" "^C" "$(tail -n 1 out)"
  expect_bytes "nothing on standard error after a stalled list" err ""
else
  kill -KILL "$pid" 2>/dev/null || true
  missed_wait "the program never waited in a write to the list"
fi
kill "$reader" 2>/dev/null || true
wait 2>/dev/null || true

# A description file swapped for a link to the list between the search
# and the open. The program is held in a write of the trace to a pipe
# while it reads the first file of a directory; meanwhile the second file
# is replaced by a link to the list. The search saw a regular file; the
# open finds the list, and closes it unread.
mkdir -p swap/AREA
touch swap/AREA/ONE.BBS swap/AREA/TWO.BBS
# The files in the order the directory lists them: the first gets the
# long content, the second is the one swapped.
mapfile -t order < <(ls -U swap/AREA)
first=${order[0]} second=${order[1]}
for ((i = 0; i < 20000; i++)); do
  printf '%-12s%8d %s  %s\r\n' "S$i.ZIP" "$i" 05/05/94 "Entry number $i"
done >"swap/AREA/$first"
entry LAST.ZIP 1 05/05/94 "The file the search saw" >"swap/AREA/$second"
mkfifo swap.pipe
"$VELDRIX" swap "*.BBS" swap/NEW.LST N1 S13 D22 E32 A32767 >swap.pipe 2>err </dev/null &
pid=$!
exec 3<swap.pipe
if wait_in_call "$pid" "*pipe_write*"; then
  rm "swap/AREA/$second"
  ln -s ../NEW.LST "swap/AREA/$second"
  # Bounded: a list that reads itself would grow until the disk is full.
  timeout 20 cat <&3 >out || true
  end_of "$pid"
  expect_rc 0
  expect_bytes "description files read" <(grep '^OpenCDFile:' out) "OpenCDFile:swap/AREA/$first"$'\n'
  expect_eq "entries listed" 20000 "$(($(wc -l <swap/NEW.LST) - 3))"
else
  kill -KILL "$pid" 2>/dev/null || true
  missed_wait "the program never waited in a write of the trace"
fi
exec 3<&-
wait 2>/dev/null || true

# A full disk and a read-only one, on file systems of their own (root only).
if [ "$(id -u)" = 0 ] && mkdir -p full && mount -t tmpfs -o size=64k tmpfs full 2>/dev/null; then
  run $DAY big "*.BBS" whole.bbs N1 S13 D22 E32 A32767
  run $DAY big "*.BBS" full/list.bbs N1 S13 D22 E32 A32767
  expect_rc 101
  expect_bytes "message for a full disk" err $'veldrix: cannot write full/list.bbs: No space left on device\nRuntime error 101 at 0000:0040.\n'
  size=$(wc -c <full/list.bbs)
  expect_eq "the list is what the disk took" 0 "$(cmp -n "$size" full/list.bbs whole.bbs >/dev/null; echo $?)"
  [ "$size" -gt 197 ] || fail "the list holds less than its header: $size bytes"
  umount full

  mkdir -p readonly
  if mount -t tmpfs -o size=64k,ro tmpfs readonly; then
    run $DAY area "*.BBS" readonly/list.bbs "${OPTIONS[@]}"
    expect_rc 150
    expect_bytes "message for a read-only disk" err $'veldrix: cannot create readonly/list.bbs: Read-only file system\nRuntime error 150 at 0000:0010.\n'
    umount readonly
  else
    skip "no read-only tmpfs mount: read-only disk"
  fi
else
  skip "not root or no tmpfs mount: full and read-only disks"
fi

# The list's folder removed while the run writes the list: the list has no
# name left when it is closed, and the run says so (2) instead of ending
# as if it had been written. The trace into a FIFO holds the run while the
# folder goes.
mkdir -p gone
rm -f hold
mkfifo hold
"$VELDRIX" big "*.BBS" gone/NEW.BBS "${ALL[@]}" >hold 2>err </dev/null &
pid=$!
exec 3<hold
head -c 100 <&3 >/dev/null
rm -r gone
cat <&3 >/dev/null
exec 3<&-
RC=0
wait "$pid" || RC=$?
expect_rc 2
expect_bytes "message when the list's folder went" err \
  $'veldrix: cannot close gone/NEW.BBS: No such file or directory\nRuntime error 002 at 0000:0050.\n'

# A link whose target cannot be looked at for a reason other than its
# absence or a refusal (an I/O error, a stale handle of a network file
# system) stops the run with its number: the area behind it is never left
# out in silence. Every stat that follows a name fails so (a seccomp
# filter set before the program starts); a look at an open file does not.
mkdir -p netlink/AREA
entry NET.ZIP 1 01/01/94 "Behind the link" >netlink/AREA/FILES.BBS
ln -s AREA netlink/LINK
# The filter fails the host's newfstatat; the emulator may look at a name
# with another call (statx for armhf's 64-bit stat).
stat_passes() {
  emulated || return 1
  skip_emulated "makes the program's stat calls its own way: $2"
}
listing_stops newfstatat netlink "a link's stat that fails with" stat_passes \
  "EIO 161 Input/output error" "ESTALE 162 Stale file handle"

# ENOENT from the listing of a live folder (a FUSE or network file system
# that loses it part way) is a stop, never a listing that ends early; EINTR
# on every call is made again 1,000 times, then a stop, never a spin
# without end: every getdents64 fails with the error named first.
listing_passes() {
  if [ "$1" = EINTR ] && emulated; then
    skip_emulated "may make an interrupted host call again itself: $2"
  elif [ "$1" = ENOENT ] && portable_listing; then
    skip "readdir ends a listing at ENOENT: $2"
  else
    return 1
  fi
}
listing_stops getdents64 netlink "a live listing that fails with" listing_passes \
  "ENOENT 161 No such file or directory" "EINTR 162 Interrupted system call"

finish
