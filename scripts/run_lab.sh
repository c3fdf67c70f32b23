#!/usr/bin/env bash
# The demo with the simulator's console beside it: orvik in an 80 x 25 tmux pane
# on the left, on the simulated instrument in demo/ (as `make run` starts it), and
# on the right the simulator's state (what is in the holder, the field it was
# magnetized in, the faults waiting) over a prompt for its control commands.
# Leaving orvik ends the simulator and the session. Called by `make run-lab`
# with the build directory.
#
#   VX3_LAB_SOCKET   tmux socket of the session (default: a server named vx3lab)
#   VX3_LAB_ATTACH=0 start the session without attaching to it (for a test)
#   VX3_DEMO_DIR     the demo's directory (default: demo/ of the checkout)
set -eu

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
orvik_side="VX3_DEMO_QUIET=1 VX3_DEMO_DIR=$(q "$demo") bash $(q "$root/scripts/demo.sh") $(q "$build")"
orvik_side+="; $(q "$(command -v tmux)") ${server[0]} $(q "${server[1]}") kill-session -t lab"
console_side="$(q "$build/sim/vx3sim") console --dir $(q "$demo")"

# No user configuration; the pane of orvik keeps 80 columns whatever the terminal.
lab -f /dev/null new-session -d -s lab -x 150 -y 25 -c "$demo" "$orvik_side"
lab set-option -t lab status-left "[vx3 lab] "
lab set-option -t lab status-left-length 12
lab set-option -t lab status-right "Ctrl+B then an arrow: other pane | orvik F10 ends"
lab set-option -t lab status-right-length 60
lab set-option -t lab mouse on
lab set-option -s escape-time 25
lab set-option -t lab main-pane-width 80
lab split-window -h -t lab -c "$demo" "$console_side"
lab select-layout -t lab main-vertical
for hook in client-attached client-resized; do
  lab set-hook -t lab "$hook" "select-layout -t lab main-vertical"
done
lab select-pane -t lab:0.0

if [ "${VX3_LAB_ATTACH:-1}" = 0 ]; then
  exit 0
fi
echo "run-lab: orvik on the left, the simulator's console on the right (Ctrl+B then"
echo "an arrow key, or a click, moves between them); a terminal of 130 x 26 or more."
TMUX= lab attach -t lab
echo "run-lab: kept in $demo for the next run: PARVX3.CFG, IARM6.TMP and the data"
echo "files; make demo-reset restores the sample files."
