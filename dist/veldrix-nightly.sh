#!/bin/sh
# SPDX-License-Identifier: MIT
# veldrix-nightly: an unattended VELDRIX run that never leaves a broken list.
#
#   veldrix-nightly [-e] [-n] [-q] [-v] [-p PROGRAM] [-t TRACE] [--] Path Mask Name Nn Sn Dn En [An] [Tn]
#   veldrix-nightly [-e] [-n] [-q] [-v] [-p PROGRAM] [-t TRACE] -c CONFIG
#   veldrix-nightly --help | --version
#
# The parameters after the flags are those of veldrix itself; with -c they
# come from the file CONFIG instead (see below). The list is written under
# a temporary name in Name's own folder and moved over Name only when
# veldrix ends with exit code 0 and reported no wrong option (and, with -e,
# the new list holds more than its three header lines). A failed or
# interrupted run leaves the old list as it was, and no temporary file
# behind. A wrapper killed outright (SIGKILL) cannot clean up: its
# temporary file .NAME.XXXXXX stays beside the list and may be removed by
# hand; the list is still the old one.
#
#   -c CONFIG   read Path, Mask, Name, the options, -e and the user to run
#               as from CONFIG (lines KEY=VALUE, # for comments):
#                 Path=/srv/bbs/files       Mask=*.BBS
#                 Name=/srv/bbs/text/NEWFILES.BBS
#                 Options=N1 S13 D22 E32 A14 T0
#                 RequireEntries=yes        (as -e; default no)
#                 User=bbs                  (a name or a number)
#               A wrapper started as root becomes User; one started as
#               User (the systemd service, or that user's crontab) just
#               runs; any other user stops with exit code 78. The rules
#               (nightly-config.sh) are those of the systemd generator:
#               values are taken as written (no quotes, no blank at either
#               end, no shell patterns), each option word is checked.
#   -e          keep the old list when the new one holds only its header
#               (a mistyped Path gives such a list and exit code 0)
#   -n          do not wait for another run for the same list: end with
#               exit code 75 at once
#   -p PROGRAM  the veldrix program to run (default: veldrix, found in PATH)
#   -q          do not report the faulty lines of the description files
#   -t TRACE    write the program's trace (its standard output) to the file
#               TRACE (default: thrown away)
#   -v          say on standard output how many entries the new list holds
#
# Everything veldrix writes to standard error (its warnings and, on a
# failure, the line that says what failed and its run-time error) is
# passed on as it comes, followed by the wrapper's own line: the exit code
# and its meaning, or the signal that ended the program, and whether
# yesterday's list is kept. Its option messages (Error parsing command
# line:) go to standard error too, and keep the old list. Every faulty line
# of a description file is reported there too, with its file and line
# number (-q: not). A good run writes nothing (-v: one line). Cron mails
# what is written, and systemd writes it to the journal.
#
# Started as root for a list, without becoming a User, the wrapper writes
# only in a folder that root owns and no one else may write, below folders
# no one else may change: a name another user can change is never written
# through. Otherwise it stops with exit code 77.
#
# One run per list at a time: a second one waits for the first (a lock on
# the file .NAME.lock beside the list, through flock(1) where it is
# installed; a lock dies with the run that held it), or with -n ends at
# once.
#
# Exit code: 0 when the list was replaced; the program's exit code when it
# failed; 128 + the signal number when a signal (HUP, INT, TERM, QUIT,
# USR1, USR2, ALRM, PIPE) stopped the wrapper, which first ends the program;
# 1 when the wrapper could not do its part, the new list lacks its header,
# the trace could not be written or -e kept the old list; 64 for a wrong
# command line; 75 when -n found another run; 77 for a list root may not
# write; 78 for a wrong CONFIG or a wrong option; 80 when Name exists and
# is not a list (the file is left alone); 127 when PROGRAM is not found.
#
# The new list gets the mode (and, where allowed, the owner and group) of
# the old one once it is written; a first list gets 0666 less the umask,
# as veldrix gives it. Keep the list outside Path, or give it a name that
# Mask does not match: veldrix passes over the file it writes without a
# word, but over the old list beside it with a warning every night.
set -u
LC_ALL=C
export LC_ALL

