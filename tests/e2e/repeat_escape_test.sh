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

s=repesc
start_series "$s" REPESC 1 D
begin_specimen "$s" "$dir" D RE-1 10 200
start_repeating "$s"

# The first result of position 2 comes 15 s late (the reply time-out of "g" is
# 25 s): time enough for Esc while the series waits for it.
arm_fault "$dir" late 15 g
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
finish_and_verify "$s" "$dir" --base REPESC --name RE-1 --mode D --holder semiauto \
  --af 10 --df 200 --steps 1,2 --iarm-rows
echo "repeat_escape: ok"
