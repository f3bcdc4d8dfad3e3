#!/usr/bin/env python3
"""Whole-program benchmark: list runs as multiples of a floor that only reads and writes.

run.py VELDRIX [--floor FLOOR] [--rounds 21] [--areas 2000] [--entries 250] [--trees DIR]

On a shared, noisy machine seconds say little, so every time is taken
against a floor measured in the same round: veldrix_floor (bench/floor.cc,
built next to the program in bench/), which walks the tree the way a list
run must (through directory descriptors, each directory listed once for its
subdirectories and, after a rewind, once more for its files), reads every
description file through a 64 KiB buffer and writes as many bytes as the
run being measured writes to its trace and its list, in 64 KiB writes, and
does nothing else. Two more columns: the same floor listing each directory
only once (veldrix_floor --once), and the older floor, the cost of reading
the files with two ready-made tools,

    find TREE -name FILES.BBS -type f -exec cat {} + > /dev/null

Each round runs every list run paired with its floor, the order within
each pair alternating from round to round, with the console and the list
written to files; every command is pinned to one processor (taskset, when
there is one). The table shows the median over the rounds (after one
warm-up round, which also measures the sizes the floor writes) of each
run's time divided by its floor's in the same round, for the wall-clock
time and for the processor time (user + system), which the other jobs of
a shared machine disturb less. Before every timed command the outputs of
the one before are removed and written-back pages synced (untimed), so
that no run pays for the disk writes of the last. Besides:
  - the peak resident memory of the A30 run over the tree and over a tree
    ten times larger (ten copies of it, hard links to the same files, so no
    extra disk), over a chain of 2000 directories one inside the other
    (every level open at once), and over 200 areas of 250 and of 2500 entries (the same
    directories, ten times the lines);
  - the heap allocations of the whole run (valgrind memcheck's "total heap
    usage") for the same number of files with ten times the lines;
  - a list run over 100,000 empty directories made in random order (so
    that the walk meets their inodes in no order), against a floor of
    listing the same directories, find TREE -type d > /dev/null, and its
    peak memory;
  - how many times faster the program is than bench/reference_newfiles.py,
    a plain Python rendering of the same rules (whole processes, paired
    rounds, 200 x 250 tree by default); the two lists must be the same.

--trees keeps the generated trees in DIR for later runs (they are made
again when the arguments or the date differ).
"""
import argparse
import datetime
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
OPTIONS = ["N1", "S13", "D22", "E32"]


def make_tree(root, areas, entries, today):
    stamp = os.path.join(root, "STAMP")
    want = "%d %d %s\n" % (areas, entries, today)
    if os.path.exists(stamp) and open(stamp).read() == want:
        return
    shutil.rmtree(root, ignore_errors=True)
    subprocess.run([sys.executable, os.path.join(HERE, "make_tree.py"), os.path.join(root, "t"),
                    str(areas), str(entries), today], check=True)
    with open(stamp, "w") as f:
        f.write(want)


def make_tenfold(root, tree):
    """Ten copies of the tree's directories, their files hard links."""
    stamp = os.path.join(root, "STAMP")
    want = str(os.stat(os.path.join(tree, "..", "STAMP")).st_mtime) + "\n"
    if os.path.exists(stamp) and open(stamp).read() == want:
        return
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(os.path.join(root, "t"))
    for i in range(10):
        subprocess.run(["cp", "-al", tree, os.path.join(root, "t", "COPY%d" % i)], check=True)
    with open(stamp, "w") as f:
        f.write(want)


