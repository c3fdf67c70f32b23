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

s=repeat
start_series "$s" REPEAT 1 D
begin_specimen "$s" "$dir" D RT-1 10 200
start_repeating "$s"
arm_fault "$dir" truncate @
for p in 2 3; do
  send_keys "$s" "F$p"
  wait_for_row "$s" $((heads + 1 + p)) 1 "$p "
  wait_for_idle "$s"
done
wait_for_label "$s" 57 " 8 Save "
save_step "$s"
finish_and_verify "$s" "$dir" --base REPEAT --name RT-1 --mode D --holder semiauto \
  --af 10 --df 200 --steps 1 --iarm-rows
echo "repeat_truncate: ok"
