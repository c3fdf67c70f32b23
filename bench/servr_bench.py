#!/usr/bin/env python3
"""vx3servr beside the serial terminals a laboratory already has.

Each terminal runs alone on the slave of a pseudo-terminal pair whose master
this script holds (the script plays the instrument), with its screen on a
second pseudo-terminal (80 x 25, TERM=xterm-256color) whose master a thread of
this script reads, as a terminal emulator does. Every terminal logs what it
receives to a file. In one run of each:

  bulk        4 MB of text lines written as fast as the line takes them;
              CPU seconds per MB of the terminal's process, bytes lost
  byte-paced  6 s at 19200 baud, one byte every 0.52 ms; CPU %
  line-paced  6 s at 19200 baud, one 32-byte line every 16.7 ms; CPU %
              (both: the terminal's screen bytes per received byte)
  idle        5 s with nothing on the line; CPU seconds
  alone       one byte, then the time until the log file has grown; median of
              100 (each byte alone: 20 ms and the wait for the log before it)
  in stream   3 s of the byte-paced and of the line-paced stream: for each
              line the time from its last byte to the log holding it (the
              file's size looked at every 0.2 ms) and to the screen showing it
              (its text arriving on the screen's pseudo-terminal); p99 and
              largest
  stall       (first run only) 60 s of the line-paced stream while the screen
              is not read at all: how much of it reached the log during the
              stall, the bytes lost, and the time the screen takes to show the
              last line once it is read again

Two floors run beside them (the C relay in another mode, with no screen), in
the byte-paced and the line-paced CPU phases only: floor_wake waits for the
line and reads what came and keeps it nowhere (the least a terminal costs that
takes each line as it comes); floor_gather reads every 1.5 ms while bytes keep
coming and appends them to its log at once (the least a terminal costs that
has each byte in its log within 2 ms without waking for every byte). The goals
on CPU are set beside them.

Three runs; each figure is the median with the least and the largest in
brackets. Progress goes to stderr as it runs.

Usage: servr_bench.py BUILD_DIR [c_relay binary]
Environment: BENCH_RUNS (3), BENCH_ONLY (names, comma-separated), BENCH_STALL
(seconds, 60; 0 leaves the stall out).
Terminals that are not installed are named and skipped.
"""

import fcntl
import os
import pty
import re
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

BYTE_TIME = 10 / 19200
BULK_BYTES = 4 << 20
PACED_SECONDS = 6.0
IDLE_SECONDS = 5.0
LATENCY_SAMPLES = 100
STREAM_SECONDS = 3.0
CLK_TCK = os.sysconf("SC_CLK_TCK")
LINE = 32


def say(text):
    print("servr bench: " + text, file=sys.stderr, flush=True)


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
        for t in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{t}/schedstat") as f:
                total += int(f.read().split()[0])
        return total / 1e9
    except (OSError, ValueError, IndexError):
        pass
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / CLK_TCK
    except OSError:
        return 0.0


ESCAPES = re.compile(rb"\x1b\[[0-?]*[ -/]*[@-~]|\x1b[()][0-9A-Za-z]|\x1b[@-Z\\-_]|[\x00-\x1f\x7f]")


