#!/usr/bin/env bash
# Esc while a measurement runs: mode D on the manual holder. In the first step the
# simulator measures at the instrument's pace (time scale 1, 10 s a measurement)
# while P1 runs; Esc stops it ("*** Execution terminated") before its reply, and
# nothing is stored for the position. Back at time scale 0 the operator measures
# P1 again and the rest of the set, saves, and finishes the specimen; the files
# must hold exactly the three steps, right. Usage: measure_escape_test.sh BUILD_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/measure_lib.sh"
e2e_init measure_escape "${1:-build}"

s=escape
start_series "$s" ESCAPED 2 D
begin_specimen "$s" "$dir" D ESC-2 10 100
sim_ctl "$dir" time-scale 1 >/dev/null
heads=$(table_heads_row "$s")
send_keys "$s" F1
wait_for_text "$s" "*** P1 IS RUNNING"
send_keys "$s" Escape
wait_for_text "$s" "*** Execution terminated"
sim_ctl "$dir" time-scale 0 >/dev/null
wait_for_idle "$s"
if [ -n "$(row_text "$s" $((heads + 2)) 1 | tr -d ' ')" ]; then
  e2e_note "position 1 shows a reading after Esc"
  show_screen "$s"
  exit 1
fi
measure_positions "$s" manual
save_step "$s"
measure_next_steps "$s" "$dir" D manual 3
finish_and_verify "$s" "$dir" --base ESCAPED --name ESC-2 --mode D --holder manual \
  --steps 1,2,3 --af 10 --df 100 --dat --iarm-blank
echo "measure_escape: ok"
