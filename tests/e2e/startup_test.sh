#!/usr/bin/env bash
# orvik on vx3sim over a pseudo-terminal, in an 80 x 25 tmux window: the start-up
# reaches " *** VX-3A READY" and F10 Y ends the program; a VX-3 fails the
# manipulator check; a simulator that is stopped gives the communication error
# and its hints. Usage: startup_test.sh BUILD_DIR
set -eu

build=$(cd "${1:-build}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
orvik=$build/orvik/orvik
vx3sim=$build/sim/vx3sim
for program in "$orvik" "$vx3sim"; do
  if [ ! -x "$program" ]; then
    echo "startup_test: $program is not built" >&2
    exit 1
  fi
done
command -v tmux >/dev/null || {
  echo "startup_test: tmux is missing" >&2
  exit 1
}

work=$(mktemp -d)
server=vx3e2e-$$
sim_pid=
cleanup() {
  tmux -L "$server" kill-server 2>/dev/null || true
  if [ -n "$sim_pid" ]; then
    kill -CONT "$sim_pid" 2>/dev/null || true
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "startup_test: $1" >&2
  echo "--- screen:" >&2
  tmux -L "$server" capture-pane -p -t orvik >&2 2>/dev/null || true
  exit 1
}

# Waits up to 30 s until the screen shows the text.
wait_for() {
  local deadline=$((SECONDS + 30))
  while [ $SECONDS -lt $deadline ]; do
    if tmux -L "$server" capture-pane -p -t orvik 2>/dev/null | grep -qF -- "$1"; then
      return 0
    fi
    sleep 0.2
  done
  fail "no \"$1\" on the screen"
}

start_sim() {
  "$vx3sim" --dir "$work" --time-scale 0 "$@" >"$work/vx3sim.log" 2>&1 &
  sim_pid=$!
  local deadline=$((SECONDS + 30))
  while [ ! -e "$work/COM1" ]; do
    kill -0 "$sim_pid" 2>/dev/null || fail "vx3sim ended: $(cat "$work/vx3sim.log")"
    [ $SECONDS -lt $deadline ] || fail "vx3sim made no COM1 link"
    sleep 0.1
  done
}

stop_sim() {
  kill -CONT "$sim_pid" 2>/dev/null || true
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=
}

# Starts orvik in tmux and takes it through the intro and the data-file question.
start_orvik() {
  bash "$root/scripts/sample_cfg.sh" >"$work/PARVX3.CFG"
  rm -f "$work/IARM6.TMP"
  tmux -L "$server" kill-server 2>/dev/null || true
  # A tmux server that is just going away can refuse the new session; try again.
  local tries=0
  until tmux -L "$server" new-session -d -s orvik -x 80 -y 25 -c "$work" \
    "$orvik; echo ORVIK-EXIT=\$?; sleep 600"; do
    tries=$((tries + 1))
    [ $tries -lt 5 ] || fail "tmux did not start"
    sleep 0.5
  done
  wait_for "--> Press any key to continue"
  tmux -L "$server" send-keys -t orvik " "
  wait_for "--> Enter Path of the Data file"
  tmux -L "$server" send-keys -t orvik "!" Enter
}

exit_orvik() {
  tmux -L "$server" send-keys -t orvik F10
  wait_for "--> Sure to close [Y/N] ?"
  tmux -L "$server" send-keys -t orvik y
  wait_for "*** Program terminated"
  wait_for "ORVIK-EXIT=0"
}

# The VX-3A answers the manipulator and the speed.
start_sim
start_orvik
wait_for " *** VX-3A READY"
wait_for "High speed"
wait_for " 1 MEAS  2 MMode"
exit_orvik
stop_sim

# The VX-3 has no manipulator.
start_sim --model vx3
start_orvik
wait_for " ### Automatic Manipulator Failed"
wait_for " *** Semi-Automatic Holder is set"
exit_orvik
sed -n 5p "$work/PARVX3.CFG" | grep -q "^  1 " || fail "PARVX3.CFG line 5 is not SemiAuto"
stop_sim

# A simulator that is stopped answers nothing.
start_sim
kill -STOP "$sim_pid"
start_orvik
wait_for " ### RS-232 Communication Error"
wait_for " *** Current communication port : COM1"
wait_for " --> Check the serial cable connection and switch ON the VX-3"
wait_for " --> Press F2 Key to check again"
exit_orvik
stop_sim

echo "startup_test: ok"
