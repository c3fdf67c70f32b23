#!/usr/bin/env python3
"""Checks the data-file set that orvik wrote for one specimen on vx3sim.

The simulator (sim/physics.*) leaves the remanence anisotropy x field direction
after each magnetizing step; with noise 0 and orvik calibrated to the true gain
and phase, every saved step must give back that vector to the resolution of the
readings. Checked: the .VX3 records (82 bytes, CR LF, every field by its layout,
the means), the .TXT blocks (one per step, header, position lines, MEAN line),
the .DAT line (layout, fields, components) and IARM6.TMP (blank after a
specimen written to .DAT, or the rows of the saved steps).

Usage: verify_files.py --dir DIR --base NAME --name SPECIMEN --mode A|B|C|D
         --holder auto|semiauto|manual [--shape cylinder|cube] --steps 1,2,..
         --af MT --df UT [--dat] [--iarm-blank | --iarm-rows] [--records N]
A step is the direction number as orvik offers it (1..12 in mode A).
Prints one line per fault and exits 1 when there is any.
"""

import argparse
import math
import os
import re
import sys

# The simulator's default remanence tensor (A/m), rows.
ANISOTROPY = [[2.75, 0.125, 0.05], [0.125, 2.5, -0.1], [0.05, -0.1, 2.25]]
HALF_ROOT = math.sqrt(0.5)
FIELD = {
    1: (1.0, 0.0, 0.0),
    2: (0.0, 1.0, 0.0),
    3: (0.0, 0.0, 1.0),
    4: (HALF_ROOT, HALF_ROOT, 0.0),
    5: (0.0, HALF_ROOT, HALF_ROOT),
    6: (HALF_ROOT, 0.0, HALF_ROOT),
}
ORIENTATION = (12, 0, 12, 90)  # P1..P4 of the PARVX3.CFG of lib.sh
RULE = "-" * 43

faults = []


def fault(text):
    faults.append(text)


def physical(mode, step):
    """The field direction 1..6 and the antiparallel flag of a step of the mode."""
    if mode in "AC":
        return (step + 1) // 2, step % 2 == 0
    return step, False


def expected_remanence(mode, step):
    direction, anti = physical(mode, step)
    f = FIELD[direction]
    sign = -1.0 if anti else 1.0
    return [sign * sum(ANISOTROPY[i][j] * f[j] for j in range(3)) for i in range(3)]


def close(found, wanted, tolerance):
    return abs(found - wanted) <= tolerance


# The instrument's reply carries 4 digits: a reading is good to about 1/1000 of
# the specimen's moment. The files then round to 2 decimals.
def reading_tolerance(vector):
    return 0.0015 * math.sqrt(sum(c * c for c in vector)) + 0.002


def parse_int(text, what):
    try:
        return int(text)
    except ValueError:
        fault(f"{what}: {text!r} is not a whole number")
        return None


def parse_float(text, what):
    try:
        return float(text)
    except ValueError:
        fault(f"{what}: {text!r} is not a number")
        return None


def step_label(mode, step):
    return f"{mode}{step:2d}"


