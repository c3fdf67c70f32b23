# shellcheck shell=bash
# Helpers of the end-to-end scripts: the real orvik and vx3sim, orvik in an
# 80 x 25 tmux window on a private tmux server, the simulator on a pseudo-terminal
# linked as COM1 in a temporary work directory. Every wait polls what the screen
# or a file shows, up to a generous bound; nothing waits a fixed time.
#
#   source "$(dirname "$0")/lib.sh"
#   e2e_init NAME BUILD_DIR        # programs, tmux server, temp root, cleanup trap
#   dir=$(new_workdir LABEL)       # an empty work directory under the temp root
#   write_cfg DIR [HOLDER] [PORT]  # a valid PARVX3.CFG for the simulator's pick-up
#   start_sim DIR [VX3SIM OPTION]...   # vx3sim at time scale 0, waits for its link
#   start_mute_line DIR [PORT]     # a COMn pty that nobody answers
#   start_orvik SESSION DIR        # orvik in a detached 80 x 25 tmux session
#   send_keys SESSION KEY...       # tmux key names: F10, Enter, Space, y ...
#   wait_for_text SESSION TEXT [SECONDS]
#   wait_for_row SESSION ROW COL TEXT [SECONDS]   # TEXT exactly from row/column
#   screen SESSION                 # the 25 rows as they are now
#   wait_for_exit SESSION [SECONDS]; exit_status SESSION
#   stop_session SESSION; stop_pidfile FILE
# Failures print what went wrong (and the screen) on stderr and return 1.

export LC_ALL=C.UTF-8

E2E_NAME=
E2E_ROOT=
E2E_SERVER=
ORVIK=
VX3SIM=
# Generous: other builds may load the machine; a wait ends as soon as the screen shows it.
E2E_DEFAULT_WAIT=120

e2e_note() {
  echo "$E2E_NAME: $*" >&2
}

e2e_init() {
  E2E_NAME=$1
  local build=${2:-build}
  if [ ! -d "$build" ]; then
    e2e_note "no build directory $build"
    exit 1
  fi
  build=$(cd "$build" && pwd)
  ORVIK=$build/orvik/orvik
  VX3SIM=$build/sim/vx3sim
  local program
  for program in "$ORVIK" "$VX3SIM"; do
    if [ ! -x "$program" ]; then
      e2e_note "$program is not built"
      exit 1
    fi
  done
  if ! command -v tmux >/dev/null; then
    e2e_note "tmux is missing"
    exit 1
  fi
  E2E_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/vx3e2e.XXXXXX")
  # A tmux server of this run alone, its socket in the temp root: tests never
  # touch a user's server and parallel runs never meet.
  E2E_SERVER=$E2E_ROOT/tmux.socket
  # No user configuration and no status line: the pane is the whole 80 x 25.
  echo "set-option -g status off" >"$E2E_ROOT/tmux.conf"
  trap e2e_cleanup EXIT
  trap 'exit 130' INT TERM HUP
}

e2e_tmux() {
  tmux -S "$E2E_SERVER" -f "$E2E_ROOT/tmux.conf" "$@"
}

# Ends a process whose id is in FILE (a simulator or a mute line started here):
# SIGTERM, and when it has not ended within 10 s, SIGKILL to it and to every
# process it started (a sanitizer's leak tracer that hangs at the exit of a
# sanitizer build and spins would otherwise be left running, orphaned).
stop_pidfile() {
  local file=$1 pid
  [ -f "$file" ] || return 0
  pid=$(cat "$file" 2>/dev/null)
  rm -f "$file"
  case $pid in
  '' | *[!0-9]*) return 0 ;;
  esac
  kill -CONT "$pid" 2>/dev/null || true
  kill "$pid" 2>/dev/null || true
  local deadline=$((SECONDS + 10))
  while process_alive "$pid" && [ $SECONDS -lt $deadline ]; do
    sleep 0.05
  done
  if process_alive "$pid"; then
    local family
    family=$(descendant_pids "$pid")
    e2e_note "process $pid did not end within 10 s of SIGTERM; killed with its children $family"
    # shellcheck disable=SC2086
    kill -KILL "$pid" $family 2>/dev/null || true
  fi
}

