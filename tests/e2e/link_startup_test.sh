#!/usr/bin/env bash
# orvik from start to exit on the simulated instrument, over a real pseudo-terminal,
# each case in its own 80 x 25 tmux session and work directory:
#   vx3a     the VX-3A answers the manipulator: " *** VX-3A READY", the speed reply
#            right-aligned in the status field; F10 Y ends the program, the last
#            screen stays and PARVX3.CFG is written back (13 CR LF lines)
#   vx3      a VX-3 without manipulator: " ### Automatic Manipulator Failed" and
#            " SemiAuto" on row 9, written back as holder type 1
#   silent   a COM1 line that nobody answers: the communication error, its hints
#            and the reduced menu
#   missing  COM1 names no device: COM1 is not available, the port changes to COM2,
#            where the simulator answers
# Usage: link_startup_test.sh BUILD_DIR
set -u

# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init link_startup "${1:-build}"

# Intro screen, then "!" to the data-file question: no data files this run.
through_intro() {
  local s=$1
  wait_for_text "$s" "--> Press any key to continue " || return 1
  send_keys "$s" Space
  wait_for_text "$s" "--> Enter Path of the Data file" || return 1
  send_keys "$s" '!' Enter
}

# F10, Y: the program ends with status 0 and leaves its last screen.
exit_yes() {
  local s=$1
  send_keys "$s" F10
  wait_for_row "$s" 23 52 "   --> Sure to close [Y/N] ?" || return 1
  send_keys "$s" y
  wait_for_exit "$s" || return 1
  wait_for_row "$s" 23 52 "      *** Program terminated" || return 1
  local status
  status=$(exit_status "$s")
  if [ "$status" != 0 ]; then
    e2e_note "orvik ended with status $status"
    return 1
  fi
}

case_vx3a() {
  local d s=vx3a
  d=$(new_workdir vx3a)
  write_cfg "$d" 0
  cp "$d/PARVX3.CFG" "$d/PARVX3.orig"
  touch -d '2001-01-01 00:00' "$d/PARVX3.CFG"
  start_sim "$d" || return 1
  start_orvik "$s" "$d" || return 1
  through_intro "$s" || return 1
  wait_for_row "$s" 20 1 " *** VX-3A READY" || return 1
  # The speed reply ends in column 79 of the status field (columns 52..79).
  wait_for_row "$s" 1 52 "                  High speed " || return 1
  wait_for_row "$s" 9 1 " Auto " || return 1
  wait_for_row "$s" 25 1 " 1 MEAS  2 MMode" || return 1
  # F10, N goes back to the panel, which checks the manipulator again.
  send_keys "$s" F10
  wait_for_row "$s" 23 52 "   --> Sure to close [Y/N] ?" || return 1
  send_keys "$s" n
  wait_for_row "$s" 3 1 " Current setting" || return 1
  wait_for_row "$s" 20 1 " *** VX-3A READY" || return 1
  wait_for_row "$s" 1 52 "                  High speed " || return 1
  exit_yes "$s" || return 1
  check_crlf_lines "$d/PARVX3.CFG" 13 || return 1
  if [ "$d/PARVX3.CFG" -ot "$d/PARVX3.orig" ]; then
    e2e_note "PARVX3.CFG was not written back"
    return 1
  fi
  if ! cmp -s "$d/PARVX3.CFG" "$d/PARVX3.orig"; then
    e2e_note "PARVX3.CFG written back differs from what was read:"
    diff <(cat -A "$d/PARVX3.orig") <(cat -A "$d/PARVX3.CFG") >&2
    return 1
  fi
}

case_vx3() {
  local d s=vx3
  d=$(new_workdir vx3)
  write_cfg "$d" 0
  start_sim "$d" --model vx3 || return 1
  start_orvik "$s" "$d" || return 1
  through_intro "$s" || return 1
  wait_for_text "$s" " ### Automatic Manipulator Failed" || return 1
  wait_for_row "$s" 9 1 " SemiAuto " || return 1
  wait_for_row "$s" 25 1 " 1 MEAS " || return 1
  exit_yes "$s" || return 1
  check_crlf_lines "$d/PARVX3.CFG" 13 || return 1
  local line5
  line5=$(sed -n 5p "$d/PARVX3.CFG")
  if [ "${line5:0:4}" != "  1 " ]; then
    e2e_note "PARVX3.CFG line 5 is \"$line5\", not the SemiAuto holder"
    return 1
  fi
}

case_silent() {
  local d s=silent
  d=$(new_workdir silent)
  write_cfg "$d" 0
  start_mute_line "$d" || return 1
  start_orvik "$s" "$d" || return 1
  through_intro "$s" || return 1
  wait_for_row "$s" 20 1 " ### RS-232 Communication Error" || return 1
  wait_for_row "$s" 21 1 " *** Current communication port : COM1" || return 1
  wait_for_row "$s" 22 1 " --> Check the serial cable connection and switch ON the VX-3" || return 1
  wait_for_row "$s" 23 1 " --> Press F2 Key to check again" || return 1
  # Only F2 and F10 are offered.
  local labels
  labels=$(row_text "$s" 25 1)
  case $labels in
  *MEAS* | *CAL* | *CORR*)
    e2e_note "the reduced menu still offers a measuring key: \"$labels\""
    return 1
    ;;
  esac
  exit_yes "$s" || return 1
  check_crlf_lines "$d/PARVX3.CFG" 13 || return 1
}

case_missing() {
  local d s=missing
  d=$(new_workdir missing)
  write_cfg "$d" 0
  ln -s "$d/no-such-device" "$d/COM1"
  start_sim "$d" --port 2 || return 1
  start_orvik "$s" "$d" || return 1
  through_intro "$s" || return 1
  wait_for_row "$s" 20 1 " ### COM1 is not available on this computer" || return 1
  # The host may add a line with the reason between the two.
  wait_for_text "$s" " *** Serial Port will be changed to COM2" || return 1
  wait_for_row "$s" 23 1 " --> Press any key to continue" || return 1
  send_keys "$s" Space
  wait_for_row "$s" 20 1 " *** VX-3A READY" || return 1
  wait_for_row "$s" 1 52 "                  High speed " || return 1
  exit_yes "$s" || return 1
}

failed=()
for name in vx3a vx3 silent missing; do
  started=$SECONDS
  if "case_$name"; then
    echo "link_startup: $name ok ($((SECONDS - started)) s)"
  else
    failed+=("$name")
    echo "link_startup: $name FAILED" >&2
  fi
  stop_session "$name"
  stop_pidfile "$E2E_ROOT/$name/vx3sim.pid"
  stop_pidfile "$E2E_ROOT/$name/mute.pid"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "link_startup: failed: ${failed[*]}" >&2
  exit 1
fi
echo "link_startup: all cases ok"
