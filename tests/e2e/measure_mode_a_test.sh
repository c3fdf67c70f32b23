#!/usr/bin/env bash
# A whole mode-A specimen, a cylinder on the automatic holder of the VX-3A: six
# directions, each followed by its antiparallel step, twelve steps in all, every
# one measured with the one " Start" key (three positions and the manipulator
# between them) and saved; S at the IARM question. The files are checked against
# the simulator's specimen. Usage: measure_mode_a_test.sh BUILD_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/measure_lib.sh"
e2e_init measure_mode_a "${1:-build}"

dir=$(new_workdir run)
write_cfg "$dir" 0
start_sim "$dir" --holder auto --no-demo
s=modea
open_series "$s" "$dir" ROCKA
wait_for_text "$s" " *** VX-3A READY"
choose_mode "$s" A

for step in $(seq 1 12); do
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
# bench/specimen_run.sh asks for orvik's figures of the whole run.
if [ -n "${ORVIK_STATS:-}" ]; then
  orvik_stats "$s" "$ORVIK_STATS"
fi
close_orvik "$s"

[ -n "${E2E_KEEP:-}" ] && cp -r "$dir" "$E2E_KEEP"
python3 "$VERIFY_FILES" --dir "$dir" --base ROCKA --name CYL-A1 --mode A --holder auto \
  --steps "$(seq -s, 1 12)" --af 20 --df 2500 --dat --iarm-blank
echo "measure_mode_a: ok"