def check_records(path, args, steps):
    data = open(path, "rb").read()
    if len(data) != 82 * len(steps):
        fault(f"{path}: {len(data)} bytes, wanted {len(steps)} records of 82")
    records = [data[i:i + 82] for i in range(0, len(data), 82)]
    means = []
    for n, (record, step) in enumerate(zip(records, steps), start=1):
        where = f".VX3 record {n}"
        if len(record) != 82 or not record.endswith(b"\r\n"):
            fault(f"{where}: not 80 characters and CR LF: {record!r}")
            means.append(None)
            continue
        text = record[:80].decode("ascii", "replace")
        if text[0:10] != f"{args.name:<10}":
            fault(f"{where}: name field {text[0:10]!r}")
        if text[10:18] != f"{step_label(args.mode, step):<8}":
            fault(f"{where}: step label {text[10:18]!r}, wanted {step_label(args.mode, step)!r}")
        mean = []
        for k, start in enumerate((18, 24, 30)):
            field = text[start:start + 6]
            if not re.fullmatch(r" *-?\d+\.\d\d", field):
                fault(f"{where}: mean {k + 1} {field!r} is not ###.##")
            mean.append(parse_float(field, where))
        exponent = parse_int(text[36:40], f"{where} exponent")
        for k in range(6):
            field = text[40 + 4 * k:44 + 4 * k]
            if field != "   0":
                fault(f"{where}: orientation field {k + 1} is {field!r}, not 0")
        params = tuple(parse_int(text[64 + 3 * k:67 + 3 * k], f"{where} P{k + 1}")
                       for k in range(4))
        if params != ORIENTATION:
            fault(f"{where}: orientation parameters {params}, wanted {ORIENTATION}")
        precision = parse_int(text[76:80], f"{where} precision")
        if precision is not None and not 0 <= precision <= 1:
            fault(f"{where}: precision {precision} % for readings without noise")
        if None in mean or exponent is None:
            means.append(None)
            continue
        wanted = expected_remanence(args.mode, step)
        scale = 10.0 ** exponent
        tolerance = reading_tolerance(wanted) / scale + 0.005
        for k in range(3):
            if not close(mean[k], wanted[k] / scale, tolerance):
                fault(f"{where}: {'xyz'[k]} {mean[k]} E{exponent}, wanted "
                      f"{wanted[k] / scale:.4f} (step {step_label(args.mode, step)})")
        # The readings are scaled into 1..19.99; the turned means of a cube reach
        # 19.99 x 2 x 0.707.
        top = 28.27 if args.shape == "cube" else 19.99
        if max(abs(c) for c in mean) > top or max(abs(c) for c in mean) < 1.0:
            fault(f"{where}: means {mean} not scaled into 1..{top} by E{exponent}")
        means.append((mean, exponent))
    return means


def check_text(path, args, steps, means):
    raw = open(path, "rb").read()
    if raw and not raw.endswith(b"\r\n"):
        fault(f"{path}: does not end in CR LF")
    if raw.replace(b"\r\n", b"").count(b"\n") or raw.replace(b"\r\n", b"").count(b"\r"):
        fault(f"{path}: a line not ended by CR LF")
    lines = raw.decode("ascii", "replace").split("\r\n")
    starts = [i for i, line in enumerate(lines) if line == "\x01"]
    if len(starts) != len(steps):
        fault(f".TXT: {len(starts)} blocks, wanted {len(steps)}")
    positions = 4 if args.holder == "manual" else 3
    block_lines = 18 + positions
    for n, (start, step) in enumerate(zip(starts, steps), start=1):
        block = lines[start:start + block_lines]
        where = f".TXT block {n}"
        if len(block) < block_lines:
            fault(f"{where}: cut short")
            continue
        head = block[1]
        wanted_head = f"{args.name} / {step_label(args.mode, step)}"
        if not head.startswith(wanted_head) or not re.fullmatch(
                re.escape(wanted_head) + r" *\d\d-\d\d-\d{4}", head) or len(head) != 43:
            fault(f"{where}: header {head!r}")
        for k in (2, 5, 7, 8 + positions, 11 + positions, 13 + positions, 15 + positions):
            if block[k] != RULE:
                fault(f"{where}: line {k + 1} {block[k]!r} is not the rule")
        if block[3] != f"Alternating Field [mT]{args.af:21d}":
            fault(f"{where}: {block[3]!r}")
        if block[4] != f"Direct Field      [uT]{args.df:21d}":
            fault(f"{where}: {block[4]!r}")
        m = re.fullmatch(r"E([+-]\d) [HL](   |-ST|-LT|-\?\?)   M\(x\)       M\(y\)       M\(z\)",
                         block[6])
        if not m:
            fault(f"{where}: column heads {block[6]!r}")
        wanted = expected_remanence(args.mode, step)
        record = means[n - 1] if n - 1 < len(means) else None
        if m and record and int(m.group(1)) != record[1]:
            fault(f"{where}: exponent {m.group(1)}, the record has {record[1]}")
        scale = 10.0 ** record[1] if record else 1.0
        tolerance = reading_tolerance(wanted) / scale + 0.006
        for p in range(1, positions + 1):
            line = block[7 + p]
            if len(line) != 37 or line[0] != str(p) or line[1:6] != "     ":
                fault(f"{where}: position line {line!r}")
                continue
            cells = [line[6:15], line[17:26], line[28:37]]
            values = [parse_float(c, where) if c.strip() else None for c in cells]
            axes = {1: "xz", 2: "yz", 3: "xz", 4: "yz", 5: "xy", 6: "xy"}[p]
            if positions == 3:
                axes = {1: "xz", 2: "yz", 3: "xy"}[p]
            for k, axis in enumerate("xyz"):
                if (axis in axes) != (values[k] is not None):
                    fault(f"{where}: position {p} line {line!r} fills the wrong columns")
                    break
                if values[k] is not None and not close(
                        values[k], wanted[k] / scale, tolerance):
                    fault(f"{where}: position {p} {axis} {values[k]}, wanted "
                          f"{wanted[k] / scale:.4f}")
        mean_line = block[9 + positions]
        m = re.fullmatch(r"MEAN   ([-\d. ]{8})   ([-\d. ]{8})   ([-\d. ]{8}) ", mean_line)
        if not m:
            fault(f"{where}: {mean_line!r}")
        elif record:
            for k in range(3):
                value = parse_float(m.group(k + 1), where)
                if value is not None and not close(value, record[0][k], 0.0101):
                    fault(f"{where}: MEAN {'xyz'[k]} {value}, record {record[0][k]}")
        modulus_line = block[10 + positions]
        m = re.fullmatch(r"Modulus +(\S+) *A/m   Precision([ \d.]{5}) %", modulus_line)
        if not m or modulus_line.index("A/m") != 21:
            fault(f"{where}: {modulus_line!r}")
        else:
            modulus = math.sqrt(sum(c * c for c in wanted))
            found = parse_float(m.group(1), where)
            if found is not None and not close(found, modulus, reading_tolerance(wanted)):
                fault(f"{where}: modulus {found}, wanted {modulus:.4f}")
        if block[12 + positions] != "                     DECL        INCL":
            fault(f"{where}: {block[12 + positions]!r}")
        m = re.fullmatch(r"SPEC\. S\.             ([-\d ]{4})        ([-\d ]{4})",
                         block[14 + positions])
        if not m:
            fault(f"{where}: {block[14 + positions]!r}")
        else:
            x, y, z = wanted
            decl = math.degrees(math.atan2(y, x)) % 360
            incl = math.degrees(math.atan2(z, math.hypot(x, y)))
            found_decl, found_incl = int(m.group(1)), int(m.group(2))
            if min(abs(found_decl - decl), 360 - abs(found_decl - decl)) > 1.01:
                fault(f"{where}: declination {found_decl}, wanted {decl:.1f}")
            if abs(found_incl - incl) > 1.01:
                fault(f"{where}: inclination {found_incl}, wanted {incl:.1f}")
        if block[16 + positions:18 + positions] != ["", ""]:
            fault(f"{where}: not ended by two empty lines")


