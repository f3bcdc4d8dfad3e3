#!/bin/sh
# SPDX-License-Identifier: MIT
# veldrix-nightly-generator: a systemd generator that gives each nightly
# service the folder of its list to write, and the user to run as, from
# its configuration.
#
#   veldrix-nightly-generator [-d FOLDER] NORMAL-DIR [EARLY-DIR LATE-DIR]
#
# systemd runs it at boot and on every daemon-reload (systemctl enable and
# disable reload too), with its three output folders. For every
# configuration FOLDER/INSTANCE.conf (-d FOLDER, an absolute path, reads
# another folder than /etc/veldrix, for a test) it writes the
# drop-in NORMAL-DIR/veldrix-nightly@INSTANCE.service.d/50-veldrix-conf.conf:
#
#   [Unit]
#   SourcePath=/etc/veldrix/INSTANCE.conf
#   [Service]
#   ReadWritePaths="-FOLDER OF Name"     the only folder the service writes
#   User=USER                            when the configuration names one
#
# Without the drop-in the service may write no file at all, so a
# configuration this generator refuses fails the run visibly (the runner
# cannot make its temporary list). The group is the user's own, with the
# user's other groups, as systemd sets them for User=; names are not looked
# up here, since a generator runs before any name service.
#
# The configuration is read as data, line by line, the way veldrix-nightly
# reads it (KEY=VALUE, # for comments); nothing in it is ever run. Refused:
#   - a file name whose INSTANCE is not letters, digits and : _ . - (at most
#     229 of them, so that the drop-in folder's name fits in 255 bytes);
#   - a line that is no KEY=VALUE, or an unknown key;
#   - a missing Name, a Name that holds a control character, is not an
#     absolute path, names no file or lies in / itself, or whose folder
#     holds a .. component or bytes that are not UTF-8;
#   - a User that is not letters, digits and _ . - (or begins with -).
# Blanks, quotes, backslashes and % in the folder are written quoted and
# escaped, so that systemd reads the folder as it stands.
#
# Messages go to the kernel log (/dev/kmsg), the only log a generator has,
# when called with the three folders and the log can be written; otherwise
# (one folder, as for a test) to standard error. The exit code is 1 when a
# configuration was refused or a drop-in could not be written, 64 for a
# wrong command line, 0 otherwise; the other configurations get their
# drop-ins in every case.
set -u
LC_ALL=C
export LC_ALL
umask 022

me=veldrix-nightly-generator
confdir=/etc/veldrix
status=0

usage() {
  echo "usage: $me [-d FOLDER] NORMAL-DIR [EARLY-DIR LATE-DIR]" >&2
  exit 64
}

