#!/usr/bin/env bash
# A reply time-out in the middle of the automatic sequence: mode D, cylinder on
# the automatic holder. In the first step the VX-3A does not answer the move to
# the next position after position 1; orvik reports "### No message received",
# the sequence ends there and F8 offers no save. The operator starts the
# positions again, the set completes and is saved; the other two steps go as
# usual and S writes the specimen. The files must hold exactly the three steps,
# right. Usage: measure_fault_test.sh BUILD_DIR
# Cost: 80
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/measure_lib.sh"
e2e_init measure_fault "${1:-build}"

s=fault
start_series "$s" FAULTY 0 D
begin_specimen "$s" "$dir" D TMO-1 50 500
arm_fault "$dir" noreply t
wait_for_label "$s" 1 " 1 Start"
send_keys "$s" F1
wait_for_text "$s" "### No message received" 60
wait_for_idle "$s"
heads=$(table_heads_row "$s")
wait_for_row "$s" $((heads + 2)) 1 "1 "
if [ -n "$(row_text "$s" $((heads + 3)) 1 | tr -d ' ')" ]; then
  e2e_note "position 2 shows a reading after the time-out"
  show_screen "$s"
  exit 1
fi
if row_text "$s" 25 57 | grep -q "^ 8 Save"; then
  e2e_note "F8 offers Save for an incomplete set"
  show_screen "$s"
  exit 1
fi
# The sequence starts again from the rest position with F1, whatever it shows.
send_keys "$s" F1
wait_for_row "$s" $((heads + 4)) 1 "3 "
wait_for_label "$s" 57 " 8 Save "
wait_for_idle "$s"
save_step "$s"
measure_next_steps "$s" "$dir" D auto 3
finish_and_verify "$s" "$dir" --base FAULTY --name TMO-1 --mode D --holder auto \
  --steps 1,2,3 --af 50 --df 500 --dat --iarm-blank
echo "measure_fault: ok"
