#!/usr/bin/env bash
# vx3test on the simulated instrument over a real pseudo-terminal, in an 80 x 25
# tmux session, with the printer answered yes and an LPT1 file: the start-up
# lines, one-key commands and their replies, keys that are no command, the help
# screen, a position measurement, a calibration on the standard, series of 100 in
# single and in repeat mode, Esc in a series of 1000, each printed block in LPT1
# checked against the screen, and Ctrl+Q. A second case: a PARVX3T.CFG with a
# volume of 0 is refused with the line named, before anything is sent.
# Usage: vx3test_test.sh BUILD_DIR
set -u

# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init vx3test "${1:-build}"
VX3TEST=$(cd "${1:-build}" && pwd)/vx3test/vx3test
if [ ! -x "$VX3TEST" ]; then
  e2e_note "$VX3TEST is not built"
  exit 1
fi
# start_orvik starts whatever ORVIK names.
ORVIK=$VX3TEST
SAMPLE_CFG=$(cd "$(dirname "$0")/../../scripts" && pwd)/sample_test_cfg.sh
SERIES_WAIT=180

# Waits until LPT1 in DIR holds at least LINES lines.
wait_for_printed() {
  local dir=$1 lines=$2 limit=${3:-$E2E_DEFAULT_WAIT}
  local deadline=$((SECONDS + limit))
  until [ "$(tr -cd '\n' <"$dir/LPT1" | wc -c)" -ge "$lines" ]; do
    if [ $SECONDS -ge $deadline ]; then
      e2e_note "LPT1 has not $lines lines within $limit s:"
      cat -A "$dir/LPT1" >&2
      return 1
    fi
    sleep 0.05
  done
}

# The printed block FIRST..FIRST+10 of LPT1 in DIR: the note NOTE, the eight
# result lines exactly as the screen of SESSION shows them, one under the other,
# and two empty lines. The result line begins with "N COUNT H-NT gn:".
# The screen may come a moment after the printer: it is looked at again until it
# shows the block, for up to 30 s.
check_printed_block() {
  local session=$1 dir=$2 first=$3 note=$4 count=$5
  local deadline=$((SECONDS + 30))
  until compare_printed_block "$@" 2>/dev/null; do
    if [ $SECONDS -ge $deadline ]; then
      compare_printed_block "$@"
      return
    fi
    sleep 0.2
  done
}

compare_printed_block() {
  local session=$1 dir=$2 first=$3 note=$4 count=$5
  screen "$session" >"$dir/screen.txt"
  python3 - "$dir/LPT1" "$dir/screen.txt" "$first" "$note" "$count" <<'EOF'
import sys
lpt, shown, first, note, count = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
data = open(lpt, "rb").read().decode()
lines = data.split("\r\n")
block = lines[first - 1:first + 10]
rows = [r.rstrip() for r in open(shown, encoding="utf-8").read().split("\n")]
def fail(why):
    print(f"vx3test: LPT1 block at line {first}: {why}", file=sys.stderr)
    print("--- LPT1:", file=sys.stderr)
    print("\n".join(repr(l) for l in block), file=sys.stderr)
    print("--- screen:", file=sys.stderr)
    print("\n".join("|" + r for r in rows), file=sys.stderr)
    sys.exit(1)
if len(block) != 11:
    fail("not eleven lines")
if block[0] != note:
    fail(f"the note is {block[0]!r}, not {note!r}")
if block[9] != "" or block[10] != "":
    fail("the block does not end in two empty lines")
if not block[1].startswith(f"N {count} H-NT gn:"):
    fail(f"the first result line does not begin with 'N {count} H-NT gn:'")
results = [l.rstrip() for l in block[1:9]]
for top in range(len(rows) - 7):
    if rows[top:top + 8] == results:
        break
else:
    fail("the eight result lines are not on the screen as printed")
if results[1] != "-" * 37 or results[6] != "=" * 37 or not results[7].startswith("P1 "):
    fail("the block is not laid out as a series result")
EOF
}

