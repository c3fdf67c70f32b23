#!/usr/bin/env python3
"""Performance figures of orvik on real pseudo-terminals.

orvik runs under a terminal pty owned here (TERM=xterm, 80 x 25). This script
also plays the instrument: it opens a second pty pair, links its slave as COM1 in
a temporary work directory and answers each command as the VX-3A does, so that
it knows to the microsecond when a reply was written and when the next command
arrived. Usage: pty_bench.py BUILD_DIR
"""

import fcntl
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty

BYTE_TIME = 10 / 19200  # one byte at 19200 baud, 8N1: 0.52 ms
CLK_TCK = os.sysconf("SC_CLK_TCK")
DEBUG = bool(os.environ.get("BENCH_DEBUG"))

REPLIES = {
    b"a": b"Auto range\r",
    b"\x10": b"VX-3A bench 1.0\r",
    b"\x1a": b"Normal time\r",
    b"\x19": b"Short time\r",
    b"\x18": b"Long time\r",
    b"h": b"High speed\r",
    b"l": b"Low speed\r",
    b"@": b"Repeat ...\r",
    b"g": b"GR4M* +0184 +1367 A4| 0.1%\r",
    b"?": b"GR4M* +0184 +1367 A4| 0.1%\r",
}
for c in b"rywtio":
    REPLIES[bytes([c])] = b"Ok\r"


def cfg_text():
    # The demo's sample PARVX3.CFG, calibrated to the simulated pick-up.
    script = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                          "scripts", "sample_cfg.sh")
    return subprocess.run(["bash", script], check=True, stdout=subprocess.PIPE).stdout.decode()


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the whole line.
    return (int(fields[11]) + int(fields[12])) / CLK_TCK


def set_size(fd, rows, cols):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))


