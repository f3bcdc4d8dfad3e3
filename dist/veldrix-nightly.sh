#!/bin/sh
# SPDX-License-Identifier: MIT
# veldrix-nightly: an unattended VELDRIX run that never leaves a broken list.
#
#   veldrix-nightly [-e] [-q] [-p PROGRAM] [-t TRACE] [--] Path Mask Name Nn Sn Dn En [An] [Tn]
#   veldrix-nightly [-q] [-p PROGRAM] [-t TRACE] -c CONFIG
#
# The parameters after the flags are those of veldrix itself; with -c they
# come from the file CONFIG instead (see below). The list is written under
# a temporary name in Name's own folder and moved over Name only when
# veldrix ends with exit code 0 (and, with -e, the new list holds more than
# its three header lines). A failed or interrupted run leaves the old list
# as it was, and no temporary file behind. A wrapper killed outright
# (SIGKILL) cannot clean up: its temporary file .NAME.XXXXXX stays beside
# the list and may be removed by hand; the list is still the old one.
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
#   -p PROGRAM  the veldrix program to run (default: veldrix, found in PATH)
#   -q          do not report the faulty lines of the description files
#   -t TRACE    write the program's trace (its standard output) to the file
#               TRACE (default: thrown away)
#
# Everything veldrix writes to standard error (its warnings and its
# run-time error) is passed on as it comes, followed by the wrapper's own
# messages: on a failed run the exit code and the file the program was at.
# Every faulty line of a description file is reported there too, with its
# file and line number (-q: not). Cron mails standard error, and systemd
# writes it to the journal.
#
# Exit code: 0 when the list was replaced; the program's exit code when it
# failed; 128 + the signal number when a signal (HUP, INT, TERM, QUIT,
# USR1, USR2, ALRM, PIPE) stopped the wrapper, which first ends the program;
# 1 when the wrapper could not do its part, the new list lacks its header,
# the trace could not be written or -e kept the old list; 64 for a wrong
# command line; 78 for a wrong CONFIG; 127 when PROGRAM is not found.
#
# The new list gets the mode (and, where allowed, the owner and group) of
# the old one; a first list gets 0666 less the umask, as veldrix gives it.
# Keep the list outside Path, or give it a name that Mask does not match:
# veldrix passes over the file it writes, but not over the old list beside it.
set -u

me=veldrix-nightly
program=veldrix
trace=/dev/null
require_entries=no
quiet=no
config=
tmp=
work=
pid=
filter=

# The configuration reader, shared with the systemd generator.
# shellcheck source=dist/nightly-config.sh
. "$(dirname -- "$0")/nightly-config.sh"

usage() {
  echo "usage: $me [-e] [-q] [-p PROGRAM] [-t TRACE] [--] Path Mask Name Nn Sn Dn En [An] [Tn]" >&2
  echo "       $me [-q] [-p PROGRAM] [-t TRACE] -c CONFIG" >&2
  exit 64
}

while getopts c:ep:qt: flag; do
  case $flag in
    c) config=$OPTARG ;;
    e) require_entries=yes ;;
    p) program=$OPTARG ;;
    q) quiet=yes ;;
    t) trace=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))

# config_error MESSAGE: a configuration that cannot be used.
config_error() {
  echo "$me: $(nc_shown "$config"): $1" >&2
  exit 78
}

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
  if [ -n "$c_user" ] && [ "$(id -un)" != "$c_user" ] && [ "$(id -u)" != "$c_user" ]; then
    if [ "$(id -u)" -ne 0 ]; then
      config_error "User=$c_user needs $me started as root (it runs as $(id -un))"
    fi
    group=$(id -g -- "$c_user" 2>/dev/null) || config_error "there is no user $c_user"
    flags=
    [ "$require_entries" = no ] || flags=-e
    [ "$quiet" = no ] || flags="$flags -q"
    # shellcheck disable=SC2086 # the flags are words
    exec setpriv --reuid="$c_user" --regid="$group" --init-groups -- \
      sh "$0" $flags -p "$program" -t "$trace" -- "$@"
  fi
fi