# Succeeds when a row below the last row that holds ANCHOR holds TEXT. An anchor
# that has scrolled away leaves only rows printed after it.
shows_below() {
  screen "$1" | awk -v a="$2" -v t="$3" '
    index($0, a) { found = 0; next }
    index($0, t) { found = 1 }
    END { exit found ? 0 : 1 }'
}

# Waits until TEXT shows below the last ANCHOR: what this series printed, not
# what an earlier one left on the screen. The anchor must have been seen first.
wait_below() {
  local session=$1 anchor=$2 text=$3 limit=${4:-$E2E_DEFAULT_WAIT}
  local deadline=$((SECONDS + limit))
  until shows_below "$session" "$anchor" "$text"; do
    if [ $SECONDS -ge $deadline ]; then
      e2e_note "no \"$text\" below \"$anchor\" within $limit s"
      show_screen "$session"
      return 1
    fi
    sleep 0.05
  done
}

# Counts the result replies shown below the "N = COUNT" line.
results_shown() {
  screen "$1" | awk -v n="$2" '$0 ~ "^N = " n { on = 1; next } on && /GR[0-6]M\* / { c++ } END { print c + 0 }'
}

# One series of COUNT in SESSION; the note NOTE goes to LPT1 as block FIRST.
run_series() {
  local s=$1 d=$2 count=$3 note=$4 first=$5
  send_keys "$s" '$'
  wait_for_text "$s" "Number of measuring - max.1000   10 ? " || return 1
  send_keys "$s" "$count" Enter
  local entry="Number of measuring - max.1000   10 ? $count"
  wait_for_text "$s" "$entry" || return 1
  # The series begins with "N = COUNT". The screen shows the present state, not
  # every picture on the way: a series that runs through between two looks may
  # have scrolled its start away, and then its result line shows that it ran.
  local deadline=$((SECONDS + E2E_DEFAULT_WAIT))
  until shows_below "$s" "$entry" "N = $count" || shows_below "$s" "$entry" "N $count H-NT gn:"; do
    if [ $SECONDS -ge $deadline ]; then
      e2e_note "no \"N = $count\" below \"$entry\" within $E2E_DEFAULT_WAIT s"
      show_screen "$s"
      return 1
    fi
    sleep 0.05
  done
  wait_below "$s" "$entry" "--> Enter specimen name (and/or a note) ? " "$SERIES_WAIT" || return 1
  wait_below "$s" "$entry" "N $count H-NT gn:" || return 1
  send_keys "$s" "$note" Enter
  wait_for_printed "$d" $((first + 10)) || return 1
  check_printed_block "$s" "$d" "$first" "$note" "$count" || return 1
  wait_for_text "$s" "--> Enter command : " || return 1
}

# Sends KEYS at the prompt and waits for the prompt line that shows TEXT.
command_shows() {
  local s=$1 text=$2
  shift 2
  send_keys "$s" "$@"
  wait_for_text "$s" "--> Enter command : $text" || return 1
}

