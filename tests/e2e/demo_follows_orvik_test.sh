#!/usr/bin/env bash
# The demo as it comes: a mode-A specimen on the automatic holder of the VX-3A
# with the simulator magnetizing it by itself (it follows orvik's IARM6.TMP), no
# control command sent. An interrupted specimen (four steps saved, the fifth
# measured and thrown away with F10 " Kill " Y, orvik left and started again on
# the same simulator, the specimen recalled from IARM6.TMP) must give the .DAT
# line and the .VX3 records of the uninterrupted one, byte for byte.
#
# The program's own pauses make a step of the automatic holder some 13 s, so the
# twelve steps are not run one after the other: three parts, which ctest runs
# side by side, meet in the files of the uninterrupted specimen after its sixth
# step, kept in tests/e2e/golden/demo/ with its finished .VX3 and .DAT:
#   whole1  a new specimen, steps 1..6 in one run: the files are those kept.
#   whole2  orvik started on the kept files of step 6 and a new simulator that
#           follows them: steps 7..12 give the kept .VX3 and .DAT.
#   killed  steps 1..4 saved, 5 killed, orvik left; the second run recalls the
#           specimen and measures 5 and 6: the files are those kept.
# Every part also checks its files against the simulator's specimen.
# make-golden (by hand, not a test) measures the whole specimen in one run and
# keeps its files, after a deliberate change of a file layout or of the
# simulator's specimen.
# Parts: whole1 whole2 killed
# Cost: 110
# Usage: demo_follows_orvik_test.sh BUILD_DIR whole1|whole2|killed|make-golden
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/measure_lib.sh"
part=${2:-}
case $part in
whole1 | whole2 | killed | make-golden) ;;
*)
  echo "usage: demo_follows_orvik_test.sh BUILD_DIR whole1|whole2|killed|make-golden" >&2
  exit 2
  ;;
esac
e2e_init "demo_follows_orvik.$part" "${1:-build}"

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

# The files of DIR after step 6 are those of the uninterrupted specimen.
same_as_kept_step6() {
  local dir=$1
  check_golden_file "$dir/ROCKK.VX3" "$E2E_GOLDEN/ROCKK.VX3" $((6 * 82))
  check_golden_file "$dir/IARM6.TMP" "$E2E_GOLDEN/step6/IARM6.TMP"
  verify "$dir" 1,2,3,4,5,6 --iarm-rows
}

dir=$(new_workdir "$part")
write_cfg "$dir" 0

case $part in
whole1)
  start_sim "$dir" --holder auto
  s=whole
  open_series "$s" "$dir" ROCKK
  choose_mode "$s" A
  run_steps "$s" 1 6
  close_orvik "$s"
  same_as_kept_step6 "$dir"
  ;;
whole2)
  golden_step6 "$dir" ROCKK CYL-K1
  start_sim "$dir" --holder auto
  s=whole
  open_series "$s" "$dir" ROCKK append
  wait_for_row "$s" 4 1 " Mode A "
  run_steps "$s" 7 12
  close_orvik "$s"
  verify "$dir" "$(seq -s, 1 12)" --dat --iarm-blank
  check_golden_file "$dir/ROCKK.VX3" "$E2E_GOLDEN/ROCKK.VX3"
  check_golden_file "$dir/ROCKK.DAT" "$E2E_GOLDEN/ROCKK.DAT"
  ;;
killed)
  start_sim "$dir" --holder auto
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
  check_golden_file "$dir/ROCKK.VX3" "$E2E_GOLDEN/ROCKK.VX3" $((4 * 82))

  s=again
  open_series "$s" "$dir" ROCKK append
  wait_for_row "$s" 4 1 " Mode A "
  run_steps "$s" 5 6
  close_orvik "$s"
  same_as_kept_step6 "$dir"
  ;;
make-golden)
  start_sim "$dir" --holder auto
  s=whole
  open_series "$s" "$dir" ROCKK
  choose_mode "$s" A
  run_steps "$s" 1 6
  step6=$E2E_ROOT/step6
  mkdir -p "$step6"
  cp "$dir/IARM6.TMP" "$dir/ROCKK.TXT" "$step6/"
  run_steps "$s" 7 12
  close_orvik "$s"
  verify "$dir" "$(seq -s, 1 12)" --dat --iarm-blank
  mkdir -p "$E2E_GOLDEN/step6"
  cp "$dir/ROCKK.VX3" "$dir/ROCKK.DAT" "$E2E_GOLDEN/"
  cp "$step6/IARM6.TMP" "$step6/ROCKK.TXT" "$E2E_GOLDEN/step6/"
  echo "demo_follows_orvik: kept the files in $E2E_GOLDEN"
  exit 0
  ;;
esac
[ -n "${E2E_KEEP:-}" ] && cp -r "$dir" "$E2E_KEEP"
echo "demo_follows_orvik.$part: ok"
