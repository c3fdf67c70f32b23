#!/usr/bin/env bash
# Repeat mode on the semi-automatic holder with Esc, then a step in single mode:
# mode D. In step 1 position 1 runs its whole series of repetitions; the first
# result of position 2 comes late and Esc ends that series ("Repetition
# terminated"), so position 2 has the one reading of its own; position 3 counts
# its own repetitions from 1 again. Step 2 is measured in single mode: the
# instrument, still in repeat mode after step 1, is put back into single
# measurement before its first "g". Both saved steps must give back the
# specimen's remanence.
# Usage: repeat_escape_test.sh BUILD_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/measure_lib.sh"
e2e_init repeat_escape "${1:-build}"

dir=$(new_workdir run)
write_cfg "$dir" 1
start_sim "$dir" --holder semiauto --no-demo
s=repesc
open_series "$s" "$dir" REPESC
choose_mode "$s" D
magnetize_step "$dir" D 1
new_specimen "$s" RE-1 10 200
confirm_direction "$s" " 1"
send_keys "$s" F8
wait_for_text "$s" "Repeat mode"
wait_for_idle "$s"
heads=$(screen "$s" | grep -nF "M(x)       M(y)       M(z)" | head -1 | cut -d: -f1)
send_keys "$s" F1
wait_for_row "$s" $((heads + 2)) 1 "1 "
wait_for_idle "$s"

# The first result of position 2 comes 15 s late (the reply time-out of "g" is
# 25 s): time enough for Esc while the series waits for it.
answer=$(sim_ctl "$dir" fault late 15 g)
case $answer in
ok*) ;;
*)
  e2e_note "vx3sim refused the fault: $answer"
  exit 1
  ;;
esac
send_keys "$s" F2
wait_for_text "$s" "*** P2 IS RUNNING"
send_keys "$s" Escape
wait_for_text "$s" "*** Repetition terminated"
wait_for_row "$s" $((heads + 3)) 1 "2 " 60
wait_for_idle "$s"
send_keys "$s" F3
wait_for_row "$s" $((heads + 4)) 1 "3 "
wait_for_label "$s" 57 " 8 Save "
wait_for_idle "$s"
save_step "$s"

magnetize_step "$dir" D 2
next_step "$s"
wait_for_text "$s" "Magnetization Mode              D"
confirm_direction "$s" " 2"
measure_positions "$s" semiauto
status=$(sim_ctl "$dir" status)
case $status in
*"repeat off"*) ;;
*)
  e2e_note "after the single step the simulator says: $status"
  exit 1
  ;;
esac
save_step "$s"
close_orvik "$s"

[ -n "${E2E_KEEP:-}" ] && cp -r "$dir" "$E2E_KEEP"
python3 "$VERIFY_FILES" --dir "$dir" --base REPESC --name RE-1 --mode D --holder semiauto \
  --af 10 --df 200 --steps 1,2 --iarm-rows
echo "repeat_escape: ok"
