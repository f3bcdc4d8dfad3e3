# shellcheck shell=sh
# SPDX-License-Identifier: MIT
# The reader of a veldrix-nightly configuration, one for the runner
# (veldrix-nightly -c) and the systemd generator (veldrix-nightly-generator)
# alike, so that a configuration one takes the other takes too. The build
# puts this text in place of the line of each script that sources it.
#
# A configuration is read as data, a line at a time; nothing in it is ever
# run. A line is KEY=VALUE, a comment (# first), or empty (blanks only);
# lines end in LF or CR LF. The keys are Path, Mask, Name, Options,
# RequireEntries and User; of a key given twice the last counts. Refused,
# with the line's number and the reason:
#   - a file that does not exist, is not a regular file or cannot be read;
#   - a line that is no KEY=VALUE, an unknown key;
#   - a value with a control character, one that begins or ends with a
#     blank, and one wrapped in quotes ('...' or "..."): values are taken
#     as written;
#   - an empty Path, Mask, Name or Options, and a missing one;
#   - an Options word that is not an option as veldrix reads it (a letter
#     N, S, D, E, A or T in either case, then a number: decimal with an
#     optional sign, or $ and hexadecimal digits), and fewer than five of
#     them (veldrix needs eight parameters for a list run);
#   - a Name that is not an absolute path, holds a .. component, names no
#     file (ends in /, /. or /..), lies in / itself (in any spelling: //X
#     and /./X too) or is not UTF-8;
#   - RequireEntries other than yes or no;
#   - a User that is not letters, digits and _ . - or begins with -.
#
# nightly_config FILE: reads FILE. On success it returns 0 and sets
# nc_path, nc_mask, nc_name, nc_options (the words, separated by blanks),
# nc_require (yes, no, or empty when not given), nc_user (empty for none)
# and nc_folder (the folder of Name without empty and . components);
# otherwise it returns 1 and sets nc_error to the reason.

# nc_shown TEXT: TEXT with its control characters shown as ?, so that a
# message stays one line.
nc_shown() {
  printf '%s' "$1" | LC_ALL=C tr '[:cntrl:]' '[?*]'
}

# nc_is_utf8 TEXT: TEXT is well-formed UTF-8, as systemd wants its paths
# (true where iconv is missing).
nc_is_utf8() {
  command -v iconv >/dev/null 2>&1 || return 0
  printf '%s' "$1" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1
}

# nc_option WORD: WORD is one option as veldrix reads it.
nc_option() {
  nc_rest=${1#[NnSsDdEeTtAa]}
  [ "$nc_rest" != "$1" ] || return 1
  nc_rest=${nc_rest#[+-]}
  case $nc_rest in
    '$'*)
      nc_rest=${nc_rest#?}
      case $nc_rest in '' | *[!0-9A-Fa-f]*) return 1 ;; esac
      ;;
    '' | *[!0-9]*) return 1 ;;
  esac
  return 0
}