def exp_number(text, what):
    # "###.##^^^^" and "####^^^^": digits, a point maybe, E and a signed exponent.
    if not re.fullmatch(r" *-?\d+(\.\d+)?E[+-]\d\d", text):
        fault(f"{what}: {text!r} is not an exponential field")
        return None
    return float(text)


def check_dat(path, args, steps):
    raw = open(path, "rb").read()
    lines = raw.split(b"\r\n")
    if len(lines) != 2 or lines[1] != b"":
        fault(f"{path}: wanted one line ended by CR LF, found {raw!r}")
        return
    fields = lines[0].decode("ascii", "replace").split(",")
    if fields[0] != args.name:
        fault(f".DAT: name {fields[0]!r}")
    count = {"A": 18, "B": 18, "C": 9, "D": 9}[args.mode]
    if len(fields) != 3 + count:
        fault(f".DAT: {len(fields) - 3} values, wanted {count}")
        return
    for k, (text, wanted) in enumerate(((fields[1], args.df * 1e-6), (fields[2], args.af * 1e-3))):
        if len(text) != 8:
            fault(f".DAT: field {k + 2} {text!r} is not ####^^^^")
        value = exp_number(text, ".DAT field")
        if value is not None and not close(value, wanted, wanted * 1e-3):
            fault(f".DAT: field {k + 2} {value}, wanted {wanted}")
    values = fields[3:]
    directions = {"A": 6, "B": 6, "C": 3, "D": 3}[args.mode]
    for d in range(1, directions + 1):
        if args.mode in "AC":
            wanted = expected_remanence(args.mode, 2 * d - 1)  # half the difference
        else:
            wanted = expected_remanence(args.mode, d)
        tolerance = reading_tolerance(wanted)
        for k in range(3):
            text = values[3 * (d - 1) + k]
            if len(text) != 10:
                fault(f".DAT: value {text!r} is not ###.##^^^^")
            value = exp_number(text, ".DAT value")
            if value is not None and not close(value, wanted[k], tolerance + abs(wanted[k]) * 5e-4):
                fault(f".DAT: direction {d} {'xyz'[k]} {value}, wanted {wanted[k]:.5f}")