me=veldrix-nightly
version=@PROJECT_VERSION@
copyright='@VELDRIX_COPYRIGHT_YEARS@ @VELDRIX_COPYRIGHT_HOLDER@'
program=veldrix
trace=/dev/null
require_entries=no
quiet=no
verbose=no
no_wait=no
config=
tmp=
work=
pid=
filters=

# The configuration reader, shared with the systemd generator.
# shellcheck source=dist/nightly-config.sh
. "$(dirname -- "$0")/nightly-config.sh"

usage_text() {
  echo "usage: $me [-e] [-n] [-q] [-v] [-p PROGRAM] [-t TRACE] [--] Path Mask Name Nn Sn Dn En [An] [Tn]"
  echo "       $me [-e] [-n] [-q] [-v] [-p PROGRAM] [-t TRACE] -c CONFIG"
  echo "       $me --help | --version"
}
usage() {
  usage_text >&2
  exit 64
}

if [ $# -eq 1 ]; then
  case $1 in
    --help)
      usage_text
      exit 0
      ;;
    --version)
      echo "$me $version"
      echo "Copyright (c) $copyright"
      echo "License MIT: <https://opensource.org/licenses/MIT>"
      exit 0
      ;;
  esac
fi

while getopts c:enp:qt:v flag; do
  case $flag in
    c) config=$OPTARG ;;
    e) require_entries=yes ;;
    n) no_wait=yes ;;
    p) program=$OPTARG ;;
    q) quiet=yes ;;
    t) trace=$OPTARG ;;
    v) verbose=yes ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))

# config_error MESSAGE: a configuration that cannot be used.
config_error() {
  echo "$me: $(nc_shown "$config"): $1" >&2
  exit 78
}

