#!/usr/bin/env bash
# The demo with the simulator's console beside it, in an ordinary 80 x 25
# terminal: a tmux session of two windows, orvik on the simulated instrument in
# demo/ (as `make run` starts it) in the first, full screen, and in the second the
# simulator's state (what is in the holder, the field it was magnetized in, the
# faults waiting) over a prompt for its control commands. F12 goes from one to
# the other; the status line, shown in the console's window (orvik needs all 25
# rows of its own), names the key, and a message says it when the session is
# attached. Leaving orvik ends the simulator and the session; the end-of-demo
# words (what to evaluate with iarmeval) are printed once tmux has given the
# terminal back. Called by `make run-lab` with the build directory.
#
#   VX3_LAB_SOCKET   tmux socket of the session (default: a server named vx3lab)
#   VX3_LAB_ATTACH=0 start the session without attaching to it (for a test)
#   VX3_DEMO_DIR     the demo's directory (default: demo/ of the checkout)
set -eu

hint="F12: orvik <-> simulator console | F10 Y in orvik ends the lab"

# Called by the session when a terminal attaches (--hint SERVER-OPTION VALUE
# CLIENT): the hint on the client's last row once orvik has drawn its first
# screen, until the next key (which goes on to orvik). While tmux shows a message
# over a window without a status line it draws nothing else, so the message
# waits for orvik's screen, a bounded while.
if [ "${1:-}" = --hint ]; then
  for _ in $(seq 1 300); do
    if tmux "$2" "$3" capture-pane -p -t lab:0 2>/dev/null | grep -q '[^[:space:]]'; then
      break
    fi
    sleep 0.1
  done
  exec tmux "$2" "$3" display-message -c "$4" -d 0 "$hint"
fi

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/demo_paths.sh" "${1:-}"

if ! command -v tmux >/dev/null; then
  echo "run-lab: tmux is missing; install it (sudo apt-get install tmux), or use make run" >&2
  exit 1
fi
if [ ! -x "$build/sim/vx3sim" ] || [ ! -x "$build/orvik/orvik" ]; then
  echo "run-lab: orvik and vx3sim are not built in $build" >&2
  exit 1
fi

q() { printf '%q' "$1"; }
if [ -n "${VX3_LAB_SOCKET:-}" ]; then
  server=(-S "$VX3_LAB_SOCKET")
else
  server=(-L vx3lab)
fi
lab() { tmux "${server[@]}" "$@"; }
if lab has-session -t lab 2>/dev/null; then
  echo "run-lab: a lab session is running already; attach to it with: tmux ${server[*]} attach" >&2
  exit 1
fi

mkdir -p "$demo"
# demo.sh leaves its end-of-demo words in a file, printed after the attach; a
# session that is not attached here shows them in orvik's window.
orvik_side="VX3_DEMO_QUIET=1 VX3_DEMO_DIR=$(q "$demo")"
words=
if [ "${VX3_LAB_ATTACH:-1}" != 0 ]; then
  words=$(mktemp "${TMPDIR:-/tmp}/vx3lab-words.XXXXXX")
  trap 'rm -f "$words"' EXIT
  orvik_side+=" VX3_DEMO_WORDS=$(q "$words")"
fi
orvik_side+=" bash $(q "$root/scripts/demo.sh") $(q "$build")"
orvik_side+="; $(q "$(command -v tmux)") ${server[0]} $(q "${server[1]}") kill-session -t lab"
console_side="$(q "$build/sim/vx3sim") console --dir $(q "$demo")"

# No user configuration. orvik's window takes the whole terminal, so the status
# line is off there and on in the console's window. A window that is not shown
# keeps its size (aggressive-resize) and is fitted when it is shown again.
lab -f /dev/null new-session -d -s lab -n orvik -x 80 -y 25 -c "$demo" "$orvik_side"
lab set-option -t lab status off
lab set-option -t lab status-left "[vx3 lab] simulator console"
lab set-option -t lab status-left-length 30
lab set-option -t lab status-right "F12: back to orvik | F10 Y in orvik ends the lab"
lab set-option -t lab status-right-length 50
lab set-window-option -g window-status-format ""
lab set-window-option -g window-status-current-format ""
lab set-option -t lab mouse off
lab set-option -s escape-time 25
lab set-window-option -g aggressive-resize on
lab new-window -d -t lab:1 -n console -c "$demo" "$console_side"
lab bind-key -n F12 if-shell -F "#{==:#{window_index},0}" "select-window -t lab:1" \
  "select-window -t lab:0"
lab set-hook -t lab session-window-changed \
  "if-shell -F '#{==:#{window_index},0}' 'set-option -t lab status off' 'set-option -t lab status on'"
lab set-hook -t lab client-attached \
  "run-shell -b \"bash $(q "$root/scripts/run_lab.sh") --hint ${server[0]} $(q "${server[1]}") '#{client_name}'\""
lab select-window -t lab:0

if [ "${VX3_LAB_ATTACH:-1}" = 0 ]; then
  exit 0
fi
echo "run-lab: orvik full screen; F12 switches to the simulator's console and back."
TMUX= lab attach -t lab
if [ -s "$words" ]; then
  cat "$words"
fi
echo "run-lab: kept in $demo for the next run:"
echo "PARVX3.CFG, IARM6.TMP and the data files; make demo-reset restores the sample files."
