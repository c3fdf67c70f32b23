#!/usr/bin/env bash
# orvik on a simulated instrument whose pick-up differs from the constants in
# PARVX3.CFG and whose standard holder carries a remanence of its own, over a real
# pseudo-terminal in an 80 x 25 tmux session:
#   1. F5 "  CAL " on the standard: the gain and phase found are the pick-up's,
#      the standard reads back as its 10 A/m, and Y stores them in PARVX3.CFG;
#   2. F9 " CORR " on the empty holder: "H0" shows the holder's remanence per
#      specimen volume, Y stores it;
#   3. F1 " MEAS " on a weak specimen in the manual holder, positions P1..P4:
#      every position row, the mean, the modulus and the direction agree with
#      the specimen (the holder's share taken off), and F8 " Save " writes the
#      same mean into the .VX3 record;
#   4. F10 Y: the PARVX3.CFG written at the end still holds the constants found.
# The simulator is told over its control socket what is in the holder.
# Usage: calibrate_correct_test.sh BUILD_DIR
set -u

# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init calibrate_correct "${1:-build}"

# The simulated instrument. The pick-up is not the one PARVX3.CFG starts with
# (gain 6.75, phase -36); the holder remanence is a moment (A/m x ccm) in the
# pick-up frame, the specimen a remanence (A/m) of a 10 ccm cylinder.
GAIN=7.2
PHASE=-31.5
HOLDER_A=0.0015
HOLDER_B=-0.001
SPEC_X=0.0042
SPEC_Y=-0.0009
SPEC_Z=0.0016
VOLUME=10

load() {
  local answer
  answer=$(sim_ctl "$1" load "$2")
  if [ "$answer" != "ok load $2" ]; then
    e2e_note "vx3sim did not load $2: $answer"
    return 1
  fi
}

# Succeeds when |GOT - WANT| <= TOL; otherwise names WHAT.
near() {
  local what=$1 got=$2 want=$3 tol=$4
  if awk -v g="$got" -v w="$want" -v t="$tol" \
    'BEGIN { d = g - w; if (d < 0) d = -d; exit !(g ~ /^ *[-+]?[0-9.]+([eE][-+]?[0-9]+)?$/ && d <= t) }'; then
    return 0
  fi
  e2e_note "$what is \"$got\", wanted $want within $tol"
  return 1
}

# An expression of the specimen's values, evaluated as a number.
calc() {
  awk "BEGIN { printf \"%.6f\", $1 }"
}

# The function-key labels of row 25: key K's label begins in column 8 K - 7.
wait_for_label() {
  wait_for_row "$1" 25 $((8 * $2 - 7)) "$3"
}

# The idle pass of the main loop has run: F10 carries its label again.
wait_for_idle() {
  wait_for_label "$1" 10 "10 Exit"
}

# Field N (1-based, blank-separated) of PARVX3.CFG line L.
cfg_field() {
  sed -n "$2p" "$1/PARVX3.CFG" | awk -v n="$3" '{ print $n }'
}

# The gain and phase of high speed and the standard holder's pair in DIR's
# PARVX3.CFG are those of the simulated instrument.
check_cfg() {
  local d=$1 when=$2
  check_crlf_lines "$d/PARVX3.CFG" 13 || return 1
  near "$when: high-speed gain" "$(cfg_field "$d" 8 1)" "$GAIN" 0.01 || return 1
  near "$when: high-speed phase" "$(cfg_field "$d" 8 2)" "$PHASE" 0.05 || return 1
  near "$when: low-speed gain" "$(cfg_field "$d" 9 1)" 71.5 0 || return 1
  near "$when: low-speed phase" "$(cfg_field "$d" 9 2)" 73.5 0 || return 1
  # A/m for the specimen volume; one count of the reading is 7.2E-7 A/m.
  near "$when: holder value A" "$(cfg_field "$d" 10 1)" "$(calc "$HOLDER_A / $VOLUME")" 2e-6 ||
    return 1
  near "$when: holder value B" "$(cfg_field "$d" 10 2)" "$(calc "$HOLDER_B / $VOLUME")" 2e-6 ||
    return 1
  local line
  for line in 11 12 13; do
    if [ "$(cfg_field "$d" $line 1) $(cfg_field "$d" $line 2)" != "0.00000E+00 0.00000E+00" ]; then
      e2e_note "$when: PARVX3.CFG line $line changed: $(sed -n "${line}p" "$d/PARVX3.CFG")"
      return 1
    fi
  done
}

