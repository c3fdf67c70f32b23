#!/usr/bin/env bash
# Repeat mode on the semi-automatic holder with a garbled answer to "@": mode D,
# one step. Position 1 runs its whole series of repetitions; the answer to the "@"
# of position 2 comes cut to half its length. Position 2 must count its own
# repetitions: its reading is its own, not a mean with readings of position 1, so
# the saved step gives back the specimen's remanence.
# Usage: repeat_truncate_test.sh BUILD_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/measure_lib.sh"
e2e_init repeat_truncate "${1:-build}"

dir=$(new_workdir run)
write_cfg "$dir" 1
start_sim "$dir" --holder semiauto --no-demo
s=repeat
open_series "$s" "$dir" REPEAT
choose_mode "$s" D
magnetize_step "$dir" D 1
new_specimen "$s" RT-1 10 200
confirm_direction "$s" " 1"
send_keys "$s" F8
wait_for_text "$s" "Repeat mode"
wait_for_idle "$s"
heads=$(screen "$s" | grep -nF "M(x)       M(y)       M(z)" | head -1 | cut -d: -f1)
send_keys "$s" F1
wait_for_row "$s" $((heads + 2)) 1 "1 "
wait_for_idle "$s"
answer=$(sim_ctl "$dir" fault truncate @)
case $answer in
ok*) ;;
*)
  e2e_note "vx3sim refused the fault: $answer"
  exit 1
  ;;
esac
for p in 2 3; do
  send_keys "$s" "F$p"
  wait_for_row "$s" $((heads + 1 + p)) 1 "$p "
  wait_for_idle "$s"
done
wait_for_label "$s" 57 " 8 Save "
save_step "$s"
close_orvik "$s"

[ -n "${E2E_KEEP:-}" ] && cp -r "$dir" "$E2E_KEEP"
python3 "$VERIFY_FILES" --dir "$dir" --base REPEAT --name RT-1 --mode D --holder semiauto \
  --af 10 --df 200 --steps 1 --iarm-rows
echo "repeat_truncate: ok"