# Succeeds while process PID runs (a zombie has ended).
process_alive() {
  local state
  state=$(sed -n 's/^[0-9]* (.*) \([A-Za-z]\).*/\1/p' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

# The ids of every process below PID (children, their children, ...).
descendant_pids() {
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    echo "$child"
    descendant_pids "$child"
  done
}

e2e_cleanup() {
  local status=$?
  if [ -n "$E2E_SERVER" ]; then
    e2e_tmux kill-server 2>/dev/null || true
  fi
  if [ -n "$E2E_ROOT" ] && [ -d "$E2E_ROOT" ]; then
    local file
    for file in "$E2E_ROOT"/*/*.pid; do
      stop_pidfile "$file"
    done
    rm -rf "$E2E_ROOT"
  fi
  exit "$status"
}

new_workdir() {
  local dir=$E2E_ROOT/$1
  mkdir -p "$dir"
  echo "$dir"
}

# A PARVX3.CFG calibrated to the simulator's default pick-up (gain 6.75 and phase
# -36 at high speed, 71.5 and 73.5 at low speed), no holder remanence, a cylinder
# at high speed, volume 10 ccm, standard 10 A/m in 10 ccm: the demo's sample file.
# HOLDER 0 Auto (the default), 1 SemiAuto, 2 Manual; PORT 1 (default) or 2.
E2E_SCRIPTS=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)
write_cfg() {
  local dir=$1 holder=${2:-0} port=${3:-1}
  bash "$E2E_SCRIPTS/sample_cfg.sh" "$holder" "$port" >"$dir/PARVX3.CFG"
}

# Succeeds when FILE has exactly LINES lines, each ended by CR LF, and nothing
# after the last one.
check_crlf_lines() {
  local file=$1 lines=$2
  if [ ! -f "$file" ]; then
    e2e_note "$file is missing"
    return 1
  fi
  local crlf lf size last
  crlf=$(grep -c $'\r$' "$file")
  lf=$(tr -cd '\n' <"$file" | wc -c)
  size=$(wc -c <"$file")
  last=$(tail -c 2 "$file" | od -An -tx1 | tr -d ' \n')
  if [ "$crlf" != "$lines" ] || [ "$lf" != "$lines" ] || [ "$size" -eq 0 ] || [ "$last" != 0d0a ]; then
    e2e_note "$file: wanted $lines CR LF lines, found $crlf CR LF and $lf LF (ends in $last)"
    od -c "$file" | tail -5 >&2
    return 1
  fi
}

# vx3sim in DIR at time scale 0 (later options may override), with its pidfile
# DIR/vx3sim.pid; waits until its COMn link exists.
start_sim() {
  local dir=$1
  shift
  local port=1 arg prev=
  for arg in "$@"; do
    if [ "$prev" = --port ]; then
      port=$arg
    fi
    case $arg in
    --port=*) port=${arg#--port=} ;;
    esac
    prev=$arg
  done
  rm -f "$dir/COM$port" "$dir/vx3sim.pid"
  "$VX3SIM" --dir "$dir" --time-scale 0 --pidfile "$dir/vx3sim.pid" "$@" \
    >"$dir/vx3sim.log" 2>&1 </dev/null &
  local pid=$!
  local deadline=$((SECONDS + E2E_DEFAULT_WAIT))
  until [ -L "$dir/COM$port" ] && [ -s "$dir/vx3sim.pid" ]; do
    if ! kill -0 "$pid" 2>/dev/null; then
      e2e_note "vx3sim ended at start: $(cat "$dir/vx3sim.log")"
      return 1
    fi
    if [ $SECONDS -ge $deadline ]; then
      e2e_note "vx3sim made no COM$port link in $E2E_DEFAULT_WAIT s"
      return 1
    fi
    sleep 0.05
  done
}

stop_sim() {
  stop_pidfile "$1/vx3sim.pid"
}

# A pseudo-terminal linked as COMn in DIR that takes every byte and answers none,
# as a serial line with the instrument switched off. Pidfile DIR/mute.pid.
start_mute_line() {
  local dir=$1 port=${2:-1}
  rm -f "$dir/COM$port" "$dir/mute.pid"
  python3 - "$dir/COM$port" "$dir/mute.pid" >"$dir/mute.log" 2>&1 </dev/null <<'EOF' &
import os, pty, select, signal, sys, tty
link, pidfile = sys.argv[1], sys.argv[2]
master, slave = pty.openpty()
tty.setraw(slave)
os.symlink(os.ttyname(slave), link)
signal.signal(signal.SIGTERM, lambda *_: (os.unlink(link), os._exit(0)))
with open(pidfile + ".tmp", "w") as f:
    f.write(f"{os.getpid()}\n")
os.rename(pidfile + ".tmp", pidfile)
while True:
    select.select([master], [], [])
    try:
        os.read(master, 4096)
    except OSError:
        pass
EOF
  local deadline=$((SECONDS + E2E_DEFAULT_WAIT))
  until [ -L "$dir/COM$port" ] && [ -s "$dir/mute.pid" ]; do
    if [ $SECONDS -ge $deadline ]; then
      e2e_note "the mute line made no COM$port link: $(cat "$dir/mute.log")"
      return 1
    fi
    sleep 0.05
  done
}

# orvik in DIR in a detached 80 x 25 session. When it ends, its exit status goes
# to DIR/orvik.status and the pane stays as the program left it.
start_orvik() {
  local session=$1 dir=$2
  rm -f "$dir/orvik.status"
  local command
  command="$(printf '%q' "$ORVIK"); echo \$? >orvik.status; exec sleep 100000"
  echo "$dir" >"$E2E_ROOT/$session.session"
  e2e_tmux new-session -d -s "$session" -x 80 -y 25 -c "$dir" "$command" || return 1
}

stop_session() {
  e2e_tmux kill-session -t "$1" 2>/dev/null || true
}

send_keys() {
  local session=$1
  shift
  e2e_tmux send-keys -t "$session" "$@"
}

# The screen as 25 rows of 80 columns. A blank the program drew and one the
# terminal cleared look the same; the capture keeps only the first kind at the
# end of a row, so every row is filled out to 80 columns.
screen() {
  local line pad
  printf -v pad '%80s' ''
  e2e_tmux capture-pane -p -N -t "$1" 2>/dev/null | while IFS= read -r line; do
    if [ ${#line} -lt 80 ]; then
      line+=${pad:0:80-${#line}}
    fi
    printf '%s\n' "$line"
  done
}

show_screen() {
  echo "--- screen of $1:" >&2
  screen "$1" | sed 's/^/|/' >&2
  echo "---" >&2
}

wait_for_text() {
  local session=$1 text=$2 limit=${3:-$E2E_DEFAULT_WAIT}
  local deadline=$((SECONDS + limit))
  while :; do
    if screen "$session" | grep -qF -- "$text"; then
      return 0
    fi
    if [ $SECONDS -ge $deadline ]; then
      e2e_note "no \"$text\" on the screen within $limit s"
      show_screen "$session"
      return 1
    fi
    sleep 0.05
  done
}

# Row ROW (1..25) from column COL (1..80) as it is now.
row_text() {
  local session=$1 row=$2 col=$3 line
  line=$(screen "$session" | sed -n "${row}p")
  line=$(printf '%-80s' "$line")
  printf '%s' "${line:col-1}"
}

# Waits until row ROW shows TEXT beginning in column COL.
wait_for_row() {
  local session=$1 row=$2 col=$3 text=$4 limit=${5:-$E2E_DEFAULT_WAIT}
  local deadline=$((SECONDS + limit)) now
  while :; do
    now=$(row_text "$session" "$row" "$col")
    if [ "${now:0:${#text}}" = "$text" ]; then
      return 0
    fi
    if [ $SECONDS -ge $deadline ]; then
      e2e_note "row $row column $col: wanted \"$text\", shows \"${now:0:${#text}}\""
      show_screen "$session"
      return 1
    fi
    sleep 0.05
  done
}

# Waits until orvik in SESSION has ended.
wait_for_exit() {
  local session=$1 limit=${2:-$E2E_DEFAULT_WAIT}
  local dir
  dir=$(cat "$E2E_ROOT/$session.session")
  local deadline=$((SECONDS + limit))
  until [ -s "$dir/orvik.status" ]; do
    if [ $SECONDS -ge $deadline ]; then
      e2e_note "orvik did not end within $limit s"
      show_screen "$session"
      return 1
    fi
    sleep 0.05
  done
}

exit_status() {
  local dir
  dir=$(cat "$E2E_ROOT/$1.session")
  cat "$dir/orvik.status" 2>/dev/null
}

# One control command to the simulator in DIR; its one-line answer on stdout.
sim_ctl() {
  local dir=$1
  shift
  "$VX3SIM" ctl --dir "$dir" "$@" || true
}
