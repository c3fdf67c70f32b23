#!/usr/bin/env bash
# The end of a run stops what it started even when it does not stop by itself: a
# simulator that ignores SIGTERM (as one whose sanitizer hangs at exit), with a
# child of its own that ignores it too (the hanging leak tracer), is killed with
# the child after its grace time, and the stop says so.
# Usage: stop_stubborn_test.sh BUILD_DIR
set -eu
source "$(dirname "$0")/lib.sh"
e2e_init stop_stubborn "${1:-build}"

dir=$(new_workdir stubborn)
# The stub writes its own pid and its child's, as vx3sim writes its pidfile.
python3 - "$dir" >"$dir/stub.log" 2>&1 </dev/null <<'STUB' &
import os, signal, sys, time
d = sys.argv[1]
signal.signal(signal.SIGTERM, signal.SIG_IGN)
child = os.fork()
if child == 0:
    while True:
        time.sleep(1)
with open(d + "/child.pid.tmp", "w") as f:
    f.write(f"{child}\n")
os.rename(d + "/child.pid.tmp", d + "/child.pid")
with open(d + "/vx3sim.pid.tmp", "w") as f:
    f.write(f"{os.getpid()}\n")
os.rename(d + "/vx3sim.pid.tmp", d + "/vx3sim.pid")
while True:
    time.sleep(1)
STUB
deadline=$((SECONDS + E2E_DEFAULT_WAIT))
until [ -s "$dir/vx3sim.pid" ]; do
  if [ $SECONDS -ge $deadline ]; then
    e2e_note "the stub wrote no pidfile: $(cat "$dir/stub.log")"
    exit 1
  fi
  sleep 0.05
done
parent=$(cat "$dir/vx3sim.pid")
child=$(cat "$dir/child.pid")

stop_sim "$dir" 2>"$dir/stop.err"

deadline=$((SECONDS + E2E_DEFAULT_WAIT))
while process_alive "$parent" || process_alive "$child"; do
  if [ $SECONDS -ge $deadline ]; then
    e2e_note "still running after the stop: parent $parent child $child"
    kill -KILL "$parent" "$child" 2>/dev/null || true
    exit 1
  fi
  sleep 0.05
done
if ! grep -qF "process $parent did not end within 10 s of SIGTERM; killed with its children $child" "$dir/stop.err"; then
  e2e_note "the stop did not say what it killed: $(cat "$dir/stop.err")"
  exit 1
fi
if [ -e "$dir/vx3sim.pid" ]; then
  e2e_note "the pidfile is still there"
  exit 1
fi
echo "stop_stubborn: ok"
