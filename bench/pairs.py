#!/usr/bin/env python3
"""Times commands as whole processes, in pairs: rowjitter, then its
baseline, then rowjitter again, and so on, so that a drift in the machine's
speed touches both alike. Each command runs without a shell, its standard
output read through a pipe and thrown away. Prints the median wall time
of each command and, for each baseline, the median of the ratios taken pair
by pair.

    pairs.py RUNS COMMAND BASELINE [BASELINE ...]

COMMAND and each BASELINE are single strings, split on spaces. With several
baselines, each takes its turn after COMMAND. Every file that a command
names is first dropped from the page cache and read once, so that each is
cached the same way, however it was written. The output is one line of
JSON."""
import json
import os
import statistics
import subprocess
import sys
import time


def timed(argv):
    """Wall seconds of one run of argv."""
    start = time.perf_counter()
    process = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    while process.stdout.read(1 << 20):
        pass
    status = process.wait()
    elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{argv[0]} failed with status {status}")
    return elapsed


def settle_in_cache(path):
    """Drops the page cache's copy of a file and reads it once: a file just
    written is held in the cache otherwise than one read, and was timed
    59 against 39 ms for that alone."""
    descriptor = os.open(path, os.O_RDONLY)
    try:
        os.fsync(descriptor)  # only pages written back can be dropped
        os.posix_fadvise(descriptor, 0, 0, os.POSIX_FADV_DONTNEED)
        while os.read(descriptor, 1 << 20):
            pass
    finally:
        os.close(descriptor)


def main():
    runs = int(sys.argv[1])
    commands = [text.split() for text in sys.argv[2:]]
    for path in {word for argv in commands for word in argv[1:]}:
        if os.path.isfile(path):
            settle_in_cache(path)
    for argv in commands:  # warm the page cache and the program
        timed(argv)
        timed(argv)
    times = [[] for _ in commands]
    for _ in range(runs):
        for i, argv in enumerate(commands):
            times[i].append(timed(argv))
    result = {
        "median_ms": [statistics.median(t) * 1000 for t in times],
        "ratio": [statistics.median(a / b for a, b in zip(times[0], t)) for t in times[1:]],
    }
    print(json.dumps(result))


if __name__ == "__main__":
    main()
