#!/usr/bin/env python3
"""vx3servr beside the serial terminals a laboratory already has.

Each terminal runs alone, in an 80 x 25 tmux window of a private tmux server, on
the slave of a pseudo-terminal pair whose master this script holds: the script
plays the instrument. Every terminal logs what it receives to a file. In one run
of each:

  bulk       8 MB of text lines written as fast as the line takes them;
             CPU seconds per MB of the terminal's process, bytes lost
  byte-paced 10 s at 19200 baud, one byte every 0.52 ms; CPU %
  line-paced 10 s at 19200 baud, one 32-byte line every 16.7 ms; CPU %
  idle       10 s with nothing on the line; CPU seconds
  latency    one byte, then the time until the log file has grown; median of 200
             (each byte alone: 20 ms and the wait for the log before it)
  in stream  3 s more of the line-paced stream; for each line the time until
             the log holds it (the file's size looked at every 0.2 ms by a
             thread of this script); median and largest, printed below the
             table: a terminal that takes a busy line in pieces shows it here

Usage: servr_bench.py BUILD_DIR [c_relay binary]
Terminals that are not installed are named and skipped.
"""

import os
import pty
import shutil
import statistics
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

BYTE_TIME = 10 / 19200
BULK_BYTES = 8 << 20
PACED_SECONDS = 10.0
IDLE_SECONDS = 10.0
LATENCY_SAMPLES = 200
CLK_TCK = os.sysconf("SC_CLK_TCK")


def line_of(i):
    return b"%06d abcdefghijklmnopqrstuvw\r\n" % (i % 1000000)


def stream(count, first_line=0):
    out = bytearray()
    i = first_line
    while len(out) < count:
        out += line_of(i)
        i += 1
    return bytes(out[:count])


def cpu_seconds(pid):
    """CPU time of all threads of pid: scheduler nanoseconds where the kernel
    keeps them, else utime + stime in clock ticks."""
    total = 0
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
        for t in tasks:
            with open(f"/proc/{pid}/task/{t}/schedstat") as f:
                total += int(f.read().split()[0])
        return total / 1e9
    except (OSError, ValueError, IndexError):
        pass
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK


class Tmux:
    def __init__(self, root):
        self.sock = os.path.join(root, "tmux.sock")
        self.conf = os.path.join(root, "tmux.conf")
        with open(self.conf, "w") as f:
            f.write("set-option -g status off\nset-option -g remain-on-exit on\n")

    def run(self, *args, check=True):
        return subprocess.run(["tmux", "-S", self.sock, "-f", self.conf, *args],
                              check=check, capture_output=True, text=True)

    def start(self, name, cwd, argv):
        cmd = "exec env LC_ALL=C.UTF-8 " + " ".join(shlex_quote(a) for a in argv)
        self.run("new-session", "-d", "-s", name, "-x", "80", "-y", "25", "-c", cwd, cmd)
        pid = self.run("display-message", "-p", "-t", name, "#{pane_pid}").stdout.strip()
        return int(pid)

    def stop(self, name):
        self.run("kill-session", "-t", name, check=False)

    def close(self):
        self.run("kill-server", check=False)


def shlex_quote(s):
    import shlex
    return shlex.quote(s)


class Line:
    """The instrument's end of the serial line."""

    def __init__(self, workdir):
        self.master, slave = pty.openpty()
        tty.setraw(slave)
        attrs = termios.tcgetattr(slave)
        attrs[4] = attrs[5] = termios.B19200
        termios.tcsetattr(slave, termios.TCSANOW, attrs)
        self.slave_path = os.ttyname(slave)
        # Kept open so that the line stays up while a terminal opens it.
        self.slave_hold = slave
        tty.setraw(self.master)
        self.heard = b""

    def write(self, data):
        view = memoryview(data)
        while view:
            n = os.write(self.master, view)
            view = view[n:]

    def take_heard(self):
        os.set_blocking(self.master, False)
        try:
            while True:
                b = os.read(self.master, 65536)
                if not b:
                    break
                self.heard += b
        except (BlockingIOError, OSError):
            pass
        os.set_blocking(self.master, True)
        return self.heard

    def close(self):
        os.close(self.master)
        os.close(self.slave_hold)


def file_size(path):
    try:
        return os.stat(path).st_size
    except OSError:
        return 0