# With fewer than eight parameters veldrix shows its usage screen only.
[ $# -ge 8 ] || usage

path=$1
mask=$2
list=$3
shift 3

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
if ! command -v "$program" >/dev/null 2>&1; then
  echo "$me: the program $program is not found (PATH is $PATH); $list is left as it was" >&2
  exit 127
fi

# shellcheck disable=SC2317 # called from the traps
cleanup() {
  if [ -n "$tmp" ]; then rm -f -- "$tmp"; fi
  if [ -n "$work" ]; then rm -rf -- "$work"; fi
}
# stopped SIGNAL CODE: the end of a run stopped by a signal. The program
# gets the signal too (TERM for those it would not end by) and is waited
# for; then nothing the run made is left.
# shellcheck disable=SC2317 # called from the traps
stopped() {
  # A second signal, or a broken standard error, must not end the cleanup.
  trap '' HUP INT TERM QUIT USR1 USR2 ALRM PIPE
  if [ -n "$pid" ]; then
    kill -s "$1" "$pid" 2>/dev/null
    wait "$pid"
  fi
  if [ -n "$filter" ]; then wait "$filter"; fi
  cleanup
  trap - EXIT
  echo "$me: stopped by SIG$1; $list is left as it was" >&2
  exit "$2"
}
trap cleanup EXIT
trap 'stopped HUP 129' HUP
trap 'stopped INT 130' INT
trap 'stopped TERM 143' TERM
trap 'stopped TERM 131' QUIT
trap 'stopped TERM 138' USR1
trap 'stopped TERM 140' USR2
trap 'stopped TERM 142' ALRM
trap 'stopped TERM 141' PIPE

if ! tmp=$(mktemp "$dir/.$base.XXXXXX"); then
  tmp=
  echo "$me: cannot create a temporary file in $dir; $list is left as it was" >&2
  exit 1
fi
if ! { [ -f "$list" ] && cp -p -- "$list" "$tmp" 2>/dev/null; }; then
  chmod "$(printf '%o' $((0666 & ~0$(umask))))" "$tmp"
fi
# The trace is read as it comes, through a FIFO in a private folder: it
# tells the file the program is at and the faulty lines.
if ! work=$(mktemp -d "${TMPDIR:-/tmp}/$me.XXXXXX") || ! mkfifo "$work/trace"; then
  echo "$me: cannot create a folder for the trace in ${TMPDIR:-/tmp}; $list is left as it was" >&2
  exit 1
fi

# The trace filter: copies the trace to TRACE, keeps the last file opened
# in $work/at and reports each faulty line on standard error. Control bytes
# are shown as ?.
{
  tee -- "$trace" <"$work/trace" || : >"$work/trace-failed"
} | LC_ALL=C awk -v me="$me" -v quiet="$quiet" -v at_file="$work/at" -v list="$list" '
  /^OpenCDFile:/ { at = substr($0, 12); gsub(/[\001-\037\177]/, "?", at); next }
  /^OpenBBSFile:/ { at = list; next }
  /^Possible error handling line [0-9]+$/ {
    number = substr($0, 30)
    if ((getline text) <= 0) text = ""
    gsub(/[\001-\037\177]/, "?", text)
    if (quiet != "yes") {
      printf "%s: %s: Possible error handling line %s: %s\n", me, at, number, text | "cat >&2"
    }
  }
  END { printf "%s", at > at_file }
' &
filter=$!

rc=0
"$program" "$path" "$mask" "$tmp" "$@" >"$work/trace" &
pid=$!
wait "$pid" || rc=$?
pid=
wait "$filter"
filter=
if [ "$rc" -ne 0 ]; then
  at=$(cat -- "$work/at" 2>/dev/null) || at=
  if [ -n "$at" ]; then at=" at $at"; fi
  echo "$me: $program ended with exit code $rc$at; $list is left as it was" >&2
  exit "$rc"
fi
if [ -e "$work/trace-failed" ]; then
  echo "$me: the trace could not be written to $trace; $list is left as it was" >&2
  exit 1
fi

# Every list veldrix writes starts with three header lines: a shorter one
# is no list at all.
lines=$(sed -n '$=' "$tmp")
if [ "${lines:-0}" -lt 3 ]; then
  echo "$me: the new list lacks its three header lines; $list is left as it was" >&2
  exit 1
fi
if [ "$require_entries" = yes ]; then
  if [ "${lines:-0}" -le 3 ]; then
    echo "$me: the new list holds no entry (check Path and Mask); $list is left as it was" >&2
    exit 1
  fi
fi

if ! mv -f -- "$tmp" "$list"; then
  echo "$me: cannot put the new list in place; $list is left as it was" >&2
  exit 1
fi
tmp=
exit 0
