#!/usr/bin/env bash
# vx3servr on the simulated instrument over a real pseudo-terminal, in an 80 x 25
# tmux window, with the instrument talking at length: a stream of 1 MB as fast
# as the line takes it; a stream at 19200 baud while the terminal takes no output
# (its tmux server stopped), which VX3.txt takes whole while the terminal is
# still stopped; VX3.txt holds each byte for byte. Then the instrument's port
# vanishes in the middle of a reply and comes back: the screen says so, a key typed meanwhile is not sent,
# and the port is opened again.
# Usage: vx3servr_stream_test.sh BUILD_DIR
set -u

# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init vx3servr_stream "${1:-build}"
SERVR=$(cd "${1:-build}" && pwd)/vx3servr/vx3servr
if [ ! -x "$SERVR" ]; then
  e2e_note "$SERVR is not built"
  exit 1
fi
# start_orvik starts whatever ORVIK names.
ORVIK=$SERVR

start_servr() {
  local s=$1 d=$2
  start_orvik "$s" "$d" || return 1
  wait_for_row "$s" 6 1 "Diagnostic mode R" || return 1
}

# Succeeds when VX3.txt in DIR holds, OFFSET bytes after the diagnostic answer,
# the simulator's line stream of COUNT bytes; waits up to LIMIT seconds.
log_holds_stream() {
  local d=$1 offset=$2 count=$3 limit=$4
  python3 - "$d/VX3.txt" "$offset" "$count" "$limit" <<'PY'
import sys, time
path, offset, count, limit = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])

def stream(off, n):
    out = bytearray()
    line, skip = divmod(off, 32)
    while len(out) < n:
        text = b"%06d abcdefghijklmnopqrstuvw\r\n" % (line % 1000000)
        out += text[skip:]
        skip = 0
        line += 1
    return bytes(out[:n])

# Each stream starts at line 0.
want = stream(0, count)
marker = b"Diagnostic mode R\r\n"
end = time.monotonic() + limit
got = b""
while True:
    with open(path, "rb") as f:
        log = f.read()
    at = log.rfind(marker)
    got = log[at + len(marker):] if at >= 0 else b""
    # The line feed of the diagnostic answer's CR LF comes as a received byte.
    if got.startswith(b"\n"):
        got = got[1:]
    got = got[offset:offset + count] if at >= 0 else b""
    if got == want:
        sys.exit(0)
    if time.monotonic() > end:
        break
    time.sleep(0.05)
same = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
print("VX3.txt holds %d of %d stream bytes at %d; the first difference at %d"
      % (len(got), count, offset, same), file=sys.stderr)
sys.exit(1)
PY
}

tmux_server_pid() {
  e2e_tmux display-message -p '#{pid}'
}

case_streams() {
  local d s=streams
  d=$(new_workdir streams)
  write_cfg "$d" 0
  start_sim "$d" || return 1
  start_servr "$s" "$d" || return 1

  local bulk=1048576
  sim_ctl "$d" stream $bulk >/dev/null || return 1
  log_holds_stream "$d" 0 $bulk 120 || return 1
  e2e_note "1 MB stream: VX3.txt holds it byte for byte"

  # Ten seconds of lines at 19200 baud while the terminal shows nothing. The
  # pseudo-terminal to the stopped tmux fills within a few seconds; the program
  # goes on reading and logging all the same, so the whole stream reaches
  # VX3.txt before the terminal goes on.
  local paced=19200 server before during
  server=$(tmux_server_pid)
  sim_ctl "$d" stream $paced 19200 >/dev/null || return 1
  kill -STOP "$server"
  before=$(stat -c %s "$d/VX3.txt")
  if ! log_holds_stream "$d" $bulk $paced 60; then
    during=$(stat -c %s "$d/VX3.txt")
    kill -CONT "$server"
    e2e_note "VX3.txt stopped growing while the terminal was stopped ($before, then $during bytes)"
    return 1
  fi
  during=$(stat -c %s "$d/VX3.txt")
  kill -CONT "$server"
  if [ "$during" -le "$before" ]; then
    e2e_note "VX3.txt did not grow while the terminal was stopped ($before bytes)"
    return 1
  fi
  e2e_note "terminal stopped: VX3.txt grew from $before to $during bytes meanwhile"
  log_holds_stream "$d" $bulk $paced 60 || return 1
  e2e_note "19200-baud stream with the terminal stopped: VX3.txt holds it byte for byte"
  # The screen caught up: its last row of the stream is the stream's last line.
  wait_for_text "$s" "$(printf '%06d' $((paced / 32 - 1))) abcdefghijklmnopqrstuvw" || return 1
  send_keys "$s" C-q
  wait_for_exit "$s" || return 1
}

case_vanish() {
  local d s=vanish
  d=$(new_workdir vanish)
  write_cfg "$d" 0
  start_sim "$d" || return 1
  start_servr "$s" "$d" || return 1
  sim_ctl "$d" fault vanish >/dev/null || return 1
  send_keys "$s" s
  wait_for_text "$s" "### COM1: the serial device has gone away" || return 1
  wait_for_text "$s" "*** Waiting for COM1 to come back; keys typed meanwhile are not sent" || return 1
  send_keys "$s" x
  wait_for_text "$s" "### Key not sent: COM1 is away" || return 1
  sim_ctl "$d" replug >/dev/null || return 1
  wait_for_text "$s" "*** COM1 is back" || return 1
  send_keys "$s" s
  # The answer to s after the port came back.
  local deadline=$((SECONDS + E2E_DEFAULT_WAIT))
  until [ "$(grep -o '  s' "$d/VX3.txt" | wc -l)" -ge 2 ]; do
    if [ $SECONDS -ge $deadline ]; then
      e2e_note "the second s never reached the log"
      return 1
    fi
    sleep 0.05
  done
  send_keys "$s" C-q
  wait_for_exit "$s" || return 1
  wait_for_text "$s" "Diagnostic mode off" || return 1
  if grep -q '  x' "$d/VX3.txt"; then
    e2e_note "a key typed while the port was away reached the log"
    return 1
  fi
}

failed=()
for name in streams vanish; do
  started=$SECONDS
  if "case_$name"; then
    echo "vx3servr_stream: $name ok ($((SECONDS - started)) s)"
  else
    failed+=("$name")
    echo "vx3servr_stream: $name FAILED" >&2
  fi
  stop_session "$name"
  stop_pidfile "$E2E_ROOT/$name/vx3sim.pid"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "vx3servr_stream: failed: ${failed[*]}" >&2
  exit 1
fi
echo "vx3servr_stream: all cases ok"
