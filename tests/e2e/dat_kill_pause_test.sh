#!/usr/bin/env bash
# A run ended in the pause after "*** IARM data are saved": mode D on the
# semi-automatic holder, three steps saved and the specimen written with S, then
# orvik is killed while the message stands. Started again on the same series,
# orvik has an empty IARM table: the panel and the specimen screen show no
# recovered specimen, F1 asks for a new name, and the files hold the specimen
# once: three records, three text blocks, one .DAT line, IARM6.TMP blank.
# Usage: dat_kill_pause_test.sh BUILD_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/measure_lib.sh"
e2e_init dat_kill_pause "${1:-build}"

verify() {
  python3 "$VERIFY_FILES" --dir "$dir" --base KILLED --name KP-1 --mode D --holder semiauto \
    --af 20 --df 300 --steps 1,2,3 "$@"
}

s=first
start_series "$s" KILLED 1 D
begin_specimen "$s" "$dir" D KP-1 20 300
measure_positions "$s" semiauto
save_step "$s"
measure_next_steps "$s" "$dir" D semiauto 3 none
send_keys "$s" F8
wait_for_text "$s" "--> Save IARM data or Continue with measurement [S/C] ?"
send_keys "$s" s
wait_for_text "$s" "*** IARM data are saved"
# Still in the pause: the menu has not come back.
if row_text "$s" 25 1 | grep -q "^ 1 MEAS "; then
  e2e_note "the pause was over before the kill"
  show_screen "$s"
  exit 1
fi
pane=$(e2e_tmux list-panes -t "$s" -F '#{pane_pid}' | head -1)
pid=$(pgrep -P "$pane" | head -1)
if [ -z "$pid" ]; then
  e2e_note "no orvik process under the pane $pane"
  exit 1
fi
kill -KILL "$pid"
wait_for_exit "$s"
stop_session "$s"
verify --dat --iarm-blank

s=again
open_series "$s" "$dir" KILLED append
wait_for_row "$s" 4 1 " Mode D "
send_keys "$s" F1
wait_for_text "$s" "Specimen name (max.10 chars) :"
if screen "$s" | grep -qF "SPECIMEN NAME "; then
  e2e_note "the written specimen came back after the kill"
  show_screen "$s"
  exit 1
fi
stop_session "$s"

[ -n "${E2E_KEEP:-}" ] && cp -r "$dir" "$E2E_KEEP"
verify --dat --iarm-blank
echo "dat_kill_pause: ok"
