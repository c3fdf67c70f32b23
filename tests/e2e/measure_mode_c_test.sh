#!/usr/bin/env bash
# A whole mode-C specimen, a cube on the semi-automatic holder: three directions,
# each followed by its antiparallel step, the three positions set by hand (P1, P2,
# P3) in every step; S at the IARM question. The files are checked against the
# simulator's specimen. Usage: measure_mode_c_test.sh BUILD_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/measure_lib.sh"
e2e_init measure_mode_c "${1:-build}"

dir=$(new_workdir run)
write_cfg "$dir" 1
# Specimen type 1, a cube (line 6).
sed -i '6s/^  0 /  1 /' "$dir/PARVX3.CFG"
start_sim "$dir" --holder semiauto --shape cube --no-demo
s=modec
open_series "$s" "$dir" CUBES
wait_for_row "$s" 10 1 " Cube"
choose_mode "$s" C

begin_specimen "$s" "$dir" C CUBE-C3 0 150
measure_positions "$s" semiauto
save_step "$s"
measure_next_steps "$s" "$dir" C semiauto 6
finish_and_verify "$s" "$dir" --base CUBES --name CUBE-C3 --mode C --holder semiauto \
  --shape cube --steps 1,2,3,4,5,6 --af 0 --df 150 --dat --iarm-blank
echo "measure_mode_c: ok"