def make_directories(root, count):
    """`count` empty directories, two levels deep, made in random order."""
    stamp = os.path.join(root, "STAMP")
    want = "%d\n" % count
    if os.path.exists(stamp) and open(stamp).read() == want:
        return
    shutil.rmtree(root, ignore_errors=True)
    side = max(1, int(count ** 0.5))
    paths = [os.path.join(root, "t", "D%04d" % (i // side), "S%04d" % (i % side))
             for i in range(count)]
    random.Random(count).shuffle(paths)
    for path in paths:
        os.makedirs(path, exist_ok=True)
    with open(stamp, "w") as f:
        f.write(want)


def make_chain(root, levels, today):
    """A chain of `levels` directories, each inside the one before, a small
    description file at every hundredth: every level is open at once at
    the bottom of the walk."""
    stamp = os.path.join(root, "STAMP")
    want = "%d %s\n" % (levels, today)
    if os.path.exists(stamp) and open(stamp).read() == want:
        return
    shutil.rmtree(root, ignore_errors=True)
    path = os.path.join(root, "t")
    os.makedirs(path)
    for level in range(levels):
        path = os.path.join(path, "D")
        os.mkdir(path)
        if level % 100 == 0:
            with open(os.path.join(path, "FILES.BBS"), "w") as f:
                f.write("%-12s%8d %s  Level %d\n" %
                        ("L%04d.ZIP" % level, 1000,
                         datetime.date.fromisoformat(today).strftime("%d/%m/%y"), level))
    with open(stamp, "w") as f:
        f.write(want)


def tree_size(tree):
    files = size = lines = 0
    for directory, _, names in os.walk(tree):
        for name in names:
            if name == "FILES.BBS":
                with open(os.path.join(directory, name), "rb") as f:
                    data = f.read()
                files += 1
                size += len(data)
                lines += data.count(b"\n")
    return files, size, lines


def settle(*paths):
    """Before a timed run: the outputs of the last one removed and every
    dirty page written back, so that no round pays for the one before it."""
    for path in paths:
        if os.path.exists(path):
            os.remove(path)
    os.sync()


def pinned(argv, cpu):
    """`argv` run on processor `cpu` alone, when taskset is there."""
    if cpu is None:
        return argv
    if isinstance(argv, str):
        return "taskset -c %d %s" % (cpu, argv)
    return ["taskset", "-c", str(cpu)] + argv


def timed(argv, stdout_path, shell=False, outputs=()):
    """Wall-clock and processor (user + system) seconds of one whole process."""
    settle(stdout_path if stdout_path != os.devnull else "", *outputs)
    with open(stdout_path, "wb") as out:
        start = time.perf_counter()
        process = subprocess.Popen(argv, stdout=out, stderr=subprocess.DEVNULL, shell=shell)
        _, status, usage = os.wait4(process.pid, 0)
        seconds = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    process.returncode = code
    if code != 0:
        sys.exit("failed (%d): %s" % (code, argv))
    return seconds, usage.ru_utime + usage.ru_stime


def run(argv, stdout_path, shell=False, outputs=()):
    """Wall-clock seconds of one whole process."""
    return timed(argv, stdout_path, shell, outputs)[0]


def peak_memory(argv, work):
    """Peak resident KiB of one process, as GNU time reports it (a forked
    Python would count its own memory before the exec)."""
    out = os.path.join(work, "time")
    with open(os.path.join(work, "trace"), "wb") as trace:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out] + argv, stdout=trace,
                       stderr=subprocess.DEVNULL, check=True)
    return int(open(out).read().split()[-1])


