# The systemd generator of the nightly service
# (examples/schedule/veldrix-nightly-generator.sh): each configuration
# gives a drop-in that names the folder of its list and its user, compared
# byte for byte; a configuration it refuses gets none and one message.
source "$(dirname "$0")/lib.sh"
GENERATOR=$(realpath "$TESTS_DIR/../examples/schedule/veldrix-nightly-generator.sh")
cd "$WORK" || exit 1
ETC=$WORK/conf/veldrix

# generate [ARGS...] : the generator under sh on $ETC into out/; leaves
# err and $RC.
generate() {
  RC=0
  sh "$GENERATOR" -d "$ETC" "$@" >gen-out 2>err </dev/null || RC=$?
}

# dropin FILE READ_WRITE_PATHS [USER] : the drop-in the generator writes
# for the configuration FILE in $ETC.
dropin() {
  printf '# Written by veldrix-nightly-generator from %s\n' "$ETC/$1"
  printf '[Unit]\nSourcePath=%s\n\n[Service]\nReadWritePaths=%s\n' "$ETC/$1" "$2"
  if [ -n "${3:-}" ]; then printf 'User=%s\n' "$3"; fi
}

long=$(printf 'n%.0s' {1..229})

# One configuration at a time: FILE|TEXT|READ_WRITE_PATHS|USER|MESSAGE,
# TEXT and READ_WRITE_PATHS as printf %b reads them. An empty
# READ_WRITE_PATHS: no drop-in, and MESSAGE on standard error, with exit
# code 1. Nothing in a configuration is ever run: no file pwned appears.
rm -f pwned
while IFS='|' read -r file text paths user message; do
  rm -rf conf out
  mkdir -p "$ETC"
  case $file in
    gone.conf) ln -s "$ETC/no-such-file" "$ETC/$file" ;;
    dir.conf) mkdir "$ETC/$file" ;;
    *) printf '%b' "$text" >"$ETC/$file" ;;
  esac
  generate out
  instance=${file%.conf}
  if [ -n "$paths" ]; then
    expect_rc 0
    expect_bytes "$file: messages" err ""
    expect_eq "$file: files written" "out/veldrix-nightly@$instance.service.d/50-veldrix-conf.conf" \
      "$(find out -type f | sort)"
    expect_bytes "$file: drop-in" "out/veldrix-nightly@$instance.service.d/50-veldrix-conf.conf" \
      "$(dropin "$file" "$(printf '%b' "$paths")" "$user")"$'\n'
  else
    expect_rc 1
    expect_bytes "$file: message" err "veldrix-nightly-generator: $ETC/$file: $message"$'\n'
    expect_eq "$file: files written" "" "$(find out -type f 2>/dev/null | sort)"
  fi