class Vt:
    """The part of an xterm the terminals use in a stream: printing with wrap,
    CR, LF with a scroll region, cursor addressing, region, erasures; colours and
    modes are read and left out."""

    CSI = re.compile(rb"\x1b\[([0-?]*)[ -/]*([@-~])|\x1b[()][0-9A-Za-z]|\x1b([@-Z\\-_])")

    def __init__(self, rows=25, cols=80):
        self.nrows, self.ncols = rows, cols
        self.cells = [[" "] * cols for _ in range(rows)]
        self.r = self.c = 0
        self.top, self.bottom = 0, rows - 1
        self.wrap = False

    def rows(self):
        return ["".join(row) for row in self.cells]

    def line_feed(self):
        if self.r == self.bottom:
            del self.cells[self.top]
            self.cells.insert(self.bottom, [" "] * self.ncols)
        elif self.r < self.nrows - 1:
            self.r += 1

    def feed(self, data):
        i = 0
        n = len(data)
        while i < n:
            b = data[i]
            if b == 0x1B:
                m = self.CSI.match(data, i)
                if not m:
                    i += 1
                    continue
                i = m.end()
                if m.group(2) is not None:
                    self.csi(m.group(1), m.group(2))
                elif m.group(3) == b"D":
                    self.line_feed()
                elif m.group(3) == b"E":
                    self.c = 0
                    self.line_feed()
                continue
            i += 1
            if b == 0x0D:
                self.c = 0
                self.wrap = False
            elif b == 0x0A:
                self.wrap = False
                self.line_feed()
            elif b == 0x08:
                self.c = max(0, self.c - 1)
            elif b >= 0x20 and b != 0x7F:
                if b >= 0x80:
                    continue  # the streams here are ASCII
                if self.wrap:
                    self.c = 0
                    self.wrap = False
                    self.line_feed()
                self.cells[self.r][self.c] = chr(b)
                if self.c == self.ncols - 1:
                    self.wrap = True
                else:
                    self.c += 1

    def csi(self, params, final):
        if params[:1] in (b"?", b">", b"="):
            return
        v = [int(x) if x else 0 for x in params.split(b";")] if params else []
        a = lambda k, d: v[k] if len(v) > k and v[k] > 0 else d  # noqa: E731
        self.wrap = False
        if final in (b"H", b"f"):
            self.r = min(a(0, 1), self.nrows) - 1
            self.c = min(a(1, 1), self.ncols) - 1
        elif final == b"r":
            self.top = a(0, 1) - 1
            self.bottom = min(a(1, self.nrows), self.nrows) - 1
            self.r = self.c = 0
        elif final == b"J":
            mode = v[0] if v else 0
            for rr in range(self.nrows):
                for cc in range(self.ncols):
                    before = (rr, cc) < (self.r, self.c)
                    if mode == 2 or (mode == 0 and not before) or (mode == 1 and before):
                        self.cells[rr][cc] = " "
        elif final == b"K":
            mode = v[0] if v else 0
            rng = range(self.c, self.ncols) if mode == 0 else (
                range(0, self.c + 1) if mode == 1 else range(self.ncols))
            for cc in rng:
                self.cells[self.r][cc] = " "
        elif final == b"A":
            self.r = max(0, self.r - a(0, 1))
        elif final == b"B":
            self.r = min(self.nrows - 1, self.r + a(0, 1))
        elif final == b"C":
            self.c = min(self.ncols - 1, self.c + a(0, 1))
        elif final == b"D":
            self.c = max(0, self.c - a(0, 1))
        elif final == b"G":
            self.c = min(a(0, 1), self.ncols) - 1
        elif final == b"d":
            self.r = min(a(0, 1), self.nrows) - 1


class Screen:
    """The terminal's screen: a pseudo-terminal whose master is read by a
    thread, which keeps the bytes and the times they came. The text without
    control sequences is searched for the lines of the stream."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.lock = threading.Lock()
        self.total = 0
        self.raw = bytearray()  # every byte the terminal wrote to its screen
        self.vt = Vt()
        self.fed = 0  # of raw, what vt has taken
        self.text = bytearray()  # the bytes shown, control sequences left out
        self.tail = b""  # an unfinished control sequence
        self.marks = []  # (time, len(text)) after each read
        self.reading = threading.Event()
        self.reading.set()
        self.closed = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.closed:
            self.reading.wait()
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            now = time.perf_counter()
            with self.lock:
                self.total += len(data)
                self.raw += data
                data = self.tail + data
                cut = data.rfind(b"\x1b")
                if cut >= 0 and cut >= len(data) - 16 and not ESCAPES.match(data, cut):
                    self.tail, data = data[cut:], data[:cut]
                else:
                    self.tail = b""
                self.text += ESCAPES.sub(b"", data)
                self.marks.append((now, len(self.text)))

    def bytes_so_far(self):
        with self.lock:
            return self.total

    def mark(self):
        with self.lock:
            return len(self.text), len(self.marks)

    def shown_times(self, start, lines):
        """For each of lines (bytes, without CR LF), the time its text came
        after text offset start[0]; None where it did not."""
        with self.lock:
            text = bytes(self.text)
            marks = list(self.marks[start[1]:])
        out = []
        pos = start[0]
        k = 0
        for ln in lines:
            at = text.find(ln, pos)
            if at < 0:
                out.append(None)
                continue
            end = at + len(ln)
            pos = end
            while k < len(marks) and marks[k][1] < end:
                k += 1
            out.append(marks[k][0] if k < len(marks) else None)
        return out

    def rows(self):
        """The screen as an xterm shows it now: the bytes so far through an
        emulator that takes each byte once."""
        with self.lock:
            raw = bytes(self.raw[self.fed:])
            self.fed += len(raw)
        self.vt.feed(raw)
        return self.vt.rows()

    def close(self):
        self.closed = True
        self.reading.set()
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


class Line:
    """The instrument's end of the serial line."""

    def __init__(self):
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

    def unread(self):
        """Bytes on the line that the terminal has not read yet."""
        got = fcntl.ioctl(self.slave_hold, termios.FIONREAD, b"\0\0\0\0")
        return struct.unpack("i", got)[0]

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
    """Waits until the log holds want_size bytes or stops growing for 3 s."""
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


