# The systemd generator of the nightly service (veldrix-nightly-generator,
# built beside the program): each
# configuration gives a drop-in that names the folder of its list and its
# user, compared byte for byte; a configuration it refuses gets none and
# one message.
source "$(dirname "$0")/lib.sh"
source "$TESTS_DIR/e2e/nightly_configs.sh"
GENERATOR=$(dirname "$VELDRIX_BINARY")/veldrix-nightly-generator
if emulated; then
  launcher "$GENERATOR" "$WORK/.tools/veldrix-nightly-generator-emulated"
  GENERATOR=$WORK/.tools/veldrix-nightly-generator-emulated
fi
cd "$WORK" || exit 1
ETC=$WORK/conf/veldrix

# generate [ARGS...] : the generator on $ETC into out/; leaves
# err and $RC.
generate() {
  RC=0
  "$GENERATOR" -d "$ETC" "$@" >gen-out 2>err </dev/null || RC=$?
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
# TEXT and READ_WRITE_PATHS as printf %b reads them: the table the runner
# reads too (nightly_configs.sh), then the cases of the generator alone.
# An empty READ_WRITE_PATHS: no drop-in, and MESSAGE on standard error,
# with exit code 1. Nothing in a configuration is ever run: no file pwned
# appears.
rm -f pwned
while IFS='|' read -r file text paths user message; do
  rm -rf conf out
  mkdir -p "$ETC"
  case $file in
    gone.conf) ln -s "$ETC/no-such-file" "$ETC/$file" ;;
    dir.conf) mkdir "$ETC/$file" ;;
    fifo.conf) mkfifo "$ETC/$file" ;;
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
    case $message in
      *" is no unit instance name "* | *"the instance name is longer"*) ;;
      *) message+="; veldrix-nightly@$instance.service may write nothing" ;;
    esac
    expect_bytes "$file: message" err "veldrix-nightly-generator: $ETC/$file: $message"$'\n'
    expect_eq "$file: files written" "" "$(find out -type f 2>/dev/null | sort)"
  fi
done < <(
  nightly_configs
  cat <<EOF
gone.conf||||does not exist
dir.conf||||is not a regular file
fifo.conf||||is not a regular file
odd name.conf|${NIGHTLY_BASE}Name=/srv/a/L\\n|||'odd name' is no unit instance name (letters, digits and : _ . - only)
a@b.conf|${NIGHTLY_BASE}Name=/srv/a/L\\n|||'a@b' is no unit instance name (letters, digits and : _ . - only)
a\\x2db.conf|${NIGHTLY_BASE}Name=/srv/a/L\\n|||'a\\x2db' is no unit instance name (letters, digits and : _ . - only)
EOF
  # The longest instance name whose drop-in folder fits in 255 bytes, and
  # one more.
  printf '%s.conf|%sName=/srv/a/L\\n|"-/srv/a"||\n' "$long" "$NIGHTLY_BASE"
  printf '%sn.conf|%sName=/srv/a/L\\n|||the instance name is longer than 229 bytes\n' "$long" "$NIGHTLY_BASE"
)
expect_eq "no configuration was run" "" "$(ls pwned 2>/dev/null)"

# Several configurations: one refused leaves the others their drop-ins.
rm -rf conf out
mkdir -p "$ETC"
printf '%bName=/srv/bbs/text/NEWFILES.BBS\nUser=bbs\n' "$NIGHTLY_BASE" >"$ETC/main.conf"
printf '%bName=lists/NEWFILES.BBS\n' "$NIGHTLY_BASE" >"$ETC/relative.conf"
printf '%bName=/srv/other/NEWFILES.BBS\n' "$NIGHTLY_BASE" >"$ETC/other.conf"
printf '%bName=/srv/ignored/NEWFILES.BBS\n' "$NIGHTLY_BASE" >"$ETC/main.conf.orig"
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
  "veldrix-nightly-generator: $ETC/relative.conf: line 4: Name=lists/NEWFILES.BBS is no absolute path; veldrix-nightly@relative.service may write nothing"$'\n'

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
  "$GENERATOR" $args >gen-out 2>err </dev/null || RC=$?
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