done < <(
  cat <<'EOF'
main.conf|Path=/srv/bbs/files\nMask=*.BBS\nName=/srv/bbs/text/NEWFILES.BBS\nOptions=N1 S13 D22 E32 A14 T0\nRequireEntries=no\nUser=bbs\n|"-/srv/bbs/text"|bbs|
plain.conf|Path=/srv/bbs/files\nMask=*.BBS\nName=/srv/bbs/text/NEWFILES.BBS\nOptions=N1 S13 D22 E32 A14 T0\n|"-/srv/bbs/text"||
empty-user.conf|Name=/srv/bbs/text/NEWFILES.BBS\nUser=\n|"-/srv/bbs/text"||
uid.conf|Name=/srv/bbs/text/NEWFILES.BBS\nUser=1001\n|"-/srv/bbs/text"|1001|
dotted-user.conf|Name=/srv/NEWFILES.BBS/L\nUser=bbs.x_y-z\n|"-/srv/NEWFILES.BBS"|bbs.x_y-z|
no-line-end.conf|# The last line has no line end.\nName=/srv/lists/NEWFILES.BBS|"-/srv/lists"||
last-name.conf|Name=/srv/first/L\n# Name=/etc/L\nName=/srv/second/L\n|"-/srv/second"||
blank.conf|Name=/srv/bbs/new files/NEWFILES.BBS\n|"-/srv/bbs/new files"||
specials.conf|Name=/srv/bbs/100% "best" \\files/NEWFILES.BBS\n|"-/srv/bbs/100%% \\"best\\" \\\\files"||
umlaut.conf|Name=/srv/bbs/Neuheiten-\xc3\xa4/NEWFILES.BBS\n|"-/srv/bbs/Neuheiten-\xc3\xa4"||
no-eval.conf|Name=/srv/$(touch pwned)/`touch pwned`\n|"-/srv/$(touch pwned)"||
main:2.conf|Name=/srv/a/L\n|"-/srv/a"||
relative.conf|Path=/srv/bbs/files\nMask=*.BBS\nName=text/NEWFILES.BBS\nOptions=N1\nUser=bbs\n|||Name=text/NEWFILES.BBS is no absolute path; veldrix-nightly@relative.service may write nothing
relative-eval.conf|Name=$(touch pwned)\n|||Name=$(touch pwned) is no absolute path; veldrix-nightly@relative-eval.service may write nothing
no-name.conf|Path=/srv/bbs/files\nMask=*.BBS\nOptions=N1\nUser=bbs\n|||Name= is missing; veldrix-nightly@no-name.service may write nothing
empty-name.conf|Path=/srv/bbs/files\nName=\n|||Name= is missing; veldrix-nightly@empty-name.service may write nothing
in-root.conf|Name=/NEWFILES.BBS\n|||Name=/NEWFILES.BBS lies in /, and the service may not write all of /; veldrix-nightly@in-root.service may write nothing
up.conf|Name=/srv/bbs/../../etc/NEWFILES.BBS\n|||Name=/srv/bbs/../../etc/NEWFILES.BBS holds a .. folder; veldrix-nightly@up.service may write nothing
folder.conf|Name=/srv/bbs/text/\n|||Name=/srv/bbs/text/ names no file; veldrix-nightly@folder.service may write nothing
crlf.conf|Name=/srv/bbs/text/NEWFILES.BBS\r\n|||Name= holds a control character; veldrix-nightly@crlf.service may write nothing
latin1.conf|Name=/srv/bbs/Neuheiten-\xe4/NEWFILES.BBS\n|||Name= is not UTF-8; veldrix-nightly@latin1.service may write nothing
two-users.conf|Name=/srv/a/L\nUser=bbs staff\n|||User= is no user name (letters, digits and _ . - only); veldrix-nightly@two-users.service may write nothing
option-user.conf|Name=/srv/a/L\nUser=-bbs\n|||User= is no user name (letters, digits and _ . - only); veldrix-nightly@option-user.service may write nothing
specifier-user.conf|Name=/srv/a/L\nUser=%u\n|||User= is no user name (letters, digits and _ . - only); veldrix-nightly@specifier-user.service may write nothing
notes.conf|Remember: back up the lists\n|||line 1 is no KEY=VALUE; veldrix-nightly@notes.service may write nothing
unit.conf|[Service]\nReadWritePaths=/\n|||line 1 is no KEY=VALUE; veldrix-nightly@unit.service may write nothing
unknown-key.conf|Name=/srv/a/L\nReadWritePaths=/\n|||line 2: unknown key 'ReadWritePaths'; veldrix-nightly@unknown-key.service may write nothing
escape-key.conf|\e[2J=1\n|||line 1: unknown key '?[2J'; veldrix-nightly@escape-key.service may write nothing
gone.conf||||cannot be read; veldrix-nightly@gone.service may write nothing
dir.conf||||cannot be read; veldrix-nightly@dir.service may write nothing
odd name.conf|Name=/srv/a/L\n|||'odd name' is no unit instance name (letters, digits and : _ . - only)
a@b.conf|Name=/srv/a/L\n|||'a@b' is no unit instance name (letters, digits and : _ . - only)
a\x2db.conf|Name=/srv/a/L\n|||'a\x2db' is no unit instance name (letters, digits and : _ . - only)
EOF
  # The longest instance name whose drop-in folder fits in 255 bytes, and
  # one more.
  printf '%s.conf|Name=/srv/a/L\\n|"-/srv/a"||\n' "$long"
  printf '%sn.conf|Name=/srv/a/L\\n|||the instance name is longer than 229 bytes\n' "$long"
)
expect_eq "no configuration was run" "" "$(ls pwned 2>/dev/null)"

# Several configurations: one refused leaves the others their drop-ins.
rm -rf conf out
mkdir -p "$ETC"
printf 'Path=/srv/bbs/files\nName=/srv/bbs/text/NEWFILES.BBS\nUser=bbs\n' >"$ETC/main.conf"
printf 'Name=lists/NEWFILES.BBS\n' >"$ETC/relative.conf"
printf 'Name=/srv/other/NEWFILES.BBS\n' >"$ETC/other.conf"
printf 'Name=/srv/ignored/NEWFILES.BBS\n' >"$ETC/main.conf.orig"
generate out
expect_rc 1
expect_eq "several: files written" \
  "out/veldrix-nightly@main.service.d/50-veldrix-conf.conf"$'\n'"out/veldrix-nightly@other.service.d/50-veldrix-conf.conf" \
  "$(find out -type f | sort)"
expect_bytes "several: main" out/veldrix-nightly@main.service.d/50-veldrix-conf.conf \
  "$(dropin main.conf '"-/srv/bbs/text"' bbs)"$'\n'
expect_bytes "several: other" out/veldrix-nightly@other.service.d/50-veldrix-conf.conf \
  "$(dropin other.conf '"-/srv/other"')"$'\n'
expect_bytes "several: messages" err \
  "veldrix-nightly-generator: $ETC/relative.conf: Name=lists/NEWFILES.BBS is no absolute path; veldrix-nightly@relative.service may write nothing"$'\n'

# Called as systemd calls it, with three folders: only the first is
# written.
rm -f "$ETC/relative.conf"
rm -rf out early late
generate out early late
expect_rc 0
expect_bytes "three folders: messages" err ""
expect_eq "three folders: files written" \
  "out/veldrix-nightly@main.service.d/50-veldrix-conf.conf"$'\n'"out/veldrix-nightly@other.service.d/50-veldrix-conf.conf" \
  "$(find out early late -type f 2>/dev/null | sort)"

# No configuration, or no folder of them: nothing written, no message.
for what in empty missing; do
  rm -rf conf out
  [ "$what" = missing ] || mkdir -p "$ETC"
  generate out
  expect_rc 0
  expect_bytes "$what configuration folder: messages" err ""
  expect_eq "$what configuration folder: files written" "" "$(find out -type f 2>/dev/null)"
done

# A wrong command line: exit code 64 and the usage line.
while IFS='|' read -r what args; do
  RC=0
  # shellcheck disable=SC2086 # the arguments are words
  sh "$GENERATOR" $args >gen-out 2>err </dev/null || RC=$?
  expect_rc 64
  expect_bytes "$what: usage" err \
    "usage: veldrix-nightly-generator [-d FOLDER] NORMAL-DIR [EARLY-DIR LATE-DIR]"$'\n'
done <<'EOF'
no folder|
two folders|out early
four folders|out early late more
relative configuration folder|-d etc out
unknown flag|-x out
EOF

finish
