#!/usr/bin/env bash
# Bad starts of orvik, vx3servr and vx3test, each in a work directory of its own,
# in an 80 x 25 tmux session (and of iarmeval and vx3sim, which need no screen): a file that is missing, is no regular file (a link
# to /dev/zero, a FIFO) or is unreadable, a read-only directory, a full disk (a
# small tmpfs, when this machine lets the test mount one), a serial device that
# does not exist, is no terminal or is in use, and an argument the program does
# not take. Each case wants a message on the screen (or on stderr) that names
# the file or the device, the exit status (a failure where the program cannot go
# on), an end within a bounded time (no hang on a FIFO), and the directory
# afterwards as it was before, byte for byte: nothing half written, no
# temporary file left, nothing created before the checks.
# Usage: bad_start_test.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
e2e_init bad_start "${1:-build}"
build=$(cd "${1:-build}" && pwd)
VX3TEST=$build/vx3test/vx3test
VX3SERVR=$build/vx3servr/vx3servr
failures=0
skipped=()

# PROGRAM in DIR in a detached 80 x 25 session; its exit status goes to
# SESSION.status in the temp root (DIR may be read-only).
start_program() {
  local session=$1 dir=$2 program=$3
  e2e_tmux new-session -d -s "$session" -x 80 -y 25 -c "$dir" \
    "$(printf '%q' "$program"); echo \$? >$(printf '%q' "$E2E_ROOT/$session.status"); exec sleep 100000"
}

# The names, sizes and contents of the entries of DIR (a FIFO by its kind).
dir_state() {
  local dir=$1 f
  for f in "$dir"/* "$dir"/.[!.]*; do
    [ -e "$f" ] || [ -L "$f" ] || continue
    case $(basename "$f") in vx3sim.* | mute.*) continue ;; esac
    if [ -L "$f" ]; then
      echo "$(basename "$f") -> $(readlink "$f")"
    elif [ -p "$f" ]; then
      echo "$(basename "$f") fifo"
    elif [ -f "$f" ]; then
      echo "$(basename "$f") $(md5sum <"$f" | cut -c1-32)"
    else
      echo "$(basename "$f") $(stat -c %F "$f")"
    fi
  done | sort
}

fail_case() {
  e2e_note "case \"$1\": $2"
  failures=$((failures + 1))
}

# Mounts a tmpfs of SIZE at DIR (read-only when ro is given); false where this
# machine does not allow it.
mount_tmpfs() {
  local dir=$1 size=$2 mode=${3:-rw}
  [ "$(id -u)" = 0 ] || return 1
  mount -t tmpfs -o "size=$size,mode=0755" tmpfs "$dir" 2>/dev/null || return 1
  MOUNTS+=("$dir")
  if [ "$mode" = ro ]; then
    # The files first, then the directory made read-only.
    return 0
  fi
}
MOUNTS=()
unmount_all() {
  local m
  for m in "${MOUNTS[@]}"; do
    umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true
  done
}
# The simulators on the mounts end first, then the mounts go, then the rest.
bad_start_cleanup() {
  local status=$? file
  for file in "$E2E_ROOT"/*/*.pid; do
    stop_pidfile "$file"
  done
  unmount_all
  (exit "$status")
  e2e_cleanup
}
trap bad_start_cleanup EXIT