c_user=
if [ -n "$config" ]; then
  [ $# -eq 0 ] || usage
  nightly_config "$config" || config_error "$nc_error"
  [ "$nc_require" != yes ] || require_entries=yes
  c_user=$nc_user
  # The options are words; Path, Mask and Name are used whole.
  set -f
  # shellcheck disable=SC2086 # split into the option words on purpose
  set -- "$nc_path" "$nc_mask" "$nc_name" $nc_options
  set +f
fi

# With fewer than eight parameters veldrix shows its usage screen only.
[ $# -ge 8 ] || usage

path=$1
mask=$2
list=$3
shift 3

# state: what the list is after a run that did not replace it.
state() {
  if [ -e "$list" ] || [ -L "$list" ]; then
    echo "yesterday's list $list is kept"
  else
    echo "there is no list $list yet"
  fi
}

if ! command -v "$program" >/dev/null 2>&1; then
  echo "$me: the program $program is not found (PATH is $PATH); $(state)" >&2
  exit 127
fi

if [ -n "$c_user" ] && [ "$(id -un)" != "$c_user" ] && [ "$(id -u)" != "$c_user" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    config_error "User=$c_user needs $me started as root (it runs as $(id -un))"
  fi
  group=$(id -g -- "$c_user" 2>/dev/null) || config_error "there is no user $c_user"
  flags=
  [ "$require_entries" = no ] || flags=-e
  [ "$quiet" = no ] || flags="$flags -q"
  [ "$verbose" = no ] || flags="$flags -v"
  [ "$no_wait" = no ] || flags="$flags -n"
  # shellcheck disable=SC2086 # the flags are words
  exec setpriv --reuid="$c_user" --regid="$group" --init-groups -- \
    sh "$0" $flags -p "$program" -t "$trace" -- "$path" "$mask" "$list" "$@"
fi

case $list in
  */*) dir=${list%/*} ;;
  *) dir=. ;;
esac
[ -n "$dir" ] || dir=/
base=${list##*/}
if [ -z "$base" ] || [ -d "$list" ]; then
  echo "$me: $list is no file name" >&2
  exit 64
fi
if [ -L "$list" ]; then
  echo "$me: $list is a symbolic link; give the file it leads to" >&2
  exit 64
fi
if [ ! -d "$dir" ]; then
  echo "$me: the list's folder $dir does not exist; $(state)" >&2
  exit 1
fi
# Messages name the files beside the list as the list is named.
shown_dir=$dir
beside=${list%"$base"}

# mode_bits LS_MODE: the octal mode of a mode as ls -l shows it
# (-rw-r-----).
mode_bits() {
  printf '%s\n' "$1" | awk '{
    bits = 0
    for (i = 2; i <= 10; i++) {
      c = substr($0, i, 1)
      bit = 2 ^ (10 - i)
      if (c == "r" || c == "w" || c == "x" || c == "s" || c == "t") bits += bit
      if (c == "s" || c == "S") bits += (i == 4 ? 2048 : 1024)
      if (c == "t" || c == "T") bits += 512
    }
    printf "%o\n", bits
  }'
}

# check_folder FOLDER: for root, whether another user can change a name on
# the way to FOLDER, which is resolved first (u_folder). Unsafe (exit code
# 2, u_at, u_owner and u_mode set): FOLDER when it is not root's own or
# group or others may write it; a folder above it when it is not root's or
# group or others may write it without the sticky bit. Exit code 1 when
# FOLDER cannot be resolved, 0 when all is safe.
check_folder() {
  u_folder=$(cd -P -- "$1" 2>/dev/null && pwd -P) || return 1
  u_at=$u_folder
  while :; do
    set -f
    # shellcheck disable=SC2046 # the fields of ls -ldn
    set -- $(ls -ldn -- "$u_at")
    set +f
    u_mode=$1
    writable=no
    case $u_mode in
      ?????w* | ????????w*) writable=yes ;;
    esac
    if [ "$u_at" != "$u_folder" ]; then
      case $u_mode in
        ?????????[tT]*) writable=no ;;
      esac
    fi
    if [ "$3" != 0 ] || [ "$writable" = yes ]; then
      set -f
      # shellcheck disable=SC2046 # the fields of ls -ld
      set -- $(ls -ld -- "$u_at")
      set +f
      u_owner=$3
      return 2
    fi
    [ "$u_at" != / ] || return 0
    u_at=${u_at%/*}
    [ -n "$u_at" ] || u_at=/
  done
}

# Root writes only through names no one else can change: the list's folder
# and the trace's, as they resolve, are then used by their resolved paths.
list_at=$list
if [ "$(id -u)" -eq 0 ]; then
  for what in list trace; do
    if [ "$what" = list ]; then
      of=$dir
    else
      [ "$trace" != /dev/null ] || continue
      case $trace in
        */*) of=${trace%/*} ;;
        *) of=. ;;
      esac
      [ -n "$of" ] || of=/
    fi
    check_folder "$of"
    case $? in
      1)
        echo "$me: the $what's folder $of cannot be reached; $(state)" >&2
        exit 1
        ;;
      2)
        echo "$me: started as root, $me writes only where no other user can change a name, but $u_at (on the way to the $what's folder $of) belongs to $u_owner and has the mode $u_mode; run it as the user the list belongs to: User= in the configuration, or that user's crontab; $(state)" >&2
        exit 77
        ;;
    esac
    [ "$u_folder" != / ] || u_folder=
    if [ "$what" = list ]; then
      dir=$u_folder
      list_at=$dir/$base
    else
      trace=$u_folder/${trace##*/}
    fi
  done
fi
[ "$dir" != / ] || dir=

# The first two header lines of every list.
header1='  FileName     Size      Date    Description of File Contents'
header2='============ ========  ========  ============================================'

# is_list FILE: FILE is a list, as veldrix judges a Name it would replace:
# a regular file that is empty or whose first 256 bytes begin with the
# list's first two header lines, each ended by CR, LF or CR LF (the second
# may end the data, or a Ctrl-Z may follow it).
is_list() {
  [ -f "$1" ] || return 1
  [ -s "$1" ] || return 0
  dd if="$1" bs=256 count=1 2>/dev/null | awk -v h1="$header1" -v h2="$header2" '
    { head = head $0 "\n" }
    # Each header line and its line end off the front of head; the end of
    # the data or a Ctrl-Z ends the second line too.
    END {
      for (n = 1; n <= 2; n++) {
        line = n == 1 ? h1 : h2
        if (substr(head, 1, length(line)) != line) exit 1
        head = substr(head, length(line) + 1)
        c = substr(head, 1, 1)
        if (head == "" || c == "\032") exit (n == 1)
        if (c == "\n") {
          head = substr(head, 2)
        } else if (c == "\r") {
          head = substr(head, 2)
          if (substr(head, 1, 1) == "\n") head = substr(head, 2)
        } else {
          exit 1
        }
      }
      exit 0
    }'
}

