# Shared helpers of the end-to-end tests. Each test script is run by CTest
# as: bash SCRIPT VELDRIX_BINARY TESTS_SOURCE_DIR [EMULATOR...]
#
# A set-up step that fails (a fixture that cannot be made, a tool that
# breaks) stops the script at once: checks come only from expect_*. A
# command whose failure is expected is written `cmd || RC=$?` or inside an
# `if`, so that it does not stop the script.
set -euo pipefail
trap 'echo "FAIL: set-up step failed at line $LINENO: $BASH_COMMAND" >&2' ERR

VELDRIX_BINARY=$(realpath "$1")
TESTS_DIR=$2
# A program built for another processor runs under the emulator that CTest
# hands over after the two arguments (qemu-user, from the toolchain file).
EMULATOR=("${@:3}")
FAILURES=0
CHECKS=0

# faketime sets the date around the binary; without it these tests cannot
# fix "today" and are skipped. CTest hands over the faketime the
# configuration found (VELDRIX_FAKETIME); run by hand, a script takes the
# one in PATH.
FAKETIME=${VELDRIX_FAKETIME:-$(command -v faketime || true)}
if [ -z "$FAKETIME" ] || [ ! -x "$FAKETIME" ]; then
  echo "faketime is not installed: skipping"
  exit 77
fi
# A sanitizer runtime must come first in the library list; libfaketime is
# preloaded before it.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/veldrix-e2e.XXXXXX")
trap 'chmod -R u+rwx "$WORK" 2>/dev/null; rm -rf "$WORK"' EXIT
# Every `faketime` of the scripts, under script(1) and setpriv too, is that
# one. The folder is hidden, so no walk of $WORK enters it.
# A faketime killed by a test leaves its semaphore and shared memory in
# /dev/shm, named by its process number; a later faketime that gets the
# same number refuses to start ("sem_open: File exists"). The wrapper
# clears them for its own number, which exec keeps. A user may not clear
# another user's, so each script first clears those of every process that
# has ended, whoever left them (a test run as root, CI's, clears what runs
# as nobody left behind).
for sem in /dev/shm/sem.faketime_sem_*; do
  pid=${sem##*_}
  case $pid in '' | *[!0-9]*) continue ;; esac
  [ -d "/proc/$pid" ] || rm -f "$sem" "/dev/shm/faketime_shm_$pid" 2>/dev/null || true
done
mkdir "$WORK/.tools"
cat >"$WORK/.tools/faketime" <<EOF_FAKETIME
#!/bin/sh
rm -f "/dev/shm/sem.faketime_sem_\$\$" "/dev/shm/faketime_shm_\$\$"
exec "$FAKETIME" "\$@"
EOF_FAKETIME
chmod 755 "$WORK/.tools/faketime"
PATH="$WORK/.tools:$PATH"

