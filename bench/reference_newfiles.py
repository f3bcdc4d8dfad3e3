#!/usr/bin/env python3
"""A plain Python rendering of the list run, for the benchmark to compare with.

reference_newfiles.py Path Mask Name Nn Sn Dn En An Tn

Written the way one would write it without thinking of speed: read each
description file whole, split it into lines, cut the fields, compute the
day numbers, write the list and the trace. It follows the same rules as the
program on POSIX with standard output redirected (no colours, bytes as they
stand), for correct options (no option messages), so the benchmark can
check that both write the same list. It is not a second implementation to
maintain: nothing but the benchmark runs it.
"""
import os
import re
import sys
import time

MONTH_START = [0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365]
ENTRY_CHARACTERS = set(b"!#$%'()0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ^_`"
                       b"abcdefghijklmnopqrstuvwxyz~")
PREFIX = b" " * 31 + b"| "
PIECE_WIDTH = 46


def parse_number(text):
    """The number in `text`, or None."""
    s = text.rstrip(b" ").lstrip(b" ")
    negative = s[:1] == b"-"
    if s[:1] in (b"+", b"-"):
        s = s[1:]
    if s[:1] == b"$":
        s = s[1:]
        if not s or any(c not in b"0123456789ABCDEFabcdef" for c in s):
            return None
        value = int(s, 16)
        if value > 0xFFFFFFFF:
            return None
        if negative:
            value = -value & 0xFFFFFFFF
        return value - (1 << 32) if value >= 1 << 31 else value
    if not s or any(c not in b"0123456789" for c in s):
        return None
    value = -int(s) if negative else int(s)
    if value < -2147483648 or value > 2147483647:
        return None
    return value


def part(s, p, n):
    """The part of `s` from position p (1-based) for n characters."""
    p = max(p, 1)
    return s[p - 1:p - 1 + max(n, 0)]


def day_number(day, month, yy):
    if month > 2 and yy % 4 == 0:
        day += 1
    r = (1461 * abs(yy) + 2) // 4
    if yy < 0:
        r = -r
    return r + (MONTH_START[month - 1] if 1 <= month <= 13 else 0) + day


def today_number():
    now = time.localtime()
    return day_number(now.tm_mday, now.tm_mon, now.tm_year % 100)


def field16(text):
    value = parse_number(text)
    return 0 if value is None else value


class ListWriter:
    def __init__(self, settings, today, out, bbs):
        self.s = settings
        self.today = today
        self.out = out
        self.bbs = bbs
        self.previous = (b"", 0, b"", b"")
        self.pending = b""

    def date_number(self, date):
        first = field16(part(date, 1, 2))
        second = field16(part(date, 4, 2))
        third = field16(part(date, 7, 2))
        if self.s["T"] == 1:
            n = day_number(second, first, third)
        else:
            n = day_number(first, second, third)
        self.out.write(b"%s=>%d(%d),%d,%d\n" % (date, n, self.today - n, self.today,
                                                today_number()))
        return n

    def take_piece(self):
        text = self.pending
        if len(text) < PIECE_WIDTH:
            self.pending = b""
            return text
        i = PIECE_WIDTH
        while text[i - 1] != 32 and i > 1:
            i -= 1
        if i == 1:
            piece, rest = text[:PIECE_WIDTH], text[PIECE_WIDTH:]
        else:
            piece, rest = text[:i - 1], text[i:]
        self.pending = (rest.rstrip(b" ") + b" ")[:255]
        return piece

    def continuation(self):
        self.bbs.write(PREFIX + self.take_piece() + b"\r\n")

    def list_entry(self, entry):
        name, size, date, description = entry
        while True:
            n = self.date_number(date)
            if abs(self.today - n) > self.s["A"]:
                break
            if name == self.previous[0]:
                self.pending = (self.pending + description)[:255]
                self.continuation()
                break
            if self.pending:
                self.continuation()
                continue
            self.pending = description
            piece = self.take_piece()
            self.bbs.write(b"%s %8d  %s  %s\r\n" % (name, size, date, piece))
            break
        self.previous = entry

    def flush(self):
        while self.pending:
            self.continuation()


