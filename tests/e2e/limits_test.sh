# Resource limits and job control: a file-size limit on the list and on a
# redirected trace, a limit of the address space on a wide tree, Ctrl-C to
# a run in the background of a terminal, a run started with SIGINT
# ignored, and the trace piped through tee into the tree it walks. Every
# run is bounded in time.
source "$(dirname "$0")/lib.sh"
cd "$WORK"

ALL=(N1 S13 D22 E32 A32767)
DAY=1994-05-10
SANITIZED=no
if grep -q __ubsan_handle "$VELDRIX_BINARY"; then SANITIZED=yes; fi

# An area of 5,000 entries, and its list and trace without any limit.
mkdir -p area
for ((i = 0; i < 5000; i++)); do entry "F$i.ZIP" "$i" 05/05/94 "Entry number $i"; done \
  >area/FILES.BBS
run $DAY area "*.BBS" whole.bbs "${ALL[@]}"
expect_rc 0
cp out whole.out
# The same with A1: nothing is recent enough, the trace is all there is.
run $DAY area "*.BBS" traced.bbs N1 S13 D22 E32 A1
expect_rc 0
cp out none.out

# limited BLOCKS ARGS... : the program at the date of the tests under a
# file-size limit of BLOCKS kilobytes, standard output to $WORK/out.
limited() {
  local blocks=$1
  shift
  RC=0
  (
    ulimit -c 0
    ulimit -f "$blocks"
    exec timeout 60 faketime "$DAY 12:00:00" "$VELDRIX" "$@" >out 2>err </dev/null
  ) || RC=$?
}

# The list reaches the limit: a disk write error, and the list holds what
# the limit let through, the header and the lines before it unchanged.
limited 100 area "*.BBS" limited.bbs "${ALL[@]}"
expect_rc 101
expect_bytes "message at the file-size limit of the list" err $'veldrix: cannot write limited.bbs: File too large\nRuntime error 101 at 0000:0040.\n'
expect_eq "list size at the limit" 102400 "$(wc -c <limited.bbs)"
head -c 102400 whole.bbs >whole.prefix
expect_file "list at the file-size limit" whole.prefix limited.bbs

# The redirected trace reaches the limit: a console write error; the list
# keeps its header, all there was to write.
limited 100 area "*.BBS" traced.bbs N1 S13 D22 E32 A1
expect_rc 101
expect_bytes "message at the file-size limit of the trace" err $'veldrix: cannot write standard output: File too large\nRuntime error 101 at 0000:0060.\n'
head -c 102400 none.out >none.prefix
expect_file "trace at the file-size limit" none.prefix out
expect_bytes "list when the trace reached the limit" traced.bbs "$HEADER"

# A wide tree under a limit of the address space: at every limit from the
# lowest at which the program starts at all up to one where the run is
# whole, the run either ends normally with the whole list or stops with
# 203 for memory, its message, and the list so far; never an abort or a
# crash. (Under the sanitizers the program needs far more address space
# than any such limit.)
mkdir -p wide
(cd wide && seq -f "D%g" 0 1999 | xargs mkdir)
entry A.ZIP 1 05/05/94 "In one folder" >wide/D1234/FILES.BBS
run $DAY wide "*.BBS" wide.bbs "${ALL[@]}"
expect_rc 0
cp wide.bbs wide.expected
# memory KB : the wide run under `ulimit -v KB`; RC 126 or 127 when the program
# could not even be loaded.
memory() {
  RC=0
  timeout 60 bash -c 'ulimit -c 0 && ulimit -v "$0" && exec "$@" >out 2>err </dev/null' \
    "$1" "$VELDRIX" wide "*.BBS" wide.bbs "${ALL[@]}" || RC=$?
}
if [ "$SANITIZED" = yes ]; then
  skip "the sanitizers need far more address space: limit of the address space"
elif emulated; then
  skip_emulated "crashes under a limit of its own address space: limit of the address space"
