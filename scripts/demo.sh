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

# A parameter file calibrated to the simulator's pick-up: gain and phase of its
# defaults at both speeds, no holder remanence, the automatic holder, high speed.
cfg_line() {
  printf '%-29s%-45s\r\n' "$1" "$2"
}
if [ ! -e PARVX3.CFG ]; then
  {
    cfg_line "  1 " "Serial Communication Port Number [ 1 / 2 ]"
    cfg_line " 12    0   12   90 " "Orientation Parameters"
    cfg_line " 10.00 " "Specimen Volume"
    cfg_line " 10.00   10.00 " "Calibration Standard Magnetization and Volume"
    cfg_line "  0 " "Holder Type: 0-Auto  1-SemiAuto  2-Manual"
    cfg_line "  0 " "Specimen Type: 0-Cylinder  1-Cube"
    cfg_line "  0 " "Speed of Rotation: 0-High  1-Low"
    cfg_line "  6.75000E+00 -3.60000E+01 " "Gain and Phase for High Speed"
    cfg_line "  7.15000E+01  7.35000E+01 " "Gain and Phase for Low Speed"
    cfg_line "  0.00000E+00  0.00000E+00 " "Standard Holder Remanent Values"
    cfg_line "  0.00000E+00  0.00000E+00 " "Auto Holder Remanent Values - P1"
    cfg_line "  0.00000E+00  0.00000E+00 " "Auto Holder Remanent Values - P2"
    cfg_line "  0.00000E+00  0.00000E+00 " "Auto Holder Remanent Values - P3"
  } >PARVX3.CFG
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