while getopts :d: flag; do
  case $flag in
    d) confdir=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || [ $# -eq 3 ] || usage
out=$1
case $confdir in
  /*) ;;
  *) usage ;;
esac

# The kernel log takes one record a write; <3> marks an error.
prefix=
if [ $# -eq 3 ] && (exec 3>>/dev/kmsg) 2>/dev/null; then
  exec 2>>/dev/kmsg
  prefix='<3>'
fi

# shown TEXT: TEXT with its control characters shown as ?, so that a
# message stays one line.
shown() {
  printf '%s' "$1" | tr '[:cntrl:]' '[?*]'
}

# refuse FILE INSTANCE MESSAGE: a configuration that gets no drop-in.
refuse() {
  printf '%s%s: %s: %s; veldrix-nightly@%s.service may write nothing\n' \
    "$prefix" "$me" "$(shown "$1")" "$3" "$2" >&2
  status=1
}

# escape TEXT: TEXT with each % doubled, as systemd reads specifiers.
escape() {
  printf '%s\n' "$1" | sed 's/%/%%/g'
}

# quote TEXT: TEXT inside double quotes, \ and " escaped, % doubled.
quote() {
  printf '"%s"\n' "$(printf '%s\n' "$1" | sed 's/[\\"]/\\&/g; s/%/%%/g')"
}

# is_utf8 TEXT: TEXT is well-formed UTF-8, as systemd wants its paths.
is_utf8() {
  command -v iconv >/dev/null 2>&1 || return 0
  printf '%s' "$1" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1
}

# generate FILE INSTANCE: reads one configuration and writes its drop-in.
generate() {
  conf=$1
  instance=$2
  if [ ! -f "$conf" ] || [ ! -r "$conf" ]; then
    refuse "$conf" "$instance" "cannot be read"
    return
  fi
  name='' user='' seen_name=no line_number=0 problem=
  while IFS= read -r line || [ -n "$line" ]; do
    line_number=$((line_number + 1))
    case $line in
      '' | '#'*) continue ;;
    esac
    key=${line%%=*}
    value=${line#*=}
    if [ "$key" = "$line" ]; then
      problem="line $line_number is no KEY=VALUE"
      break
    fi
    case $key in
      Name)
        name=$value
        seen_name=yes
        ;;
      User) user=$value ;;
      Path | Mask | Options | RequireEntries) ;;
      *)
        problem="line $line_number: unknown key '$(shown "$key")'"
        break
        ;;
    esac
  done <"$conf"
  if [ -n "$problem" ]; then
    refuse "$conf" "$instance" "$problem"
    return
  fi

  if [ "$seen_name" = no ] || [ -z "$name" ]; then
    refuse "$conf" "$instance" "Name= is missing"
    return
  fi
  case $name in
    *[[:cntrl:]]*)
      refuse "$conf" "$instance" "Name= holds a control character"
      return
      ;;
    /*) ;;
    *)
      refuse "$conf" "$instance" "Name=$name is no absolute path"
      return
      ;;
  esac
  case $name in
    */)
      refuse "$conf" "$instance" "Name=$name names no file"
      return
      ;;
  esac
  folder=${name%/*}
  if [ -z "$folder" ]; then
    refuse "$conf" "$instance" "Name=$name lies in /, and the service may not write all of /"
    return
  fi
  case $folder/ in
    */../*)
      refuse "$conf" "$instance" "Name=$name holds a .. folder"
      return
      ;;
  esac
  if ! is_utf8 "$folder"; then
    refuse "$conf" "$instance" "Name= is not UTF-8"
    return
  fi
  case $user in
    -* | . | .. | *[!A-Za-z0-9_.-]*)
      refuse "$conf" "$instance" "User= is no user name (letters, digits and _ . - only)"
      return
      ;;
  esac

  dir=$out/veldrix-nightly@$instance.service.d
  if ! mkdir -p -- "$dir" || ! {
    printf '# Written by %s from %s\n' "$me" "$conf"
    printf '[Unit]\nSourcePath=%s\n\n' "$(escape "$conf")"
    printf '[Service]\nReadWritePaths=%s\n' "$(quote "-$folder")"
    if [ -n "$user" ]; then printf 'User=%s\n' "$user"; fi
  } >"$dir/50-veldrix-conf.conf"; then
    printf '%s%s: %s: cannot write the drop-in in %s\n' "$prefix" "$me" "$(shown "$conf")" "$dir" >&2
    status=1
  fi
}

for conf in "$confdir"/*.conf; do
  # No configuration at all: the pattern stands as written.
  if [ ! -e "$conf" ] && [ ! -L "$conf" ]; then continue; fi
  instance=${conf##*/}
  instance=${instance%.conf}
  case $instance in
    *[!A-Za-z0-9:_.-]*)
      printf '%s%s: %s: %s is no unit instance name (letters, digits and : _ . - only)\n' \
        "$prefix" "$me" "$(shown "$conf")" "'$(shown "$instance")'" >&2
      status=1
      continue
      ;;
  esac
  if [ ${#instance} -gt 229 ]; then
    printf '%s%s: %s: the instance name is longer than 229 bytes\n' "$prefix" "$me" "$(shown "$conf")" >&2
    status=1
    continue
  fi
  generate "$conf" "$instance"
done
exit "$status"
