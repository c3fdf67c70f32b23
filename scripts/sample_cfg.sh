#!/usr/bin/env bash
# Prints the sample PARVX3.CFG (samples/PARVX3.CFG, installed as
# share/vx3/PARVX3.CFG): calibrated to the simulator's default pick-up, its gain
# and phase at both speeds, no holder remanence, the automatic holder, a
# cylinder, high speed, orientation 12 0 12 90, volume 10 ccm, standard 10 A/m in
# 10 ccm. HOLDER_TYPE (0 Auto, 1 SemiAuto, 2 Manual) and PORT (1 or 2) replace
# the sample's holder type and port in their fields.
# Usage: sample_cfg.sh [HOLDER_TYPE [PORT]] > PARVX3.CFG
set -eu
sample=$(cd "$(dirname "$0")/../samples" && pwd)/PARVX3.CFG
holder=${1:-0}
port=${2:-1}
case $holder$port in
[012][12]) ;;
*)
  echo "sample_cfg.sh: holder type 0, 1 or 2 and port 1 or 2, not $holder and $port" >&2
  exit 2
  ;;
esac
# Line 1 begins "  1 ", line 5 "  0 ": one digit each, the columns stay.
sed -e "1s/^  1 /  $port /" -e "5s/^  0 /  $holder /" "$sample"
