#!/usr/bin/env bash
# A whole mode-A specimen, a cylinder on the automatic holder of the VX-3A: six
# directions, each followed by its antiparallel step, twelve steps in all, every
# one measured with the one " Start" key (three positions and the manipulator
# between them) and saved; S at the IARM question. The files are checked against
# the simulator's specimen. A step of this holder takes some 13 s of the
# program's own pauses, so two parts run side by side:
#   first   a new specimen, steps 1..6 in one run, IARM6.TMP holding their rows.
#   second  orvik started on the files the uninterrupted demo specimen left
#           after step 6 (the same specimen: tests/e2e/golden/demo/), steps
#           7..12 and the .DAT line.
#   whole   (not a test: bench/specimen_run.sh) all twelve steps in one run.
# Parts: first second
# Cost: 95
# Usage: measure_mode_a_test.sh BUILD_DIR first|second|whole
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/measure_lib.sh"
part=${2:-}
case $part in
first)
  from=1
  to=6
  ;;
second)
  from=7
  to=12
  ;;
whole)
  from=1
  to=12
  ;;
*)
  echo "usage: measure_mode_a_test.sh BUILD_DIR first|second|whole" >&2
  exit 2
  ;;
esac
e2e_init "measure_mode_a.$part" "${1:-build}"

dir=$(new_workdir run)
write_cfg "$dir" 0
s=modea
if [ "$part" = second ]; then
  golden_step6 "$dir" ROCKA CYL-A1
  start_sim "$dir" --holder auto --no-demo
  open_series "$s" "$dir" ROCKA append
  wait_for_row "$s" 4 1 " Mode A "
else
  start_sim "$dir" --holder auto --no-demo
  open_series "$s" "$dir" ROCKA
  choose_mode "$s" A
fi
wait_for_text "$s" " *** VX-3A READY"

for step in $(seq "$from" "$to"); do
  magnetize_step "$dir" A "$step"
  if [ "$step" -eq 1 ]; then
    new_specimen "$s" CYL-A1 20 2500
  else
    next_step "$s"
    wait_for_text "$s" "Magnetization Mode              A"
  fi
  if [ $((step % 2)) -eq 0 ]; then
    wait_for_text "$s" "--> Specimen is magnetized in current direction"
  else
    wait_for_text "$s" "--> Specimen is demagnetized and magnetized in current direction"
  fi
  confirm_direction "$s" "$(printf '%2d' "$step")"
  measure_positions "$s" auto
  if [ "$step" -lt 12 ]; then
    save_step "$s"
  else
    save_last_step "$s"
  fi
done
# bench/specimen_run.sh asks for orvik's figures of the run.
if [ -n "${ORVIK_STATS:-}" ]; then
  orvik_stats "$s" "$ORVIK_STATS"
fi
close_orvik "$s"

[ -n "${E2E_KEEP:-}" ] && cp -r "$dir" "$E2E_KEEP"
if [ "$part" = first ]; then
  python3 "$VERIFY_FILES" --dir "$dir" --base ROCKA --name CYL-A1 --mode A --holder auto \
    --steps "$(seq -s, 1 6)" --af 20 --df 2500 --iarm-rows
else
  python3 "$VERIFY_FILES" --dir "$dir" --base ROCKA --name CYL-A1 --mode A --holder auto \
    --steps "$(seq -s, 1 12)" --af 20 --df 2500 --dat --iarm-blank
fi
echo "measure_mode_a.$part: ok"