def wait_for(pred, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if pred():
            return True
        time.sleep(0.005)
    return pred()


def wait_log_quiet(log, want_size, seconds):
    """Waits until the log holds want_size bytes more than now or stops growing."""
    end = time.monotonic() + seconds
    last = -1
    still_since = time.monotonic()
    while time.monotonic() < end:
        size = file_size(log)
        if size >= want_size:
            return size
        if size != last:
            last = size
            still_since = time.monotonic()
        elif time.monotonic() - still_since > 3.0:
            return size
        time.sleep(0.01)
    return file_size(log)


def paced(line, total_seconds, chunk):
    """Writes lines at 19200 baud: chunk bytes at a time, each when it is due."""
    data = stream(int(total_seconds / BYTE_TIME) // 32 * 32, first_line=500000)
    t0 = time.perf_counter()
    sent = 0
    while sent < len(data):
        due = t0 + (sent + chunk) * BYTE_TIME
        now = time.perf_counter()
        if now < due:
            time.sleep(max(0.0, due - now - 0.0001))
            while time.perf_counter() < due:
                pass
        n = chunk
        # Late: what is due goes together, so the rate stays 19200 baud.
        late = int((time.perf_counter() - t0) / BYTE_TIME) - sent
        if late > n:
            n = late
        line.write(data[sent:sent + n])
        sent += n
    return data, time.perf_counter() - t0


def stream_latency(line, log, seconds=3.0):
    """Line-paced for seconds, the log's size sampled meanwhile: for each line
    the time from its write to the first sample that holds it, in ms."""
    base = file_size(log)
    samples = []
    done = threading.Event()

    def sample():
        while not done.is_set():
            samples.append((time.perf_counter(), file_size(log)))
            time.sleep(0.0002)
    sampler = threading.Thread(target=sample)
    sampler.start()
    data = stream(int(seconds / BYTE_TIME) // 32 * 32, first_line=700000)
    written = []  # (time, bytes in the log it makes)
    t0 = time.perf_counter()
    for i in range(0, len(data), 32):
        due = t0 + (i + 32) * BYTE_TIME
        while time.perf_counter() < due:
            time.sleep(0.0005)
        written.append((time.perf_counter(), i + 32))
        line.write(data[i:i + 32])
    wait_log_quiet(log, base + len(data), 10)
    time.sleep(0.05)
    done.set()
    sampler.join()
    lat = []
    k = 0
    for t, n in written:
        while k < len(samples) and (samples[k][0] < t or samples[k][1] < base + n):
            k += 1
        if k == len(samples):
            break
        lat.append((samples[k][0] - t) * 1000.0)
    if not lat:
        return None
    return statistics.median(lat), max(lat)


class Terminal:
    def __init__(self, name, argv, cwd, log, ready=None, answer=None):
        self.name, self.argv, self.cwd, self.log = name, argv, cwd, log
        self.ready = ready
        self.answer = answer


def measure(term, tmux, line):
    res = {}
    pid = tmux.start(term.name, term.cwd, term.argv)
    try:
        if term.answer:
            term.answer(line)
        if not wait_for(lambda: file_size(term.log) > 0 or term.ready is None, 10):
            res["error"] = "no log file"
        if term.ready and not wait_for(lambda: term.ready(term.log), 15):
            res["error"] = "did not start"
            return res
        time.sleep(0.5)
        lost = 0

        # Bulk.
        base = file_size(term.log)
        data = stream(int(os.environ.get("BENCH_BULK_BYTES", BULK_BYTES)))
        c0 = cpu_seconds(pid)
        line.write(data)
        size = wait_log_quiet(term.log, base + len(data), 120)
        c1 = cpu_seconds(pid)
        got = read_from(term.log, base, len(data))
        lost += len(data) - common_prefix_or_count(got, data)
        res["bulk"] = (c1 - c0) / (len(data) / 1e6)

        # Byte-paced and line-paced at 19200 baud.
        for key, chunk in (("byte", 1), ("line", 32)):
            time.sleep(0.3)
            base = file_size(term.log)
            c0 = cpu_seconds(pid)
            data, wall = paced(line, PACED_SECONDS, chunk)
            wait_log_quiet(term.log, base + len(data), 20)
            c1 = cpu_seconds(pid)
            got = read_from(term.log, base, len(data))
            lost += len(data) - common_prefix_or_count(got, data)
            res[key] = 100.0 * (c1 - c0) / wall

        # Idle.
        time.sleep(0.5)
        c0 = cpu_seconds(pid)
        time.sleep(IDLE_SECONDS)
        res["idle"] = cpu_seconds(pid) - c0

        # Byte to log.
        samples = []
        for i in range(LATENCY_SAMPLES):
            time.sleep(0.02)
            before = file_size(term.log)
            t0 = time.perf_counter()
            line.write(b"%c" % (65 + i % 26))
            while file_size(term.log) <= before:
                if time.perf_counter() - t0 > 1.0:
                    break
            samples.append(time.perf_counter() - t0)
        res["latency"] = statistics.median(samples) * 1000.0
        res["lost"] = lost
        time.sleep(0.3)
        res["stream_latency"] = stream_latency(line, term.log)
        return res
    finally:
        tmux.stop(term.name)
        wait_for(lambda: not os.path.exists(f"/proc/{pid}"), 5)


def read_from(path, offset, count):
    try:
        with open(path, "rb") as f:
            f.seek(offset)
            return f.read(count + 4096)
    except OSError:
        return b""


def common_prefix_or_count(got, want):
    """How many of the bytes sent the log holds: all of them when it holds the
    stream unchanged, else as many as it has up to the first difference."""
    got = got[:len(want)]
    if got == want:
        return len(want)
    lo, hi = 0, len(got)
    while lo < hi:
        mid = (lo + hi + 1) // 2
        if got[:mid] == want[:mid]:
            lo = mid
        else:
            hi = mid - 1
    return lo


def servr_answer(line):
    """Answers vx3servr's version request and its diagnostic-mode request."""
    heard = b""
    end = time.monotonic() + 10
    answered = set()
    while time.monotonic() < end and len(answered) < 2:
        heard = line.take_heard()
        if b"\x10" in heard and "v" not in answered:
            line.write(b"VX-3 bench 1.0\r")
            answered.add("v")
        if b"\x14\x12" in heard and "r" not in answered:
            line.write(b"Diagnostic mode R\r")
            answered.add("r")
        time.sleep(0.01)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    relay = sys.argv[2] if len(sys.argv) > 2 else ""
    servr = os.path.join(build, "vx3servr", "vx3servr")
    if not shutil.which("tmux"):
        print("servr bench: tmux is missing; no figures")
        return
    root = tempfile.mkdtemp(prefix="servr_bench.")
    tmux = Tmux(root)
    rows = []
    skipped = []
    try:
        candidates = []
        for name in ("vx3servr", "picocom", "tio", "socat", "c_relay"):
            work = os.path.join(root, name)
            os.makedirs(work)
            candidates.append((name, work))
        only = os.environ.get("BENCH_ONLY", "").split(",")
        for name, work in candidates:
            if only != [""] and name not in only:
                continue
            line = Line(work)
            dev = line.slave_path
            log = os.path.join(work, "log.txt")
            if name == "vx3servr":
                if not os.access(servr, os.X_OK):
                    skipped.append("vx3servr (not built)")
                    line.close()
                    continue
                with open(os.path.join(work, "PARVX3.CFG"), "wb") as f:
                    f.write(b"  1                          Serial Communication Port Number [ 1 / 2 ]\r\n")
                os.symlink(dev, os.path.join(work, "COM1"))
                log = os.path.join(work, "VX3.txt")
                wrap = os.environ.get("BENCH_WRAP", "").split()
                term = Terminal(name, wrap + [servr], work, log,
                                ready=lambda p: b"Diagnostic mode R\r\n" in read_from(p, 0, 1 << 16),
                                answer=servr_answer)
            elif name == "picocom":
                if not shutil.which("picocom"):
                    skipped.append("picocom (not installed)")
                    line.close()
                    continue
                term = Terminal(name, ["picocom", "-q", "-b", "19200", "-f", "n", "-p", "n",
                                       "-d", "8", "-g", log, dev], work, log)
            elif name == "tio":
                if not shutil.which("tio"):
                    skipped.append("tio (not installed)")
                    line.close()
                    continue
                term = Terminal(name, ["tio", "-b", "19200", "-d", "8", "-f", "none", "-s", "1",
                                       "-p", "none", "-c", "none", "--mute", "-l",
                                       "--log-file", log, dev], work, log)
            elif name == "socat":
                if not shutil.which("socat"):
                    skipped.append("socat (not installed)")
                    line.close()
                    continue
                # The line to the screen and, through tee's descriptor, the log:
                # socat has no log of its own, so it writes the raw stream to a file
                # and nothing to the screen.
                term = Terminal(name, ["socat", "-u", f"OPEN:{dev},rawer,b19200",
                                       f"OPEN:{log},creat,append,wronly"], work, log)
            else:
                if not relay or not os.access(relay, os.X_OK):
                    skipped.append("c_relay (no C compiler)")
                    line.close()
                    continue
                term = Terminal(name, [relay, dev, log], work, log)
            try:
                res = measure(term, tmux, line)
            except Exception as e:  # a failing terminal costs its row, not the run
                res = {"error": str(e)}
            line.close()
            rows.append((name, res))
    finally:
        tmux.close()
        shutil.rmtree(root, ignore_errors=True)

    print("%-9s %12s %10s %10s %10s %10s %12s" % (
        "terminal", "bulk CPU s/MB", "byte %CPU", "line %CPU", "lost B", "idle CPU s",
        "log lat. ms"))
    for name, r in rows:
        if "error" in r and "bulk" not in r:
            print("%-9s %s" % (name, r["error"]))
            continue

        def f(key, fmt):
            return fmt % r[key] if key in r else "-"
        print("%-9s %12s %10s %10s %10s %10s %12s" % (
            name, f("bulk", "%.4f"), f("byte", "%.2f"), f("line", "%.2f"), f("lost", "%d"),
            f("idle", "%.3f"), f("latency", "%.3f")))
    print("byte-to-log latency of the lines of a line-paced stream, median / largest ms:")
    for name, r in rows:
        if r.get("stream_latency"):
            print("  %-9s %8.3f / %.3f" % (name, *r["stream_latency"]))
    for s in skipped:
        print("skipped: " + s)


if __name__ == "__main__":
    main()