# One case: NAME, the program, a setup function (DIR), the keys after start as
# "wait-text|keys" steps, the text wanted on the screen, the status wanted
# (0, "fail" for any non-zero, "-" for a program that stays, asking), and
# whether the directory must stay as it was ("same") or may change.
run_case() {
  local name=$1 program=$2 setup=$3 steps=$4 wanted=$5 status=$6 same=${7:-same}
  local dir session before after
  session=s$((++CASE_NO))
  dir=$(new_workdir "case$CASE_NO")
  if ! $setup "$dir"; then
    skipped+=("$name")
    return 0
  fi
  before=$(dir_state "$dir")
  start_program "$session" "$dir" "$program" || {
    fail_case "$name" "no session"
    return 0
  }
  local step
  IFS=';' read -ra parts <<<"$steps"
  for step in "${parts[@]}"; do
    [ -n "$step" ] || continue
    local text=${step%%|*} keys=${step#*|}
    if ! wait_answering "$session" "$text"; then
      fail_case "$name" "no \"$text\" on the screen"
      stop_session "$session"
      return 0
    fi
    # shellcheck disable=SC2086
    send_keys "$session" $keys
  done
  if ! wait_for_text "$session" "$wanted"; then
    fail_case "$name" "the message \"$wanted\" is not shown"
    stop_session "$session"
    return 0
  fi
  # Whatever the program still asks is answered by Space, then F10 Y, Ctrl Q.
  local deadline=$((SECONDS + E2E_DEFAULT_WAIT))
  until [ "$status" = - ] || [ -s "$E2E_ROOT/$session.status" ]; do
    if [ $SECONDS -ge $deadline ]; then
      fail_case "$name" "the program did not end"
      show_screen "$session"
      stop_session "$session"
      return 0
    fi
    local now
    now=$(screen "$session")
    if grep -qF -- "Sure to close [Y/N] ?" <<<"$now"; then
      send_keys "$session" y
    elif grep -qF -- "Press any key to continue" <<<"$now"; then
      send_keys "$session" Space
    elif grep -qF -- " 1 MEAS " <<<"$now" || grep -qF -- "10 Exit" <<<"$now"; then
      send_keys "$session" F10
    else
      send_keys "$session" C-q
    fi
    sleep 0.2
  done
  local got=-
  [ "$status" = - ] || got=$(cat "$E2E_ROOT/$session.status")
  if { [ "$status" = fail ] && [ "$got" = 0 ]; } || { [ "$status" != fail ] && [ "$got" != "$status" ]; }; then
    fail_case "$name" "exit status $got, wanted $status"
    show_screen "$session"
  fi
  after=$(dir_state "$dir")
  if [ "$same" = same ] && [ "$before" != "$after" ]; then
    fail_case "$name" "the directory changed: $(diff <(echo "$before") <(echo "$after") | tr '\n' ' ')"
  fi
  if ls "$dir" | grep -qE '\.(CFG|TMP)\.[A-Za-z0-9]{6}$'; then
    fail_case "$name" "a temporary file is left: $(ls "$dir" | tr '\n' ' ')"
  fi
  stop_session "$session"
}
CASE_NO=0

# Waits for TEXT; a "Press any key" message (a file that cannot be written is
# reported that way on the way) is answered meanwhile.
wait_answering() {
  local session=$1 text=$2 deadline=$((SECONDS + E2E_DEFAULT_WAIT)) now
  while :; do
    now=$(screen "$session")
    if grep -qF -- "$text" <<<"$now"; then
      return 0
    fi
    if [ "$text" != "--> Press any key to continue" ] &&
      grep -qF -- "Press any key to continue" <<<"$now"; then
      send_keys "$session" Space
      sleep 0.2
    fi
    if [ $SECONDS -ge $deadline ]; then
      show_screen "$session"
      return 1
    fi
    sleep 0.05
  done
}

# --- setups
no_cfg() { :; }
cfg_zero() { ln -s /dev/zero "$1/PARVX3.CFG"; }
cfg_fifo() { mkfifo "$1/PARVX3.CFG"; }
cfg_unreadable() {
  [ "$(id -u)" != 0 ] || return 1 # root reads a file of mode 000
  write_cfg "$1"
  chmod 000 "$1/PARVX3.CFG"
}
no_test_cfg() { write_cfg "$1"; }
test_cfg_fifo() { mkfifo "$1/PARVX3T.CFG"; }
port_missing() {
  write_cfg "$1"
  ln -s /dev/nonexistent-tty "$1/COM1"
  ln -s /dev/nonexistent-tty "$1/COM2"
}
port_no_tty() {
  write_cfg "$1"
  ln -s /dev/null "$1/COM1"
  ln -s /dev/null "$1/COM2"
}
# The line is held by a program that took the lock on it.
port_in_use() {
  write_cfg "$1"
  start_mute_line "$1" || return 1
  python3 - "$1/COM1" "$1/holder.pid" >/dev/null 2>&1 </dev/null <<'EOF' &
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
fcntl.flock(fd, fcntl.LOCK_EX)
with open(sys.argv[2] + ".tmp", "w") as f:
    f.write(f"{os.getpid()}\n")
os.rename(sys.argv[2] + ".tmp", sys.argv[2])
time.sleep(100000)
EOF
  local deadline=$((SECONDS + E2E_DEFAULT_WAIT))
  until [ -s "$1/holder.pid" ] || [ $SECONDS -ge $deadline ]; do sleep 0.05; done
  ln -s "$(readlink "$1/COM1")" "$1/COM2"
  [ -s "$1/holder.pid" ]
}
# A read-only directory: a tmpfs mounted read-only (root), else mode 555.
# The line answers nothing; it lives outside, since a mount with a file open
# for writing cannot be made read-only.
read_only_dir() {
  local dir=$1 line
  line=$(new_workdir "line$CASE_NO")
  start_mute_line "$line" || return 1
  if mount_tmpfs "$dir" 64k; then
    write_cfg "$dir"
    ln -s "$(readlink "$line/COM1")" "$dir/COM1"
    mount -o remount,ro "$dir" || return 1
    return 0
  fi
  [ "$(id -u)" != 0 ] || return 1
  write_cfg "$dir"
  ln -s "$(readlink "$line/COM1")" "$dir/COM1"
  chmod 555 "$dir"
}
# A full disk: a small tmpfs with a filler file that takes all of its room.
full_disk() {
  local dir=$1 line
  line=$(new_workdir "line$CASE_NO")
  start_mute_line "$line" || return 1
  mount_tmpfs "$dir" 32k || return 1
  write_cfg "$dir"
  ln -s "$(readlink "$line/COM1")" "$dir/COM1"
  head -c 1M /dev/zero >"$dir/filler" 2>/dev/null
  return 0
}
servr_read_only() { read_only_dir "$1"; }
cfg_zero_servr() { cfg_zero "$1"; }
test_cfg_zero() { ln -s /dev/zero "$1/PARVX3T.CFG"; }
# vx3test's own parameter file beside the port of each serial case.
with_test_cfg() {
  local setup=$1 dir=$2
  $setup "$dir" || return 1
  bash "$here/../../scripts/sample_test_cfg.sh" >"$dir/PARVX3T.CFG"
}
test_port_missing() { with_test_cfg port_missing "$1"; }
test_port_no_tty() { with_test_cfg port_no_tty "$1"; }
test_port_in_use() { with_test_cfg port_in_use "$1"; }

ORVIK_CFG_MSG="### Parameter Configuration File  PARVX3.CFG is missing or damaged"
# orvik to the main menu with no data files: any key, "!" Enter.
TO_MENU="--> Press any key to continue|Space;--> Enter Path of the Data file|! Enter"

run_case "orvik: PARVX3.CFG missing" "$ORVIK" no_cfg \
  "--> Press any key to continue|Space" "$ORVIK_CFG_MSG" fail
run_case "orvik: PARVX3.CFG a link to /dev/zero" "$ORVIK" cfg_zero \
  "--> Press any key to continue|Space" "$ORVIK_CFG_MSG" fail
run_case "orvik: PARVX3.CFG a FIFO" "$ORVIK" cfg_fifo \
  "--> Press any key to continue|Space" "$ORVIK_CFG_MSG" fail
run_case "orvik: PARVX3.CFG unreadable" "$ORVIK" cfg_unreadable \
  "--> Press any key to continue|Space" "$ORVIK_CFG_MSG" fail
run_case "orvik: read-only directory, F10 Y" "$ORVIK" read_only_dir \
  "$TO_MENU;10 Exit|F10;Sure to close [Y/N] ?|y" "### Parameter file PARVX3.CFG not written" fail
run_case "orvik: full disk, F10 Y" "$ORVIK" full_disk \
  "$TO_MENU;10 Exit|F10;Sure to close [Y/N] ?|y" "### Parameter file PARVX3.CFG not written" fail
run_case "orvik: the serial device does not exist" "$ORVIK" port_missing \
  "$TO_MENU" "(/dev/nonexistent-tty) does not exist" - changes
run_case "orvik: neither serial device exists, Esc ends" "$ORVIK" port_missing \
  "$TO_MENU;Esc ends the program|Escape" "(/dev/nonexistent-tty) does not exist" fail changes
run_case "orvik: the serial device is no terminal" "$ORVIK" port_no_tty \
  "$TO_MENU" "(/dev/null) is not a serial port" - changes
run_case "orvik: the serial device is in use" "$ORVIK" port_in_use \
  "$TO_MENU" "is in use by another program" - changes
run_case "vx3servr: PARVX3.CFG missing" "$VX3SERVR" no_cfg "" "$ORVIK_CFG_MSG" fail
run_case "vx3servr: PARVX3.CFG a FIFO" "$VX3SERVR" cfg_fifo "" "$ORVIK_CFG_MSG" fail
run_case "vx3servr: the serial device does not exist" "$VX3SERVR" port_missing "" \
  "(/dev/nonexistent-tty) does not exist" fail
run_case "vx3servr: the serial device is no terminal" "$VX3SERVR" port_no_tty "" \
  "(/dev/null) is not a serial port" fail
run_case "vx3servr: the serial device is in use" "$VX3SERVR" port_in_use "" \
  "is in use by another program" fail
run_case "vx3servr: read-only directory" "$VX3SERVR" servr_read_only "" "### VX3.txt:" fail
run_case "vx3servr: PARVX3.CFG a link to /dev/zero" "$VX3SERVR" cfg_zero_servr "" "$ORVIK_CFG_MSG" fail
# The log that the full disk does not take is taken away again: the directory
# stays as it was.
run_case "vx3servr: full disk" "$VX3SERVR" full_disk "" \
  "### VX3.txt: Cannot write VX3.txt: No space left on device" fail
run_case "vx3test: PARVX3T.CFG missing" "$VX3TEST" no_test_cfg "" "PARVX3T.CFG" fail
run_case "vx3test: PARVX3T.CFG a FIFO" "$VX3TEST" test_cfg_fifo "" "PARVX3T.CFG" fail
run_case "vx3test: PARVX3T.CFG a link to /dev/zero" "$VX3TEST" test_cfg_zero "" "PARVX3T.CFG" fail
TEST_PRINTER="Printer (Y/N) ?|n"
run_case "vx3test: the serial device does not exist" "$VX3TEST" test_port_missing \
  "$TEST_PRINTER" "### COM1 (/dev/nonexistent-tty) does not exist" fail
run_case "vx3test: the serial device is no terminal" "$VX3TEST" test_port_no_tty \
  "$TEST_PRINTER" "(/dev/null) is not a serial port" fail
run_case "vx3test: the serial device is in use" "$VX3TEST" test_port_in_use \
  "$TEST_PRINTER" "is in use by another program" fail

# iarmeval on what is no .DAT file: a sentence naming it on stderr, status 1, a
# bounded end (no wait on a FIFO, no endless read of a device), the next file
# still evaluated.
IARMEVAL=$build/iarmeval/iarmeval
dir=$(new_workdir iarmeval)
printf 'RD-7, 500E-07, 100E-03, 27.50E-01, 12.50E-02, 50.00E-03, 12.50E-02, 25.00E-01,-10.00E-02, 50.00E-03,-10.00E-02, 22.50E-01\r\n' >"$dir/GOOD.DAT"
mkfifo "$dir/FIFO.DAT"
ln -s /dev/zero "$dir/ZERO.DAT"
mkdir "$dir/DIR.DAT"
for bad in FIFO.DAT ZERO.DAT DIR.DAT NONE.DAT; do
  (cd "$dir" && timeout "$E2E_DEFAULT_WAIT" "$IARMEVAL" "$bad" GOOD.DAT >"$dir/out" 2>"$dir/err" </dev/null)
  got=$?
  if [ "$got" != 1 ] || ! grep -q "^$bad: error: " "$dir/err" ||
    ! grep -qF "1 specimen evaluated" "$dir/out"; then
    fail_case "iarmeval $bad" "status $got, stderr \"$(head -c 300 "$dir/err")\""
  fi
done

# vx3sim where it cannot put its link: a sentence naming the place, status 1,
# nothing left there.
dir=$(new_workdir sim-ro)
if mount_tmpfs "$dir" 64k && mount -o remount,ro "$dir"; then
  err=$(timeout "$E2E_DEFAULT_WAIT" "$VX3SIM" --dir "$dir" --time-scale 0 2>&1 >/dev/null </dev/null)
  got=$?
  if [ "$got" != 1 ] || [[ $err != *"$dir/COM1: Read-only file system"* ]] || [ -n "$(ls "$dir")" ]; then
    fail_case "vx3sim: read-only directory" "status $got, stderr \"$err\""
  fi
else
  skipped+=("vx3sim: read-only directory")
fi
err=$(timeout "$E2E_DEFAULT_WAIT" "$VX3SIM" --dir "$E2E_ROOT/no/such/dir" --time-scale 0 2>&1 >/dev/null </dev/null)
got=$?
if [ "$got" != 1 ] || [[ $err != *"$E2E_ROOT/no/such/dir/COM1: No such file or directory"* ]]; then
  fail_case "vx3sim: the directory does not exist" "status $got, stderr \"$err\""
fi

# Arguments the programs do not take: refused on stderr, status 2, no screen.
for program in "$ORVIK" "$VX3SERVR" "$VX3TEST"; do
  name=$(basename "$program")
  dir=$(new_workdir "args-$name")
  write_cfg "$dir"
  for arg in --bogus DATA.VX3 -x; do
    err=$(cd "$dir" && "$program" "$arg" 2>&1 >/dev/null </dev/null)
    got=$?
    if [ "$got" != 2 ] || [[ $err != *"$name: unknown argument \"$arg\""* ]]; then
      fail_case "$name $arg" "status $got, stderr \"$err\""
    fi
  done
  out=$(cd "$dir" && "$program" --help </dev/null 2>/dev/null)
  got=$?
  if [ "$got" != 0 ] || [[ $out != "Usage: $name"* ]]; then
    fail_case "$name --help" "status $got, stdout \"$out\""
  fi
  if [ "$(ls "$dir")" != PARVX3.CFG ]; then
    fail_case "$name arguments" "the directory changed: $(ls "$dir" | tr '\n' ' ')"
  fi
done

for name in "${skipped[@]}"; do
  e2e_note "skipped (not possible on this machine or as this user): $name"
done
if [ "$failures" -ne 0 ]; then
  e2e_note "$failures failures"
  exit 1
fi
echo "bad_start: ok"
