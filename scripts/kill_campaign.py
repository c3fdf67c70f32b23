#!/usr/bin/env python3
"""SIGKILLs of orvik (and vx3servr) at random moments, each followed by a restart.

Each worker runs the real orvik in an 80 x 25 tmux pane on its own vx3sim at
time scale 0 and plays the operator: it reads the screen and answers whatever
orvik asks, measures whole specimens (mode C, automatic holder), now and then
calibrates (F5, then Y), changes a setting (F4, the same volume again) or ends
with F10 Y. Half of the kills come a random few milliseconds after a key that
makes orvik write a file (a step's F8, the S of the last step, the Y of a
calibration, the volume's Enter, F10's Y), the other half at a random moment of
the run. After every kill:

  - every file is its old whole self or its new whole self: .VX3 whole 82-byte
    records, .TXT whole blocks, .DAT whole lines, IARM6.TMP and PARVX3.CFG whole
    files of their layout; nothing that was in a file before is gone; the steps
    of a specimen leave IARM6.TMP only once its line is in .DAT;
  - orvik is started again on the same series and must recall the specimen
    (the panel's mode and, at F1, the specimen's name and the next direction).

At the end every finished specimen (one with a .DAT line) must hold exactly one
.VX3 record and one .TXT block per step, in step order, equal to those of an
uninterrupted specimen measured in a directory of its own with the same
PARVX3.CFG (a campaign calibration may store a gain that differs in its last
digit; each such file gets its own uninterrupted specimen), and the same .DAT
line. A vx3servr worker types keys at its terminal and is killed the same way:
every byte of VX3.txt before a kill is still there.

Prints the figures; exits 1 when a file was found broken, data lost, or a
finished specimen differs from the uninterrupted one.

--plant NAME runs the campaign on an orvik with a fault planted in a copy of
the sources (PLANTS below), built beside them, and turns the verdict round: the
campaign must find it. "iarm-before-dat" empties IARM6.TMP before the .DAT line
is appended (a kill between the two loses the specimen); the save-key kills
then all come after the S of the last step, half of them the moment IARM6.TMP
changes ("table emptied"). "no-sync" takes every fsync away,
which only a power cut shows: kills keep the page cache, so the campaign cannot
catch it (tests/orvik/power_cut_test.cc does), and says so. Exits 0 when the
planted fault was caught, 1 when not, 2 when the plant no longer applies.
"""

import argparse
import os
import random
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROWS, COLS = 25, 80
WAIT = 60.0  # bound of every wait for the screen, seconds
MODE = "C"
STEPS = 6  # mode C: three directions, each parallel and antiparallel
AF, DF = 300, 40

lock = threading.Lock()

# Run as a process of its own: reads the file at argv[1], says so, and kills the
# process argv[2] the moment the file changes (at the latest after 2 s).
KILL_AT_CHANGE = """
import os, signal, sys, time
def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None
path, pid = sys.argv[1], int(sys.argv[2])
old = read(path)
print("ready", flush=True)
deadline = time.monotonic() + 2.0
while time.monotonic() < deadline and read(path) == old:
    pass
try:
    os.kill(pid, signal.SIGKILL)
except ProcessLookupError:
    pass
"""

# Faults planted for --plant: (file, text there, text it becomes).
PLANTS = {
    "iarm-before-dat": (
        "orvik/iarm.cc",
        "  std::string err;\n"
        "  if (!platform::appendFileDurably(set.iarmFilePath, datLine(table, run.magnetizingMode), &err)) {\n",
        "  std::string err;\n"
        "  const std::string plantedLine = datLine(table, run.magnetizingMode);\n"
        "  {\n"
        "    IarmTable blank = table;\n"
        "    RunState held = run;\n"
        "    resetFromBlankFile(con, blank, held);\n"
        "  }\n"
        "  if (!platform::appendFileDurably(set.iarmFilePath, plantedLine, &err)) {\n",
    ),
    "no-sync": (
        "platform/file_layer_posix.cc",
        "    while ((kind == SyncKind::full ? ::fsync(file.handle) : ::fdatasync(file.handle)) != 0) {\n",
        "    (void)kind;\n"
        "    while (false) {\n",
    ),
}