def heap_allocations(argv, work):
    log = os.path.join(work, "memcheck.log")
    subprocess.run(["valgrind", "--tool=memcheck", "--log-file=" + log] + argv,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    text = open(log).read()
    match = re.search(r"total heap usage: ([\d,]+) allocs", text)
    return int(match.group(1).replace(",", ""))


def machine():
    try:
        text = subprocess.run(["lscpu"], capture_output=True, text=True).stdout
        model = re.search(r"Model name:\s*(.*)", text).group(1).strip()
    except (OSError, AttributeError):
        model = "unknown"
    return "%s, %d cores" % (model, os.cpu_count())


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("veldrix")
    parser.add_argument("--floor", help="the floor program (default: bench/veldrix_floor "
                        "in the program's build directory)")
    parser.add_argument("--areas", type=int, default=2000)
    parser.add_argument("--entries", type=int, default=250)
    parser.add_argument("--rounds", type=int, default=21)
    parser.add_argument("--cpu", type=int, help="the processor to pin to (default: the last "
                        "this process may use; -1: no pinning)")
    parser.add_argument("--python-areas", type=int, default=200)
    parser.add_argument("--directories", type=int, default=100000)
    parser.add_argument("--levels", type=int, default=2000)
    parser.add_argument("--trees", help="keep the generated trees here")
    parser.add_argument("--skip", default="",
                        help="comma list of: memory,allocs,directories,python")
    args = parser.parse_args()
    skip = set(filter(None, args.skip.split(",")))
    veldrix = os.path.abspath(args.veldrix)
    floor_program = os.path.abspath(args.floor or os.path.join(os.path.dirname(veldrix), "bench",
                                                               "veldrix_floor"))
    if not os.access(floor_program, os.X_OK):
        sys.exit("no floor program at %s (build the bench preset, or give --floor)" %
                 floor_program)
    cpu = args.cpu
    if cpu is None:
        cpu = max(os.sched_getaffinity(0))
    if cpu < 0 or shutil.which("taskset") is None:
        cpu = None
    today = datetime.date.today().isoformat()

    scratch = tempfile.mkdtemp(prefix="veldrix-bench.")
    trees = args.trees or scratch
    os.makedirs(trees, exist_ok=True)
    try:
        make_tree(os.path.join(trees, "default"), args.areas, args.entries, today)
        tree = os.path.join(trees, "default", "t")
        files, size, lines = tree_size(tree)
        listing = os.path.join(scratch, "NEWFILES.BBS")
        console = os.path.join(scratch, "trace")

        def list_run(days, root=tree):
            return [veldrix, root, "FILES.BBS", listing] + OPTIONS + ["A%d" % days, "T0"]

        find_cat = pinned("find '%s' -name FILES.BBS -type f -exec cat {} + > /dev/null" % tree,
                          cpu)
        runs = [("A30", list_run(30)), ("A1200 (every entry listed)", list_run(1200))]
        # The warm-up round: each run once, for the sizes its floor writes.
        floors = {}
        onces = {}
        for label, argv in runs:
            timed(pinned(argv, cpu), console, outputs=[listing])
            floors[label] = pinned([floor_program, tree, "FILES.BBS",
                                    str(os.path.getsize(console)), str(os.path.getsize(listing)),
                                    listing], cpu)
            onces[label] = floors[label][:-5] + ["--once"] + floors[label][-5:]
            timed(floors[label], console, outputs=[listing])
        timed(find_cat, os.devnull, shell=True)

        ratios = {label: {"wall": [], "cpu": [], "find": [], "once": []} for label, _ in runs}
        floor_seconds = {label: [] for label, _ in runs}
        once_seconds = {label: [] for label, _ in runs}
        find_seconds = []
        for round_number in range(args.rounds):
            find_wall, _ = timed(find_cat, os.devnull, shell=True)
            find_seconds.append(find_wall)
            for label, argv in runs:
                pair = [("floor", floors[label]), ("once", onces[label]),
                        ("run", pinned(argv, cpu))]
                if round_number % 2 == 1:
                    pair.reverse()
                got = {}
                for name, command in pair:
                    got[name] = timed(command, console, outputs=[listing])
                (wall, processor), (floor_wall, floor_processor) = got["run"], got["floor"]
                ratios[label]["wall"].append(wall / floor_wall)
                ratios[label]["cpu"].append(processor / floor_processor)
                ratios[label]["find"].append(wall / find_wall)
                ratios[label]["once"].append(wall / got["once"][0])
                floor_seconds[label].append(floor_wall)
                once_seconds[label].append(got["once"][0])

        median = statistics.median
        print("Machine: %s; %s" % (machine(), "pinned to processor %d" % cpu if cpu is not None
                                   else "not pinned"))
        print("Tree: %d areas x %d entries: %d files, %.1f MB, %d lines" %
              (args.areas, args.entries, files, size / 1e6, lines))
        print("Floor (veldrix_floor), median of %d rounds: %s" %
              (args.rounds, ", ".join("%.3f s for %s" % (median(floor_seconds[label]),
                                                         label.split()[0]) for label, _ in runs)))
        print("Floor listing once (veldrix_floor --once), median of %d rounds: %s" %
              (args.rounds, ", ".join("%.3f s for %s" % (median(once_seconds[label]),
                                                         label.split()[0]) for label, _ in runs)))
        print("Floor (find + cat), median of %d rounds: %.3f s" %
              (args.rounds, median(find_seconds)))
        print()
        print("| Run | x floor (median) | min | max | x floor, processor time "
              "| x floor listing once | x find + cat |")
        print("|---|---|---|---|---|---|---|")
        for label, _ in runs:
            r = ratios[label]
            print("| %s | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f |" %
                  (label, median(r["wall"]), min(r["wall"]), max(r["wall"]), median(r["cpu"]),
                   median(r["once"]), median(r["find"])))

        print()
        print("| Measure | Value | min | max |")
        print("|---|---|---|---|")
        if "memory" not in skip:
            make_tenfold(os.path.join(trees, "tenfold"), tree)
            tenfold = os.path.join(trees, "tenfold", "t")
            peak = peak_memory(list_run(30), scratch)
            peak10 = peak_memory(list_run(30, tenfold), scratch)
            print("| Peak memory, A30, default tree | %d KiB | | |" % peak)
            print("| Peak memory, A30, ten copies of the tree (10 x the directories) "
                  "| %d KiB (%+.1f %%) | | |" % (peak10, 100.0 * (peak10 - peak) / peak))
            # The same directories with ten times the lines in every file.
            make_tree(os.path.join(trees, "lines1"), args.python_areas, args.entries, today)
            make_tree(os.path.join(trees, "lines10"), args.python_areas, 10 * args.entries, today)
            peak_l1 = peak_memory(list_run(30, os.path.join(trees, "lines1", "t")), scratch)
            peak_l10 = peak_memory(list_run(30, os.path.join(trees, "lines10", "t")), scratch)
            make_chain(os.path.join(trees, "chain"), args.levels, today)
            peak_chain = peak_memory(list_run(30, os.path.join(trees, "chain", "t")), scratch)
            print("| Peak memory, A30, a chain of %d directories, one inside the other | %d KiB "
                  "| | |" % (args.levels, peak_chain))
            print("| Peak memory, A30, %d areas x %d entries | %d KiB | | |" %
                  (args.python_areas, args.entries, peak_l1))
            print("| Peak memory, A30, %d areas x %d entries (10 x the lines) | %d KiB (%+.1f %%) "
                  "| | |" % (args.python_areas, 10 * args.entries, peak_l10,
                             100.0 * (peak_l10 - peak_l1) / peak_l1))

        if "allocs" not in skip:
            small = os.path.join(trees, "allocs1")
            large = os.path.join(trees, "allocs10")
            make_tree(small, 20, 250, today)
            make_tree(large, 20, 2500, today)
            a1 = heap_allocations(list_run(30, os.path.join(small, "t")), scratch)
            a10 = heap_allocations(list_run(30, os.path.join(large, "t")), scratch)
            l1 = tree_size(os.path.join(small, "t"))[2]
            l10 = tree_size(os.path.join(large, "t"))[2]
            print("| Heap allocations, 20 files of 250 entries (%d lines) | %d | | |" % (l1, a1))
            print("| Heap allocations, 20 files of 2500 entries (%d lines) | %d | | |" % (l10, a10))

        if "directories" not in skip:
            make_directories(os.path.join(trees, "directories"), args.directories)
            dtree = os.path.join(trees, "directories", "t")
            walk = pinned(list_run(30, dtree), cpu)
            listed = pinned("find '%s' -type d > /dev/null" % dtree, cpu)
            walked = []
            for round_number in range(args.rounds + 1):
                base = run(listed, os.devnull, shell=True)
                seconds = run(walk, console, outputs=[listing])
                if round_number > 0:
                    walked.append(seconds / base)
            print("| A30, %d empty directories made in random order, x `find TREE -type d` "
                  "| %.2f | %.2f | %.2f |" % (args.directories, statistics.median(walked),
                                              min(walked), max(walked)))
            print("| Peak memory, A30, %d empty directories | %d KiB | | |" %
                  (args.directories, peak_memory(list_run(30, dtree), scratch)))

        if "python" not in skip:
            ptrees = os.path.join(trees, "python")
            make_tree(ptrees, args.python_areas, args.entries, today)
            ptree = os.path.join(ptrees, "t")
            mine = pinned(list_run(30, ptree), cpu)
            theirs = pinned([sys.executable, os.path.join(HERE, "reference_newfiles.py"), ptree,
                      "FILES.BBS", listing + ".py"] + OPTIONS + ["A30", "T0"], cpu)
            faster = []
            for round_number in range(args.rounds + 1):
                t_mine = run(mine, console, outputs=[listing])
                t_theirs = run(theirs, console + ".py", outputs=[listing + ".py"])
                if round_number > 0:
                    faster.append(t_theirs / t_mine)
            same = open(listing, "rb").read() == open(listing + ".py", "rb").read()
            print("| Plain Python script of the same rules, %d x %d tree, A30 | %.0f x faster "
                  "(lists %s) | %.0f | %.0f |" %
                  (args.python_areas, args.entries, statistics.median(faster),
                   "the same" if same else "DIFFER", min(faster), max(faster)))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