def median(values):
    s = sorted(values)
    n = len(s)
    if n == 0:
        return None
    return s[n // 2] if n % 2 else (s[n // 2 - 1] + s[n // 2]) / 2


class Timeout(Exception):
    pass


class Run:
    """One orvik process on a terminal pty, with the instrument played here."""

    def __init__(self, orvik, work):
        self.work = work
        self.ser_master, self.ser_slave = pty.openpty()
        tty.setraw(self.ser_slave)
        link = os.path.join(work, "COM1")
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(os.ttyname(self.ser_slave), link)
        with open(os.path.join(work, "PARVX3.CFG"), "w", newline="") as f:
            f.write(cfg_text())
        for stale in ("IARM6.TMP",):
            if os.path.exists(os.path.join(work, stale)):
                os.unlink(os.path.join(work, stale))
        self.out = bytearray()  # everything orvik wrote to its terminal
        self.out_events = []  # (time, bytes) per terminal read
        self.commands = []  # (time, byte) per command byte received
        self.reply_written = []  # (time, command, reply) after the reply's last byte
        self.mute = set()  # commands that get no answer
        self.hold = {}  # command -> seconds to wait before answering
        self.pending = []  # (due, command, reply)
        self.ended = False
        pid, fd = pty.fork()
        if pid == 0:
            set_size(0, 25, 80)
            os.chdir(work)
            env = dict(os.environ, TERM="xterm", LC_ALL="C.UTF-8")
            os.execve(orvik, [orvik], env)
        self.pid, self.term = pid, fd
        set_size(fd, 25, 80)

    # The instrument side.
    def _command(self, now, byte):
        self.commands.append((now, byte))
        if byte in self.mute:
            return
        reply = REPLIES.get(byte)
        if reply is None:
            return
        delay = self.hold.get(byte, 0)
        if delay > 0:
            self.pending.append((now + delay, byte, reply))
        else:
            self._answer(byte, reply)

    def _answer(self, byte, reply):
        os.write(self.ser_master, reply)
        self.reply_written.append((time.perf_counter(), byte, reply))

    def pump(self, seconds):
        """Runs both sides for up to SECONDS."""
        deadline = time.perf_counter() + seconds
        while True:
            now = time.perf_counter()
            for item in [p for p in self.pending if p[0] <= now]:
                self.pending.remove(item)
                self._answer(item[1], item[2])
            due = min([deadline] + [p[0] for p in self.pending])
            if now >= deadline:
                return
            fds = [self.ser_master] + ([] if self.ended else [self.term])
            ready, _, _ = select.select(fds, [], [], max(0.0, due - now))
            now = time.perf_counter()
            if self.term in ready:
                try:
                    data = os.read(self.term, 65536)
                except OSError:
                    data = b""
                if not data:
                    self.ended = True
                else:
                    self.out += data
                    self.out_events.append((now, data))
            if self.ser_master in ready:
                try:
                    data = os.read(self.ser_master, 4096)
                except OSError:
                    data = b""
                for b in data:
                    self._command(now, bytes([b]))

    def wait(self, predicate, seconds, what):
        deadline = time.perf_counter() + seconds
        while not predicate():
            if time.perf_counter() >= deadline or self.ended:
                raise Timeout(what)
            self.pump(0.01)

    def wait_text(self, text, seconds=30, start=0):
        token = text.encode()
        self.wait(lambda: self.out.find(token, start) >= 0, seconds, f'screen text "{text}"')

    def wait_command(self, byte, seconds=30, start=0):
        self.wait(lambda: any(c == byte for _, c in self.commands[start:]), seconds,
                  f"command {byte!r}")

    def wait_quiet(self, quiet=0.3, seconds=30):
        """Until the terminal has been silent for QUIET seconds."""
        deadline = time.perf_counter() + seconds
        while True:
            last = self.out_events[-1][0] if self.out_events else 0
            now = time.perf_counter()
            if now - last >= quiet:
                return
            if now >= deadline:
                raise Timeout("a quiet terminal")
            self.pump(min(quiet, deadline - now))

    def key(self, data):
        os.write(self.term, data)
        return time.perf_counter()

    def first_output_after(self, t):
        for when, _ in self.out_events:
            if when >= t:
                return when
        return None

    def bytes_between(self, t0, t1):
        return sum(len(d) for when, d in self.out_events if t0 <= when < t1)

    def start_up(self):
        self.wait_text("Press")
        self.key(b" ")
        self.wait_text("Path")
        self.key(b"!\r")
        self.wait_text("READY")
        self.wait_command(b"h")
        self.wait_quiet()

    def close(self):
        if not self.ended:
            try:
                os.kill(self.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            self.pump(0.2)
        try:
            os.waitpid(self.pid, 0)
        except ChildProcessError:
            pass
        for fd in (self.term, self.ser_master, self.ser_slave):
            try:
                os.close(fd)
            except OSError:
                pass
        os.unlink(os.path.join(self.work, "COM1"))


def gap_after(run, command, next_command):
    """Seconds from the last byte of the reply to COMMAND to NEXT_COMMAND."""
    for when, c, _ in run.reply_written:
        if c == command:
            for t, b in run.commands:
                if b == next_command and t >= when:
                    return t - when
    return None


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    orvik = os.path.join(build, "orvik", "orvik")
    if not os.access(orvik, os.X_OK):
        print(f"pty_bench: {orvik} is not built", file=sys.stderr)
        return 1
    work = tempfile.mkdtemp(prefix="vx3bench.")
    rows = []  # (figure, measured, limit, note)

    def row(figure, value, limit, note=""):
        rows.append((figure, value, limit, note))

    def ms(seconds):
        return "n/a" if seconds is None else f"{seconds * 1000:.3f} ms"

    gaps = []
    try:
        run = Run(orvik, work)
        try:
            run.start_up()

            # Link check: the reply to "a" -> Ctrl+P; the reply to Ctrl+P -> Ctrl+T.
            gaps += [g for g in (gap_after(run, b"a", b"\x10"), gap_after(run, b"\x10", b"\x14"))
                    if g is not None]

            # Idle at the main menu.
            c0 = cpu_seconds(run.pid)
            run.pump(10.0)
            c1 = cpu_seconds(run.pid)
            row("CPU in 10 s idle at the main menu", f"{c1 - c0:.2f} s", "0.10 s",
                "blocks in poll; /proc utime+stime, 1/%d s resolution" % CLK_TCK)

            # Key-to-screen: F10 then N, 20 times. Each N restarts the main loop,
            # which checks the manipulator and sends the speed again.
            key_lat, reply_lat, status_bytes, redraw_n = [], [], [], []
            # The answers to "y" and "h" wait until orvik has drawn what comes
            # before the reply, so that what follows a reply is the reply's own.
            run.hold[b"y"] = 0.2
            run.hold[b"h"] = 0.1
            for _ in range(10):
                mark = len(run.out)
                t = run.key(b"\x1b[21~")
                run.wait_text("close", start=mark)
                run.wait_quiet(0.1)
                key_lat.append(run.first_output_after(t) - t)
                n_cmd = len(run.commands)
                t = run.key(b"n")
                run.wait_command(b"r", start=n_cmd)
                key_lat.append(run.first_output_after(t) - t)
                redraw_n.append(run.bytes_between(t, run.commands[-1][0]))
                run.wait_command(b"y", start=n_cmd)
                ty = [w for w, c in run.commands[n_cmd:] if c == b"y"][0]
                run.wait_command(b"h", start=n_cmd)
                th = [w for w, c, _ in run.reply_written if c == b"y" and w >= ty][0]
                # Between "y" and its (held) answer only the running status changes.
                status_bytes.append(run.bytes_between(ty, th))
                if DEBUG and len(status_bytes) == 1:
                    print("status change:", b"".join(d for w, d in run.out_events if ty <= w < th),
                          file=sys.stderr)
                run.wait_quiet()
                tr = [w for w, c, _ in run.reply_written if c == b"h"][-1]
                first = run.first_output_after(tr)
                if first is not None:
                    reply_lat.append(first - tr)
            run.hold.clear()
            row("key-to-screen latency, median of 20 (F10, N)", ms(median(key_lat)), "55 ms",
                "one clock tick; max %s" % ms(max(key_lat)))

            # A full redraw: the terminal grows, orvik repaints every cell.
            n_out = len(run.out_events)
            t = time.perf_counter()
            set_size(run.term, 30, 100)
            os.kill(run.pid, signal.SIGWINCH)
            run.wait(lambda: len(run.out_events) > n_out, 10, "a repaint after a resize")
            run.wait_quiet(0.3)
            full = run.bytes_between(t, time.perf_counter())
            n_out = len(run.out_events)
            set_size(run.term, 25, 80)
            os.kill(run.pid, signal.SIGWINCH)
            run.wait(lambda: len(run.out_events) > n_out, 10, "a repaint after a resize")
            run.wait_quiet(0.3)
            st = median(status_bytes)
            row("bytes for one status-field change", f"{st:.0f} B",
                f"< {full // 10} B", "\"*** Setting Init Pos.\" in the 28-character field; "
                f"full redraw {full} B (limit 10 %)")
            row("bytes after F10 N (panel redrawn into itself)", f"{median(redraw_n):.0f} B",
                f"< {full} B", "only the changed cells are sent")

            row("reply-to-screen latency, median of 10", ms(median(reply_lat)),
                ms(BYTE_TIME), "last byte of the speed reply -> its echo on the terminal")

            # A measurement: F1, and whatever entries it asks for, until a "g" is sent.
            g_cpu, g_note = None, ""
            n_cmd = len(run.commands)
            mark = len(run.out)
            run.mute.add(b"g")
            run.key(b"\x1bOP")
            answers = [b"BENCH1\r", b"0\r", b"1\r", b"\r", b"1", b"\r", b"1", b"\r"]
            try:
                for a in answers + [None]:
                    run.wait_quiet(0.4)
                    if run.out.find(b"Not available", mark) >= 0:
                        g_note = "F1 is not available in this build"
                        n_cmd = len(run.commands)
                        run.key(b" ")
                        run.wait_command(b"h", start=n_cmd)
                        run.wait_quiet()
                        break
                    if any(c == b"g" for _, c in run.commands[n_cmd:]):
                        break
                    if run.out.find(b"MTime", mark) >= 0:
                        # The measurement menu is open: F1 starts the positions.
                        run.key(b"\x1bOP")
                        run.wait_command(b"g", start=n_cmd)
                        break
                    if a is None:
                        # The entries are answered; the menu may still be on its way
                        # behind the tones of the direction messages.
                        run.wait_text("MTime", 10, start=mark)
                        run.key(b"\x1bOP")
                        run.wait_command(b"g", start=n_cmd)
                        break
                    run.key(a)
                tg = [w for w, c in run.commands[n_cmd:] if c == b"g"]
                if tg:
                    c0 = cpu_seconds(run.pid)
                    run.pump(max(0.0, tg[0] + 24.5 - time.perf_counter()))
                    c1 = cpu_seconds(run.pid)
                    g_cpu = c1 - c0
                    run.wait_text("received", 10)
                    run.wait_quiet()
                    run.mute.discard(b"g")
            except Timeout as e:
                g_note = f"stopped waiting for {e}"
            if g_cpu is None:
                row("CPU during a 25 s \"g\" wait", "n/a", "0.25 s", "not measurable yet: " + g_note)
            else:
                row("CPU during a 25 s \"g\" wait", f"{g_cpu:.2f} s", "0.25 s",
                    "the instrument does not answer the \"g\"")

            # Byte-to-screen: F1 " Start" again, and the reply to the next "g" is sent one
            # byte at a time; each byte is shown by the progress display of the wait.
            byte_lat = []
            if g_cpu is not None:
                try:
                    run.wait_quiet()
                    n_cmd = len(run.commands)
                    run.mute.add(b"g")
                    run.key(b"\x1bOP")
                    run.wait_command(b"g", start=n_cmd)
                    run.wait_quiet(0.2)
                    for b in REPLIES[b"g"]:
                        t = time.perf_counter()
                        os.write(run.ser_master, bytes([b]))
                        run.wait(lambda: run.first_output_after(t) is not None, 5, "a byte shown")
                        byte_lat.append(run.first_output_after(t) - t)
                        run.pump(0.02)
                    run.mute.discard(b"g")
                    run.wait_quiet()
                except Timeout as e:
                    run.mute.discard(b"g")
                    g_note = f"stopped waiting for {e}"
            if byte_lat:
                row("byte-to-screen latency during a \"g\" wait", ms(median(byte_lat)),
                    ms(BYTE_TIME), f"each byte of the reply on its own, {len(byte_lat)} bytes; "
                    f"max {ms(max(byte_lat))}")
            else:
                row("byte-to-screen latency during a \"g\" wait", "n/a", ms(BYTE_TIME),
                    "not measured: " + (g_note or "no \"g\" wait"))

            # F10 is Kill while the measurement menu is open (confirmed with Y); the
            # next F10 asks to close.
            run.wait_quiet(2.0, 60)
            for attempt in range(4):
                mark = len(run.out)
                run.key(b"\x1b[21~")
                try:
                    run.wait(lambda: run.out.find(b"close", mark) >= 0
                             or run.out.find(b"Kill", mark) >= 0, 10, "an exit or kill question")
                except Timeout:
                    if attempt == 3:
                        raise
                    continue
                if run.out.find(b"close", mark) >= 0:
                    break
                run.key(b"y")
                run.wait_quiet(1.0, 30)
            mark = len(run.out)
            run.key(b"y")
            run.wait_text("terminated", start=mark)
            run.wait(lambda: run.ended, 30, "the end of orvik")
        except Timeout as e:
            row("(run stopped)", "-", "-", f"no {e} within the bound")
            screen_tail = run.out[-400:].decode("utf-8", "replace")
            print(f"pty_bench: stopped waiting for {e}; last output: {screen_tail!r}",
                  file=sys.stderr)
        finally:
            run.close()
        # More link checks for the reply-to-next-command figure: short runs.
        for _ in range(4):
            extra = Run(orvik, work)
            try:
                extra.start_up()
                more = [gap_after(extra, b"a", b"\x10"), gap_after(extra, b"\x10", b"\x14")]
                gaps += [g for g in more if g is not None]
                mark = len(extra.out)
                extra.key(b"\x1b[21~")
                extra.wait_text("close", start=mark)
                extra.key(b"y")
                extra.wait(lambda: extra.ended, 30, "the end of orvik")
            except Timeout as e:
                print(f"pty_bench: a link-check run stopped waiting for {e}", file=sys.stderr)
            finally:
                extra.close()
        if gaps:
            row("reply-to-next-command, link check", ms(median(gaps)), ms(BYTE_TIME),
                "reply to \"a\" -> Ctrl+P, reply to Ctrl+P -> Ctrl+T; %d samples, max %s"
                % (len(gaps), ms(max(gaps))))
        else:
            row("reply-to-next-command, link check", "n/a", ms(BYTE_TIME), "no link check ran")
    finally:
        shutil.rmtree(work, ignore_errors=True)

    w0 = max(len(r[0]) for r in rows)
    w1 = max(len(r[1]) for r in rows + [("", "measured", "", "")])
    w2 = max(len(r[2]) for r in rows + [("", "", "limit", "")])
    print(f"{'figure':<{w0}}  {'measured':>{w1}}  {'limit':>{w2}}  note")
    print("-" * (w0 + w1 + w2 + 12))
    for figure, value, limit, note in rows:
        print(f"{figure:<{w0}}  {value:>{w1}}  {limit:>{w2}}  {note}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