case_session() {
  local d s=session
  d=$(new_workdir session)
  bash "$SAMPLE_CFG" >"$d/PARVX3T.CFG"
  : >"$d/LPT1"
  start_sim "$d" --no-demo --noise 0.005 || return 1
  start_orvik "$s" "$d" || return 1
  wait_for_row "$s" 1 1 "*****  Program VX3TEST Ver.1.2" || return 1
  wait_for_row "$s" 1 45 "--> Press F1 for HELP" || return 1
  wait_for_row "$s" 2 45 "--> Press Ctrl Q to finish program" || return 1
  wait_for_row "$s" 4 1 "--> Output Sensitivity Results to Printer (Y/N) ?" || return 1
  send_keys "$s" y
  wait_for_row "$s" 5 1 "Communication Port  : COM1" || return 1
  wait_for_row "$s" 6 1 "Auto range" || return 1
  wait_for_row "$s" 7 1 "High speed" || return 1
  wait_for_row "$s" 8 1 "Normal time" || return 1
  wait_for_row "$s" 10 1 "Calibration Standard   10.00 A/m  10.00 ccm " || return 1
  wait_for_row "$s" 11 1 "Specimen Volume                   10.00 ccm " || return 1
  wait_for_row "$s" 12 1 "Gain and Phase          6.750    -36.00 deg " || return 1
  wait_for_row "$s" 14 1 "--> Enter command : " || return 1

  # One-key commands, and keys that are no command: a letter, a function key
  # and a cursor key all get the same line.
  command_shows "$s" "a Auto range" a || return 1
  command_shows "$s" "h High speed" h || return 1
  command_shows "$s" "U ☺U" U || return 1
  command_shows "$s" "► VX-3A ver. 3.05" C-p || return 1
  command_shows "$s" "c Command not available" c || return 1
  command_shows "$s" " ? Command not available" F5 || return 1
  command_shows "$s" " H Command not available" Up || return 1
  command_shows "$s" "R Enter range [0 to 6] 9 Invalid range" R 9 || return 1

  send_keys "$s" F1
  wait_for_row "$s" 1 1 " Esc      -  immediate stop, cancel repeat mode" || return 1
  wait_for_row "$s" 16 1 " U        -  communication test, instrument answers ☺U" || return 1
  wait_for_row "$s" 22 1 " \$        -  execute required number of measurements and calculate result" || return 1
  wait_for_row "$s" 24 1 "--> Enter command : " || return 1
  command_shows "$s" "a Auto range" a || return 1

  # A position measurement: the reply, and the position line in column 17 below.
  send_keys "$s" 1
  wait_for_text "$s" "--> Enter command : 1 GR" || return 1
  wait_for_text "$s" "                P1  +" || return 1

  # Calibration on the standard: the second component is the standard's 10 A/m.
  sim_ctl "$d" load standard >/dev/null || return 1
  send_keys "$s" C
  wait_for_text "$s" "--> Enter command : C GR" || return 1
  wait_for_text "$s" "+10.00  modulus 10.00 E+0" || return 1
  screen "$s" | grep -q "^Gain :  6\.7[0-9][0-9]   Phase : -3[56]\.[0-9][0-9]   P1  " || {
    e2e_note "the calibration line does not show a gain of about 6.75 and a phase of -36"
    show_screen "$s"
    return 1
  }
  sim_ctl "$d" load specimen >/dev/null || return 1

  run_series "$s" "$d" 100 "E2E single" 1 || return 1

  command_shows "$s" "@ Repeat mode" @ || return 1
  run_series "$s" "$d" 100 "E2E repeat" 12 || return 1

  # Esc in a series of 1000 at a pace that leaves time for it: the statistics
  # cover the measurements completed before it.
  sim_ctl "$d" time-scale 0.02 >/dev/null || return 1
  send_keys "$s" '$'
  wait_for_text "$s" "Number of measuring - max.1000   10 ? " || return 1
  send_keys "$s" 1000 Enter
  wait_for_text "$s" "N = 1000" || return 1
  local deadline=$((SECONDS + E2E_DEFAULT_WAIT))
  until [ "$(results_shown "$s" 1000)" -ge 3 ]; do
    if [ $SECONDS -ge $deadline ]; then
      e2e_note "the series of 1000 shows no three results"
      show_screen "$s"
      return 1
    fi
    sleep 0.05
  done
  send_keys "$s" Escape
  wait_below "$s" "N = 1000" "<Escape>" || return 1
  wait_below "$s" "N = 1000" "--> Enter specimen name (and/or a note) ? " || return 1
  local n
  n=$(screen "$s" | sed -n 's/^N \([0-9]*\) H-NT gn:.*/\1/p' | tail -1)
  if [ -z "$n" ] || [ "$n" -lt 3 ] || [ "$n" -ge 1000 ]; then
    e2e_note "after Esc the series shows N = '$n'"
    show_screen "$s"
    return 1
  fi
  send_keys "$s" "E2E escape" Enter
  wait_for_printed "$d" 33 || return 1
  check_printed_block "$s" "$d" 23 "E2E escape" "$n" || return 1
  sim_ctl "$d" time-scale 0 >/dev/null || return 1
  wait_for_text "$s" "--> Enter command : " || return 1

  send_keys "$s" C-q
  wait_for_exit "$s" || return 1
  wait_for_text "$s" "<Ctrl Q> --> Program terminated" || return 1
  if [ "$(exit_status "$s")" != 0 ]; then
    e2e_note "vx3test ended with status $(exit_status "$s")"
    return 1
  fi
  check_crlf_lines "$d/LPT1" 33 || return 1
}

