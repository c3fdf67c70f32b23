#!/usr/bin/env bash
# Prints a PARVX3T.CFG for vx3test calibrated to the simulator's default pick-up:
# COM1, specimen volume 10 ccm, standard 10 A/m in 10 ccm, and the gain and phase
# of both speeds, laid out and commented like the sample PARVX3.CFG.
# Usage: sample_test_cfg.sh [PORT] > PARVX3T.CFG
set -eu
port=${1:-1}
cfg_line() {
  printf '%-29s%-45s\r\n' "$1" "$2"
}
cfg_line "  $port " "Serial Communication Port Number [ 1 / 2 ]"
cfg_line " 10.00 " "Specimen Volume"
cfg_line " 10.00   10.00 " "Calibration Standard Magnetization and Volume"
cfg_line "  6.75000E+00 -3.60000E+01 " "Gain and Phase for High Speed"
cfg_line "  7.15000E+01  7.35000E+01 " "Gain and Phase for Low Speed"
