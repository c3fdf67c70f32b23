#!/usr/bin/env python3
"""Times iarmeval on generated .DAT files and prints the figures beside the limits.

A file of N specimens is generated (random positive definite tensors, a little
noise, the values written "###.##^^^^" as orvik writes them, three and six
directions mixed, AARM and AIRM), then iarmeval runs on it pinned to one core
(when taskset is there) in four ways: summary only (-q), the full report, the
CSV table, and the MagIC table. Each run's CPU time (user + system) and peak
resident memory come from GNU time (wait4 without it). The memory is measured
at two file lengths: bounded memory means the peak does not grow with the file.

Usage: iarmeval_bench.py BUILD_DIR [SPECIMENS]   (default 100000)
"""

import math
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

HALF = math.sqrt(0.5)
FIELDS = [(1, 0, 0), (0, 1, 0), (0, 0, 1), (HALF, HALF, 0), (0, HALF, HALF), (HALF, 0, HALF)]


def dat_value(v):
    if v == 0:
        return "  0.00E+00"
    e = math.floor(math.log10(abs(v))) - 1
    mantissa = v / 10**e
    if abs(round(mantissa, 2)) >= 100:
        e += 1
        mantissa = v / 10**e
    return "%6.2fE%+03d" % (mantissa, e)


def generate(path, count, seed=1):
    rng = random.Random(seed)
    with open(path, "w", newline="") as out:
        for n in range(count):
            # K = diag + small symmetric part: positive definite, axes anywhere.
            d = [rng.uniform(2.0, 3.0) for _ in range(3)]
            o = [rng.uniform(-0.3, 0.3) for _ in range(3)]
            k = [[d[0], o[0], o[2]], [o[0], d[1], o[1]], [o[2], o[1], d[2]]]
            directions = 6 if n % 2 == 0 else 3
            values = []
            for f in FIELDS[:directions]:
                for i in range(3):
                    m = sum(k[i][j] * f[j] for j in range(3)) + rng.gauss(0, 0.005)
                    values.append(dat_value(m))
            af = " 100E-03" if n % 3 else " 000E+00"
            out.write(f"S{n:07d}, 500E-07,{af}," + ",".join(values) + "\r\n")


def timed(command, work):
    """CPU seconds, wall seconds, peak RSS in KiB and exit status of one run.

    GNU time reports the peak of the program alone; wait4 on a child forked
    from this script would also count the script's own pages before the exec.
    """
    report = os.path.join(work, "time.out")
    gnu_time = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None
    prefix = [gnu_time, "-f", "%U %S %M", "-o", report] if gnu_time else []
    start = time.monotonic()
    with open(os.devnull, "wb") as sink:
        child = subprocess.Popen(prefix + command, stdout=sink, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    cpu, rss = usage.ru_utime + usage.ru_stime, usage.ru_maxrss
    if gnu_time:
        user, system, peak = open(report).read().split()[-3:]
        cpu, rss = float(user) + float(system), int(peak)
    return cpu, wall, rss, os.waitstatus_to_exitcode(status)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    program = os.path.join(os.path.abspath(build), "iarmeval", "iarmeval")
    if not os.access(program, os.X_OK):
        print(f"bench: {program} is not built; no iarmeval figures", file=sys.stderr)
        return 0
    pin = ["taskset", "-c", "0"] if shutil.which("taskset") else []
    work = tempfile.mkdtemp(prefix="iarmeval_bench.")
    try:
        small, large = os.path.join(work, "SMALL.DAT"), os.path.join(work, "LARGE.DAT")
        generate(small, count // 10)
        generate(large, count)
        size = os.path.getsize(large)
        print(f"iarmeval on {count} generated specimens ({size / 1e6:.1f} MB .DAT), "
              f"{'one core (taskset -c 0)' if pin else 'not pinned'}")
        print(f"  {'run':<34}{'CPU s':>8}{'wall s':>8}{'peak RSS MB':>13}   limit")
        runs = [
            ("summary only (-q)", ["-q"]),
            ("full report to /dev/null", []),
            ("CSV table (--csv, -q)", ["-q", "--csv", os.path.join(work, "out.csv")]),
            ("MagIC table (--magic, -q)", ["-q", "--magic", os.path.join(work, "magic")]),
        ]
        peaks = {}
        for label, options in runs:
            cpu, wall, rss, status = timed(pin + [program] + options + [large], work)
            small_rss = timed(pin + [program] + options + [small], work)[2]
            peaks[label] = (small_rss, rss)
            mark = "ok" if cpu < 1.0 and status == 0 else "OVER" if status == 0 else f"exit {status}"
            print(f"  {label:<34}{cpu:8.3f}{wall:8.3f}{rss / 1024:13.1f}   1 s CPU: {mark}")
        print(f"  peak RSS at {count // 10} and {count} specimens (bounded: the same):")
        for label, (a, b) in peaks.items():
            print(f"    {label:<32}{a / 1024:8.1f} MB {b / 1024:8.1f} MB")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
