#!/usr/bin/env bash
# The demo's doors. `make run-lab` in an ordinary 80 x 25 terminal (a tmux window
# of this test, the lab attached in it as a user has it): orvik fills the
# terminal with the hint on the last row after the attach; F12 shows the
# simulator's console, whose status line names the key back, whose panel shows
# what is in the holder, its field and the faults, and whose prompt takes the
# control commands; after a resize the console and orvik are drawn again at
# once; leaving orvik ends the simulator and the session, and the end-of-demo
# words follow in the terminal. `make run` names run-lab and the files it keeps
# in its first words, and its end-of-demo words come below orvik's last screen.
# `make demo-reset` brings the sample PARVX3.CFG and PARVX3T.CFG back, keeps
# what it replaces aside, leaves the data files alone and refuses while the
# demo's simulator runs. Usage: run_lab_test.sh BUILD_DIR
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

# --- run-lab as a user has it: attached in an 80 x 25 terminal (a window of
# this test's tmux server), the lab on a tmux server of its own.
LAB_SOCKET=$E2E_ROOT/lab.socket
in_lab() {
  local E2E_SERVER=$LAB_SOCKET
  "$@"
}
lab=$(new_workdir lab)
e2e_tmux new-session -d -s term -x 80 -y 25 \
  "VX3_LAB_SOCKET=$(printf '%q' "$LAB_SOCKET") VX3_DEMO_DIR=$(printf '%q' "$lab") VX3SIM_TIME_SCALE=0 bash $(printf '%q' "$root/scripts/run_lab.sh") $(printf '%q' "$build"); echo run-lab ended \$?; exec sleep 100000"
# orvik's window fills the terminal; the hint is shown on the last row after the attach.
wait_for_text term "--> Press any key to continue"
wait_for_row term 25 1 "F12: orvik <-> simulator console | F10 Y in orvik ends the lab"
wait_for_row term 1 1 "***  ORVIK ver. 2.1 ***"
sizes=$(in_lab e2e_tmux list-windows -t lab -F '#{window_name} #{window_width}x#{window_height}')
if ! grep -qx 'orvik 80x25' <<<"$sizes"; then
  e2e_note "orvik's window is not 80 x 25: $sizes"
  exit 1
fi
# F12: the console's window, its status line naming the key back.
send_keys term F12
wait_for_row term 25 1 "[vx3 lab] simulator console"
wait_for_text term "F12: back to orvik | F10 Y in orvik ends the lab"
wait_for_row term 1 1 "vx3sim  "
wait_for_text term "vx3sim> "
console=lab:1
in_lab wait_for_text "$console" "holder     the specimen, 10 ccm"
in_lab wait_for_text "$console" "specimen   magnetized in direction 1"
in_lab wait_for_text "$console" "sequence   auto, step 1 of mode A"
in_lab wait_for_text "$console" "faults     none waiting"
send_keys term "load standard" Enter
wait_for_text term "ok load standard"
wait_for_text term "holder     the standard, 10 A/m in 10 ccm"
in_lab wait_for_text "$console" "sequence   held by hand until auto"
# A larger terminal and back: the console is drawn again at once, its panel at
# the top and its prompt below the commands.
e2e_tmux resize-window -t term -x 100 -y 30
wait_for_row term 30 1 "[vx3 lab] simulator console"
wait_for_row term 1 1 "vx3sim  "
e2e_tmux resize-window -t term -x 80 -y 25
wait_for_row term 25 1 "[vx3 lab] simulator console"
wait_for_row term 1 1 "vx3sim  "
wait_for_row term 2 1 "holder     the standard, 10 A/m in 10 ccm"
wait_for_row term 24 1 "vx3sim> "
send_keys term "fault late 5 g" Enter
wait_for_text term "faults     late 5 s on g"
send_keys term "magnetize 7" Enter
wait_for_text term "error magnetize wants K [anti], K 1..6 (or -K)"
wait_for_row term 1 1 "vx3sim  "
send_keys term "auto" Enter
wait_for_text term "ok auto: step 1, direction 1"
wait_for_text term "holder     the specimen, 10 ccm"
# F12 back: orvik as it was, without the status line.
send_keys term F12
wait_for_row term 1 1 "***  ORVIK ver. 2.1 ***"
wait_for_row term 23 1 "--> Press any key to continue"
before=$(screen term)
# A resize in orvik's window: orvik draws itself again, as it was.
e2e_tmux resize-window -t term -x 100 -y 30
wait_for_row term 1 1 "***  ORVIK ver. 2.1 ***"
e2e_tmux resize-window -t term -x 80 -y 25
deadline=$((SECONDS + E2E_DEFAULT_WAIT))
until [ "$(screen term)" = "$before" ]; do
  if [ $SECONDS -ge $deadline ]; then
    e2e_note "orvik's window is not drawn again after the resize"
    show_screen term
    exit 1
  fi
  sleep 0.05
done
to_main_menu term
leave_orvik term
# tmux gives the terminal back; the end-of-demo words follow what was on it.
wait_for_text term "run-lab ended 0"
wait_for_text term "run-lab: kept in $lab for the next run:"
shown=$(screen term)
words=$(grep -n "^No .DAT file in $lab/ yet" <<<"$shown" | cut -d: -f1)
started=$(grep -n "^run-lab: orvik full screen; F12 switches" <<<"$shown" | cut -d: -f1)
if [ -z "$words" ] || [ -z "$started" ] || [ "$words" -le "$started" ]; then
  e2e_note "the end-of-demo words are not after the lab's screen"
  show_screen term
  exit 1
fi
deadline=$((SECONDS + E2E_DEFAULT_WAIT))
while in_lab e2e_tmux has-session -t lab 2>/dev/null || [ -L "$lab/COM1" ]; do
  if [ $SECONDS -ge $deadline ]; then
    e2e_note "the lab session or its simulator did not end with orvik"
    exit 1
  fi
  sleep 0.05
done
[ -f "$lab/PARVX3.CFG" ] && [ -f "$lab/IARM6.TMP" ]
stop_session term

# --- make run: its first words name run-lab and the files kept.
run=$(new_workdir run)
e2e_tmux new-session -d -s run -x 80 -y 25 \
  "VX3_DEMO_DIR=$(printf '%q' "$run") VX3SIM_TIME_SCALE=0 bash $(printf '%q' "$root/scripts/demo.sh") $(printf '%q' "$build"); sleep 100000"
wait_for_text run "demo: the simulated instrument is set from its console: make run-lab opens orvik"
wait_for_text run "IARM6.TMP (a specimen not finished) and the data files; make demo-reset restores"
to_main_menu run
leave_orvik run
wait_for_text run "*** Program terminated"
# The end-of-demo words come below orvik's last screen, not over it.
wait_for_text run "(${build#"$root"/}/iarmeval/iarmeval --help lists the options.)"
shown=$(screen run)
ended=$(grep -n "\*\*\* Program terminated" <<<"$shown" | tail -1 | cut -d: -f1)
words=$(grep -n "^No .DAT file in " <<<"$shown" | cut -d: -f1)
if [ -z "$words" ] || [ "$words" -le "$ended" ]; then
  e2e_note "the end-of-demo words are not below orvik's last screen"
  show_screen run
  exit 1
fi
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
