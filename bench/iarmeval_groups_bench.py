#!/usr/bin/env python3
"""Times iarmeval's samples and sites on a generated collection.

10^4 sites of 10 specimens each (10^5 specimens, three and six directions
mixed), each site's specimens scattered about a tensor of its own. iarmeval
runs with 1000 simple and 1000 parametric bootstrap draws per site (--boot
1000), first on one thread pinned to one core, then on every core; the group
tables of the two runs must be equal byte for byte (the same seed gives the
same results whatever the threads). Layouts:

  one specimen per sample  (--naming 0,3): the bootstrap of the sites only
  two specimens per sample (--naming 1,2): the samples get a parametric one too
  oriented (--samples): a samples table gives azimuth, dip and bedding, so
                   every site is done in three coordinate systems

CPU time (user + system) and peak resident memory come from GNU time, as in
iarmeval_bench.py.

Usage: iarmeval_groups_bench.py BUILD_DIR [SITES]   (default 10000)
"""

import filecmp
import os
import random
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from iarmeval_bench import FIELDS, dat_value, timed  # noqa: E402


def generate(path, sites, per_site, two_per_sample, seed=1):
    rng = random.Random(seed)
    with open(path, "w", newline="") as out:
        for s in range(sites):
            base = [rng.uniform(2.0, 3.0) for _ in range(3)]
            for p in range(per_site):
                d = [b + rng.gauss(0, 0.05) for b in base]
                o = [rng.uniform(-0.1, 0.1) for _ in range(3)]
                k = [[d[0], o[0], o[2]], [o[0], d[1], o[1]], [o[2], o[1], d[2]]]
                directions = 6 if p % 2 == 0 else 3
                values = []
                for f in FIELDS[:directions]:
                    for i in range(3):
                        m = sum(k[i][j] * f[j] for j in range(3)) + rng.gauss(0, 0.005)
                        values.append(dat_value(m))
                if two_per_sample:
                    name = "S%05d-%d%s" % (s, p // 2, "ab"[p % 2])
                else:
                    name = "S%05d-%02d" % (s, p)
                out.write(f"{name}, 500E-07, 100E-03," + ",".join(values) + "\r\n")


def samples_table(path, sites, per_site, seed=2):
    rng = random.Random(seed)
    with open(path, "w") as out:
        out.write("tab\tsamples\n")
        out.write("sample\tsite\tazimuth\tdip\tbed_dip_direction\tbed_dip\n")
        for s in range(sites):
            bed = (rng.uniform(0, 360), rng.uniform(0, 60))
            for p in range(per_site):
                out.write("S%05d-%02d\tS%05d\t%.1f\t%.1f\t%.1f\t%.1f\n" %
                          (s, p, s, rng.uniform(0, 360), rng.uniform(-60, 60), bed[0], bed[1]))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    sites = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    per_site = 10
    program = os.path.join(os.path.abspath(build), "iarmeval", "iarmeval")
    if not os.access(program, os.X_OK):
        print(f"bench: {program} is not built; no iarmeval group figures", file=sys.stderr)
        return 0
    pin = ["taskset", "-c", "0"] if shutil.which("taskset") else []
    cores = os.cpu_count() or 1
    work = tempfile.mkdtemp(prefix="iarmeval_groups_bench.")
    status = 0
    try:
        one = os.path.join(work, "ONE.DAT")
        two = os.path.join(work, "TWO.DAT")
        table = os.path.join(work, "samples.txt")
        generate(one, sites, per_site, False)
        generate(two, sites, per_site, True)
        samples_table(table, sites, per_site)
        print(f"iarmeval groups: {sites * per_site} specimens in {sites} sites, "
              f"--boot 1000 (1000 simple + 1000 parametric draws per site)")
        print(f"  {'layout':<30}{'threads':>8}{'CPU s':>8}{'wall s':>8}{'peak RSS MB':>13}   limits")
        layouts = [
            ("one specimen per sample", ["--naming", "0,3"], one),
            ("two specimens per sample", ["--naming", "1,2"], two),
            ("oriented, three frames", ["--samples", table], one),
        ]
        for label, options, dat in layouts:
            tables = []
            for threads, prefix in (("1", pin), (str(cores), [])):
                csv = os.path.join(work, f"groups-{threads}.csv")
                command = prefix + [program, "-q", "--boot", "1000", "--threads", threads,
                                    "--group-csv", csv] + options + [dat]
                cpu, wall, rss, code = timed(command, work)
                tables.append(csv)
                if threads == "1":
                    mark = "ok" if cpu <= 20 and rss <= 50 * 1024 else "OVER"
                    limit = f"20 s CPU, 50 MB: {mark}"
                else:
                    limit = "same tables: " + ("yes" if filecmp.cmp(tables[0], csv, False)
                                               else "NO")
                if code != 0:
                    limit = f"exit {code}"
                    status = 1
                print(f"  {label:<30}{threads:>8}{cpu:8.2f}{wall:8.2f}{rss / 1024:13.1f}   {limit}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
