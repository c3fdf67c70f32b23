#!/usr/bin/env bash
# Prints a PARVX3.CFG calibrated to the simulator's default pick-up: its gain and
# phase at both speeds, no holder remanence, the automatic holder, a cylinder,
# high speed, orientation 12 0 12 90, volume 10 ccm, standard 10 A/m in 10 ccm.
# Usage: sample_cfg.sh [HOLDER_TYPE [PORT]] > PARVX3.CFG
set -eu
holder=${1:-0}
port=${2:-1}
cfg_line() {
  printf '%-29s%-45s\r\n' "$1" "$2"
}
cfg_line "  $port " "Serial Communication Port Number [ 1 / 2 ]"
cfg_line " 12    0   12   90 " "Orientation Parameters"
cfg_line " 10.00 " "Specimen Volume"
cfg_line " 10.00   10.00 " "Calibration Standard Magnetization and Volume"
cfg_line "  $holder " "Holder Type: 0-Auto  1-SemiAuto  2-Manual"
cfg_line "  0 " "Specimen Type: 0-Cylinder  1-Cube"
cfg_line "  0 " "Speed of Rotation: 0-High  1-Low"
cfg_line "  6.75000E+00 -3.60000E+01 " "Gain and Phase for High Speed"
cfg_line "  7.15000E+01  7.35000E+01 " "Gain and Phase for Low Speed"
cfg_line "  0.00000E+00  0.00000E+00 " "Standard Holder Remanent Values"
cfg_line "  0.00000E+00  0.00000E+00 " "Auto Holder Remanent Values - P1"
cfg_line "  0.00000E+00  0.00000E+00 " "Auto Holder Remanent Values - P2"
cfg_line "  0.00000E+00  0.00000E+00 " "Auto Holder Remanent Values - P3"
