#!/usr/bin/env bash
# Starts the simulated instrument vx3sim in demo/ and runs orvik on it in this
# terminal; leaving orvik ends the simulator. Called by `make run` with the build
# directory. VX3SIM_TIME_SCALE sets the simulator's time scale (default 1: a
# measurement takes as long as on the instrument).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in
/*) ;;
*) build=$root/$build ;;
esac
demo=$root/demo
mkdir -p "$demo"
cd "$demo"

# A parameter file calibrated to the simulator's pick-up.
if [ ! -e PARVX3.CFG ]; then
  bash "$root/scripts/sample_cfg.sh" >PARVX3.CFG
fi

if [ ! -x "$build/orvik/orvik" ]; then
  echo "demo: $build/orvik/orvik is not built" >&2
  exit 1
fi

sim_pid=
stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
}
trap stop_sim EXIT

if [ -x "$build/sim/vx3sim" ]; then
  # A link left behind by a simulator that was killed points nowhere.
  if [ -L COM1 ]; then
    rm -f COM1
  fi
  "$build/sim/vx3sim" --time-scale "${VX3SIM_TIME_SCALE:-1}" >vx3sim.log 2>&1 &
  sim_pid=$!
  for _ in $(seq 1 100); do
    if [ -e COM1 ] || ! kill -0 "$sim_pid" 2>/dev/null; then
      break
    fi
    sleep 0.1
  done
  if [ ! -e COM1 ]; then
    echo "demo: vx3sim did not start (see demo/vx3sim.log); orvik runs without it" >&2
    sleep 2
  fi
else
  echo "demo: $build/sim/vx3sim is not built; orvik runs without an instrument" >&2
  sleep 2
fi

"$build/orvik/orvik"