def read_iarm(path):
    raw = open(path, "rb").read()
    if not raw.endswith(b"\r\n"):
        fault(f"{path}: does not end in CR LF")
    return raw.decode("ascii", "replace").split("\r\n")[:-1]


def check_iarm(path, args, steps, blank):
    lines = read_iarm(path)
    if len(lines) != 15:
        fault(f"IARM6.TMP: {len(lines)} lines, wanted 15")
        return
    mode_number = " ABCD".index(args.mode)
    if lines[2] != f" {mode_number} ":
        fault(f"IARM6.TMP: mode line {lines[2]!r}")
    fields = lines[1].split()
    if len(lines[1]) != 12 or [float(f) for f in fields] != [args.df, args.af]:
        fault(f"IARM6.TMP: field line {lines[1]!r}")
    if blank and lines[0] != "":
        fault(f"IARM6.TMP: name line {lines[0]!r} after the specimen went to .DAT")
    if not blank and lines[0] != args.name:
        fault(f"IARM6.TMP: name line {lines[0]!r}")
    rows = {}
    if not blank:
        for step in steps:
            rows[step if args.mode in "AC" else 2 * step - 1] = step
    for r in range(1, 13):
        line = lines[2 + r]
        if len(line) != 58 or not line.startswith(f"{r:2d}  "):
            fault(f"IARM6.TMP: row line {line!r}")
            continue
        numbers = [float(v) for v in line.split()[1:]]
        if r not in rows:
            if any(numbers):
                fault(f"IARM6.TMP: row {r} holds {numbers}, wanted zeros")
            continue
        wanted = expected_remanence(args.mode, rows[r])
        tolerance = reading_tolerance(wanted)
        for k in range(3):
            if not close(numbers[k], wanted[k], tolerance + abs(wanted[k]) * 5e-4):
                fault(f"IARM6.TMP: row {r} {'xyz'[k]} {numbers[k]}, wanted {wanted[k]:.5f}")
        modulus = math.sqrt(sum(c * c for c in wanted))
        if not close(numbers[3], modulus, tolerance + modulus * 5e-4):
            fault(f"IARM6.TMP: row {r} modulus {numbers[3]}, wanted {modulus:.5f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", required=True)
    parser.add_argument("--base", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--mode", required=True, choices="ABCD")
    parser.add_argument("--holder", required=True, choices=("auto", "semiauto", "manual"))
    parser.add_argument("--shape", default="cylinder", choices=("cylinder", "cube"))
    parser.add_argument("--steps", required=True)
    parser.add_argument("--af", type=int, required=True)
    parser.add_argument("--df", type=int, required=True)
    parser.add_argument("--dat", action="store_true", help="the specimen went to .DAT")
    group = parser.add_mutually_exclusive_group()
    group.add_argument("--iarm-blank", action="store_true")
    group.add_argument("--iarm-rows", action="store_true")
    args = parser.parse_args()
    steps = [int(s) for s in args.steps.split(",") if s]

    base = os.path.join(args.dir, args.base)
    for ext in (".VX3", ".TXT", ".DAT"):
        if not os.path.isfile(base + ext):
            fault(f"{base + ext} is missing")
    if faults:
        report()
    means = check_records(base + ".VX3", args, steps)
    check_text(base + ".TXT", args, steps, means)
    if args.dat:
        check_dat(base + ".DAT", args, steps)
    elif os.path.getsize(base + ".DAT") != 0:
        fault(".DAT: written, though the specimen was not finished")
    if args.iarm_blank or args.iarm_rows:
        check_iarm(os.path.join(args.dir, "IARM6.TMP"), args, steps, args.iarm_blank)
    report()


def report():
    for text in faults:
        print(f"verify_files: {text}", file=sys.stderr)
    if faults:
        sys.exit(1)
    print("verify_files: ok")
    sys.exit(0)


if __name__ == "__main__":
    main()