calibrate() {
  local s=$1 d=$2
  load "$d" standard || return 1
  send_keys "$s" F5
  wait_for_row "$s" 23 1 " Save new values [Y/N] ?" || return 1
  local gain_row cal_row
  gain_row=$(row_text "$s" 19 1)
  cal_row=$(row_text "$s" 21 1)
  # " Gain ###.### Phase +###.##"
  near "the gain shown" "${gain_row:6:7}" "$GAIN" 0.01 || return 1
  near "the phase shown" "${gain_row:19:8}" "$PHASE" 0.05 || return 1
  # " CAL: +##.## +##.##  E+#": the standard with the new constants, 0 and 10 A/m.
  if [ "${cal_row:0:5}" != " CAL:" ] || [ "${cal_row:19:5}" != "  E+0" ]; then
    e2e_note "row 21 is \"$cal_row\", not the check of the standard"
    show_screen "$s"
    return 1
  fi
  near "the standard's first component" "${cal_row:5:7}" 0 0.01 || return 1
  near "the standard's second component" "${cal_row:12:7}" 10 0.01 || return 1
  send_keys "$s" y
  wait_for_label "$s" 5 " 5  CAL " || return 1
  wait_for_idle "$s" || return 1
  near "the stored gain" "$(cfg_field "$d" 8 1)" "$GAIN" 0.01 || return 1
  near "the stored phase" "$(cfg_field "$d" 8 2)" "$PHASE" 0.05
}

correct_holder() {
  local s=$1 d=$2
  load "$d" empty || return 1
  send_keys "$s" F9
  wait_for_row "$s" 23 1 " Save new values [Y/N] ?" || return 1
  local row
  row=$(row_text "$s" 20 1)
  # " Holder correction", then from column 45 "H0  +##.## +##.##  E+#".
  if [ "${row:0:18}" != " Holder correction" ] || [ "${row:44:2}" != H0 ] ||
    [ "${row:61:5}" != "  E-5" ]; then
    e2e_note "row 20 is \"$row\", not the holder row H0 in units of 1E-5 A/m"
    show_screen "$s"
    return 1
  fi
  near "H0 first value" "${row:46:8}" "$(calc "$HOLDER_A / $VOLUME * 1e5")" 0.2 || return 1
  near "H0 second value" "${row:54:7}" "$(calc "$HOLDER_B / $VOLUME * 1e5")" 0.2 || return 1
  send_keys "$s" y
  wait_for_label "$s" 9 " 9 CORR " || return 1
  wait_for_idle "$s" || return 1
  near "the stored holder value A" "$(cfg_field "$d" 10 1)" "$(calc "$HOLDER_A / $VOLUME")" 2e-6
}

