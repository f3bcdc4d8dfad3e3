# The console on a real terminal: clear screen, colours, and bytes from
# outside shown as PC glyphs rather than sent to the terminal.
source "$(dirname "$0")/lib.sh"
cd "$WORK"
# script -qec and stty -onlcr are util-linux's; other systems' script takes
# other options.
case "$(script --version 2>/dev/null || true)" in
  *util-linux*) ;;
  *)
    echo "script of util-linux is not installed: the terminal cases are skipped"
    exit 77
    ;;
esac

# on_terminal ARGS...: runs the program on a pseudo-terminal; leaves what
# the terminal received in $WORK/tty (line ends as the terminal sends them).
# script runs its command with $SHELL, which may be a shell without the
# $'...' quoting that printf %q produces, so bash is named here.
on_terminal() {
  local command
  command=$(printf '%q ' faketime "1994-05-05 12:00:00" "$VELDRIX" "$@")
  RC=0
  SHELL="$BASH" script -qec "stty -onlcr; $command" /dev/null </dev/null >tty || RC=$?
}

CLS=$'\e[H\e[2J'
GREEN=$'\e[32m'
BLUE=$'\e[94m'
GREY=$'\e[39m'

on_terminal
# Clear screen and colour 7 at the start, the banner in green, the usage
# screen in light blue, and colour 7 at the end.
screen="$CLS$GREY$CLS"$'\n'"$GREEN VELDRIX v1.002, release date: 05/05/94 "$'\n\n'"$GREY"
screen+=$'\n'"$BLUE${USAGE#$'\n'}$GREY"
expect_bytes "usage screen on a terminal" tty "$screen"
expect_rc 0

# A list name with an escape sequence in it is shown, not obeyed.
on_terminal none "*.BBS" $'list\e[31m.bbs' N1 S13 D22 E32 A30
expect_bytes "trace on a terminal" tty \
  "$CLS$GREY$CLS"$'\n'"$GREEN VELDRIX v1.002, release date: 05/05/94 "$'\n\n'"${GREY}OpenBBSFile:list←[31m.bbs"$'\n'"Done.(BBSFile)"$'\n'"Warning: Path not found: none/"$'\n'
expect_rc 0
[ -f $'list\e[31m.bbs' ] || fail "the list was not created under its own name"

finish