# launcher PROGRAM FILE : makes FILE the command that starts PROGRAM under
# the emulator. Every start of the program in the scripts ($VELDRIX: under
# faketime, setpriv, prlimit, script(1), python and the nightly runner
# alike) goes through it, so faketime is around the emulator, which takes
# the program's clock from the host's C library.
launcher() {
  {
    echo "#!$(command -v bash)"
    printf 'exec'
    printf ' %q' "${EMULATOR[@]}" "$1"
    printf ' "$@"\n'
  } >"$2"
  chmod 755 "$2"
}
VELDRIX=$VELDRIX_BINARY
if [ ${#EMULATOR[@]} -gt 0 ]; then
  VELDRIX=$WORK/.tools/veldrix-emulated
  launcher "$VELDRIX_BINARY" "$VELDRIX"
fi

# run DATE ARGS... : runs the program at noon of DATE (YYYY-MM-DD) with
# standard input closed; leaves $WORK/out, $WORK/err and $RC.
run() {
  local date=$1
  shift
  RC=0
  faketime "$date 12:00:00" "$VELDRIX" "$@" >"$WORK/out" 2>"$WORK/err" </dev/null || RC=$?
}

# skip WHAT : tells of a case the system cannot run (not a missing tool).
skip() { echo "SKIP: $*"; }

# emulated : true when the program runs under the emulator; a case the
# emulator itself cannot run skips there (skip_emulated) and runs on the
# machine itself.
emulated() { [ ${#EMULATOR[@]} -gt 0 ]; }
skip_emulated() { skip "${EMULATOR[0]##*/} $*"; }

# portable_listing : true when the program lists directories through the C
# library's readdir (the build option VELDRIX_PORTABLE_LISTING). readdir
# ends a listing at ENOENT, as POSIX has it: a listing that says part way
# that its folder has gone looks whole there.
portable_listing() { [ "${VELDRIX_PORTABLE_LISTING:-OFF}" = ON ]; }

# run_failing CALL ERRNO WHAT ARGS... : runs the program with ARGS, the
# system call CALL failing with ERRNO every time (fail_syscall.py, a
# seccomp filter set before the program starts), standard input closed;
# leaves $WORK/out, $WORK/err and $RC. False, WHAT told as skipped, where
# no such filter can be set.
run_failing() {
  local call=$1 error=$2 what=$3
  shift 3
  RC=0
  timeout 60 python3 "$TESTS_DIR/e2e/fail_syscall.py" "$call" "$error" "$VELDRIX" "$@" \
    >"$WORK/out" 2>"$WORK/err" </dev/null || RC=$?
  if [ "$RC" = 77 ]; then
    skip "no seccomp filter on this system: $what"
    return 1
  fi
}

# listing_stops CALL FOLDER WHAT PASSES ROW... : for each ROW ("ERRNO
# NUMBER REASON"), the run over FOLDER with CALL failing with ERRNO every
# time stops with NUMBER and the stop of FOLDER's listing for REASON. WHAT
# names the case, ERRNO after it; `PASSES ERRNO WHAT` is true for a row
# this system cannot run, having said why.
listing_stops() {
  local call=$1 folder=$2 what=$3 passes=$4 row name number reason
  shift 4
  for row in "$@"; do
    read -r name number reason <<<"$row"
    "$passes" "$name" "$what $name" && continue
    run_failing "$call" "$name" "$what $name" "$folder" "*.BBS" "$folder.bbs" "${ALL[@]}" || continue
    expect_rc "$number"
    expect_bytes "message when $what $name" "$WORK/err" \
      "veldrix: cannot list directory $folder/: $reason
Runtime error $number at 0000:0030.
"
  done
}

# A hang fails fast and says so. Every process of a script may use
# E2E_CPU_SECONDS of processor time (10 s, ten times that under the
# emulator; a script that reads gigabytes sets more before it sources this
# file): the kernel stops one that loops past it (SIGXCPU), and the first
# failed check after it ends the script with a line that names the hang,
# instead of every later case looping as long again until CTest's timeout.
E2E_CPU_SECONDS=${E2E_CPU_SECONDS:-10}
if emulated; then E2E_CPU_SECONDS=$((E2E_CPU_SECONDS * 10)); fi
ulimit -S -t "$E2E_CPU_SECONDS"
# hung : true when the last run was stopped for its processor time, by
# the signal itself (128 + SIGXCPU) or as faketime reports it.
hung() {
  [ "${RC:-}" = $((128 + $(kill -l XCPU))) ] ||
    grep -qs 'CPU time limit exceeded' "$WORK/err"
}

# end_of PID [SECONDS] : waits for the process to end and sets RC to its
# exit code; a process that does not end within SECONDS (10) is killed and
# fails the test.
end_of() {
  local pid=$1 seconds=${2:-10}
  for _ in $(seq $((seconds * 100))); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid" || true
    fail "process $pid did not end"
  fi
  RC=0
  wait "$pid" || RC=$?
}

fail() {
  echo "FAIL: $*"
  FAILURES=$((FAILURES + 1))
  if hung; then
    echo "FAIL: hang: the program ran past $E2E_CPU_SECONDS s of processor time and was stopped"
    exit 1
  fi
}

# expect_bytes WHAT FILE EXPECTED_TEXT : compares a file with a text byte
# for byte and shows both as escaped bytes when they differ.
expect_bytes() {
  printf '%s' "$3" >"$WORK/expected"
  expect_file "$1" "$WORK/expected" "$2"
}

# expect_file WHAT EXPECTED_FILE ACTUAL_FILE
expect_file() {
  local what=$1 expected=$2 actual=$3
  CHECKS=$((CHECKS + 1))
  if ! cmp -s "$expected" "$actual"; then
    fail "$what differs"
    diff <(od -An -c "$expected") <(od -An -c "$actual") | head -n 40 || true
  fi
}

expect_eq() {
  local what=$1 expected=$2 actual=$3
  CHECKS=$((CHECKS + 1))
  [ "$expected" = "$actual" ] || fail "$what: expected '$expected', got '$actual'"
}

# expect_rc CODE : $RC is CODE; a failure shows the line that called it and
# the end of the run's standard error, so that a rare one can be told apart.
expect_rc() {
  if [ "$1" != "$RC" ]; then
    expect_eq "exit code (line ${BASH_LINENO[0]}; standard error ends: $(tail -n 2 "$WORK/err" 2>/dev/null | tr '\n' '|'))" "$1" "$RC"
  else
    expect_eq "exit code" "$1" "$RC"
  fi
}

finish() {
  echo "$((CHECKS - FAILURES)) passed, $FAILURES failed"
  [ "$FAILURES" -eq 0 ]
}

# The banner as every run shows it on a redirected console.
BANNER=$'\n VELDRIX v1.002, release date: 05/05/94 \n\n'

# The usage screen under the banner.
pad() { printf '%*s' "$1" ''; }
USAGE=$'\n'" Use: VELDRIX Path Mask Name Nn Sn Dn En [An] [Tn]"$'\n\n'
USAGE+="  Path  Highest directory to look for description files"$'\n'
USAGE+="  Mask  Mask of files that should be checked"$'\n'
USAGE+="  Name  Name of the file that will contain the newest files"$'\n\n\n'
USAGE+="  Parameters:$(pad 28)Options:"$'\n'
USAGE+="    Nn Position of filenames$(pad 15)T0/1 European/American date"$'\n'
USAGE+="    Sn Position of sizes$(pad 21)T0 European (dd/mm/yy), default"$'\n'
USAGE+="    Dn Position of dates$(pad 21)T1 American (mm/dd/yy)"$'\n'
USAGE+="    En Start of descriptions$(pad 15)An Number of days to count back"$'\n'
USAGE+="$(pad 46)Default is 30"$'\n\n'

# entry_text NAME SIZE DATE DESCRIPTION : a description line in the
# default layout (name at 1, size at 13, date at 22, description at 32),
# without a line end; entry the same with CR LF.
entry_text() { printf '%-12s%8s %s  %s' "$1" "$2" "$3" "$4"; }
entry() {
  entry_text "$@"
  printf '\r\n'
}
# line NAME SIZE DATE DESCRIPTION : the list's entry line for it.
line() { printf '%-12s %8s  %s  %s\r\n' "$1" "$2" "$3" "$4"; }

# The three header lines of every list.
HEADER="  FileName     Size      Date    Description of File Contents"$'\r\n'
HEADER+="============ ========  ========  ============================================"$'\r\n'
HEADER+='@X0B This file was created using "VELDRIX" by Brelloq'$'\r\n'

# unprivileged : sets AS_USER to the command prefix that runs a command as
# a user without root's rights to read and write everything: empty for
# such a user; as root, the user nobody (65534) through setpriv. The
# program is copied into the scratch folder ($UNPRIVILEGED_VELDRIX), which
# becomes readable to that user, so a checkout in root's home works too.
unprivileged() {
  AS_USER=()
  UNPRIVILEGED_VELDRIX=$VELDRIX
  if [ "$(id -u)" -eq 0 ]; then
    AS_USER=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    chmod 755 "$WORK" "$WORK/.tools"
    cp "$VELDRIX_BINARY" "$WORK/.tools/veldrix"
    UNPRIVILEGED_VELDRIX=$WORK/.tools/veldrix
    if emulated; then
      UNPRIVILEGED_VELDRIX=$WORK/.tools/veldrix-emulated-copy
      launcher "$WORK/.tools/veldrix" "$UNPRIVILEGED_VELDRIX"
    fi
    "${AS_USER[@]}" test -x "$UNPRIVILEGED_VELDRIX"
  fi
}
