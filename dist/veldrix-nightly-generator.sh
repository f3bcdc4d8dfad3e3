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
# The configuration is read by the reader veldrix-nightly uses
# (nightly-config.sh, with its rules), as data, line by line; nothing in
# it is ever run. A configuration that reader refuses gets no drop-in, and
# so does a file name whose INSTANCE is not letters, digits and : _ . -
# (at most 229 of them, so that the drop-in folder's name fits in 255
# bytes). The folder of Name is written as the reader leaves it, without
# empty and . components; blanks, quotes, backslashes and % in it are
# written quoted and escaped, so that systemd reads the folder as it
# stands.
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

# The configuration reader, shared with the runner.
# shellcheck source=dist/nightly-config.sh
. "$(dirname -- "$0")/nightly-config.sh"

# refuse FILE INSTANCE MESSAGE: a configuration that gets no drop-in.
refuse() {
  printf '%s%s: %s: %s; veldrix-nightly@%s.service may write nothing\n' \
    "$prefix" "$me" "$(nc_shown "$1")" "$3" "$2" >&2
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

# generate FILE INSTANCE: reads one configuration and writes its drop-in.
generate() {
  conf=$1
  instance=$2
  if ! nightly_config "$conf"; then
    refuse "$conf" "$instance" "$nc_error"
    return
  fi
  folder=$nc_folder
  user=$nc_user

  dir=$out/veldrix-nightly@$instance.service.d
  if ! mkdir -p -- "$dir" || ! {
    printf '# Written by %s from %s\n' "$me" "$conf"
    printf '[Unit]\nSourcePath=%s\n\n' "$(escape "$conf")"
    printf '[Service]\nReadWritePaths=%s\n' "$(quote "-$folder")"
    if [ -n "$user" ]; then printf 'User=%s\n' "$user"; fi
  } >"$dir/50-veldrix-conf.conf"; then
    printf '%s%s: %s: cannot write the drop-in in %s\n' "$prefix" "$me" "$(nc_shown "$conf")" "$dir" >&2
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
        "$prefix" "$me" "$(nc_shown "$conf")" "'$(nc_shown "$instance")'" >&2
      status=1
      continue
      ;;
  esac
  if [ ${#instance} -gt 229 ]; then
    printf '%s%s: %s: the instance name is longer than 229 bytes\n' "$prefix" "$me" "$(nc_shown "$conf")" >&2
    status=1
    continue
  fi
  generate "$conf" "$instance"
done
exit "$status"