# nc_check_name VALUE: sets nc_folder, or nc_error and returns 1.
nc_check_name() {
  case $1 in
    /*) ;;
    *)
      nc_error="Name=$1 is no absolute path"
      return 1
      ;;
  esac
  case $1/ in
    */../*)
      nc_error="Name=$1 holds a .. component"
      return 1
      ;;
  esac
  case ${1##*/} in
    '' | .)
      nc_error="Name=$1 names no file"
      return 1
      ;;
  esac
  nc_folder=
  nc_rest=${1%/*}/
  while [ -n "$nc_rest" ]; do
    nc_part=${nc_rest%%/*}
    nc_rest=${nc_rest#*/}
    case $nc_part in
      '' | .) ;;
      *) nc_folder=$nc_folder/$nc_part ;;
    esac
  done
  if [ -z "$nc_folder" ]; then
    nc_error="Name=$1 lies in / itself; give the list a folder of its own"
    return 1
  fi
  # The system's own folders are never given to the service to write: the
  # configuration (/etc/veldrix among them), the programs, the kernel's.
  case $nc_folder/ in
    /etc/* | /usr/* | /boot/* | /bin/* | /sbin/* | /lib/* | /lib32/* | /lib64/* | /libx32/* | \
      /dev/* | /proc/* | /sys/*)
      nc_error="Name=$1 lies in the system's folder ${nc_folder}; give the list a folder of its own"
      return 1
      ;;
  esac
  if ! nc_is_utf8 "$1"; then
    nc_error="Name= is not UTF-8"
    return 1
  fi
  return 0
}

# nc_check KEY VALUE: checks one value; sets nc_error and returns 1 when it
# is refused.
nc_check() {
  case $2 in
    *[[:cntrl:]]*)
      nc_error="$1= holds a control character"
      return 1
      ;;
    ' '*)
      nc_error="$1=$2 begins with a blank; values are taken as written"
      return 1
      ;;
    *' ')
      nc_error="$1=$2 ends with a blank; values are taken as written"
      return 1
      ;;
    \"*\" | \'*\')
      nc_error="$1=$2 is wrapped in quotes; values are taken as written, without quotes"
      return 1
      ;;
  esac
  case $1 in
    Path | Mask | Name | Options)
      if [ -z "$2" ]; then
        nc_error="$1= is empty"
        return 1
      fi
      ;;
  esac
  case $1 in
    Name) nc_check_name "$2" || return 1 ;;
    Options)
      nc_count=0
      set -f
      # shellcheck disable=SC2086 # the options are words
      set -- $2
      set +f
      for nc_word in "$@"; do
        if ! nc_option "$nc_word"; then
          nc_error="Options word '$nc_word' is no option (a letter N, S, D, E, A or T and a number)"
          return 1
        fi
        nc_count=$((nc_count + 1))
      done
      if [ "$nc_count" -lt 5 ]; then
        nc_error="Options= holds $nc_count options; a list run needs five at least (N, S, D, E and A)"
        return 1
      fi
      ;;
    RequireEntries)
      case $2 in
        yes | no) ;;
        *)
          nc_error="RequireEntries is yes or no, not '$2'"
          return 1
          ;;
      esac
      ;;
    User)
      case $2 in
        -* | . | .. | *[!A-Za-z0-9_.-]*)
          nc_error="User=$2 is no user name (letters, digits and _ . - only)"
          return 1
          ;;
      esac
      ;;
  esac
  return 0
}

# shellcheck disable=SC2034 # the values are the caller's to use
nightly_config() {
  nc_path='' nc_mask='' nc_name='' nc_options='' nc_require='' nc_user='' nc_folder='' nc_error=''
  if [ ! -e "$1" ]; then
    nc_error="does not exist"
    return 1
  fi
  if [ ! -f "$1" ]; then
    nc_error="is not a regular file"
    return 1
  fi
  if [ ! -r "$1" ]; then
    nc_error="cannot be read"
    return 1
  fi
  nc_cr=$(printf '\r')
  nc_seen=' '
  nc_number=0
  while IFS= read -r nc_line || [ -n "$nc_line" ]; do
    nc_number=$((nc_number + 1))
    nc_line=${nc_line%"$nc_cr"}
    case $nc_line in
      '#'*) continue ;;
      *[!' ']*) ;;
      *) continue ;;
    esac
    nc_key=${nc_line%%=*}
    nc_value=${nc_line#*=}
    if [ "$nc_key" = "$nc_line" ]; then
      nc_error="line $nc_number is no KEY=VALUE"
      return 1
    fi
    case $nc_key in
      Path | Mask | Name | Options | RequireEntries | User) ;;
      *)
        nc_error="line $nc_number: unknown key '$(nc_shown "$nc_key")'"
        return 1
        ;;
    esac
    if ! nc_check "$nc_key" "$nc_value"; then
      nc_error="line $nc_number: $(nc_shown "$nc_error")"
      return 1
    fi
    case $nc_key in
      Path) nc_path=$nc_value ;;
      Mask) nc_mask=$nc_value ;;
      Name) nc_name=$nc_value ;;
      Options) nc_options=$nc_value ;;
      RequireEntries) nc_require=$nc_value ;;
      User) nc_user=$nc_value ;;
    esac
    nc_seen="$nc_seen$nc_key "
  done <"$1"
  for nc_key in Path Mask Name Options; do
    case $nc_seen in
      *" $nc_key "*) ;;
      *)
        nc_error="$nc_key= is missing"
        return 1
        ;;
    esac
  done
  nc_check_name "$nc_name"
}