# not_a_list: stops, as veldrix would, when Name exists and is not a list.
not_a_list() {
  if { [ -e "$list_at" ] || [ -L "$list_at" ]; } && ! is_list "$list_at"; then
    echo "$me: $list exists and is not a list; not replaced" >&2
    exit 80
  fi
}

# One run per list: the lock on .NAME.lock, kept beside the list (made
# once, opened for reading only, so that a lock file another user made is
# still locked).
if command -v flock >/dev/null 2>&1; then
  lock=$dir/.$base.lock
  if ! { [ -e "$lock" ] || true 2>/dev/null >>"$lock"; } || ! true 2>/dev/null <"$lock"; then
    echo "$me: cannot open the lock file $beside.$base.lock; $(state)" >&2
    exit 1
  fi
  exec 9<"$lock"
  if ! flock -n 9; then
    if [ "$no_wait" = yes ]; then
      echo "$me: another run for $list is under way (it holds $beside.$base.lock); nothing was done" >&2
      exit 75
    fi
    flock 9
  fi
fi
not_a_list

# shellcheck disable=SC2317 # called from the traps
cleanup() {
  if [ -n "$tmp" ]; then rm -f -- "$tmp"; fi
  if [ -n "$work" ]; then rm -rf -- "$work"; fi
}
# stopped SIGNAL CODE FORWARD: the end of a run stopped by SIGNAL. The
# program gets FORWARD (TERM for those it would not end by) and is waited
# for; then nothing the run made is left.
# shellcheck disable=SC2317 # called from the traps
stopped() {
  # A second signal, or a broken standard error, must not end the cleanup.
  trap '' HUP INT TERM QUIT USR1 USR2 ALRM PIPE
  if [ -n "$pid" ]; then
    kill -s "$3" "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
  for filter in $filters; do wait "$filter" 2>/dev/null; done
  cleanup
  trap - EXIT
  echo "$me: stopped by SIG$1; $(state)" >&2
  exit "$2"
}

# The program is started with INT and QUIT at their defaults (a job the
# shell starts in the background has them ignored, and veldrix keeps an
# ignored SIGINT ignored), where env can do so; otherwise a SIGINT reaches
# it as SIGTERM.
defaults=
int=TERM
case $program in
  *=*) ;;
  *)
    if env --default-signal=INT,QUIT true >/dev/null 2>&1; then
      defaults='env --default-signal=INT,QUIT --'
      int=INT
    fi
    ;;
esac
trap cleanup EXIT
trap 'stopped HUP 129 HUP' HUP
trap 'stopped INT 130 $int' INT
trap 'stopped TERM 143 TERM' TERM
trap 'stopped QUIT 131 TERM' QUIT
trap 'stopped USR1 138 TERM' USR1
trap 'stopped USR2 140 TERM' USR2
trap 'stopped ALRM 142 TERM' ALRM
trap 'stopped PIPE 141 TERM' PIPE

if ! tmp=$(mktemp "$dir/.$base.XXXXXX"); then
  tmp=
  echo "$me: cannot create a temporary file in $shown_dir; $(state)" >&2
  exit 1
fi
# The trace and the program's standard error are read as they come,
# through FIFOs in a private folder.
if ! work=$(mktemp -d "${TMPDIR:-/tmp}/$me.XXXXXX") || ! mkfifo "$work/trace" "$work/errors"; then
  echo "$me: cannot create a folder for the trace in ${TMPDIR:-/tmp}; $(state)" >&2
  exit 1
fi

# The trace filter: copies the trace to TRACE, passes the option messages
# on and notes them in $work/options, and reports each faulty line with
# its file. Control bytes are shown as ?.
{
  {
    tee -- "$trace" <"$work/trace" || : >"$work/trace-failed"
  } | awk -v me="$me" -v quiet="$quiet" -v options="$work/options" '
    !listed && /^Error parsing command line:$/ { heading = 1; printf "" > options }
    !listed && heading && (/^Error parsing command line:$/ || /^[NSDETA]: /) {
      print | "cat >&2"
      next
    }
    { heading = 0 }
    /^OpenBBSFile:/ { listed = 1; next }
    /^OpenCDFile:/ { at = substr($0, 12); gsub(/[\001-\037\177]/, "?", at); next }
    /^Possible error handling line [0-9]+$/ {
      number = substr($0, 30)
      if ((getline text) <= 0) text = ""
      gsub(/[\001-\037\177]/, "?", text)
      if (quiet != "yes") {
        printf "%s: %s: Possible error handling line %s: %s\n", me, at, number, text | "cat >&2"
      }
    }
  '
} 9>&- &
filters=$!
# The program's standard error, passed on a line at a time; its warnings
# are counted in $work/warnings.
awk -v count="$work/warnings" '
  { print; fflush() }
  /^Warning: / { warnings++ }
  END { print warnings + 0 > count }