else
  kb=1024
  memory $kb
  while { [ "$RC" = 126 ] || [ "$RC" = 127 ]; } && [ $kb -lt 65536 ]; do
    kb=$((kb + 256))
    memory $kb
  done
  # Just below the first limit the program is loaded at, in small steps.
  kb=$((kb - 256))
  outcomes=""
  for ((step = 0; step < 400; step++)); do
    rm -f wide.bbs
    memory $((kb + 8 * step))
    case $RC in
      126 | 127) continue ;;
      0)
        expect_file "whole list under a limit of the address space" wide.expected wide.bbs
        outcomes+=" 0"
        break
        ;;
      203)
        case $(cat err) in
          "veldrix: out of memory"$'\n'"Runtime error 203 at 0000:0000." | \
            "veldrix: out of memory"$'\n'"Runtime error 203 at 0000:0010.") ;;
          "veldrix: out of memory"$'\n'"Runtime error 203 at 0000:00"[23]"0.")
            # Stopped in the walk: the list holds its header.
            head -c 197 wide.bbs >wide.head
            expect_bytes "list begins with its header when memory ran out" wide.head "$HEADER"
            ;;
          *) fail "message when memory ran out: $(cat err)" ;;
        esac
        [[ $outcomes == *" 203" ]] || outcomes+=" 203"
        ;;
      *)
        fail "under ulimit -v $((kb + 8 * step)): exit code $RC: $(head -c 200 err)"
        break
        ;;
    esac
  done
  expect_eq "outcomes from the lowest limit up" " 203 0" "$outcomes"
fi

# Standard output is a pipe read only after the signal; the trace is far
# larger than the pipe holds, so the run is still writing when it comes.
mkdir -p big
for ((i = 0; i < 20000; i++)); do entry "F$i.ZIP" "$i" 05/05/94 "Entry number $i"; done \
  >big/FILES.BBS
timeout 60 "$VELDRIX" big "*.BBS" ignored.bbs "${ALL[@]}" >big.out 2>err </dev/null
cp ignored.bbs big.expected

# A run started with SIGINT ignored (`trap '' INT`, as a script's
# background job has it) takes no break: Ctrl-C in the middle of the run
# changes nothing. (No faketime: its wrapper process would take the
# signal; every entry is recent enough at any date.)
mkfifo ignored.pipe
(
  trap '' INT
  exec "$VELDRIX" big "*.BBS" ignored.bbs "${ALL[@]}" >ignored.pipe 2>err </dev/null
) &
pid=$!
exec 3<ignored.pipe
# One byte read: the program has started and is writing.
timeout 60 dd bs=1 count=1 <&3 >ignored.out 2>/dev/null || fail "the run wrote nothing"
kill -INT "$pid" || fail "the run ended before the interrupt"
timeout 60 cat <&3 >>ignored.out || true
exec 3<&-
end_of "$pid" 30
expect_rc 0
expect_file "trace of a run with SIGINT ignored" big.out ignored.out
expect_file "list of a run with SIGINT ignored" big.expected ignored.bbs
expect_bytes "nothing on standard error with SIGINT ignored" err ""

# Ctrl-C to a run in the background of a terminal (`veldrix ... &` in an
# interactive shell, then `kill -INT`). A session of its own on a
# pseudo-terminal stands for the shell: it keeps the terminal's foreground
# and starts the run as a job in a process group of its own, standard
# input the terminal, and the list a FIFO without a reader, so that the
# run waits in its open. The break ends the run with 255 and "^C"; the
# run is never stopped for the terminal (SIGTTOU). With `stty tostop` and
# the trace on the terminal, the run is stopped at its first write, as a
# background job should be; Ctrl-C and `bg` then end it, also with "^C"
# written to the terminal, rather than stop it again.
cat >job.py <<'PY'
import os, pty, signal, sys, termios, time

mode, result, log, argv = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]

def report(text):
    with open(result, "w") as out:
        out.write(text + "\n")

def status_line(pid, key):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(key):
                return line.split()[1]
    return ""

def until(what, deadline):
    while time.monotonic() < deadline:
        if what():
            return True
        time.sleep(0.01)
    return False

def wait_job(job, deadline):
    """'exit N', 'stopped SIGNAL' or 'running' once the deadline has passed."""
    while time.monotonic() < deadline:
        pid, status = os.waitpid(job, os.WNOHANG | os.WUNTRACED)
        if pid == job:
            if os.WIFSTOPPED(status):
                return "stopped " + signal.Signals(os.WSTOPSIG(status)).name
            if os.WIFEXITED(status):
                return f"exit {os.WEXITSTATUS(status)}"
            return "signal " + signal.Signals(os.WTERMSIG(status)).name
        time.sleep(0.01)
    return "running"

