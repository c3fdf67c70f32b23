# shellcheck shell=bash
# Helpers of the measurement runs: an operator at orvik's keys, one magnetizing
# step after the other, with the simulator told by its control socket what the
# magnetizer has done to the specimen. Source after lib.sh and e2e_init.
#
#   magnetize_step DIR MODE STEP      # the specimen as magnetizing step STEP leaves it
#   open_series SESSION DIR NAME [append]   # start-up through the data-file dialogue
#   choose_mode SESSION LETTER        # F2 until the panel shows the mode
#   new_specimen SESSION NAME AF DF   # F1 and the specimen data
#   next_step SESSION                 # F1, direction confirmed as offered
#   confirm_direction SESSION TEXT    # the direction prompt shows TEXT; Enter
#   measure_positions SESSION HOLDER  # the holder's positions; the set is complete
#   save_step SESSION                 # F8 " Save "; back at the main menu
#   save_last_step SESSION            # F8, then S to the IARM question
#   close_orvik SESSION               # F10 Y, orvik ends with status 0
#   start_series SESSION NAME HOLDER MODE [SIM_OPTION]...   # dir, vx3sim, orvik, mode
#   begin_specimen SESSION DIR MODE NAME AF DF   # step 1 magnetized, entered, confirmed
#   measure_next_steps SESSION DIR MODE HOLDER LAST [iarm|save|none]   # steps 2..LAST
#   start_repeating SESSION           # F8 repeat mode, F1 position 1; sets heads
#   table_heads_row SESSION           # the row of the measuring table's heads
#   arm_fault DIR KIND [ARG]...       # vx3sim's next reply goes wrong, or the test ends
#   finish_and_verify SESSION DIR OPTION...   # F10 Y, E2E_KEEP, verify_files.py
#   golden_step6 DIR BASE NAME        # the kept mode-A specimen after its step 6
#   check_golden_file FILE KEPT [BYTES]   # FILE is KEPT (its first BYTES)

E2E_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export VERIFY_FILES=$E2E_HERE/verify_files.py
# The files of the demo's mode-A specimen CYL-K1 in the series ROCKK, measured
# uninterrupted on the automatic holder (demo_follows_orvik_test.sh make-golden):
# the finished ROCKK.VX3 and ROCKK.DAT, and step6/ the .TXT and IARM6.TMP after
# the sixth saved step. Steps of that holder are slow; a run that starts from
# them measures only the second half of a specimen.
E2E_GOLDEN=$E2E_HERE/golden/demo

# Modes A and C: step k is direction (k + 1) / 2, the even steps antiparallel.
# Modes B and D: step k is direction k.
magnetize_step() {
  local dir=$1 mode=$2 step=$3 answer
  case $mode in
  A | C)
    if [ $((step % 2)) -eq 0 ]; then
      answer=$(sim_ctl "$dir" magnetize $((step / 2)) anti)
    else
      answer=$(sim_ctl "$dir" magnetize $(((step + 1) / 2)))
    fi
    ;;
  *) answer=$(sim_ctl "$dir" magnetize "$step") ;;
  esac
  case $answer in
  ok*) return 0 ;;
  esac
  e2e_note "vx3sim refused the magnetizing step $step: $answer"
  return 1
}

# Row 25 from column COL shows TEXT: the label of a function key.
wait_for_label() {
  wait_for_row "$1" 25 "$2" "$3" "${4:-$E2E_DEFAULT_WAIT}"
}

# The idle pass of the main loop has run: F10 carries its label again.
wait_for_idle() {
  wait_for_label "$1" 73 "10 Exit"
}