# The specimen in the manual holder, P1..P4. The screen's table starts on row 9
# with the exponent; position p is on row 10 + p, the mean on row 16.
measure_specimen() {
  local s=$1 d=$2
  load "$d" specimen || return 1
  send_keys "$s" F1
  wait_for_text "$s" "Specimen name (max.10 chars) :" || return 1
  send_keys "$s" E2E1 Enter
  wait_for_text "$s" "Alternating Field  (0...500 mT)" || return 1
  send_keys "$s" 20 Enter
  wait_for_text "$s" "Direct Field       (1...50 000 uT)" || return 1
  send_keys "$s" 50 Enter
  wait_for_text "$s" "    Current Magnetization Direction :  1 ?" || return 1
  send_keys "$s" Enter
  wait_for_text "$s" "Any changes [Y/N or <CR>] ?" || return 1
  send_keys "$s" n
  wait_for_text "$s" "M(x)       M(y)       M(z)" || return 1
  wait_for_label "$s" 1 " 1  P1  " || return 1
  local p
  for p in 1 2 3 4; do
    # A position key that comes while a measurement runs finds its slot disabled.
    wait_for_idle "$s" || return 1
    send_keys "$s" "F$p"
    wait_for_row "$s" $((10 + p)) 1 "$p " || return 1
  done
  wait_for_label "$s" 8 " 8 Save " || return 1
  wait_for_idle "$s" || return 1
  wait_for_row "$s" 16 1 "Mean " || return 1

  # In units of 1E-3 A/m, to the 0.01 of the screen; the calibration adds less.
  wait_for_row "$s" 9 1 "E-3 H" || return 1
  local x y z tol=0.015
  x=$(calc "$SPEC_X * 1e3")
  y=$(calc "$SPEC_Y * 1e3")
  z=$(calc "$SPEC_Z * 1e3")
  local row
  # "#     ######.##             ######.##" (x, z) and "#                ######.##  ######.##" (y, z).
  for p in 1 3; do
    row=$(row_text "$s" $((10 + p)) 1)
    near "P$p x" "${row:6:9}" "$x" $tol || return 1
    near "P$p z" "${row:28:9}" "$z" $tol || return 1
  done
  for p in 2 4; do
    row=$(row_text "$s" $((10 + p)) 1)
    near "P$p y" "${row:17:9}" "$y" $tol || return 1
    near "P$p z" "${row:28:9}" "$z" $tol || return 1
  done
  # "Mean   #####.##   #####.##   #####.##"
  row=$(row_text "$s" 16 1)
  near "mean x" "${row:7:8}" "$x" $tol || return 1
  near "mean y" "${row:18:8}" "$y" $tol || return 1
  near "mean z" "${row:29:8}" "$z" $tol || return 1
  row=$(row_text "$s" 17 1)
  local modulus
  modulus=$(calc "sqrt(($SPEC_X) ^ 2 + ($SPEC_Y) ^ 2 + ($SPEC_Z) ^ 2)")
  if [ "${row:0:10}" != "Modulus   " ] || [ "${row:21:15}" != "A/m   Precision" ]; then
    e2e_note "row 17 is \"$row\", not the modulus line"
    show_screen "$s"
    return 1
  fi
  near "the modulus" "${row:10:10}" "$modulus" 2e-5 || return 1
  # Declination 347.9, inclination 20.4: whole degrees on the screen.
  row=$(row_text "$s" 19 1)
  if [ "${row:0:38}" != "SPEC.S. (Dec,Inc)       348         20" ]; then
    e2e_note "row 19 is \"$row\", not the specimen's direction 348, 20"
    show_screen "$s"
    return 1
  fi

  send_keys "$s" F8
  wait_for_label "$s" 1 " 1 MEAS " || return 1
  wait_for_idle "$s" || return 1
  # The record: name, step label, mean x, y, z ("###.##" each) and the exponent.
  local record
  record=$(head -c 80 "$d/E2E.VX3" 2>/dev/null)
  if [ "${record:0:18}" != "E2E1      A 1     " ] || [ "${record:36:4}" != "  -3" ]; then
    e2e_note "the first record of E2E.VX3 is \"$record\""
    return 1
  fi
  near "recorded x" "${record:18:6}" "$x" $tol || return 1
  near "recorded y" "${record:24:6}" "$y" $tol || return 1
  near "recorded z" "${record:30:6}" "$z" $tol
}

run_case() {
  local d s=calcorr$$
  d=$(new_workdir calcorr)
  write_cfg "$d" 2
  start_sim "$d" --holder manual --no-demo --phase-high "$PHASE" --gain-high "$GAIN" \
    --holder-remanence "std:$HOLDER_A,$HOLDER_B" --specimen "$SPEC_X,$SPEC_Y,$SPEC_Z" \
    --volume "$VOLUME" --standard 10,10 --load standard || return 1
  start_orvik "$s" "$d" || return 1
  wait_for_text "$s" "--> Press any key to continue " || return 1
  send_keys "$s" Space
  wait_for_text "$s" "--> Enter Path of the Data file" || return 1
  send_keys "$s" Enter
  wait_for_text "$s" "--> Enter name of data output file (max.8 chars) ?" || return 1
  send_keys "$s" E2E Enter
  wait_for_row "$s" 23 1 "--> Press any key to continue" || return 1
  send_keys "$s" Space
  wait_for_row "$s" 9 1 " Manual " || return 1
  wait_for_label "$s" 1 " 1 MEAS " || return 1
  wait_for_idle "$s" || return 1

  calibrate "$s" "$d" || return 1
  correct_holder "$s" "$d" || return 1
  check_cfg "$d" "after the holder correction" || return 1
  measure_specimen "$s" "$d" || return 1

  send_keys "$s" F10
  wait_for_row "$s" 23 52 "   --> Sure to close [Y/N] ?" || return 1
  send_keys "$s" y
  wait_for_exit "$s" || return 1
  local status
  status=$(exit_status "$s")
  if [ "$status" != 0 ]; then
    e2e_note "orvik ended with status $status"
    return 1
  fi
  check_cfg "$d" "at the end" || return 1
  echo "calibrate_correct: PARVX3.CFG lines 8 and 10:" >&2
  sed -n '8p;10p' "$d/PARVX3.CFG" | tr -d '\r' >&2
}

started=$SECONDS
if ! run_case; then
  echo "calibrate_correct: FAILED" >&2
  exit 1
fi
echo "calibrate_correct: ok ($((SECONDS - started)) s)"
