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

dir=$(new_workdir run)
write_cfg "$dir" 2
start_sim "$dir" --holder manual --no-demo
s=moded
open_series "$s" "$dir" ROCKD
choose_mode "$s" D

magnetize_step "$dir" D 1
new_specimen "$s" RD-7 100 50
confirm_direction "$s" " 1"
measure_positions "$s" manual
save_step "$s"
for step in 2 3; do
  magnetize_step "$dir" D "$step"
  next_step "$s"
  wait_for_text "$s" "Magnetization Mode              D"
  confirm_direction "$s" " $step"
  measure_positions "$s" manual
  if [ "$step" -lt 3 ]; then
    save_step "$s"
  else
    save_last_step "$s"
  fi
done
close_orvik "$s"

[ -n "${E2E_KEEP:-}" ] && cp -r "$dir" "$E2E_KEEP"
python3 "$VERIFY_FILES" --dir "$dir" --base ROCKD --name RD-7 --mode D --holder manual \
  --steps 1,2,3 --af 100 --df 50 --dat --iarm-blank
echo "measure_mode_d: ok"
