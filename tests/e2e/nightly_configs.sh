# The table of nightly configurations, good and bad, that both the runner
# (veldrix-nightly -c) and the systemd generator read through the same
# reader: sourced by schedule_test.sh and nightly_generator_test.sh.
#
# nightly_configs : prints one configuration a line,
# FILE|TEXT|READ_WRITE_PATHS|USER|MESSAGE. TEXT and READ_WRITE_PATHS as
# printf %b reads them; @BASE@ in TEXT stands for the lines Path=, Mask=
# and Options= of a good configuration (three lines, so a Name after it
# is line 4). A good configuration has the READ_WRITE_PATHS and USER of its
# drop-in; an empty READ_WRITE_PATHS marks one the reader refuses with
# MESSAGE.
NIGHTLY_BASE='Path=/srv/bbs/files\nMask=*.BBS\nOptions=N1 S13 D22 E32 A14 T0\n'
nightly_configs() {
  local row
  while IFS= read -r row; do
    printf '%s\n' "${row//@BASE@/$NIGHTLY_BASE}"
  done <<'EOF'
main.conf|Path=/srv/bbs/files\nMask=*.BBS\nName=/srv/bbs/text/NEWFILES.BBS\nOptions=N1 S13 D22 E32 A14 T0\nRequireEntries=no\nUser=bbs\n|"-/srv/bbs/text"|bbs|
plain.conf|Path=/srv/bbs/files\nMask=*.BBS\nName=/srv/bbs/text/NEWFILES.BBS\nOptions=N1 S13 D22 E32 A14 T0\n|"-/srv/bbs/text"||
crlf.conf|Path=/srv/bbs/files\r\nMask=*.BBS\r\nName=/srv/bbs/text/NEWFILES.BBS\r\n\r\n# Every line ends in CR LF.\r\nOptions=N1 S13 D22 E32 A14 T0\r\nUser=bbs\r\n|"-/srv/bbs/text"|bbs|
empty-user.conf|@BASE@Name=/srv/bbs/text/NEWFILES.BBS\nUser=\n|"-/srv/bbs/text"||
uid.conf|@BASE@Name=/srv/bbs/text/NEWFILES.BBS\nUser=1001\n|"-/srv/bbs/text"|1001|
dotted-user.conf|@BASE@Name=/srv/NEWFILES.BBS/L\nUser=bbs.x_y-z\n|"-/srv/NEWFILES.BBS"|bbs.x_y-z|
no-line-end.conf|@BASE@# The last line has no line end.\nName=/srv/lists/NEWFILES.BBS|"-/srv/lists"||
blank-line.conf|@BASE@   \nName=/srv/lists/NEWFILES.BBS\n|"-/srv/lists"||
last-name.conf|@BASE@Name=/srv/first/L\n# Name=/etc/L\nName=/srv/second/L\n|"-/srv/second"||
blank.conf|@BASE@Name=/srv/bbs/new files/NEWFILES.BBS\n|"-/srv/bbs/new files"||
specials.conf|@BASE@Name=/srv/bbs/100% "best" \\files/NEWFILES.BBS\n|"-/srv/bbs/100%% \\"best\\" \\\\files"||
umlaut.conf|@BASE@Name=/srv/bbs/Neuheiten-\xc3\xa4/NEWFILES.BBS\n|"-/srv/bbs/Neuheiten-\xc3\xa4"||
no-eval.conf|@BASE@Name=/srv/$(touch pwned)/`touch pwned`\n|"-/srv/$(touch pwned)"||
main:2.conf|@BASE@Name=/srv/a/L\n|"-/srv/a"||
doubled.conf|@BASE@Name=//srv//bbs/./text/NEWFILES.BBS\n|"-/srv/bbs/text"||
var-below.conf|@BASE@Name=/var/lib/bbs/NEWFILES.BBS\n|"-/var/lib/bbs"||
library.conf|@BASE@Name=/library/NEWFILES.BBS\n|"-/library"||
lib64.conf|@BASE@Name=/lib64/X\n|||line 4: Name=/lib64/X lies in the system's folder /lib64; give the list a folder of its own
var.conf|@BASE@Name=/var/NEWFILES.BBS\n|||line 4: Name=/var/NEWFILES.BBS lies in /var itself, which holds other users' or services' data; give the list a folder of its own
run.conf|@BASE@Name=/run//NEWFILES.BBS\n|||line 4: Name=/run//NEWFILES.BBS lies in /run itself, which holds other users' or services' data; give the list a folder of its own
root-home.conf|@BASE@Name=/root/NEWFILES.BBS\n|||line 4: Name=/root/NEWFILES.BBS lies in /root itself, which holds other users' or services' data; give the list a folder of its own
home.conf|@BASE@Name=/home/NEWFILES.BBS\n|||line 4: Name=/home/NEWFILES.BBS lies in /home itself, which holds other users' or services' data; give the list a folder of its own
tmp.conf|@BASE@Name=/tmp/./NEWFILES.BBS\n|||line 4: Name=/tmp/./NEWFILES.BBS lies in /tmp itself, which holds other users' or services' data; give the list a folder of its own
dot-folder.conf|@BASE@Name=/etc/./X\n|||line 4: Name=/etc/./X lies in the system's folder /etc; give the list a folder of its own
config-folder.conf|@BASE@Name=/etc/veldrix/NEWFILES.BBS\n|||line 4: Name=/etc/veldrix/NEWFILES.BBS lies in the system's folder /etc/veldrix; give the list a folder of its own
usr-folder.conf|@BASE@Name=/usr//bin/X\n|||line 4: Name=/usr//bin/X lies in the system's folder /usr/bin; give the list a folder of its own
options.conf|Path=/srv/bbs/files\nMask=*.BBS\nName=/srv/a/L\nOptions=n$1 s+13 D$16 e32 A-1 t1 a$FFFF\n|"-/srv/a"||
relative.conf|@BASE@Name=text/NEWFILES.BBS\nUser=bbs\n|||line 4: Name=text/NEWFILES.BBS is no absolute path
relative-eval.conf|@BASE@Name=$(touch pwned)\n|||line 4: Name=$(touch pwned) is no absolute path
no-name.conf|@BASE@User=bbs\n|||Name= is missing
empty-name.conf|@BASE@Name=\n|||line 4: Name= is empty
in-root.conf|@BASE@Name=/NEWFILES.BBS\n|||line 4: Name=/NEWFILES.BBS lies in / itself; give the list a folder of its own
root-doubled.conf|@BASE@Name=//NEWFILES.BBS\n|||line 4: Name=//NEWFILES.BBS lies in / itself; give the list a folder of its own
root-dot.conf|@BASE@Name=/./NEWFILES.BBS\n|||line 4: Name=/./NEWFILES.BBS lies in / itself; give the list a folder of its own
up.conf|@BASE@Name=/srv/bbs/../../etc/NEWFILES.BBS\n|||line 4: Name=/srv/bbs/../../etc/NEWFILES.BBS holds a .. component
up-one.conf|@BASE@Name=/srv/bbs/../NEWFILES.BBS\n|||line 4: Name=/srv/bbs/../NEWFILES.BBS holds a .. component
up-end.conf|@BASE@Name=/srv/bbs/..\n|||line 4: Name=/srv/bbs/.. holds a .. component
folder.conf|@BASE@Name=/srv/bbs/text/\n|||line 4: Name=/srv/bbs/text/ names no file
dot-end.conf|@BASE@Name=/srv/bbs/text/.\n|||line 4: Name=/srv/bbs/text/. names no file
control.conf|@BASE@Name=/srv/bbs/text/NEWFILES.BBS\r\r\n|||line 4: Name= holds a control character
latin1.conf|@BASE@Name=/srv/bbs/Neuheiten-\xe4/NEWFILES.BBS\n|||line 4: Name= is not UTF-8
quoted-mask.conf|Path=/srv/bbs/files\nMask='FILES.BBS'\nName=/srv/a/L\nOptions=N1 S13 D22 E32 A14\n|||line 2: Mask='FILES.BBS' is wrapped in quotes; values are taken as written, without quotes
quoted-name.conf|@BASE@Name="/srv/a/L"\n|||line 4: Name="/srv/a/L" is wrapped in quotes; values are taken as written, without quotes
trailing-blank.conf|@BASE@Name=/srv/a/L \n|||line 4: Name=/srv/a/L  ends with a blank; values are taken as written
leading-blank.conf|Path= /srv/bbs/files\n|||line 1: Path= /srv/bbs/files begins with a blank; values are taken as written
options-comment.conf|Path=/srv/bbs/files\nMask=*.BBS\nName=/srv/a/L\nOptions=N1 S13 D24 E34 A30 T1  # Dates are American\n|||line 4: Options word '#' is no option (a letter N, S, D, E, A or T and a number)
options-word.conf|Path=/srv/bbs/files\nMask=*.BBS\nName=/srv/a/L\nOptions=N1 S13 D22 E32 A14 X1\n|||line 4: Options word 'X1' is no option (a letter N, S, D, E, A or T and a number)
options-hex.conf|Path=/srv/bbs/files\nMask=*.BBS\nName=/srv/a/L\nOptions=N$ S13 D22 E32 A14\n|||line 4: Options word 'N$' is no option (a letter N, S, D, E, A or T and a number)
options-few.conf|Path=/srv/bbs/files\nMask=*.BBS\nName=/srv/a/L\nOptions=N1 S13 D22 E32\n|||line 4: Options= holds 4 options; a list run needs five at least (N, S, D, E and A)
no-options.conf|Path=/srv/bbs/files\nMask=*.BBS\nName=/srv/a/L\n|||Options= is missing
require-entries.conf|@BASE@Name=/srv/a/L\nRequireEntries=1\n|||line 5: RequireEntries is yes or no, not '1'
two-users.conf|@BASE@Name=/srv/a/L\nUser=bbs staff\n|||line 5: User=bbs staff is no user name (letters, digits and _ . - only)
option-user.conf|@BASE@Name=/srv/a/L\nUser=-bbs\n|||line 5: User=-bbs is no user name (letters, digits and _ . - only)
specifier-user.conf|@BASE@Name=/srv/a/L\nUser=%u\n|||line 5: User=%u is no user name (letters, digits and _ . - only)
notes.conf|Remember: back up the lists\n|||line 1 is no KEY=VALUE
no-key.conf|# A comment\n\nPath /srv/bbs/files\n|||line 3 is no KEY=VALUE
unit.conf|[Service]\nReadWritePaths=/\n|||line 1 is no KEY=VALUE
unknown-key.conf|@BASE@Name=/srv/a/L\nReadWritePaths=/\n|||line 5: unknown key 'ReadWritePaths'
spaced-key.conf|Path =/srv/bbs/files\n|||line 1: unknown key 'Path '
escape-key.conf|\e[2J=1\n|||line 1: unknown key '?[2J'
EOF
}
