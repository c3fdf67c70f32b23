#!/usr/bin/env bash
# vx3servr on the simulated instrument over a real pseudo-terminal, in an 80 x 25
# tmux session: the banner, the firmware version and the diagnostic-mode answer,
# a key passed to the instrument and its answer, Enter kept back, Ctrl+Q leaving
# the diagnostic mode; VX3.txt holds the run, and a second run appends to it.
# Usage: vx3servr_test.sh BUILD_DIR
set -u

# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init vx3servr "${1:-build}"
SERVR=$(cd "${1:-build}" && pwd)/vx3servr/vx3servr
if [ ! -x "$SERVR" ]; then
  e2e_note "$SERVR is not built"
  exit 1
fi
# start_orvik starts whatever ORVIK names.
ORVIK=$SERVR

one_run() {
  local s=$1 d=$2
  start_orvik "$s" "$d" || return 1
  wait_for_row "$s" 1 1 "*** Program VX3SERVR for service use only -> diag R" || return 1
  wait_for_row "$s" 2 1 "*** Serial Communication Port : COM 1" || return 1
  wait_for_row "$s" 4 1 "-> Print <CTRL Q> to exit " || return 1
  wait_for_row "$s" 5 1 "VX-3A ver. 3.05" || return 1
  wait_for_row "$s" 6 1 "Diagnostic mode R" || return 1
  send_keys "$s" Enter s
  # The diagnostic answer's line feed adds no empty row; the key and the
  # instrument's answer to it follow on row 7.
  wait_for_row "$s" 7 1 "s " || return 1
  send_keys "$s" C-q
  wait_for_exit "$s" || return 1
  wait_for_text "$s" "Diagnostic mode off" || return 1
  local status
  status=$(exit_status "$s")
  if [ "$status" != 0 ]; then
    e2e_note "vx3servr ended with status $status"
    return 1
  fi
  stop_session "$s"
}

# The log of one run in a form grep can read: CR shown as <CR>, LF as a line end.
log_text() {
  sed 's/\r/<CR>/g' "$1/VX3.txt"
}

case_log() {
  local d
  d=$(new_workdir log)
  write_cfg "$d" 0
  start_sim "$d" || return 1
  one_run first "$d" || return 1
  one_run second "$d" || return 1
  local text runs
  text=$(log_text "$d")
  runs=$(grep -cE '^[0-9]{2}-[0-9]{2}-[0-9]{4}    [0-9]{2}:[0-9]{2}:[0-9]{2}<CR>$' <<<"$text")
  if [ "$runs" != 2 ]; then
    e2e_note "VX3.txt does not hold two runs:"
    echo "$text" >&2
    return 1
  fi
  local want
  for want in '^<CR>$' '^----------------------<CR>$' '^VX-3A ver. 3.05<CR>$' \
    '^Diagnostic mode R<CR>$' '^  s' 'Diagnostic mode off<CR>$'; do
    if ! grep -qE "$want" <<<"$text"; then
      e2e_note "VX3.txt has no line matching $want:"
      echo "$text" >&2
      return 1
    fi
  done
  if [ "$(tail -c 2 "$d/VX3.txt" | od -An -tx1 | tr -d ' \n')" != 0d0a ]; then
    e2e_note "VX3.txt does not end in CR LF"
    return 1
  fi
  # Enter never reaches the log; Ctrl+Q neither.
  if grep -q $'  \r\|\x11' "$d/VX3.txt"; then
    e2e_note "VX3.txt holds Enter or Ctrl+Q as a typed key"
    return 1
  fi
}

case_missing() {
  local d s=missing
  d=$(new_workdir missing)
  start_orvik "$s" "$d" || return 1
  wait_for_exit "$s" || return 1
  wait_for_text "$s" "### Parameter Configuration File  PARVX3.CFG is missing or damaged" || return 1
  if [ "$(exit_status "$s")" = 0 ]; then
    e2e_note "vx3servr ended with status 0 without PARVX3.CFG"
    return 1
  fi
  if [ -e "$d/VX3.txt" ]; then
    e2e_note "VX3.txt was written without PARVX3.CFG"
    return 1
  fi
}

failed=()
for name in log missing; do
  started=$SECONDS
  if "case_$name"; then
    echo "vx3servr: $name ok ($((SECONDS - started)) s)"
  else
    failed+=("$name")
    echo "vx3servr: $name FAILED" >&2
  fi
  stop_session first
  stop_session second
  stop_session "$name"
  stop_pidfile "$E2E_ROOT/$name/vx3sim.pid"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "vx3servr: failed: ${failed[*]}" >&2
  exit 1
fi
echo "vx3servr: all cases ok"
