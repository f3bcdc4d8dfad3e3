#!/usr/bin/env python3
"""Writes a tree of BBS file areas for the benchmarks.

make_tree.py DIR AREAS ENTRIES [TODAY] [DAYS]

DIR gets AREAS area directories (nested three deep in groups), each with a
FILES.BBS of ENTRIES entries in the default layout: name at 1, size at 13,
date at 22, description at 32, every third entry with continuation lines,
a comment line now and then and an empty line between groups of entries.
Dates spread over the DAYS days before TODAY (YYYY-MM-DD, default today;
DAYS default 1095, three years), so a 30-day window lists about one entry
in 36 and a window of 1200 days lists every one. The output is the same
for the same arguments.
"""
import datetime
import os
import random
import sys

WORDS = ("archive utility shareware door game editor viewer terminal "
         "protocol driver graphics sound network mailer offline reader "
         "with support for long file names and fast compression of text "
         "files version update patch release beta registered").split()


def description(rng, length):
    words = []
    while sum(len(w) + 1 for w in words) < length:
        words.append(rng.choice(WORDS))
    return " ".join(words)[:length]


def area_file(rng, entries, today, days):
    lines = ["; Files of this area", "; " + "-" * 60]
    for i in range(entries):
        date = today - datetime.timedelta(days=rng.randrange(days))
        name = "F%07d.ZIP" % rng.randrange(10**7)
        size = rng.randrange(100, 9_999_999)
        desc = description(rng, rng.randrange(10, 49))
        lines.append("%-12s%8d %s  %s" % (name, size, date.strftime("%d/%m/%y"), desc))
        if i % 3 == 0:
            for _ in range(rng.randrange(1, 4)):
                lines.append(" " * 29 + "| " + description(rng, rng.randrange(20, 48)))
        if i % 50 == 49:
            lines.append("")
        if i % 97 == 0:
            lines.append("; ---- uploads of the week ----")
    return "\r\n".join(lines) + "\r\n"


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    root, areas, entries = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    today = (datetime.date.fromisoformat(sys.argv[4]) if len(sys.argv) > 4
             else datetime.date.today())
    days = int(sys.argv[5]) if len(sys.argv) > 5 else 1095
    rng = random.Random(1994)
    for a in range(areas):
        path = os.path.join(root, "GROUP%02d" % (a % 10), "SUB%02d" % (a // 10 % 10),
                            "AREA%04d" % a)
        os.makedirs(path, exist_ok=True)
        with open(os.path.join(path, "FILES.BBS"), "w", newline="") as f:
            f.write(area_file(rng, entries, today, days))
        # Other files of the area, which the mask passes over.
        for k in range(3):
            open(os.path.join(path, "FILE%d.ZIP" % k), "w").close()


if __name__ == "__main__":
    main()