open_series() {
  local session=$1 dir=$2 name=$3 append=${4:-}
  start_orvik "$session" "$dir" || return 1
  wait_for_text "$session" "--> Press any key to continue" || return 1
  send_keys "$session" Space
  wait_for_text "$session" "--> Enter Path of the Data file" || return 1
  send_keys "$session" Enter
  wait_for_text "$session" "--> Enter name of data output file (max.8 chars) ?" || return 1
  send_keys "$session" "$name" Enter
  if [ -n "$append" ]; then
    wait_for_text "$session" "--> Append to File :" || return 1
    send_keys "$session" y
  fi
  wait_for_text "$session" "*** Data File" || return 1
  wait_for_row "$session" 23 1 "--> Press any key to continue" || return 1
  send_keys "$session" Space
  wait_for_text "$session" " READY" || return 1
  wait_for_label "$session" 1 " 1 MEAS " || return 1
}

choose_mode() {
  local session=$1 letter=$2 tries=0
  while ! row_text "$session" 4 1 | grep -q "^ Mode $letter "; do
    local now
    now=$(row_text "$session" 4 1 | sed -n 's/^ Mode \([A-D]\) .*/\1/p')
    if [ -z "$now" ] || [ $tries -ge 4 ]; then
      e2e_note "the panel shows no mode to change"
      show_screen "$session"
      return 1
    fi
    local next
    next=$(echo "$now" | tr ABCD BCDA)
    send_keys "$session" F2
    wait_for_row "$session" 4 1 " Mode $next " || return 1
    wait_for_label "$session" 1 " 1 MEAS " || return 1
    tries=$((tries + 1))
  done
}

new_specimen() {
  local session=$1 name=$2 af=$3 df=$4
  send_keys "$session" F1
  wait_for_text "$session" "Specimen name (max.10 chars) :" || return 1
  send_keys "$session" "$name" Enter
  wait_for_text "$session" "Alternating Field  (0...500 mT)" || return 1
  send_keys "$session" "$af" Enter
  wait_for_text "$session" "Direct Field       (1...50 000 uT)" || return 1
  send_keys "$session" "$df" Enter
  wait_for_text "$session" "Magnetization Mode" || return 1
}

# The prompt offers the direction TEXT (" 1" .. "12"); Enter takes it. A new
# specimen is then asked "Any changes"; N goes on.
confirm_direction() {
  local session=$1 text=$2
  wait_for_text "$session" "    Current Magnetization Direction : $text ?" || return 1
  send_keys "$session" Enter
  local deadline=$((SECONDS + E2E_DEFAULT_WAIT))
  while :; do
    local now
    now=$(screen "$session")
    if grep -qF "Any changes [Y/N or <CR>] ?" <<<"$now"; then
      send_keys "$session" n
      break
    fi
    if grep -qF "M(x)       M(y)       M(z)" <<<"$now"; then
      break
    fi
    if [ $SECONDS -ge $deadline ]; then
      e2e_note "no measurement screen after direction $text"
      show_screen "$session"
      return 1
    fi
    sleep 0.05
  done
  wait_for_text "$session" "M(x)       M(y)       M(z)" || return 1
  wait_for_idle "$session"
}

next_step() {
  send_keys "$1" F1
}

# Each position key waits for the idle pass before it, since a key that comes
# while a measurement runs finds its slot disabled. The table line of position
# p is p rows below the rule under the column heads.
measure_positions() {
  local session=$1 holder=$2 p heads
  heads=$(screen "$session" | grep -nF "M(x)       M(y)       M(z)" | head -1 | cut -d: -f1)
  if [ -z "$heads" ]; then
    e2e_note "no column heads on the measurement screen"
    show_screen "$session"
    return 1
  fi
  case $holder in
  auto)
    wait_for_label "$session" 1 " 1 Start" || return 1
    send_keys "$session" F1
    wait_for_row "$session" $((heads + 4)) 1 "3 " || return 1
    ;;
  semiauto | manual)
    local last=3
    [ "$holder" = manual ] && last=4
    for p in $(seq 1 "$last"); do
      wait_for_idle "$session" || return 1
      send_keys "$session" "F$p"
      wait_for_row "$session" $((heads + 1 + p)) 1 "$p " || return 1
    done
    ;;
  esac
  wait_for_label "$session" 57 " 8 Save " || return 1
  wait_for_idle "$session"
}