def paced(line, seconds, chunk, first_line, written=None):
    """Writes lines at 19200 baud, chunk bytes at a time, each when it is due.
    written, when given, gets the time each line's last byte went out."""
    data = stream(int(seconds / BYTE_TIME) // LINE * LINE, first_line=first_line)
    t0 = time.perf_counter()
    sent = 0
    while sent < len(data):
        due = t0 + (sent + chunk) * BYTE_TIME
        now = time.perf_counter()
        if now < due - 0.0003:
            time.sleep(due - now - 0.0003)
        while time.perf_counter() < due:
            pass
        n = chunk
        # Late: what is due goes together, so the rate stays 19200 baud.
        late = int((time.perf_counter() - t0) / BYTE_TIME) - sent
        if late > n:
            n = min(late, len(data) - sent)
        line.write(data[sent:sent + n])
        sent += n
        if written is not None:
            t = time.perf_counter()
            while len(written) < sent // LINE:
                written.append(t)
    return data, time.perf_counter() - t0


class LogSampler:
    """The log's size every 0.2 ms, on a thread."""

    def __init__(self, log):
        self.log = log
        self.samples = []
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        while not self.done.is_set():
            self.samples.append((time.perf_counter(), file_size(self.log)))
            time.sleep(0.0002)

    def stop(self):
        self.done.set()
        self.thread.join()

    def times(self, base, ends):
        """For each end (bytes in the log after base), the first sample time
        with the log that large; None where none."""
        out = []
        k = 0
        for n in ends:
            while k < len(self.samples) and self.samples[k][1] < base + n:
                k += 1
            out.append(self.samples[k][0] if k < len(self.samples) else None)
        return out


def p99_max(values):
    values = sorted(v for v in values if v is not None)
    if not values:
        return None
    return values[min(len(values) - 1, int(0.99 * len(values)))], values[-1]


def in_stream(term, line, screen, chunk, first_line):
    """Latencies of the lines of a paced stream, ms: to the log, to the screen."""
    base = file_size(term.log)
    mark = screen.mark()
    sampler = LogSampler(term.log)
    written = []
    data, _ = paced(line, STREAM_SECONDS, chunk, first_line, written)
    wait_log_quiet(term.log, base + len(data), 10)
    time.sleep(0.1)
    sampler.stop()
    lines = [data[i:i + LINE - 2] for i in range(0, len(data), LINE)]
    log_at = sampler.times(base, [(i + 1) * LINE for i in range(len(lines))])
    lat_log = [(a - w) * 1000.0 for a, w in zip(log_at, written) if a is not None]
    shown = screen.shown_times(mark, lines) if term.has_screen else []
    lat_screen = [(a - w) * 1000.0 for a, w in zip(shown, written) if a is not None]
    missing = sum(1 for a in shown if a is None)
    return p99_max(lat_log), p99_max(lat_screen), missing


class Terminal:
    def __init__(self, name, argv, cwd, log, ready=None, answer=None, has_screen=True,
                 has_log=True, floor=False):
        self.name, self.argv, self.cwd, self.log = name, argv, cwd, log
        self.ready = ready
        self.answer = answer
        self.has_screen = has_screen
        self.has_log = has_log
        self.floor = floor  # the paced CPU phases only


def start(term, screen):
    env = dict(os.environ, TERM="xterm-256color", LC_ALL="C.UTF-8")

    def child_setup():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    return subprocess.Popen(term.argv, cwd=term.cwd, env=env, stdin=screen.slave,
                            stdout=screen.slave, stderr=subprocess.DEVNULL,
                            preexec_fn=child_setup)


def measure(term, line, stall_seconds):
    res = {}
    screen = Screen()
    proc = start(term, screen)
    pid = proc.pid
    try:
        if term.answer:
            term.answer(line)
        if term.ready and not wait_for(lambda: term.ready(term.log), 15):
            res["error"] = "did not start"
            return res
        time.sleep(0.5)
        if term.floor:
            lost = paced_cpu(term, line, screen, pid, res)
            if term.has_log:
                res["lost"] = lost
            return res
        lost = 0

        say(f"  {term.name}: bulk")
        base = file_size(term.log)
        data = stream(int(os.environ.get("BENCH_BULK_BYTES", BULK_BYTES)))
        c0 = cpu_seconds(pid)
        line.write(data)
        wait_log_quiet(term.log, base + len(data), 120)
        c1 = cpu_seconds(pid)
        lost += len(data) - common_prefix_or_count(read_from(term.log, base, len(data)), data)
        res["bulk"] = (c1 - c0) / (len(data) / 1e6)

        lost += paced_cpu(term, line, screen, pid, res)

        say(f"  {term.name}: idle")
        time.sleep(0.5)
        c0 = cpu_seconds(pid)
        time.sleep(IDLE_SECONDS)
        res["idle"] = cpu_seconds(pid) - c0

        say(f"  {term.name}: a byte alone")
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
        res["alone"] = statistics.median(samples) * 1000.0

        for key, chunk, first in (("byte", 1, 700000), ("line", LINE, 800000)):
            say(f"  {term.name}: latency in a {key}-paced stream")
            time.sleep(0.3)
            lat_log, lat_screen, missing = in_stream(term, line, screen, chunk, first)
            res[key + "_log"] = lat_log
            if term.has_screen:
                res[key + "_screen"] = lat_screen
                res[key + "_missing"] = missing

        if stall_seconds > 0:
            say(f"  {term.name}: the screen not read for {stall_seconds:.0f} s")
            res.update(stall(term, line, screen, stall_seconds))
            lost += res.get("stall_lost", 0)
        res["lost"] = lost
        return res
    finally:
        screen.reading.set()
        proc.send_signal(signal.SIGHUP)
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        screen.close()


def paced_cpu(term, line, screen, pid, res):
    """CPU % of the byte-paced and of the line-paced stream into res, and the
    screen bytes per byte; returns the bytes missing from the log. A terminal
    without a log is done when it has read the whole stream from the line."""
    lost = 0
    for key, chunk, first in (("byte", 1, 500000), ("line", LINE, 600000)):
        say(f"  {term.name}: {key}-paced")
        time.sleep(0.3)
        base = file_size(term.log)
        shown0 = screen.bytes_so_far()
        c0 = cpu_seconds(pid)
        data, wall = paced(line, PACED_SECONDS, chunk, first)
        if term.has_log:
            wait_log_quiet(term.log, base + len(data), 20)
        else:
            time.sleep(0.02)  # the last write reaches the terminal's side of the line
            if not wait_for(lambda: line.unread() == 0, 20):
                raise RuntimeError(f"{line.unread()} bytes of the {key}-paced stream not read")
        c1 = cpu_seconds(pid)
        time.sleep(0.1)
        if term.has_log:
            lost += len(data) - common_prefix_or_count(read_from(term.log, base, len(data)),
                                                       data)
        res[key] = 100.0 * (c1 - c0) / wall
        if term.has_screen:
            res[key + "_bytes"] = (screen.bytes_so_far() - shown0) / len(data)
    return lost


def stall(term, line, screen, seconds):
    """The line-paced stream for seconds while the screen is not read; then
    the screen is read again. A terminal that stops reading the line holds the
    instrument back (a pseudo-terminal line, like flow control): what could not
    be sent in time is sent once the screen is read again, and counts as not
    logged during the stall."""
    res = {}
    time.sleep(0.3)
    if term.has_screen:
        screen.rows()  # the emulator takes what came so far, before the clock runs
    base = file_size(term.log)
    screen.reading.clear()
    time.sleep(0.2)  # the reader's last read ends
    mark = screen.mark()
    data = stream(int(seconds / BYTE_TIME) // LINE * LINE, first_line=900000)
    os.set_blocking(line.master, False)
    t0 = time.perf_counter()
    sent = 0
    try:
        while sent < len(data):
            due = min(len(data), int((time.perf_counter() - t0) / BYTE_TIME) // LINE * LINE)
            if due > sent:
                try:
                    sent += os.write(line.master, data[sent:due])
                except BlockingIOError:
                    pass
            if time.perf_counter() - t0 >= seconds:
                break
            time.sleep(LINE * BYTE_TIME)
    finally:
        os.set_blocking(line.master, True)
    res["stall_logged"] = (file_size(term.log) - base) / len(data)
    t1 = time.perf_counter()
    screen.reading.set()
    line.write(data[sent:])
    last = data[-LINE:-2].decode()
    if term.has_screen:
        # The screen as an xterm shows it: a row that is the stream's last line.
        def shows_last():
            return any(row.startswith(last) for row in screen.rows())
        if wait_for(shows_last, 60):
            res["stall_catch_up"] = time.perf_counter() - t1
    wait_log_quiet(term.log, base + len(data), 60)
    res["stall_lost"] = len(data) - common_prefix_or_count(read_from(term.log, base, len(data)),
                                                           data)
    return res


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


def make_terminal(name, work, dev, servr, relay):
    log = os.path.join(work, "log.txt")
    if name == "vx3servr":
        if not os.access(servr, os.X_OK):
            return None, "vx3servr (not built)"
        with open(os.path.join(work, "PARVX3.CFG"), "wb") as f:
            f.write(b"  1                          Serial Communication Port Number [ 1 / 2 ]\r\n")
        os.symlink(dev, os.path.join(work, "COM1"))
        log = os.path.join(work, "VX3.txt")
        wrap = os.environ.get("BENCH_WRAP", "").split()
        return Terminal(name, wrap + [servr], work, log,
                        ready=lambda p: b"Diagnostic mode R\r\n" in read_from(p, 0, 1 << 16),
                        answer=servr_answer), None
    if name == "picocom":
        if not shutil.which("picocom"):
            return None, "picocom (not installed)"
        return Terminal(name, ["picocom", "-q", "-b", "19200", "-f", "n", "-p", "n", "-d", "8",
                               "-g", log, dev], work, log), None
    if name == "tio":
        if not shutil.which("tio"):
            return None, "tio (not installed)"
        return Terminal(name, ["tio", "-b", "19200", "-d", "8", "-f", "none", "-s", "1", "-p",
                               "none", "-c", "none", "--mute", "-l", "--log-file", log, dev],
                        work, log), None
    if name == "socat":
        if not shutil.which("socat"):
            return None, "socat (not installed)"
        # socat has no log of its own: the raw stream goes to a file, nothing
        # to the screen.
        return Terminal(name, ["socat", "-u", f"OPEN:{dev},rawer,b19200",
                               f"OPEN:{log},creat,append,wronly"], work, log,
                        has_screen=False), None
    if not relay or not os.access(relay, os.X_OK):
        return None, f"{name} (no C compiler)"
    if name in FLOORS:
        return Terminal(name, [relay, "-m", name, dev, log], work, log, has_screen=False,
                        has_log=name != "floor_wake", floor=True), None
    return Terminal(name, [relay, dev, log], work, log), None


FLOORS = ("floor_wake", "floor_gather")
NAMES = ("vx3servr", "picocom", "tio", "socat", "c_relay") + FLOORS


def one_run(run, runs, servr, relay, stall_seconds, skipped):
    results = {}
    only = [n for n in os.environ.get("BENCH_ONLY", "").split(",") if n]
    root = tempfile.mkdtemp(prefix="servr_bench.")
    try:
        for name in NAMES:
            if only and name not in only:
                continue
            work = os.path.join(root, name)
            os.makedirs(work)
            line = Line()
            term, why = make_terminal(name, work, line.slave_path, servr, relay)
            if term is None:
                if run == 1:
                    skipped.append(why)
                line.close()
                continue
            say(f"run {run} of {runs}: {name}")
            try:
                results[name] = measure(term, line, stall_seconds)
            except Exception as e:  # a failing terminal costs its row, not the run
                results[name] = {"error": str(e)}
            line.close()
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return results


def spread(values, fmt):
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    med = statistics.median(values)
    if len(values) == 1:
        return fmt % med
    return (fmt % med) + " [" + (fmt % min(values)) + "-" + (fmt % max(values)) + "]"


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    relay = sys.argv[2] if len(sys.argv) > 2 else ""
    servr = os.path.join(build, "vx3servr", "vx3servr")
    runs = int(os.environ.get("BENCH_RUNS", "3"))
    stall_seconds = float(os.environ.get("BENCH_STALL", "60"))
    sys.setswitchinterval(0.0002)
    skipped = []
    all_runs = []
    for run in range(1, runs + 1):
        all_runs.append(one_run(run, runs, servr, relay, stall_seconds if run == 1 else 0,
                                skipped))

    present = [n for n in NAMES if any(n in r for r in all_runs)]
    names = [n for n in present if n not in FLOORS]
    floors = [n for n in present if n in FLOORS]

    def col(name, key, fmt, pick=None):
        vals = []
        for r in all_runs:
            v = r.get(name, {}).get(key)
            if v is not None and pick is not None:
                v = v[pick]
            vals.append(v)
        return spread(vals, fmt)

    rows = [
        ("bulk CPU s/MB", "bulk", "%.4f", None),
        ("byte-paced 19200 %CPU", "byte", "%.2f", None),
        ("line-paced 19200 %CPU", "line", "%.2f", None),
        ("idle CPU s (5 s)", "idle", "%.3f", None),
        ("bytes lost", "lost", "%d", None),
        ("log, byte alone, median ms", "alone", "%.3f", None),
        ("log, byte-paced stream, p99 ms", "byte_log", "%.2f", 0),
        ("log, byte-paced stream, max ms", "byte_log", "%.2f", 1),
        ("log, line-paced stream, p99 ms", "line_log", "%.2f", 0),
        ("log, line-paced stream, max ms", "line_log", "%.2f", 1),
        ("screen, byte-paced stream, p99 ms", "byte_screen", "%.2f", 0),
        ("screen, byte-paced stream, max ms", "byte_screen", "%.2f", 1),
        ("screen, line-paced stream, p99 ms", "line_screen", "%.2f", 0),
        ("screen, line-paced stream, max ms", "line_screen", "%.2f", 1),
        ("screen bytes per byte, byte-paced", "byte_bytes", "%.2f", None),
        ("screen bytes per byte, line-paced", "line_bytes", "%.2f", None),
    ]
    print(f"{runs} runs; median [least-largest]")
    print("| | " + " | ".join(names) + " |")
    print("|---|" + "---|" * len(names))
    for title, key, fmt, pick in rows:
        print(f"| {title} | " + " | ".join(col(n, key, fmt, pick) for n in names) + " |")
    if stall_seconds > 0:
        print(f"stall: the screen not read for {stall_seconds:.0f} s of the line-paced stream "
              "(first run)")
        print("| | " + " | ".join(names) + " |")
        print("|---|" + "---|" * len(names))
        for title, key, fmt in (("share logged during the stall", "stall_logged", "%.3f"),
                                ("bytes lost", "stall_lost", "%d"),
                                ("screen shows the last line after, s", "stall_catch_up",
                                 "%.3f")):
            print(f"| {title} | " + " | ".join(col(n, key, fmt) for n in names) + " |")
    if floors:
        print("floors: the least a terminal costs here, with no screen (the paced streams only)")
        print("| | " + " | ".join(floors) + " |")
        print("|---|" + "---|" * len(floors))
        for title, key, fmt in (("byte-paced 19200 %CPU", "byte", "%.2f"),
                                ("line-paced 19200 %CPU", "line", "%.2f"),
                                ("bytes lost", "lost", "%d")):
            print(f"| {title} | " + " | ".join(col(n, key, fmt) for n in floors) + " |")
    errors = [(i + 1, n, r[n]["error"]) for i, r in enumerate(all_runs) for n in r
              if "error" in r[n]]
    for run, name, err in errors:
        print(f"run {run}: {name}: {err}")
    missing = [(i + 1, n, k, r[n][k]) for i, r in enumerate(all_runs) for n in r
               for k in ("byte_missing", "line_missing") if r[n].get(k)]
    for run, name, key, count in missing:
        print(f"run {run}: {name}: {count} lines of the {key.split('_')[0]}-paced stream "
              "not found on the screen")

    # The goals, as ratios to the peers (medians).
    def med(name, key, pick=None):
        vals = []
        for r in all_runs:
            v = r.get(name, {}).get(key)
            if v is not None and pick is not None:
                v = v[pick]
            if v is not None:
                vals.append(v)
        return statistics.median(vals) if vals else None

    def floor_line(kind, share):
        """How the CPU goal of a paced stream (share of picocom's) compares
        with the floor of that stream."""
        floor, how = {
            "byte": ("floor_gather", "reading every 1.5 ms and logging at once (each byte in "
                     "the log within 2 ms)"),
            "line": ("floor_wake", "waking once per line and reading it"),
        }[kind]
        f, p = med(floor, kind), med("picocom", kind)
        if f is None or not p:
            return None
        ratio = f / p
        where = "the goal lies below the floor" if ratio > share else "the floor is within it"
        text = (f"floor: {how} costs {f:.2f} % = {ratio:.2f} of picocom's {kind}-paced CPU "
                f"(the goal asks at most {share:.2f}: {where})")
        mine = med("vx3servr", kind)
        if mine is not None and f > 0:
            text += f"; vx3servr costs {mine / f:.2f} times the floor"
        return text

    if "vx3servr" in names:
        print("goals (medians):")

        def goal(text, ok):
            print(f"  {'met    ' if ok else 'NOT MET'}  {text}")

        def note(text):
            if text:
                print(f"           {text}")
        v = lambda k, p=None: med("vx3servr", k, p)  # noqa: E731
        for kind in ("byte", "line"):
            p99, mx = v(kind + "_log", 0), v(kind + "_log", 1)
            if p99 is not None:
                goal(f"log, {kind}-paced: p99 {p99:.2f} ms <= 2, max {mx:.2f} ms <= 16.7",
                     p99 <= 2.0 and mx <= 16.7)
            p99, mx = v(kind + "_screen", 0), v(kind + "_screen", 1)
            if p99 is not None:
                goal(f"screen, {kind}-paced: p99 {p99:.2f} ms <= 16.7, max {mx:.2f} ms <= 33.3",
                     p99 <= 16.7 and mx <= 33.3)
        pb, pl, sb = med("picocom", "byte"), med("picocom", "line"), med("socat", "bulk")
        if pb:
            goal(f"byte-paced CPU {v('byte'):.2f} % <= picocom's {pb:.2f} / 4", v("byte") <= pb / 4)
            note(floor_line("byte", 0.25))
        if pl:
            goal(f"line-paced CPU {v('line'):.2f} % <= picocom's {pl:.2f} / 2", v("line") <= pl / 2)
            note(floor_line("line", 0.5))
        if sb:
            goal(f"bulk CPU {v('bulk'):.4f} s/MB <= socat's {sb:.4f}", v("bulk") <= sb)
        goal(f"idle CPU {v('idle'):.3f} s", v("idle") is not None and v("idle") < 0.0005)
        for kind in ("byte", "line"):
            b = v(kind + "_bytes")
            if b is not None:
                goal(f"screen bytes per received byte, {kind}-paced: {b:.2f} <= 1.5", b <= 1.5)
        if stall_seconds > 0 and v("stall_logged") is not None:
            goal(f"stall: {v('stall_logged'):.3f} of the stream logged during it, "
                 f"{v('stall_lost'):.0f} bytes lost",
                 v("stall_logged") > 0.99 and v("stall_lost") == 0)
    elif floors:
        lines = [t for t in (floor_line("byte", 0.25), floor_line("line", 0.5)) if t]
        if lines:
            print("floors beside the goals on CPU (medians):")
        for text in lines:
            print(f"  {text}")
    for s in skipped:
        print("skipped: " + s)


if __name__ == "__main__":
    main()
