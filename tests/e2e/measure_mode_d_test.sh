#!/usr/bin/env bash
# A whole mode-D specimen on the manual holder, four positions a step: orvik in
# an 80 x 25 tmux window on vx3sim, three magnetizing directions, each saved, and
# S at the IARM question. The .VX3 records, the .TXT blocks, the .DAT line and the
# blank IARM6.TMP are checked against the simulator's specimen.
# Usage: measure_mode_d_test.sh BUILD_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/measure_lib.sh"
e2e_init measure_mode_d "${1:-build}"

s=moded
start_series "$s" ROCKD 2 D
begin_specimen "$s" "$dir" D RD-7 100 50
measure_positions "$s" manual
save_step "$s"
measure_next_steps "$s" "$dir" D manual 3
finish_and_verify "$s" "$dir" --base ROCKD --name RD-7 --mode D --holder manual \
  --steps 1,2,3 --af 100 --df 50 --dat --iarm-blank
echo "measure_mode_d: ok"