session, master = pty.fork()
if session == 0:
    deadline = time.monotonic() + 30
    attrs = termios.tcgetattr(0)
    if mode == "tostop":
        attrs[3] |= termios.TOSTOP
    termios.tcsetattr(0, termios.TCSANOW, attrs)
    job = os.fork()
    if job == 0:
        os.setpgid(0, 0)
        if mode == "log":
            fd = os.open(log, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o666)
            os.dup2(fd, 1)
            os.close(fd)
        os.execv(argv[0], argv)
    try:
        os.setpgid(job, job)
    except OSError:
        pass
    outcome = []
    if mode == "log":
        # The handler is in place and the run waits in the open of the FIFO.
        sigint = 1 << (signal.SIGINT - 1)
        if not until(lambda: int(status_line(job, "SigCgt:") or "0", 16) & sigint
                     and status_line(job, "State:") == "S", deadline):
            outcome.append("never waited")
        os.kill(job, signal.SIGINT)
    else:
        outcome.append(wait_job(job, deadline))
        os.kill(job, signal.SIGINT)
        os.kill(job, signal.SIGCONT)
    end = wait_job(job, deadline)
    outcome.append(end)
    if end != "running" and end.startswith("stopped"):
        os.kill(job, signal.SIGKILL)
    if end == "running":
        os.kill(job, signal.SIGKILL)
    report(", ".join(outcome))
    os._exit(0)

received = b""
while True:
    try:
        data = os.read(master, 4096)
    except OSError:
        break
    if not data:
        break
    received += data
os.waitpid(session, 0)
with open(log + ".tty", "wb") as out:
    out.write(received)
PY
if command -v python3 >/dev/null 2>&1; then
  mkfifo job.fifo
  timeout 60 python3 job.py log job.result job.log "$VELDRIX" area "*.BBS" job.fifo "${ALL[@]}" ||
    fail "the job on a terminal did not end"
  expect_bytes "a background run ends at Ctrl-C" job.result $'exit 255\n'
  expect_bytes "trace of a background run at Ctrl-C" job.log "${BANNER}OpenBBSFile:job.fifo"$'\n^C\n'
  timeout 60 python3 job.py tostop stop.result stop.log "$VELDRIX" area "*.BBS" job.fifo "${ALL[@]}" ||
    fail "the job on a terminal with tostop did not end"
  expect_bytes "a stopped background run ends at Ctrl-C and bg" stop.result \
    $'stopped SIGTTOU, exit 255\n'
  expect_bytes "terminal of a stopped background run" stop.log.tty $'^C\r\n'
else
  fail "python3 is not installed: a background run on a terminal"
fi

# The trace piped through tee into the tree, into a file the mask matches:
# the log is read as a description file up to the size it had when it was
# opened, so the run ends, and its lines list nothing. The subdirectory,
# walked first, writes a long trace first.
mkdir -p teed/SUB
cp big/FILES.BBS teed/SUB/FILES.BBS
entry A.ZIP 1 05/05/94 "In the area" >teed/FILES.BBS
timeout 60 "$VELDRIX" teed "*.BBS" teed.bbs "${ALL[@]}" >teed.out 2>err </dev/null
cp teed.bbs teed.expected
RC=0
# tee itself may write no more than 20 MB, so that a run that reads its
# own trace back cannot fill the disk before the timeout ends it.
timeout 60 bash -c 'set -o pipefail
  "$0" teed "*.*" teed.bbs "${@}" </dev/null 2>err | (ulimit -f 20000; exec tee teed/VELDRIX.LOG >/dev/null)' \
  "$VELDRIX" "${ALL[@]}" || RC=$?
expect_rc 0
expect_file "list with the trace teed into the tree" teed.expected teed.bbs
# What the log could have held when it was opened, and the trace of
# reading that much once more: bounded, whatever the timing.
size=$(wc -c <teed/VELDRIX.LOG)
bound=$((4 * $(wc -c <teed.out)))
[ "$size" -le "$bound" ] || fail "the teed log grew to $size bytes, more than $bound"

# A directory listing that cannot be started again for the file pass:
# every lseek fails with EIO (a seccomp filter, set before the program
# starts), so rewinddir cannot go back. That is a run-time stop at the
# first directory, not an empty listing reported as a complete list.
if command -v python3 >/dev/null 2>&1; then
  mkdir -p noseek/SUB
  entry A.ZIP 1 05/05/94 "Never read" >noseek/SUB/FILES.BBS
  entry B.ZIP 1 05/05/94 "Never read" >noseek/FILES.BBS
  if run_failing lseek EIO "a listing that cannot go back" noseek "*.BBS" noseek.bbs "${ALL[@]}"; then
    expect_rc 161
    expect_bytes "message when a listing cannot go back" err $'veldrix: cannot list directory noseek/SUB/: Input/output error\nRuntime error 161 at 0000:0030.\n'
    expect_bytes "trace when a listing cannot go back" out "${BANNER}OpenBBSFile:noseek.bbs"$'\nDone.(BBSFile)\n'
    expect_bytes "list when a listing cannot go back" noseek.bbs "$HEADER"
  fi
else
  fail "python3 is not installed: a listing that cannot go back"
fi

finish
