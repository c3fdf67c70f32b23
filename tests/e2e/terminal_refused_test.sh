#!/usr/bin/env bash
# orvik, vx3test and vx3servr on a terminal they cannot drive: TERM=dumb, a
# terminal type whose description has no cursor addressing (an xterm without
# "cup", compiled into a private TERMINFO), a type no description knows, and
# input that is not a terminal. Each start is refused at once with one line
# naming why, on an otherwise untouched screen (nothing drawn before it), exit
# status 1, and the work directory (a valid parameter file, the simulator
# running) as it was. Usage: terminal_refused_test.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
e2e_init terminal_refused "${1:-build}"
build=$(cd "${1:-build}" && pwd)
failures=0

# An xterm that cannot place the cursor.
terminfo=$E2E_ROOT/terminfo
mkdir -p "$terminfo"
if ! infocmp -1 xterm | grep -v '^[[:space:]]*cup=' |
  sed '/^xterm|/s/^[^,]*,/vx3nocup|xterm without cursor addressing,/' >"$E2E_ROOT/nocup.src" ||
  ! tic -o "$terminfo" "$E2E_ROOT/nocup.src" 2>"$E2E_ROOT/tic.log"; then
  e2e_note "cannot make the terminal description: $(cat "$E2E_ROOT/tic.log")"
  exit 1
fi
if TERMINFO=$terminfo infocmp -1 vx3nocup | grep -q '^[[:space:]]*cup='; then
  e2e_note "the description vx3nocup has cup"
  exit 1
fi

# The entries of DIR and the contents of its files, the simulator's own left out.
dir_state() {
  (cd "$1" && find . ! -name 'vx3sim.*' -printf '%p %y\n' | sort &&
    find . -type f ! -name 'vx3sim.*' -print0 | sort -z | xargs -0 -r md5sum)
}

# PROGRAM in DIR, started by the shell COMMAND (TERM set, input redirected);
# the first line must be WANTED, the rest of the screen blank, the status 1.
run_case() {
  local name=$1 program=$2 dir=$3 setting=$4 wanted=$5
  local session=s$((++CASE_NO)) before
  before=$(dir_state "$dir")
  e2e_tmux new-session -d -s "$session" -x 80 -y 25 -c "$dir" \
    "$setting $(printf '%q' "$program"); echo \$? >$(printf '%q' "$E2E_ROOT/$session.status"); exec sleep 100000"
  local deadline=$((SECONDS + E2E_DEFAULT_WAIT))
  until [ -s "$E2E_ROOT/$session.status" ]; do
    if [ $SECONDS -ge $deadline ]; then
      e2e_note "$name: the program did not end"
      show_screen "$session"
      failures=$((failures + 1))
      stop_session "$session"
      return
    fi
    sleep 0.05
  done
  local status shown rest
  status=$(cat "$E2E_ROOT/$session.status")
  # Rows that a long line wrapped onto are joined to it.
  shown=$(e2e_tmux capture-pane -p -J -t "$session" | sed -n 1p | sed 's/ *$//')
  rest=$(e2e_tmux capture-pane -p -J -t "$session" | sed -n '2,$p' | tr -d ' \n')
  if [ "$status" != 1 ] || [ "$shown" != "$wanted" ] || [ -n "$rest" ]; then
    e2e_note "$name: status $status (wanted 1), first row \"$shown\", wanted \"$wanted\""
    show_screen "$session"
    failures=$((failures + 1))
  fi
  if [ "$(dir_state "$dir")" != "$before" ]; then
    e2e_note "$name: the work directory changed"
    failures=$((failures + 1))
  fi
  stop_session "$session"
}
CASE_NO=0

orvik_dir=$(new_workdir orvik)
write_cfg "$orvik_dir"
start_sim "$orvik_dir"
test_dir=$(new_workdir vx3test)
bash "$E2E_SCRIPTS/sample_test_cfg.sh" >"$test_dir/PARVX3T.CFG"
start_sim "$test_dir" --no-demo
servr_dir=$(new_workdir vx3servr)
start_sim "$servr_dir" --no-demo

cursor="The program needs a terminal that can place the cursor"
for entry in "orvik:$ORVIK:$orvik_dir" "vx3test:$build/vx3test/vx3test:$test_dir" \
  "vx3servr:$build/vx3servr/vx3servr:$servr_dir"; do
  IFS=: read -r name program dir <<<"$entry"
  run_case "$name on TERM=dumb" "$program" "$dir" "TERM=dumb" \
    "$name: $cursor; TERM=dumb cannot"
  run_case "$name on a terminal without cursor addressing" "$program" "$dir" \
    "TERMINFO=$(printf '%q' "$terminfo") TERM=vx3nocup" "$name: $cursor; TERM=vx3nocup cannot"
  run_case "$name on an unknown terminal type" "$program" "$dir" "TERM=vx3-no-such-type" \
    "$name: Unknown terminal type vx3-no-such-type"
  run_case "$name with its input redirected" "$program" "$dir" "</dev/null" \
    "$name: The program needs a terminal: its input and output must not be redirected"
done

if [ "$failures" -gt 0 ]; then
  e2e_note "$failures failures"
  exit 1
fi
echo "terminal_refused: ok"
