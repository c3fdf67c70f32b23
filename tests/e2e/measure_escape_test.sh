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

dir=$(new_workdir run)
write_cfg "$dir" 2
start_sim "$dir" --holder manual --no-demo
s=escape
open_series "$s" "$dir" ESCAPED
choose_mode "$s" D

magnetize_step "$dir" D 1
new_specimen "$s" ESC-2 10 100
confirm_direction "$s" " 1"
sim_ctl "$dir" time-scale 1 >/dev/null
heads=$(screen "$s" | grep -nF "M(x)       M(y)       M(z)" | head -1 | cut -d: -f1)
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
python3 "$VERIFY_FILES" --dir "$dir" --base ESCAPED --name ESC-2 --mode D --holder manual \
  --steps 1,2,3 --af 10 --df 100 --dat --iarm-blank
echo "measure_escape: ok"