' <"$work/errors" >&2 9>&- &
filters="$filters $!"

rc=0
# shellcheck disable=SC2086 # the env command is words
$defaults "$program" "$path" "$mask" "$tmp" "$@" >"$work/trace" 2>"$work/errors" 9>&- &
pid=$!
wait "$pid" 2>/dev/null || rc=$?
pid=
for filter in $filters; do wait "$filter"; done
filters=

# meaning CODE: veldrix's exit code in words.
meaning() {
  case $1 in
    2) echo "file not found" ;;
    3) echo "path not found" ;;
    4) echo "too many open files" ;;
    5) echo "access denied" ;;
    80) echo "Name is not a list" ;;
    101) echo "disk write error" ;;
    150) echo "disk is write-protected" ;;
    160) echo "device write fault" ;;
    161) echo "device read fault" ;;
    162) echo "hardware failure" ;;
    203) echo "out of memory" ;;
    255) echo "stopped by Ctrl-C" ;;
  esac
}

if [ "$rc" -ne 0 ]; then
  words=$(meaning "$rc")
  if [ -n "$words" ]; then
    echo "$me: $program ended with exit code $rc ($words); $(state)" >&2
  elif [ "$rc" -gt 128 ] && signal=$(kill -l "$rc" 2>/dev/null); then
    echo "$me: $program was killed by SIG$signal; $(state)" >&2
  else
    echo "$me: $program ended with exit code $rc; $(state)" >&2
  fi
  exit "$rc"
fi
if [ -e "$work/options" ]; then
  echo "$me: $program reported wrong options (above); $(state)" >&2
  exit 78
fi
if [ -e "$work/trace-failed" ]; then
  echo "$me: the trace could not be written to $trace; $(state)" >&2
  exit 1
fi
if [ ! -f "$tmp" ]; then
  echo "$me: the new list $beside${tmp##*/} is gone (its folder moved or the file removed during the run); $(state)" >&2
  tmp=
  exit 1
fi

# Every list veldrix writes starts with three header lines: a shorter one
# is no list at all.
lines=$(sed -n '$=' "$tmp")
if [ "${lines:-0}" -lt 3 ] || ! is_list "$tmp"; then
  echo "$me: the new list lacks its three header lines; $(state)" >&2
  exit 1
fi
if [ "$require_entries" = yes ] && [ "$lines" -le 3 ]; then
  echo "$me: the new list holds no entry (check Path and Mask); $(state)" >&2
  exit 1
fi

# The new list, written, gets the old one's mode and, where allowed, its
# owner and group.
if [ -e "$list_at" ]; then
  set -f
  # shellcheck disable=SC2046 # the fields of ls -ldn
  set -- $(ls -ldn -- "$list_at")
  set +f
  chown "$3:$4" "$tmp" 2>/dev/null || chgrp "$4" "$tmp" 2>/dev/null || :
  mode=$(mode_bits "$1")
else
  mode=$(printf '%o' $((0666 & ~0$(umask))))
fi
if ! chmod "$mode" "$tmp"; then
  echo "$me: cannot give the new list the mode $mode; $(state)" >&2
  exit 1
fi
not_a_list
if ! mv -f -- "$tmp" "$list_at"; then
  echo "$me: cannot put the new list in place; $(state)" >&2
  exit 1
fi
tmp=
if [ "$verbose" = yes ]; then
  entries=$(awk 'NR > 3 && substr($0, 1, 33) != "                               | " { n++ } END { print n + 0 }' "$list_at")
  warnings=$(cat -- "$work/warnings" 2>/dev/null) || warnings=0
  echo "$list replaced: $entries entries, $warnings warnings"
fi
exit 0