save_step() {
  local session=$1
  send_keys "$session" F8
  wait_for_text "$session" "--> Check the set parameters" || return 1
  wait_for_label "$session" 1 " 1 MEAS "
}

save_last_step() {
  local session=$1
  send_keys "$session" F8
  wait_for_text "$session" "--> Save IARM data or Continue with measurement [S/C] ?" || return 1
  send_keys "$session" s
  wait_for_text "$session" "*** IARM data are saved" || return 1
  wait_for_label "$session" 1 " 1 MEAS "
}

close_orvik() {
  local session=$1
  send_keys "$session" F10
  wait_for_text "$session" "--> Sure to close [Y/N] ?" || return 1
  send_keys "$session" y
  wait_for_exit "$session" || return 1
  local status
  status=$(exit_status "$session")
  if [ "$status" != 0 ]; then
    e2e_note "orvik ended with status $status"
    return 1
  fi
}

# The figures of orvik's run so far into FILE, one "key value" a line: cpu_s
# (utime + stime), wall_s (since the process started), cpu_share, vmhwm_kb.
# orvik is the child of the shell that the tmux pane runs.
orvik_stats() {
  local session=$1 file=$2 pane pid
  pane=$(e2e_tmux list-panes -t "$session" -F '#{pane_pid}' | head -1)
  pid=$(pgrep -P "$pane" | head -1)
  if [ -z "$pid" ] || [ ! -r "/proc/$pid/stat" ]; then
    e2e_note "no orvik process under the pane $pane"
    return 1
  fi
  python3 - "$pid" "$file" <<'PY'
import os, sys
pid, out = sys.argv[1], sys.argv[2]
tick = os.sysconf("SC_CLK_TCK")
stat = open(f"/proc/{pid}/stat").read()
fields = stat[stat.rindex(")") + 2:].split()
# Fields after the name, from state (field 3): utime 14, stime 15, starttime 22.
utime, stime, start = int(fields[11]), int(fields[12]), int(fields[19])
uptime = float(open("/proc/uptime").read().split()[0])
cpu = (utime + stime) / tick
wall = uptime - start / tick
hwm = next(line.split()[1] for line in open(f"/proc/{pid}/status") if line.startswith("VmHWM:"))
with open(out, "w") as f:
    f.write(f"cpu_s {cpu:.2f}\nwall_s {wall:.1f}\ncpu_share {cpu / wall:.4f}\nvmhwm_kb {hwm}\n")
PY
}