def lines_of(data):
    data = data.split(b"\x1a", 1)[0]
    lines = re.split(b"\r\n|\r|\n", data)
    if lines and lines[-1] == b"":
        lines.pop()
    return [line[:80] for line in lines]


def read_cd_file(path, settings, writer, out):
    with open(path, "rb") as f:
        data = f.read()
    k = settings["E"] - 10
    blanks = b" " * (k % 256)
    current = None
    for number, line in enumerate(lines_of(data), 1):
        if not line:
            writer.previous = (b"",) + writer.previous[1:]
            continue
        if writer.previous[0] and part(line, 1, k) == blanks:
            if current is not None:
                current = current[:3] + (part(line, settings["E"], 80),)
                writer.list_entry(current)
            continue
        if line[0] in ENTRY_CHARACTERS:
            size = parse_number(part(line, settings["S"], settings["W"]))
            if size is None:
                out.write(b"Possible error handling line %d\n%s\nLine handled as comment\n"
                          % (number, line))
                continue
            current = (part(line, settings["N"], 12), size, part(line, settings["D"], 8),
                       part(line, settings["E"], 80))
            writer.list_entry(current)


def matches(name, mask):
    def split(s):
        dot = s.rfind(".")
        return (s, None) if dot < 0 else (s[:dot], s[dot + 1:])

    def match(n, p):
        for i, c in enumerate(p):
            if c == "*":
                return True
            if i >= len(n):
                if c != "?":
                    return False
            elif c != "?" and c.lower() != n[i].lower():
                return False
        return len(n) <= len(p)

    nb, ne = split(name)
    pb, pe = split(mask)
    if (ne is None) != (pe is None) and mask != "*.*":
        return False
    return match(nb, pb) and (pe is None or match(ne or "", pe))


def walk_tree(directory, mask, settings, writer, out, list_id):
    with os.scandir(directory) as entries:
        subdirectories = [e.name for e in entries
                          if not e.name.startswith(".") and e.is_dir()]
    for name in subdirectories:
        walk_tree(directory + name + "/", mask, settings, writer, out, list_id)
    with os.scandir(directory) as entries:
        files = [e for e in entries if e.is_file() and matches(e.name, mask)]
    for e in files:
        st = e.stat()
        if (st.st_dev, st.st_ino) == list_id:
            continue
        path = directory + e.name
        out.write(b"OpenCDFile:" + os.fsencode(path) + b"\nDone.(CDFile)\n")
        read_cd_file(path, settings, writer, out)


def main():
    if len(sys.argv) < 9:
        sys.exit(__doc__)
    path, mask, name = sys.argv[1:4]
    options = {a[0].upper(): int(a[1:]) for a in sys.argv[4:]}
    settings = dict(options)
    settings["W"] = settings["D"] - settings["S"]
    out = sys.stdout.buffer
    out.write(b"\n VELDRIX v1.002, release date: 05/05/94 \n\n")
    today = today_number()
    if not path.endswith("/"):
        path += "/"
    out.write(b"OpenBBSFile:" + os.fsencode(name) + b"\n")
    with open(name, "wb") as bbs:
        bbs.write(b"  FileName     Size      Date    Description of File Contents\r\n"
                  b"============ ========  ========  "
                  b"============================================\r\n"
                  b"@X0B This file was created using \"VELDRIX\" by Brelloq\r\n")
        out.write(b"Done.(BBSFile)\n")
        st = os.fstat(bbs.fileno())
        writer = ListWriter(settings, today, out, bbs)
        walk_tree(path, mask, settings, writer, out, (st.st_dev, st.st_ino))
        writer.flush()


if __name__ == "__main__":
    main()
