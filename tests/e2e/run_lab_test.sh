#!/usr/bin/env bash
# The demo's doors: `make run-lab` gives orvik an 80 x 25 pane beside the
# simulator's console, whose panel shows what is in the holder, its field and
# the faults, and whose prompt takes the control commands; leaving orvik ends
# the simulator and the session. `make run` names run-lab and the files it keeps
# in its first words. `make demo-reset` brings the sample PARVX3.CFG and
# PARVX3T.CFG back, keeps what it replaces aside, leaves the data files alone
# and refuses while the demo's simulator runs. Usage: run_lab_test.sh BUILD_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$here/lib.sh"
e2e_init run_lab "${1:-build}"
build=$(cd "${1:-build}" && pwd)

# orvik from its start screen through "!" (no data files) to the main menu.
to_main_menu() {
  local pane=$1
  wait_for_text "$pane" "--> Press any key to continue"
  send_keys "$pane" Space
  wait_for_text "$pane" "--> Enter Path of the Data file"
  send_keys "$pane" "!" Enter
  wait_for_text "$pane" " *** VX-3A READY"
  wait_for_row "$pane" 25 73 "10 Exit"
}

leave_orvik() {
  local pane=$1
  send_keys "$pane" F10
  wait_for_text "$pane" "--> Sure to close [Y/N] ?"
  send_keys "$pane" y
}

# --- run-lab, on this test's own tmux server.
lab=$(new_workdir lab)
VX3_LAB_SOCKET=$E2E_SERVER VX3_LAB_ATTACH=0 VX3_DEMO_DIR=$lab VX3SIM_TIME_SCALE=0 \
  bash "$root/scripts/run_lab.sh" "$build"
orvik=lab:0.0
console=lab:0.1
sizes=$(e2e_tmux list-panes -t lab -F '#{pane_index} #{pane_width}x#{pane_height}')
if ! grep -qx '0 80x25' <<<"$sizes"; then
  e2e_note "orvik's pane is not 80 x 25: $sizes"
  exit 1
fi
to_main_menu "$orvik"
wait_for_text "$console" "load WHAT           standard before calibration (orvik F5)"
wait_for_text "$console" "holder     the specimen, 10 ccm"
wait_for_text "$console" "specimen   magnetized in direction 1"
wait_for_text "$console" "sequence   auto, step 1 of mode A (orvik's IARM6.TMP)"
wait_for_text "$console" "faults     none waiting"
wait_for_text "$console" "vx3sim> "
send_keys "$console" "load standard" Enter
wait_for_text "$console" "ok load standard"
wait_for_text "$console" "holder     the standard, 10 A/m in 10 ccm"
wait_for_text "$console" "sequence   held by hand until auto"
send_keys "$console" "fault late 5 g" Enter
wait_for_text "$console" "faults     late 5 s on g"
send_keys "$console" "magnetize 7" Enter
wait_for_text "$console" "error magnetize wants K [anti], K 1..6 (or -K)"
send_keys "$console" "auto" Enter
wait_for_text "$console" "ok auto: step 1, direction 1"
wait_for_text "$console" "holder     the specimen, 10 ccm"
leave_orvik "$orvik"
deadline=$((SECONDS + E2E_DEFAULT_WAIT))
while e2e_tmux has-session -t lab 2>/dev/null || [ -L "$lab/COM1" ]; do
  if [ $SECONDS -ge $deadline ]; then
    e2e_note "the lab session or its simulator did not end with orvik"
    exit 1
  fi
  sleep 0.05
done
[ -f "$lab/PARVX3.CFG" ] && [ -f "$lab/IARM6.TMP" ]

# --- make run: its first words name run-lab and the files kept.
run=$(new_workdir run)
e2e_tmux new-session -d -s run -x 80 -y 25 \
  "VX3_DEMO_DIR=$(printf '%q' "$run") VX3SIM_TIME_SCALE=0 bash $(printf '%q' "$root/scripts/demo.sh") $(printf '%q' "$build"); sleep 100000"
wait_for_text run "demo: the simulated instrument is set from its console: make run-lab opens orvik"
wait_for_text run "IARM6.TMP (a specimen not finished) and the data files; make demo-reset restores"
to_main_menu run
leave_orvik run
wait_for_text run "*** Program terminated"
stop_session run

# --- demo-reset.
reset() {
  VX3_DEMO_DIR=$run bash "$root/scripts/demo_reset.sh" "$build"
}
bash "$root/scripts/sample_cfg.sh" >"$E2E_ROOT/sample.cfg"
sed -i 's/^ 10.00 /  0.50 /' "$run/PARVX3.CFG"
printf 'odd\r\n' >"$run/PARVX3T.CFG"
cp "$run/IARM6.TMP" "$E2E_ROOT/iarm.before"
printf 'SPEC, 1\r\n' >"$run/ROCK.DAT"
cp "$run/PARVX3.CFG" "$E2E_ROOT/odd.cfg"
start_sim "$run"
if out=$(reset 2>&1); then
  e2e_note "demo-reset ran while the simulator was running: $out"
  exit 1
fi
grep -qF "demo-reset: the demo is running; leave orvik (F10) first" <<<"$out"
cmp "$run/PARVX3.CFG" "$E2E_ROOT/odd.cfg"
stop_sim "$run"
out=$(reset)
echo "$out"
grep -qF "demo-reset: PARVX3.CFG PARVX3T.CFG IARM6.TMP moved to " <<<"$out"
cmp "$run/PARVX3.CFG" "$E2E_ROOT/sample.cfg"
aside=$(echo "$run"/before-reset-*)
cmp "$aside/PARVX3.CFG" "$E2E_ROOT/odd.cfg"
cmp "$aside/IARM6.TMP" "$E2E_ROOT/iarm.before"
[ "$(cat "$aside/PARVX3T.CFG")" = $'odd\r' ]
[ ! -e "$run/IARM6.TMP" ]
bash "$root/scripts/sample_test_cfg.sh" | cmp - "$run/PARVX3T.CFG"
[ "$(cat "$run/ROCK.DAT")" = $'SPEC, 1\r' ]
echo "run_lab: ok"
