#!/usr/bin/env bash
# An interrupted specimen: mode C on the manual holder, three steps saved, then
# the program ended with F10 Y. The files then hold three records and three text
# blocks, IARM6.TMP the three rows and nothing went to .DAT. Started again on the
# same series (append), orvik brings the specimen back: mode C on the panel, the
# IARM table on the specimen screen, no name asked, direction 4 (the antiparallel
# step of the second direction) offered. The three steps left finish the
# specimen, and the files are checked whole. Usage: measure_interrupted_test.sh BUILD_DIR
# Cost: 42
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/measure_lib.sh"
e2e_init measure_interrupted "${1:-build}"

verify() {
  python3 "$VERIFY_FILES" --dir "$dir" --base BROKEN --name INT-5 --mode C --holder manual \
    --af 300 --df 40 "$@"
}

s=first
start_series "$s" BROKEN 2 C
begin_specimen "$s" "$dir" C INT-5 300 40
measure_positions "$s" manual
save_step "$s"
measure_next_steps "$s" "$dir" C manual 3 save
close_orvik "$s"
stop_session "$s"
verify --steps 1,2,3 --iarm-rows

s=again
open_series "$s" "$dir" BROKEN append
wait_for_row "$s" 4 1 " Mode C "
magnetize_step "$dir" C 4
next_step "$s"
wait_for_text "$s" "SPECIMEN NAME                   INT-5"
wait_for_text "$s" "Alternating Field               300 mT"
wait_for_text "$s" "Direct Field                     40 uT"
wait_for_text "$s" "Magnetization Mode              C"
wait_for_text "$s" "Anti Decl.  "
wait_for_text "$s" "--> Specimen is magnetized in current direction"
if screen "$s" | grep -qF "Specimen name (max.10 chars)"; then
  e2e_note "the name is asked again for the recovered specimen"
  exit 1
fi
# The table: directions 1 and 3 in the parallel block, 2 in the antiparallel
# block; direction 5 and the antiparallel steps 4 and 6 not yet done.
table=$(screen "$s")
modulus_rows=$(grep -c '^Modulus  ' <<<"$table" || true)
if [ "$modulus_rows" != 2 ]; then
  e2e_note "the IARM table shows $modulus_rows Modulus rows, wanted 2"
  show_screen "$s"
  exit 1
fi
first_block=$(grep '^Modulus  ' <<<"$table" | sed -n 1p)
second_block=$(grep '^Modulus  ' <<<"$table" | sed -n 2p)
# Columns of 11 characters from character 13.
cell() { printf '%-80s' "$1" | cut -c$((13 + 11 * ($2 - 1)))-$((12 + 11 * $2)); }
for check in "$first_block 1 set" "$first_block 2 set" "$first_block 3 blank" \
  "$second_block 1 set" "$second_block 2 blank" "$second_block 3 blank"; do
  line=${check% * *}
  rest=${check#"$line "}
  column=${rest% *}
  want=${rest#* }
  value=$(cell "$line" "$column" | tr -d ' ')
  if { [ "$want" = set ] && [ -z "$value" ]; } || { [ "$want" = blank ] && [ -n "$value" ]; }; then
    e2e_note "IARM table column $column of \"$line\": wanted $want, shows \"$value\""
    show_screen "$s"
    exit 1
  fi
done
confirm_direction "$s" " 4"
measure_positions "$s" manual
save_step "$s"
for step in 5 6; do
  magnetize_step "$dir" C "$step"
  next_step "$s"
  wait_for_text "$s" "Magnetization Mode              C"
  confirm_direction "$s" " $step"
  measure_positions "$s" manual
  if [ "$step" -lt 6 ]; then
    save_step "$s"
  else
    save_last_step "$s"
  fi
done
close_orvik "$s"

[ -n "${E2E_KEEP:-}" ] && cp -r "$dir" "$E2E_KEEP"
verify --steps 1,2,3,4,5,6 --dat --iarm-blank
echo "measure_interrupted: ok"