def build_planted(name, root):
    """Builds orvik, vx3sim and vx3servr from a copy of the sources with the
    fault planted; returns the build directory."""
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    src = os.path.join(root, "planted-src")
    build = os.path.join(root, "planted-build")
    os.makedirs(src, exist_ok=True)
    archive = subprocess.run(["git", "-C", top, "archive", "HEAD"], capture_output=True, check=True)
    subprocess.run(["tar", "-x", "-C", src], input=archive.stdout, check=True)
    path, old, new = PLANTS[name]
    with open(os.path.join(src, path)) as f:
        text = f.read()
    if text.count(old) != 1:
        print(f"kill_campaign: the plant {name} no longer applies to {path}")
        sys.exit(2)
    with open(os.path.join(src, path), "w") as f:
        f.write(text.replace(old, new))
    env = dict(os.environ, CCACHE_BASEDIR=root)
    launcher = ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"] if shutil.which("ccache") else []
    subprocess.run(["cmake", "-S", src, "-B", build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                    "-DBUILD_TESTS=OFF", "-DBUILD_BENCH=OFF", *launcher],
                   check=True, capture_output=True, env=env)
    jobs = str(max(1, (os.cpu_count() or 2) // 2))
    subprocess.run(["cmake", "--build", build, "-j", jobs, "--target", "orvik", "vx3sim", "vx3servr"],
                   check=True, capture_output=True, env=env)
    return build


def log(text):
    with lock:
        print(text, flush=True)


def cfg_text(port=1, holder=0, volume="10.00"):
    def line(values, label):
        return f"{values:<29}{label:<45}\r\n"

    return "".join([
        line(f"  {port} ", "Serial Communication Port Number [ 1 / 2 ]"),
        line(" 12    0   12   90 ", "Orientation Parameters"),
        line(f" {volume} ", "Specimen Volume"),
        line(" 10.00   10.00 ", "Calibration Standard Magnetization and Volume"),
        line(f"  {holder} ", "Holder Type: 0-Auto  1-SemiAuto  2-Manual"),
        line("  0 ", "Specimen Type: 0-Cylinder  1-Cube"),
        line("  0 ", "Speed of Rotation: 0-High  1-Low"),
        line("  6.75000E+00 -3.60000E+01 ", "Gain and Phase for High Speed"),
        line("  7.15000E+01  7.35000E+01 ", "Gain and Phase for Low Speed"),
        line("  0.00000E+00  0.00000E+00 ", "Standard Holder Remanent Values"),
        line("  0.00000E+00  0.00000E+00 ", "Auto Holder Remanent Values - P1"),
        line("  0.00000E+00  0.00000E+00 ", "Auto Holder Remanent Values - P2"),
        line("  0.00000E+00  0.00000E+00 ", "Auto Holder Remanent Values - P3"),
    ])


# --- What a whole file of each kind looks like -------------------------------

NUMBER = r"[-+]?\d+(\.\d*)?([eE][-+]?\d+)?"


def records_of(data):
    """The .VX3 records, or None when the file is not whole records."""
    if len(data) % 82:
        return None
    records = [data[i:i + 82] for i in range(0, len(data), 82)]
    for r in records:
        if not r.endswith(b"\r\n") or b"\r" in r[:80] or b"\n" in r[:80]:
            return None
        if not re.fullmatch(rb".{10}.{8}( *-?\d+\.\d\d){3}.{4}( {3}0){6}.{12} *\d+", r[:80], re.S):
            return None
    return records


TEXT_BLOCK_LINES = 21  # three positions


def blocks_of(data):
    """The .TXT blocks (date line cut), or None when the file is not whole blocks."""
    if not data:
        return []
    if not data.endswith(b"\r\n"):
        return None
    lines = data[:-2].split(b"\r\n")
    if len(lines) % TEXT_BLOCK_LINES:
        return None
    blocks = []
    for i in range(0, len(lines), TEXT_BLOCK_LINES):
        block = lines[i:i + TEXT_BLOCK_LINES]
        if block[0] != b"\x01" or block[-2:] != [b"", b""] or not block[12].startswith(b"MEAN"):
            return None
        blocks.append(block)
    return blocks


def dat_lines_of(data):
    if not data:
        return []
    if not data.endswith(b"\r\n"):
        return None
    lines = data[:-2].split(b"\r\n")
    for line in lines:
        fields = line.split(b",")
        # Modes C and D: 9 values; a specimen begun in mode A or B has 18.
        if len(fields) not in (12, 21) or not all(re.fullmatch(rb" *-?\d+(\.\d+)?E[+-]\d\d", f)
                                        for f in fields[1:]):
            return None
    return lines


def iarm_whole(data):
    if not data.endswith(b"\r\n"):
        return False
    lines = data[:-2].split(b"\r\n")
    if len(lines) != 15 or len(lines[0]) > 10:
        return False
    if not re.fullmatch(rb" *\d+ +\d+", lines[1]) or not re.fullmatch(rb" [1-4] ", lines[2]):
        return False
    return all(len(line) == 58 and line.startswith(b"%2d  " % r)
               for r, line in enumerate(lines[3:], start=1))


def cfg_whole(data):
    if not data.endswith(b"\r\n"):
        return False
    lines = data[:-2].split(b"\r\n")
    if len(lines) != 13:
        return False
    for line in lines:
        if len(line) != 74:
            return False
        values = line[:29].split()
        if not values or not all(re.fullmatch(NUMBER.encode(), v) for v in values):
            return False
    return True


class Files:
    """The files of a series in a directory, as bytes (None: missing)."""

    def __init__(self, directory, base):
        self.paths = {
            ".VX3": os.path.join(directory, base + ".VX3"),
            ".TXT": os.path.join(directory, base + ".TXT"),
            ".DAT": os.path.join(directory, base + ".DAT"),
            "IARM6.TMP": os.path.join(directory, "IARM6.TMP"),
            "PARVX3.CFG": os.path.join(directory, "PARVX3.CFG"),
        }

    def snapshot(self):
        out = {}
        for name, path in self.paths.items():
            try:
                with open(path, "rb") as f:
                    out[name] = f.read()
            except FileNotFoundError:
                out[name] = None
        return out


def unit_list(name, data):
    if data is None:
        return []
    if name == ".VX3":
        return records_of(data)
    if name == ".TXT":
        units = blocks_of(data)
        return None if units is None else [tuple(b) for b in units]
    if name == ".DAT":
        return dat_lines_of(data)
    return None


def iarm_specimen(data):
    """The name in IARM6.TMP when the table holds a step (a modulus not 0)."""
    if not data or not iarm_whole(data):
        return None
    lines = data[:-2].split(b"\r\n")
    for line in lines[3:]:
        try:
            if float(line[37:48]) != 0:
                return lines[0].strip()
        except ValueError:
            return None
    return None


def check_after_kill(before, now):
    """Faults of the files after a kill, and the names of the files that changed."""
    faults = []
    changed = []
    trimmed = []
    # The steps of a specimen leave IARM6.TMP only once its line is in .DAT.
    old_name = iarm_specimen(before.get("IARM6.TMP"))
    if old_name and iarm_specimen(now.get("IARM6.TMP")) != old_name:
        in_dat = {line.split(b",")[0].strip() for line in dat_lines_of(now.get(".DAT") or b"") or []}
        if old_name not in in_dat:
            faults.append(f"the steps of {old_name.decode(errors='replace')} are in neither "
                          "IARM6.TMP nor .DAT")
    for name, data in now.items():
        old = before.get(name)
        if data != old:
            changed.append(name)
        if data is None:
            if old is not None:
                faults.append(f"{name} is gone")
            continue
        if name in (".VX3", ".TXT", ".DAT"):
            units = unit_list(name, data)
            if units is None:
                faults.append(f"{name} is not whole ({len(data)} bytes)")
                continue
            old_units = unit_list(name, old) or []
            common = 0
            while common < min(len(units), len(old_units)) and units[common] == old_units[common]:
                common += 1
            gone = len(old_units) - common
            # The start-up repair takes out the last step's record and text block
            # when its save did not reach IARM6.TMP; anything more is data lost.
            if gone > 1 or (gone == 1 and name == ".DAT"):
                faults.append(f"{name}: {gone} of its former units are gone or changed")
            elif gone == 1:
                trimmed.append(name)
        elif name == "IARM6.TMP":
            if data != old and not iarm_whole(data):
                faults.append(f"IARM6.TMP is neither its old self nor a whole table: {data!r}")
        elif name == "PARVX3.CFG":
            if data != old and not cfg_whole(data):
                faults.append(f"PARVX3.CFG is neither its old self nor a whole file: {data!r}")
    return faults, changed, trimmed


# --- tmux and the simulator -----------------------------------------------------

class Tmux:
    def __init__(self, root):
        self.socket = os.path.join(root, "tmux.socket")
        self.conf = os.path.join(root, "tmux.conf")
        with open(self.conf, "w") as f:
            f.write("set-option -g status off\nset-option -g remain-on-exit on\n")

    def run(self, *args, check=False):
        return subprocess.run(["tmux", "-S", self.socket, "-f", self.conf, *args],
                              capture_output=True, text=True, check=check)

    def start(self, session, directory, command):
        self.run("kill-session", "-t", session)
        # A loaded machine may refuse a new terminal for a moment (no pty free):
        # tried again, and the reason given when it stays refused.
        for attempt in range(5):
            done = self.run("new-session", "-d", "-s", session, "-x", str(COLS), "-y", str(ROWS),
                            "-c", directory, command)
            if done.returncode == 0:
                return
            time.sleep(1.0 + attempt)
        raise RuntimeError(f"tmux new-session in {directory} failed: {done.stderr.strip()}")

    def screen(self, session):
        out = self.run("capture-pane", "-p", "-N", "-t", session).stdout
        rows = out.split("\n")[:ROWS]
        rows += [""] * (ROWS - len(rows))
        return [r.ljust(COLS) for r in rows]

    def keys(self, session, *keys):
        self.run("send-keys", "-t", session, *keys)

    def cursor(self, session):
        out = self.run("display-message", "-p", "-t", session,
                       "#{cursor_x} #{cursor_y}").stdout.split()
        if len(out) != 2 or not all(v.isdigit() for v in out):
            return 0, 0
        return int(out[0]), min(int(out[1]), ROWS - 1)

    def question(self, session, rows, cursor=None):
        """The row of the cursor; after a question printed as a whole line the
        cursor stands at the start of the next row, and the row above counts."""
        x, y = cursor if cursor is not None else self.cursor(session)
        if x == 0 and y > 0 and not rows[y].strip():
            return rows[y - 1]
        return rows[y]

    def pane(self, session):
        out = self.run("list-panes", "-t", session, "-F",
                       "#{pane_pid} #{pane_dead} #{pane_dead_status}").stdout.split()
        if len(out) < 2:
            return None, True, None
        status = int(out[2]) if len(out) > 2 and out[2].lstrip("-").isdigit() else None
        return int(out[0]), out[1] == "1", status

    def kill_server(self):
        self.run("kill-server")


class Sim:
    def __init__(self, vx3sim, directory):
        self.directory = directory
        self.ctl_path = os.path.join(directory, "vx3sim.ctl")
        for name in ("COM1", "vx3sim.ctl"):
            try:
                os.unlink(os.path.join(directory, name))
            except FileNotFoundError:
                pass
        self.log = open(os.path.join(directory, "vx3sim.log"), "wb")
        self.process = subprocess.Popen(
            [vx3sim, "--dir", directory, "--time-scale", "0", "--no-demo"],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        deadline = time.monotonic() + WAIT
        while not (os.path.islink(os.path.join(directory, "COM1"))
                   and os.path.exists(self.ctl_path)):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError(f"vx3sim did not start in {directory}")
            time.sleep(0.02)

    def ctl(self, line):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(WAIT)
        s.connect(self.ctl_path)
        s.sendall((line + "\n").encode())
        answer = b""
        while not answer.endswith(b"\n"):
            part = s.recv(4096)
            if not part:
                break
            answer += part
        s.close()
        text = answer.decode().strip()
        if not text.startswith("ok"):
            raise RuntimeError(f"vx3sim refused {line!r}: {text}")
        return text

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()


class Stuck(Exception):
    pass


# --- The operator at orvik's keys ---------------------------------------------

DIRECTION = re.compile(r"Current Magnetization Direction : *(\d+) \?")
RECALLED = re.compile(r"SPECIMEN NAME +(\S+)")


class OrvikWorker:
    def __init__(self, n, args, root):
        self.n = n
        self.args = args
        self.rng = random.Random(args.seed * 1000 + n)
        self.dir = os.path.join(root, f"orvik{n}")
        os.makedirs(self.dir)
        self.tmux = Tmux(self.dir)
        self.session = "orvik"
        self.base = "KILLS"
        self.files = Files(self.dir, self.base)
        self.stats = {"kills": 0, "checks": 0, "faults": 0, "restarts": 0, "recalled": 0,
                      "specimens": 0, "calibrations": 0, "settings": 0, "exits": 0,
                      "stuck": 0, "repaired_units": 0}
        self.by_kind = {}
        self.faults = []
        self.specimen_no = 1
        self.in_progress = False  # a step of the current specimen is saved
        self.series_open = False
        self.pending_kill = None  # the kind of save whose key is the next kill's moment
        self.kill_at = None
        self.kills_wanted = 0
        self.before = None
        self.next_extra = self.rng.randint(3, 6)
        self.constants = {}  # specimen name -> the PARVX3.CFG files of its steps
        self.unanswered = None  # the screen after a key that had no answer
        self.last_keys = ""

    # -- screen helpers
    def screen(self):
        return self.tmux.screen(self.session)

    def text(self):
        return "\n".join(self.screen())

    def keys(self, *k):
        self.last_keys = " ".join(k)
        if os.environ.get("KILL_CAMPAIGN_TRACE"):
            log(f"orvik{self.n}: {time.monotonic():.2f} keys {k}")
        self.tmux.keys(self.session, *k)

    def start(self):
        # A kill during a calibration leaves the standard in the holder.
        if getattr(self, "sim", None) is not None:
            self.sim.ctl("load specimen")
        command = f"exec {shlex.quote(self.args.orvik)}"
        self.tmux.start(self.session, self.dir, command)
        self.series_open = False
        self.stats["restarts"] += 1

    def specimen_name(self):
        return f"K{self.n}-{self.specimen_no:04d}"

    def dead(self):
        _, dead, status = self.tmux.pane(self.session)
        return dead, status

    # -- kills
    def schedule(self):
        """Chooses how the next kill comes: after a save key, or at a random time."""
        if self.rng.random() < 0.5:
            kinds = ["step", "step", "step", "last step", "calibration", "setting", "exit"]
            if self.args.plant == "iarm-before-dat":
                kinds = ["last step", "table emptied"]
            self.pending_kill = self.rng.choice(kinds)
            self.kill_at = None
        else:
            self.pending_kill = None
            self.kill_at = time.monotonic() + self.rng.uniform(0.0, self.args.span)

    def save_key(self, kind, *keys):
        """Sends a key that makes orvik write; the kill may follow it at once."""
        self.before = self.files.snapshot()
        if kind == "last step" and self.pending_kill == "table emptied" and self.kills_wanted > 0:
            # The kill comes the moment IARM6.TMP changes after the S: the .DAT
            # line must be in the file by then. A process of its own watches the
            # file and kills orvik, so that the kill lands within the few
            # milliseconds a planted fault leaves; a thread of this one waits
            # for the other threads' turns first.
            pid, dead, _ = self.tmux.pane(self.session)
            if pid is None or dead:
                self.keys(*keys)
                return False
            watcher = subprocess.Popen(
                [sys.executable, "-c", KILL_AT_CHANGE, self.files.paths["IARM6.TMP"], str(pid)],
                stdout=subprocess.PIPE, text=True)
            watcher.stdout.readline()  # it has read the file as it is before the key
            self.keys(*keys)
            try:
                watcher.wait(WAIT)
            except subprocess.TimeoutExpired:
                watcher.kill()
                watcher.wait()
            watcher.stdout.close()
            self.kill("table emptied", sent=True)
            return True
        self.keys(*keys)
        if self.pending_kill == kind and self.kills_wanted > 0:
            time.sleep(self.rng.uniform(0.0, self.args.save_window))
            self.kill(kind)
            return True
        return False

    def kill(self, kind, sent=False):
        """SIGKILL to orvik (sent: it has gone already), then the files' check
        and the restart."""
        if not sent:
            pid, dead, _ = self.tmux.pane(self.session)
            if dead or pid is None:
                return
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                return
        deadline = time.monotonic() + WAIT
        while not self.dead()[0]:
            if time.monotonic() > deadline:
                raise Stuck("orvik did not end after SIGKILL")
            time.sleep(0.005)
        self.kills_wanted -= 1
        self.stats["kills"] += 1
        if os.environ.get("KILL_CAMPAIGN_TRACE") or self.stats["kills"] % 25 == 0:
            log(f"orvik{self.n}: {time.strftime('%H:%M:%S')} kill {self.stats['kills']} ({kind})")
        now = self.files.snapshot()
        faults, changed, trimmed = check_after_kill(self.before or {}, now)
        self.stats["repaired_units"] += len(trimmed)
        self.stats["checks"] += len([v for v in now.values() if v is not None])
        entry = self.by_kind.setdefault(kind, {"kills": 0, "changed": 0})
        entry["kills"] += 1
        entry["changed"] += 1 if changed else 0
        if faults:
            self.stats["faults"] += len(faults)
            for f in faults:
                self.faults.append(f"kill {self.stats['kills']} ({kind}): {f}")
                log(f"orvik{self.n}: kill {self.stats['kills']} ({kind}): {f}")
        self.before = now
        self.start()
        self.schedule()

    # -- the operator
    def note_constants(self):
        """The PARVX3.CFG a step of the current specimen is measured with."""
        cfg = self.files.snapshot()["PARVX3.CFG"]
        if cfg is not None:
            self.constants.setdefault(self.specimen_name().encode(), set()).add(cfg)

    def run(self, kills):
        self.kills_wanted = kills
        with open(self.files.paths["PARVX3.CFG"], "w", newline="") as f:
            f.write(cfg_text())
        self.sim = Sim(self.args.vx3sim, self.dir)
        try:
            self.start()
            self.before = self.files.snapshot()
            self.schedule()
            last_change = time.monotonic()
            last_screen = None
            while self.kills_wanted > 0 or self.in_progress:
                if time.monotonic() > self.args.stop_at:
                    break
                if self.kill_at is not None and time.monotonic() >= self.kill_at \
                        and self.kills_wanted > 0:
                    self.kill("anywhere")
                    continue
                dead, status = self.dead()
                if dead:
                    self.stats["exits"] += 1
                    if status != 0:
                        # Not the campaign's kill: the signal (tmux gives no status
                        # then), the last screen, and the files as after a kill.
                        signal_no = self.tmux.run("display-message", "-p", "-t", self.session,
                                                  "#{pane_dead_signal}").stdout.strip()
                        self.fault(f"orvik ended with status {status}"
                                   + (f", signal {signal_no}" if signal_no else "")
                                   + "; the screen before:\n" + "\n".join(last_screen or []))
                        faults, _, _ = check_after_kill(self.before or {}, self.files.snapshot())
                        for f in faults:
                            self.fault(f"after that end: {f}")
                    self.before = self.files.snapshot()
                    self.start()
                    continue
                rows = self.screen()
                if rows != last_screen:
                    last_screen = rows
                    last_change = time.monotonic()
                elif time.monotonic() - last_change > WAIT:
                    self.stats["stuck"] += 1
                    self.fault("no progress; the screen:\n" + "\n".join(rows))
                    self.before = self.files.snapshot()
                    self.kill_quietly()
                    self.start()
                    last_change = time.monotonic()
                    continue
                self.unanswered = None
                if self.act(rows):
                    last_change = time.monotonic()
                else:
                    time.sleep(0.01)
                if self.unanswered is not None:
                    # A key orvik did not answer in WAIT seconds (at time scale 0):
                    # reported with its screen, then orvik is killed and started
                    # again, so that the campaign goes on to its figures.
                    self.stats["stuck"] += 1
                    self.fault(f"no answer in {WAIT:.0f} s to {self.last_keys}; the screen "
                               "before the key:\n" + "\n".join(rows) + "\nand after:\n"
                               + "\n".join(self.unanswered))
                    self.unanswered = None
                    self.before = self.files.snapshot()
                    self.kill_quietly()
                    self.start()
                    last_change = time.monotonic()
            # The campaign is over: end orvik by F10 Y at the menu.
            self.close()
        finally:
            self.sim.stop()
            self.tmux.kill_server()

    def kill_quietly(self):
        pid, dead, _ = self.tmux.pane(self.session)
        if pid and not dead:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def fault(self, text):
        self.stats["faults"] += 1
        self.faults.append(text)
        log(f"orvik{self.n}: {text}")

    def close(self):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            dead, _ = self.dead()
            if dead:
                return
            rows = self.screen()
            text = "\n".join(rows)
            if "--> Sure to close [Y/N] ?" in text:
                self.keys("y")
            elif rows[24][72:79] == "10 Exit" and " READY" in text:
                self.keys("F10")
            elif not self.act(rows):
                time.sleep(0.02)
                continue
            time.sleep(0.05)

    def act(self, rows):
        """Answers what the screen asks; False when there is nothing to do now.

        A question is the text of the row that holds the cursor; the menus are
        told by their key labels on row 25."""
        text = "\n".join(rows)
        label = rows[24]
        cursor = self.tmux.cursor(self.session)
        here = self.tmux.question(self.session, rows, cursor)
        if "--> Press any key to continue" in here:
            self.keys("Space")
        elif "--> Enter Path of the Data file" in here:
            self.keys("Enter")
        elif "--> Enter name of data output file (max.8 chars) ?" in here:
            self.keys(self.base, "Enter")
        elif "--> Append to File :" in here:
            self.keys("y")
        elif "--> Save IARM data or Continue with measurement [S/C] ?" in here:
            if self.save_key("last step", "s"):
                return True
            self.wait_for("*** IARM data are saved")
            self.specimen_no += 1
            self.stats["specimens"] += 1
            self.in_progress = False
        elif " Save new values [Y/N] ?" in here:
            if self.save_key("calibration", "y"):
                return True
            self.wait_label(5, " 5  CAL ")
            self.sim.ctl("load specimen")
            self.stats["calibrations"] += 1
        elif "Specimen name (max.10 chars) :" in here:
            # A kill after the S may have come before or after the .DAT line: the
            # name of a specimen that is in .DAT is not given again.
            finished = {line.split(b",")[0] for line in
                        dat_lines_of(self.files.snapshot()[".DAT"] or b"") or []}
            while self.specimen_name().encode() in finished:
                self.specimen_no += 1
            self.keys(self.specimen_name(), "Enter")
        elif "Alternating Field  (0...500 mT)" in here:
            self.keys(str(AF), "Enter")
        elif "Direct Field       (1...50 000 uT)" in here:
            self.keys(str(DF), "Enter")
        elif DIRECTION.search(here):
            m = RECALLED.search(text)
            if m and m.group(1) != self.specimen_name():
                self.fault(f"recalled {m.group(1)}, measuring {self.specimen_name()}")
            if m:
                self.stats["recalled"] += 1
            step = int(DIRECTION.search(here).group(1))
            if step % 2:
                self.sim.ctl(f"magnetize {(step + 1) // 2}")
            else:
                self.sim.ctl(f"magnetize {step // 2} anti")
            self.keys("Enter")
        elif "--> Continue or Exit program [C/E] ?" in here:
            self.keys("c")
        elif "--> Change the speed [Y/N] ?" in here:
            self.keys("n")
        elif "Any changes [Y/N or <CR>] ?" in here:
            self.keys("n")
        elif " Enter specimen volume [ccm] " in here:
            if self.save_key("setting", "10", "Enter"):
                return True
            self.stats["settings"] += 1
            self.wait_label(4, " 4 SVol ")
        elif "--> Sure to close [Y/N] ?" in here:
            if self.save_key("exit", "y"):
                return True
            self.wait_exit()
        elif label[56:63] == " 8 Save" and "M(x)       M(y)       M(z)" in text:
            if label[72:79] != "10 Exit":
                return False
            self.in_progress = True
            self.note_constants()
            if self.save_key("step", "F8"):
                return True
            self.wait(lambda rows: rows[24][56:63] != " 8 Save")
            return True
        elif label.startswith(" 1 Start") and label[72:79] == "10 Exit" and \
                "M(x)       M(y)       M(z)" in text:
            self.keys("F1")
            # The sequence ends with " Save " offered, or early (a time-out, say)
            # back at the idle keys with something else on the screen.
            self.wait(lambda now: (now[24][56:64] == " 8 Save " or now != rows)
                      and now[24][72:79] == "10 Exit")
            return True
        elif label.startswith(" 1 MEAS ") and label[72:79] == "10 Exit" and " READY" in text:
            return self.at_menu(rows)
        else:
            return False
        # The answer is taken: wait until orvik has moved on from the question.
        self.wait_answered(rows, cursor)
        return True

    def at_menu(self, rows):
        mode = rows[3][:8]
        extra = self.pending_kill if self.pending_kill in ("calibration", "setting", "exit") \
            else None
        if extra is None and not self.in_progress and self.specimen_no >= self.next_extra:
            self.next_extra = self.specimen_no + self.rng.randint(2, 4)
            extra = self.rng.choice(["calibration", "setting", "exit"])
        if extra == "calibration" and self.in_progress:
            extra = None  # the standard goes into the holder between specimens only
        if extra and self.kills_wanted > 0:
            if extra == "calibration":
                self.sim.ctl("load standard")
                self.keys("F5")
            elif extra == "setting":
                self.keys("F4")
            else:
                self.keys("F10")
            # F10 asks on the menu's own screen, label line and all.
            self.wait_screen_change(rows)
            return True
        if mode != f" Mode {MODE} " and not self.in_progress:
            self.keys("F2")
            self.wait_change(3, mode)
            return True
        if self.kills_wanted <= 0 and not self.in_progress:
            return False
        self.keys("F1")
        self.wait_screen_change(rows)
        return True

    # -- waits; each returns when the screen shows it or orvik has ended
    def wait(self, done):
        """Until done(rows), orvik's end or a kill that is due; a wait that runs
        out leaves its last screen in self.unanswered: the key had no answer."""
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            if self.dead()[0]:
                return
            rows = self.screen()
            if done(rows):
                return
            # A kill that is due ends the wait; once the worker's kills are done,
            # a time left over from the last schedule ends nothing (every wait
            # would end at once, and the key be sent again and again).
            if self.kill_at is not None and time.monotonic() >= self.kill_at \
                    and self.kills_wanted > 0:
                return
            time.sleep(0.005)
        self.unanswered = self.screen()

    def wait_for(self, text):
        self.wait(lambda rows: text in "\n".join(rows))

    def wait_for_any(self, texts):
        self.wait(lambda rows: any(t in "\n".join(rows) for t in texts))

    def wait_away(self, pattern):
        self.wait(lambda rows: not pattern.search("\n".join(rows)))

    def wait_label(self, key, label):
        col = 8 * key - 8
        self.wait(lambda rows: rows[24][col:col + len(label)] == label
                  and rows[24][72:79] == "10 Exit")

    def wait_change(self, row, old):
        self.wait(lambda rows: rows[row][:len(old)] != old and rows[24][72:79] == "10 Exit")

    def wait_answered(self, before, cursor):
        """Until orvik has taken the answer to the question on the screen before:
        the cursor on another row, another row changed, or the text left of the
        cursor changed. The echo of typed characters is none of these, and a
        question that follows on the same row with the same text (one "Press any
        key" after another) is seen by its other rows."""
        x, y = cursor

        def taken(rows):
            now_x, now_y = self.tmux.cursor(self.session)
            if now_y != y:
                return True
            if any(rows[r] != before[r] for r in range(ROWS) if r != y):
                return True
            return rows[y][:x] != before[y][:x]
        self.wait(taken)

    def wait_screen_change(self, before):
        self.wait(lambda rows: rows != before)

    def wait_exit(self):
        self.wait(lambda rows: False)

    # -- the records of the finished specimens against the uninterrupted ones
    def compare(self, references):
        """Every specimen with a .DAT line: one .VX3 record and one .TXT block per
        step, in step order, each equal to those of the uninterrupted specimen
        measured with the same PARVX3.CFG, and the same .DAT line."""
        now = self.files.snapshot()
        records = records_of(now[".VX3"] or b"") or []
        blocks = blocks_of(now[".TXT"] or b"") or []
        dat = dat_lines_of(now[".DAT"] or b"") or []
        result = {"finished": 0, "equal": 0, "dat_twice": 0, "records_differ": 0,
                  "blocks_differ": 0, "dat_differ": 0, "other_mode": 0, "mixed_constants": 0,
                  "without_dat": 0}
        names = []
        for line in dat:
            name = line.split(b",")[0]
            if name in names:
                result["dat_twice"] += 1
                self.faults.append(f"{name.decode()}: more than one .DAT line")
                continue
            names.append(name)
        for name in names:
            line = next(l for l in dat if l.split(b",")[0] == name)
            if len(line.split(b",")) != 12:
                result["other_mode"] += 1
                continue
            result["finished"] += 1
            cfgs = self.constants.get(name, set())
            if len(cfgs) != 1:
                result["mixed_constants"] += 1
                self.faults.append(f"{name.decode()}: steps measured under {len(cfgs)} "
                                   f"PARVX3.CFG files")
                continue
            reference = references[next(iter(cfgs))]
            ok = True
            if line.split(b",")[1:] != reference["dat"].split(b",")[1:]:
                result["dat_differ"] += 1
                ok = False
                self.faults.append(f"{name.decode()}: .DAT line {line!r}, uninterrupted "
                                   f"{reference['dat']!r}")
            mine = [r[10:] for r in records if r[:10].rstrip() == name]
            want = [r[10:] for r in reference["records"]]
            if mine != want:
                result["records_differ"] += 1
                ok = False
                self.faults.append(f"{name.decode()}: .VX3 steps "
                                   f"{' '.join(r[:8].decode().strip() for r in mine)} "
                                   f"(uninterrupted: {' '.join(r[:8].decode().strip() for r in want)}"
                                   f"{', other values' if len(mine) == len(want) else ''})")
            mine_blocks = [strip_block(b) for b in blocks if b[1].startswith(name + b" / ")]
            if mine_blocks != reference["blocks"]:
                result["blocks_differ"] += 1
                ok = False
                self.faults.append(f"{name.decode()}: .TXT blocks "
                                   f"{' '.join(b[0].decode() for b in mine_blocks)} (uninterrupted: "
                                   f"{' '.join(b[0].decode() for b in reference['blocks'])})")
            if ok:
                result["equal"] += 1
        # Steps of a specimen that never reached .DAT: only the one still being
        # measured when the campaign ended may have them.
        current = self.specimen_name().encode() if self.in_progress else None
        for name in dict.fromkeys(r[:10].rstrip() for r in records):
            if name not in names and name != current:
                result["without_dat"] += 1
                self.faults.append(f"{name.decode()}: records without a .DAT line")
        return result


def strip_block(block):
    """A .TXT block without the specimen's name and the date of its header."""
    head = block[1]
    label = head.split(b" / ", 1)[1][:3] if b" / " in head else head
    return (label,) + tuple(block[2:])


def reference_run(args, root, cfg, n=0):
    """One specimen measured with no kill under the PARVX3.CFG cfg: the records every
    finished one measured with the same constants must equal."""
    worker = OrvikWorker(n, args, root)
    worker.next_extra = 10 ** 9
    worker.schedule = lambda: None
    worker.pending_kill = None
    worker.kill_at = None
    worker.run_reference = True
    with open(worker.files.paths["PARVX3.CFG"], "wb") as f:
        f.write(cfg)
    worker.sim = Sim(args.vx3sim, worker.dir)
    try:
        worker.start()
        worker.kills_wanted = 1  # keeps the operator measuring
        deadline = time.monotonic() + 20 * WAIT
        while worker.stats["specimens"] < 1:
            if time.monotonic() > deadline:
                raise Stuck("the uninterrupted specimen did not finish:\n" + worker.text())
            if not worker.act(worker.screen()):
                time.sleep(0.01)
        worker.kills_wanted = 0
        worker.close()
    finally:
        worker.sim.stop()
        worker.tmux.kill_server()
    files = worker.files.snapshot()
    records = records_of(files[".VX3"])
    blocks = blocks_of(files[".TXT"])
    dat = dat_lines_of(files[".DAT"])
    labels = [r[10:18].decode().strip() for r in records or []]
    if labels != [f"{MODE} {k}" for k in range(1, STEPS + 1)]:
        raise Stuck(f"the uninterrupted specimen's steps are {labels}")
    if not records or len(records) != STEPS or not blocks or len(blocks) != STEPS or \
            not dat or len(dat) != 1:
        raise Stuck("the uninterrupted specimen's files are not one specimen")
    return {"records": records, "blocks": [strip_block(b) for b in blocks], "dat": dat[0]}


# --- vx3servr ---------------------------------------------------------------------

class ServrWorker:
    def __init__(self, args, root):
        self.args = args
        self.rng = random.Random(args.seed * 7 + 3)
        self.dir = os.path.join(root, "servr")
        os.makedirs(self.dir)
        self.tmux = Tmux(self.dir)
        self.log_path = os.path.join(self.dir, "VX3.txt")
        self.stats = {"kills": 0, "checks": 0, "faults": 0, "bytes": 0}
        self.faults = []

    def read_log(self):
        try:
            with open(self.log_path, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def run(self, kills):
        with open(os.path.join(self.dir, "PARVX3.CFG"), "w", newline="") as f:
            f.write(cfg_text())
        sim = Sim(self.args.vx3sim, self.dir)
        try:
            for _ in range(kills):
                if time.monotonic() > self.args.stop_at:
                    break
                before = self.read_log()
                self.tmux.start("servr", self.dir, f"exec {shlex.quote(self.args.vx3servr)}")
                deadline = time.monotonic() + self.rng.uniform(0.2, 5.0)
                while time.monotonic() < deadline:
                    self.tmux.keys("servr", self.rng.choice(["a", "b", "1", "2", "Enter", "x"]))
                    time.sleep(self.rng.uniform(0.0, 0.03))
                # The bytes on the disk just before the kill must all stay.
                on_disk = self.read_log()
                pid, dead, _ = self.tmux.pane("servr")
                if pid and not dead:
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                end = time.monotonic() + WAIT
                while not self.tmux.pane("servr")[1] and time.monotonic() < end:
                    time.sleep(0.005)
                self.stats["kills"] += 1
                after = self.read_log()
                self.stats["checks"] += 1
                for what, earlier in (("before the start", before), ("before the kill", on_disk)):
                    if not after.startswith(earlier):
                        self.stats["faults"] += 1
                        self.faults.append(f"servr kill {self.stats['kills']}: VX3.txt lost bytes "
                                           f"it had {what}")
                self.stats["bytes"] = len(after)
        finally:
            sim.stop()
            self.tmux.kill_server()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--kills", type=int, default=1000, help="kills of orvik in all")
    parser.add_argument("--servr-kills", type=int, default=200)
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--span", type=float, default=25.0,
                        help="seconds after a start within which a random kill comes")
    parser.add_argument("--save-window", type=float, default=0.03,
                        help="seconds after a save key within which its kill comes")
    parser.add_argument("--keep", help="leave the work directories here")
    parser.add_argument("--minutes", type=float, default=0,
                        help="end after this many minutes with the kills done so far")
    parser.add_argument("--plant", choices=sorted(PLANTS),
                        help="plant this fault in a copy of orvik: the campaign must catch it")
    args = parser.parse_args()
    root = args.keep or tempfile.mkdtemp(prefix="vx3kills.")
    os.makedirs(root, exist_ok=True)
    if args.plant:
        log(f"kill_campaign: building orvik with the planted fault {args.plant}")
        args.build = build_planted(args.plant, root)
    build = os.path.abspath(args.build)
    args.orvik = os.path.join(build, "orvik", "orvik")
    args.vx3sim = os.path.join(build, "sim", "vx3sim")
    args.vx3servr = os.path.join(build, "vx3servr", "vx3servr")
    for program in (args.orvik, args.vx3sim, args.vx3servr):
        if not os.access(program, os.X_OK):
            sys.exit(f"kill_campaign: {program} is not built (make build)")
    os.environ["LC_ALL"] = "C.UTF-8"
    started = time.monotonic()
    args.stop_at = started + args.minutes * 60 if args.minutes > 0 else float("inf")

    first_cfg = cfg_text().encode()
    references = {first_cfg: reference_run(args, root, first_cfg)}
    log("kill_campaign: the uninterrupted specimen is measured")

    workers = [OrvikWorker(n, args, root) for n in range(1, args.workers + 1)]
    share = [args.kills // args.workers + (1 if n < args.kills % args.workers else 0)
             for n in range(args.workers)]
    servr = ServrWorker(args, root)
    errors = []

    def guarded(fn, *a):
        try:
            fn(*a)
        except Exception as e:  # a worker that fails is reported, the others go on
            errors.append(f"{fn.__qualname__}: {e}")

    threads = [threading.Thread(target=guarded, args=(w.run, k)) for w, k in zip(workers, share)]
    threads.append(threading.Thread(target=guarded, args=(servr.run, args.servr_kills)))
    for t in threads:
        t.start()
    while any(t.is_alive() for t in threads):
        # The first thread still running; a finished one would return at once.
        next(t for t in threads if t.is_alive()).join(60)
        done = sum(w.stats["kills"] for w in workers)
        log(f"kill_campaign: {time.strftime('%H:%M:%S')} {done} kills of orvik, "
            f"{servr.stats['kills']} of vx3servr")
    for t in threads:
        t.join()

    # The uninterrupted specimen under each PARVX3.CFG the campaign's calibrations
    # left (a new gain may differ in its last digit).
    wanted = sorted({c for w in workers for cfgs in w.constants.values() for c in cfgs
                     if c not in references})
    log(f"kill_campaign: {len(wanted)} more PARVX3.CFG files, each measured uninterrupted")
    measured = {}

    def measure(i, cfg):
        try:
            measured[cfg] = reference_run(args, root, cfg, 1000 + i)
        except Exception as e:
            errors.append(f"uninterrupted specimen {i}: {e}")

    for start in range(0, len(wanted), max(1, args.workers)):
        batch = [threading.Thread(target=measure, args=(start + i, c))
                 for i, c in enumerate(wanted[start:start + args.workers])]
        for t in batch:
            t.start()
        for t in batch:
            t.join()
    references.update(measured)
    for w in workers:
        for name, cfgs in w.constants.items():
            w.constants[name] = {c for c in cfgs if c in references}

    totals = {}
    kinds = {}
    compared = {}
    for w in workers:
        for k, v in w.stats.items():
            totals[k] = totals.get(k, 0) + v
        for kind, e in w.by_kind.items():
            k = kinds.setdefault(kind, {"kills": 0, "changed": 0})
            k["kills"] += e["kills"]
            k["changed"] += e["changed"]
        for k, v in w.compare(references).items():
            compared[k] = compared.get(k, 0) + v
    elapsed = time.monotonic() - started
    print(f"kill_campaign: {elapsed:.0f} s, {args.workers} orvik workers")
    print("orvik: " + ", ".join(f"{k} {v}" for k, v in totals.items()))
    for kind, e in sorted(kinds.items()):
        print(f"  kills {kind}: {e['kills']} (a file had changed at {e['changed']})")
    print("finished specimens: " + ", ".join(f"{k} {v}" for k, v in compared.items()))
    print(f"uninterrupted specimens measured: {len(references)} (one per PARVX3.CFG)")
    print("vx3servr: " + ", ".join(f"{k} {v}" for k, v in servr.stats.items()))
    all_faults = [f for w in workers for f in w.faults] + servr.faults + errors
    for f in all_faults[:50]:
        print(f"  {f}")
    if len(all_faults) > 50:
        print(f"  ... and {len(all_faults) - 50} more")
    if not args.keep:
        subprocess.run(["rm", "-rf", root])
    if args.plant:
        kills = totals.get("kills", 0)
        if all_faults:
            print(f"planted fault {args.plant}: caught, {len(all_faults)} faults found in {kills} kills")
        elif args.plant == "no-sync":
            print(f"planted fault {args.plant}: not caught in {kills} kills, as expected: a kill "
                  "keeps the page cache; the power-cut test (make crash-test) is its check")
        else:
            print(f"planted fault {args.plant}: NOT caught in {kills} kills")
        sys.exit(0 if all_faults else 1)
    sys.exit(1 if all_faults else 0)


if __name__ == "__main__":
    main()