# DIR gets the series BASE as the uninterrupted demo specimen left it after its
# sixth saved step, the specimen named NAME (as long as CYL-K1): six .VX3
# records and .TXT blocks, an empty .DAT and IARM6.TMP with rows 1 to 6, as a
# run that ended there would leave them.
golden_step6() {
  local dir=$1 base=$2 name=$3
  if [ ${#name} -ne 6 ]; then
    e2e_note "golden_step6: the name $name is not as long as CYL-K1"
    return 1
  fi
  head -c $((6 * 82)) "$E2E_GOLDEN/ROCKK.VX3" | LC_ALL=C sed "s/CYL-K1/$name/" >"$dir/$base.VX3"
  LC_ALL=C sed "s/CYL-K1/$name/" "$E2E_GOLDEN/step6/ROCKK.TXT" >"$dir/$base.TXT"
  LC_ALL=C sed "s/CYL-K1/$name/" "$E2E_GOLDEN/step6/IARM6.TMP" >"$dir/IARM6.TMP"
  : >"$dir/$base.DAT"
}

# FILE holds the kept file KEPT byte for byte, or its first BYTES bytes.
check_golden_file() {
  local file=$1 kept=$2 bytes=${3:-}
  local wanted=$kept
  if [ -n "$bytes" ]; then
    wanted=$E2E_ROOT/kept.$$.$(basename "$kept")
    head -c "$bytes" "$kept" >"$wanted"
  fi
  if ! cmp "$file" "$wanted"; then
    e2e_note "$file differs from the uninterrupted specimen's $kept${bytes:+ (its first $bytes bytes)}"
    diff <(od -c "$wanted") <(od -c "$file") | head -20 >&2
    e2e_note "after a deliberate change of a layout: bash tests/e2e/demo_follows_orvik_test.sh BUILD make-golden"
    return 1
  fi
}

# The start of most measuring runs: a new work directory (in dir) with the
# PARVX3.CFG of holder type HOLDER (0 auto, 1 semiauto, 2 manual), vx3sim on that
# holder without its demo (and SIM_OPTIONs), orvik in SESSION through the data-file
# dialogue of NAME, the manipulator ready on the automatic holder, and mode MODE.
start_series() {
  local session=$1 name=$2 holder=$3 mode=$4 holders=(auto semiauto manual)
  shift 4
  dir=$(new_workdir run)
  write_cfg "$dir" "$holder"
  start_sim "$dir" --holder "${holders[$holder]}" --no-demo "$@"
  open_series "$session" "$dir" "$name"
  if [ "$holder" -eq 0 ]; then
    wait_for_text "$session" " *** VX-3A READY"
  fi
  choose_mode "$session" "$mode"
}

# The first step of specimen NAME (fields AF, DF) in mode MODE: magnetized, the
# specimen entered, direction 1 confirmed.
begin_specimen() {
  local session=$1 dir=$2 mode=$3 name=$4 af=$5 df=$6
  magnetize_step "$dir" "$mode" 1
  new_specimen "$session" "$name" "$af" "$df"
  confirm_direction "$session" " 1"
}

# Steps 2 to LAST of a specimen whose step 1 is saved: each magnetized, offered
# and confirmed, its positions measured on HOLDER and saved. The last one goes to
# the IARM question (THEN iarm, the default), is saved as the others (save), or is
# left measured and unsaved (none).
measure_next_steps() {
  local session=$1 dir=$2 mode=$3 holder=$4 last=$5 then=${6:-iarm} step
  for ((step = 2; step <= last; step++)); do
    magnetize_step "$dir" "$mode" "$step"
    next_step "$session"
    wait_for_text "$session" "Magnetization Mode              $mode"
    confirm_direction "$session" " $step"
    measure_positions "$session" "$holder"
    if [ "$step" -lt "$last" ] || [ "$then" = save ]; then
      save_step "$session"
    elif [ "$then" = iarm ]; then
      save_last_step "$session"
    fi
  done
}

# The row of the table heads on the measuring screen.
table_heads_row() {
  screen "$1" | grep -nF "M(x)       M(y)       M(z)" | head -1 | cut -d: -f1
}

# Tells vx3sim in DIR to arm the fault of the words; the test ends if it refuses.
arm_fault() {
  local dir=$1 answer
  shift
  answer=$(sim_ctl "$dir" fault "$@")
  case $answer in
  ok*) return 0 ;;
  esac
  e2e_note "vx3sim refused the fault: $answer"
  return 1
}

# orvik ends (F10 Y); the work directory is kept where E2E_KEEP says, and its
# files are checked by verify_files.py with the options given.
finish_and_verify() {
  local session=$1 dir=$2
  shift 2
  close_orvik "$session"
  if [ -n "${E2E_KEEP:-}" ]; then
    cp -r "$dir" "$E2E_KEEP"
  fi
  python3 "$VERIFY_FILES" --dir "$dir" "$@"
}

# F8 sets repeat mode and F1 measures position 1 in it; heads is set to the row of
# the table heads.
start_repeating() {
  local session=$1
  send_keys "$session" F8
  wait_for_text "$session" "Repeat mode"
  wait_for_idle "$session"
  heads=$(table_heads_row "$session")
  send_keys "$session" F1
  wait_for_row "$session" $((heads + 2)) 1 "1 "
  wait_for_idle "$session"
}
