#!/usr/bin/env bash
# A window made too small and large again shows, cell for cell, what it showed
# before: orvik at the main menu, at a line entry with a value half typed, with a
# question on row 23 and during a running measurement, vx3servr with the
# instrument's stream on the screen, and vx3test with its scrolled output. Each
# time the tmux window goes to 60 x 20 (the request for a larger window must
# appear), then back to 80 x 25, and the 25 rows must equal those before; the
# program then goes on with what it was doing. Usage: resize_test.sh BUILD_DIR
# Cost: 45
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/measure_lib.sh"
e2e_init resize "${1:-build}"
build=$(cd "${1:-build}" && pwd)
SAMPLE_TEST_CFG=$(cd "$here/../../scripts" && pwd)/sample_test_cfg.sh

# Shrinks and enlarges the window of SESSION (CASE names the screen) and waits
# until it shows again what it showed before.
resize_and_compare() {
  local session=$1 case=$2 before now
  before=$(screen "$session")
  e2e_tmux resize-window -t "$session" -x 60 -y 20 || return 1
  wait_for_text "$session" "Please make this window at least 80 x 25 (it is 60 x 20)" || {
    e2e_note "$case: no request for a larger window"
    return 1
  }
  e2e_tmux resize-window -t "$session" -x 80 -y 25 || return 1
  local deadline=$((SECONDS + E2E_DEFAULT_WAIT))
  while :; do
    now=$(screen "$session")
    if [ "$now" = "$before" ]; then
      return 0
    fi
    if [ $SECONDS -ge $deadline ]; then
      e2e_note "$case: after 60 x 20 and back the screen differs:"
      diff <(echo "$before") <(echo "$now") | sed 's/^/  /' >&2
      return 1
    fi
    sleep 0.05
  done
}

case_orvik() {
  local d s=orvik
  d=$(new_workdir orvik)
  write_cfg "$d"
  start_sim "$d" --no-demo || return 1
  open_series "$s" "$d" SIZE || return 1
  wait_for_idle "$s" || return 1
  resize_and_compare "$s" "orvik main menu" || return 1

  send_keys "$s" F10
  wait_for_row "$s" 23 52 "   --> Sure to close [Y/N] ?" || return 1
  resize_and_compare "$s" "orvik question on row 23" || return 1
  send_keys "$s" n
  wait_for_idle "$s" || return 1

  send_keys "$s" F4
  wait_for_text "$s" " Enter specimen volume [ccm] " || return 1
  send_keys "$s" 1
  wait_for_text "$s" " Enter specimen volume [ccm] ? 1" || return 1
  resize_and_compare "$s" "orvik line entry" || return 1
  # The entry goes on where it was: "1" and "0" make the volume 10.
  send_keys "$s" 0 Enter
  wait_for_idle "$s" || return 1
  wait_for_row "$s" 6 1 " 10.00" || return 1

  choose_mode "$s" D || return 1
  magnetize_step "$d" D 1 || return 1
  new_specimen "$s" SIZE-1 100 50 || return 1
  confirm_direction "$s" " 1" || return 1
  # The positions take long now: the screen stays on the running measurement.
  sim_ctl "$d" time-scale 2 >/dev/null
  wait_for_label "$s" 1 " 1 Start" || return 1
  send_keys "$s" F1
  wait_for_text "$s" "IS RUNNING" || return 1
  resize_and_compare "$s" "orvik running measurement" || return 1
  sim_ctl "$d" time-scale 0 >/dev/null
  send_keys "$s" Escape
  wait_for_idle "$s" || return 1
  stop_session "$s"
}

case_vx3servr() {
  local d s=servr
  d=$(new_workdir servr)
  write_cfg "$d"
  start_sim "$d" || return 1
  ORVIK=$build/vx3servr/vx3servr start_orvik "$s" "$d" || return 1
  wait_for_row "$s" 6 1 "Diagnostic mode R" || return 1
  local k
  for k in s a h l z s a; do
    send_keys "$s" "$k"
  done
  # The last key and its answer are on the screen: the stream has come to rest.
  # The first "a" has the same answer, so both answers must be there.
  local deadline=$((SECONDS + E2E_DEFAULT_WAIT))
  until [ "$(screen "$s" | grep -cF -- "a Auto range")" -ge 2 ]; do
    if [ $SECONDS -ge $deadline ]; then
      e2e_note "the answer to the second \"a\" did not come"
      show_screen "$s"
      return 1
    fi
    sleep 0.05
  done
  resize_and_compare "$s" "vx3servr stream" || return 1
  send_keys "$s" C-q
  wait_for_exit "$s" || return 1
  stop_session "$s"
}

case_vx3test() {
  local d s=vx3test
  d=$(new_workdir vx3test)
  bash "$SAMPLE_TEST_CFG" >"$d/PARVX3T.CFG"
  start_sim "$d" || return 1
  ORVIK=$build/vx3test/vx3test start_orvik "$s" "$d" || return 1
  wait_for_row "$s" 4 1 "--> Output Sensitivity Results to Printer (Y/N) ?" || return 1
  send_keys "$s" n
  wait_for_row "$s" 14 1 "--> Enter command : " || return 1
  local i
  # Enough commands and replies to scroll the screen by a few lines.
  for i in $(seq 14); do
    send_keys "$s" a
  done
  send_keys "$s" h
  wait_for_row "$s" 23 1 "--> Enter command : h High speed" 60 || return 1
  wait_for_row "$s" 24 1 "--> Enter command : " || return 1
  resize_and_compare "$s" "vx3test scrolled output" || return 1
  send_keys "$s" C-q
  wait_for_exit "$s" || return 1
  stop_session "$s"
}

status=0
for c in ${RESIZE_CASES:-case_orvik case_vx3servr case_vx3test}; do
  if ! $c; then
    e2e_note "$c failed"
    status=1
  fi
done
[ $status -eq 0 ] && echo "resize: ok"
exit $status