# A pseudo-terminal linked as COM1 in DIR that answers nothing and keeps every
# byte it gets in DIR/received.bin; on SIGTERM it takes what is still in the line
# first. Pidfile DIR/line.pid.
start_recording_line() {
  local dir=$1
  rm -f "$dir/COM1" "$dir/line.pid"
  : >"$dir/received.bin"
  python3 - "$dir/COM1" "$dir/line.pid" "$dir/received.bin" >"$dir/line.log" 2>&1 </dev/null <<'PY' &
import os, pty, select, signal, sys, tty
link, pidfile, out = sys.argv[1], sys.argv[2], sys.argv[3]
master, slave = pty.openpty()
tty.setraw(slave)
os.set_blocking(master, False)
os.symlink(os.ttyname(slave), link)
def take():
    try:
        data = os.read(master, 4096)
    except OSError:
        return False
    with open(out, "ab") as f:
        f.write(data)
    return bool(data)
def stop(*_):
    while take():
        pass
    os.unlink(link)
    os._exit(0)
signal.signal(signal.SIGTERM, stop)
with open(pidfile + ".tmp", "w") as f:
    f.write(f"{os.getpid()}\n")
os.rename(pidfile + ".tmp", pidfile)
while True:
    select.select([master], [], [])
    take()
PY
  local deadline=$((SECONDS + E2E_DEFAULT_WAIT))
  until [ -L "$dir/COM1" ] && [ -s "$dir/line.pid" ]; do
    if [ $SECONDS -ge $deadline ]; then
      e2e_note "the recording line made no COM1 link: $(cat "$dir/line.log")"
      return 1
    fi
    sleep 0.05
  done
}

case_damaged() {
  local d s=damaged
  d=$(new_workdir damaged)
  bash "$SAMPLE_CFG" | sed '2s/^ 10\.00/  0.00/' >"$d/PARVX3T.CFG"
  start_recording_line "$d" || return 1
  start_orvik "$s" "$d" || return 1
  wait_for_exit "$s" || return 1
  wait_for_row "$s" 4 1 "### Parameter Configuration File  PARVX3T.CFG is missing or damaged" || return 1
  wait_for_row "$s" 5 1 "### Line 2 (specimen volume): a value is not above 0" || return 1
  if [ "$(exit_status "$s")" = 0 ]; then
    e2e_note "vx3test ended with status 0 on a damaged PARVX3T.CFG"
    return 1
  fi
  # Nothing reached the instrument.
  stop_pidfile "$d/line.pid"
  if [ -s "$d/received.bin" ]; then
    e2e_note "the instrument was sent: $(od -c "$d/received.bin" | head -3)"
    return 1
  fi
}

failed=()
for name in session damaged; do
  started=$SECONDS
  if "case_$name"; then
    echo "vx3test: $name ok ($((SECONDS - started)) s)"
  else
    failed+=("$name")
    echo "vx3test: $name FAILED" >&2
  fi
  stop_session "$name"
  stop_pidfile "$E2E_ROOT/$name/vx3sim.pid"
  stop_pidfile "$E2E_ROOT/$name/line.pid"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "vx3test: failed: ${failed[*]}" >&2
  exit 1
fi
echo "vx3test: all cases ok"
