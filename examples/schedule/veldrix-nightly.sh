#!/bin/sh
# veldrix-nightly: an unattended VELDRIX run that never leaves a broken list.
#
#   veldrix-nightly [-e] [-p PROGRAM] [-t TRACE] [--] Path Mask Name Nn Sn Dn En [An] [Tn]
#
# The parameters after the flags are those of veldrix itself. The list is
# written under a temporary name in Name's own folder and moved over Name
# only when veldrix ends with exit code 0 (and, with -e, the new list holds
# more than its three header lines). A failed or interrupted run leaves the
# old list as it was, and no temporary file behind. A wrapper killed
# outright (SIGKILL) cannot clean up: its temporary file .NAME.XXXXXX stays
# beside the list and may be removed by hand; the list is still the old one.
#
#   -e          keep the old list when the new one holds only its header
#               (a mistyped Path gives such a list and exit code 0)
#   -p PROGRAM  the veldrix program to run (default: veldrix, found in PATH)
#   -t TRACE    write the program's trace (its standard output) to the file
#               TRACE (default: thrown away)
#
# Messages, the program's run-time error included, go to standard error,
# which cron mails and systemd writes to the journal. Exit code: 0 when the
# list was replaced; the program's exit code when it failed; 1 when the
# wrapper could not do its part, the new list lacks its header or -e kept
# the old list; 64 for a wrong command line; 127 when PROGRAM is not found.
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
tmp=

usage() {
  echo "usage: $me [-e] [-p PROGRAM] [-t TRACE] [--] Path Mask Name Nn Sn Dn En [An] [Tn]" >&2
  exit 64
}

while getopts ep:t: flag; do
  case $flag in
    e) require_entries=yes ;;
    p) program=$OPTARG ;;
    t) trace=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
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
}
# stopped CODE: the end of a run stopped by a signal.
# shellcheck disable=SC2317 # called from the traps
stopped() {
  cleanup
  trap - EXIT
  echo "$me: stopped by a signal; $list is left as it was" >&2
  exit "$1"
}
trap cleanup EXIT
trap 'stopped 129' HUP
trap 'stopped 130' INT
trap 'stopped 143' TERM

if ! tmp=$(mktemp "$dir/.$base.XXXXXX"); then
  tmp=
  echo "$me: cannot create a temporary file in $dir; $list is left as it was" >&2
  exit 1
fi
# veldrix cuts Name to 255 bytes: a longer temporary name would make it
# write another file and leave this one empty.
if [ "$(printf '%s' "$tmp" | wc -c)" -gt 255 ]; then
  echo "$me: the temporary name $tmp is longer than the 255 bytes veldrix takes; give a shorter list path; $list is left as it was" >&2
  exit 1
fi
if ! { [ -f "$list" ] && cp -p -- "$list" "$tmp" 2>/dev/null; }; then
  chmod "$(printf '%o' $((0666 & ~0$(umask))))" "$tmp"
fi

rc=0
"$program" "$path" "$mask" "$tmp" "$@" >"$trace" || rc=$?
if [ "$rc" -ne 0 ]; then
  echo "$me: $program ended with exit code $rc; $list is left as it was" >&2
  exit "$rc"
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
