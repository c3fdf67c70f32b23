#!/usr/bin/env bash
# The demo as it comes: a mode-A specimen on the automatic holder of the VX-3A
# with the simulator magnetizing it by itself, no control command sent. One run
# measures the twelve steps in one go. The other saves four steps, measures the
# fifth and throws it away with F10 " Kill " Y, leaves orvik, and finishes the
# specimen in a second run that recalls IARM6.TMP, on the same simulator. Both
# give the .DAT line and the .VX3 records of the simulator's specimen, byte for
# byte the same. Usage: demo_follows_orvik_test.sh BUILD_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/measure_lib.sh"
e2e_init demo_follows_orvik "${1:-build}"

# Steps FROM..TO of the specimen in SESSION, each measured and saved.
run_steps() {
  local s=$1 from=$2 to=$3 step
  for step in $(seq "$from" "$to"); do
    if [ "$step" -eq 1 ]; then
      new_specimen "$s" CYL-K1 20 2500 || return 1
    else
      next_step "$s"
      wait_for_text "$s" "Magnetization Mode              A" || return 1
    fi
    confirm_direction "$s" "$(printf '%2d' "$step")" || return 1
    measure_positions "$s" auto || return 1
    if [ "$step" -lt 12 ]; then
      save_step "$s" || return 1
    else
      save_last_step "$s" || return 1
    fi
  done
}

verify() {
  python3 "$VERIFY_FILES" --dir "$1" --base ROCKK --name CYL-K1 --mode A --holder auto \
    --af 20 --df 2500 --steps "$2" "${@:3}"
}

whole=$(new_workdir whole)
write_cfg "$whole" 0
start_sim "$whole" --holder auto
dir=$(new_workdir killed)
write_cfg "$dir" 0
start_sim "$dir" --holder auto

# The uninterrupted specimen runs beside the interrupted one. Its end goes to a
# file: the shell forks a great many processes meanwhile, and a pid to wait for
# may have been given out again by then.
whole_run() {
  open_series whole "$whole" ROCKK
  choose_mode whole A
  run_steps whole 1 12
  close_orvik whole
}
{
  (whole_run) >"$E2E_ROOT/whole.log" 2>&1
  echo $? >"$E2E_ROOT/whole.status"
} &

s=first
open_series "$s" "$dir" ROCKK
choose_mode "$s" A
run_steps "$s" 1 4
next_step "$s"
confirm_direction "$s" " 5"
measure_positions "$s" auto
# Between the positions and the save F10 is bound to the kill, whatever it shows.
send_keys "$s" F10
wait_for_text "$s" "--> Confirm Kill [Y/N] ?"
send_keys "$s" y
wait_for_label "$s" 1 " 1 MEAS "
close_orvik "$s"
stop_session "$s"
verify "$dir" 1,2,3,4 --iarm-rows

s=again
open_series "$s" "$dir" ROCKK append
wait_for_row "$s" 4 1 " Mode A "
run_steps "$s" 5 12
close_orvik "$s"

deadline=$((SECONDS + 300))
until [ -s "$E2E_ROOT/whole.status" ]; do
  if [ $SECONDS -ge $deadline ]; then
    e2e_note "the uninterrupted run did not end"
    show_screen whole
    exit 1
  fi
  sleep 0.2
done
if [ "$(cat "$E2E_ROOT/whole.status")" != 0 ]; then
  e2e_note "the uninterrupted run failed:"
  cat "$E2E_ROOT/whole.log" >&2
  exit 1
fi
[ -n "${E2E_KEEP:-}" ] && cp -r "$E2E_ROOT" "$E2E_KEEP"
verify "$whole" "$(seq -s, 1 12)" --dat --iarm-blank
verify "$dir" "$(seq -s, 1 12)" --dat --iarm-blank
for file in ROCKK.DAT ROCKK.VX3; do
  if ! cmp "$whole/$file" "$dir/$file"; then
    e2e_note "$file of the interrupted specimen differs from the uninterrupted one"
    diff <(od -c "$whole/$file") <(od -c "$dir/$file") | head -20 >&2
    exit 1
  fi
done
echo "demo_follows_orvik: ok"
