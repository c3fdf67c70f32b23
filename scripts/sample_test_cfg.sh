#!/usr/bin/env bash
# Prints the sample PARVX3T.CFG of vx3test (samples/PARVX3T.CFG, installed as
# share/vx3/PARVX3T.CFG): calibrated to the simulator's default pick-up, COM1,
# specimen volume 10 ccm, standard 10 A/m in 10 ccm, and the gain and phase of
# both speeds, laid out and commented like the sample PARVX3.CFG. PORT (1 or 2)
# replaces the sample's port.
# Usage: sample_test_cfg.sh [PORT] > PARVX3T.CFG
set -eu
sample=$(cd "$(dirname "$0")/../samples" && pwd)/PARVX3T.CFG
port=${1:-1}
case $port in
[12]) ;;
*)
  echo "sample_test_cfg.sh: port 1 or 2, not $port" >&2
  exit 2
  ;;
esac
sed -e "1s/^  1 /  $port /" "$sample"
