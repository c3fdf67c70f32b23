#!/usr/bin/env bash
# Starts the simulated instrument vx3sim in demo/ and runs orvik on it in this
# terminal; leaving orvik ends the simulator. Called by `make run` with the build
# directory. VX3SIM_TIME_SCALE sets the simulator's time scale (default 1: a
# measurement takes as long as on the instrument). VX3_DEMO_DIR puts the demo
# elsewhere; VX3_DEMO_QUIET=1 leaves out the words before orvik (run-lab), and
# VX3_DEMO_WORDS=FILE puts the words after it into FILE.
# A second argument runs another program on the simulator instead of orvik:
# vx3test (make run-vx3test) or vx3servr (make run-vx3servr).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/demo_paths.sh" "${1:-}"
prog=${2:-orvik}
case $prog in
orvik | vx3test | vx3servr) ;;
*)
  echo "demo: no program $prog (orvik, vx3test or vx3servr)" >&2
  exit 1
  ;;
esac
mkdir -p "$demo"
cd "$demo"

if [ "${VX3_DEMO_QUIET:-0}" != 1 ] && [ "$prog" = orvik ]; then
  cat <<WORDS
demo: the simulated instrument is set from its console: make run-lab opens orvik
beside it (or, from another terminal: ${build#"$root"/}/sim/vx3sim ctl --dir ${demo#"$root"/} help).
Calibration (F5) wants "load standard" there, holder correction (F9) "load empty".
Kept in ${demo#"$root"/}/ from run to run: PARVX3.CFG (the settings and calibration),
IARM6.TMP (a specimen not finished) and the data files; make demo-reset restores
the sample files.
WORDS
  if [ -t 1 ]; then
    sleep 4
  fi
fi

# A parameter file calibrated to the simulator's pick-up.
if [ ! -e PARVX3.CFG ]; then
  bash "$root/scripts/sample_cfg.sh" >PARVX3.CFG
fi
# The same constants for vx3test, and a file LPT1 that takes its printed series.
sim_options=()
if [ "$prog" = vx3test ]; then
  if [ ! -e PARVX3T.CFG ]; then
    bash "$root/scripts/sample_test_cfg.sh" >PARVX3T.CFG
  fi
  if [ ! -e LPT1 ]; then
    : >LPT1
  fi
  # A series measures one position again and again: the simulator stays on it.
  sim_options=(--no-demo)
  if [ "${VX3_DEMO_QUIET:-0}" != 1 ]; then
    cat <<WORDS
demo: vx3test on the simulated instrument; F1 lists the keys, Ctrl+Q ends it.
The calibration (C) wants the standard in the holder: ${build#"$root"/}/sim/vx3sim ctl --dir ${demo#"$root"/} load standard
from another terminal, and "load specimen" after it. A printed series goes to ${demo#"$root"/}/LPT1.
WORDS
    if [ -t 1 ]; then
      sleep 4
    fi
  fi
fi

if [ ! -x "$build/$prog/$prog" ]; then
  echo "demo: $build/$prog/$prog is not built" >&2
  exit 1
fi

sim_pid=
stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
}
trap stop_sim EXIT

if [ -x "$build/sim/vx3sim" ]; then
  # A link left behind by a simulator that was killed points nowhere.
  if [ -L COM1 ]; then
    rm -f COM1
  fi
  "$build/sim/vx3sim" --time-scale "${VX3SIM_TIME_SCALE:-1}" "${sim_options[@]}" >vx3sim.log 2>&1 &
  sim_pid=$!
  for _ in $(seq 1 100); do
    if [ -e COM1 ] || ! kill -0 "$sim_pid" 2>/dev/null; then
      break
    fi
    sleep 0.1
  done
  if [ ! -e COM1 ]; then
    echo "demo: vx3sim did not start (see demo/vx3sim.log); $prog runs without it" >&2
    sleep 2
  fi
else
  echo "demo: $build/sim/vx3sim is not built; $prog runs without an instrument" >&2
  sleep 2
fi

status=0
"$build/$prog/$prog" || status=$?

[ "$prog" = orvik ] || exit "$status"

# How to evaluate what was measured: iarmeval on the .DAT files of the demo
# directory (and one level below it, where a series may have been put). A .DAT
# file is made empty when the data files are opened; it is offered only once a
# finished specimen is in it.
shown() {
  case $1 in
  "$root"/*) echo "${1#"$root"/}" ;;
  *) echo "$1" ;;
  esac
}
# run-lab prints them once tmux has given its terminal back.
if [ -n "${VX3_DEMO_WORDS:-}" ]; then
  exec >"$VX3_DEMO_WORDS"
fi
iarmeval=$(shown "$build/iarmeval/iarmeval")
dats=$(find "$demo" -maxdepth 2 -iname '*.DAT' -type f -size +0c 2>/dev/null | sort)
empty=$(find "$demo" -maxdepth 2 -iname '*.DAT' -type f -size 0 2>/dev/null | sort)
echo
if [ -n "$dats" ]; then
  echo "To evaluate the IARM tensors of the measured specimens (from $(shown "$root")):"
  while IFS= read -r dat; do
    echo "  $iarmeval '$(shown "$dat")'"
  done <<<"$dats"
  first=$(shown "$(echo "$dats" | head -1)")
  echo "and for a table, a MagIC specimens.txt and plots:"
  here=$(shown "$demo")
  echo "  $iarmeval --csv '$here/iarm.csv' --magic '$here/magic' --svg '$here/plots' '$first'"
elif [ -n "$empty" ]; then
  first=$(shown "$(echo "$empty" | head -1)")
  echo "Nothing to evaluate yet: no specimen is finished in $first. A specimen measured"
  echo "in every direction of its mode and saved with S is appended to it; evaluate it then with"
  echo "  $iarmeval '$first'"
else
  echo "No .DAT file in $(shown "$demo")/ yet: a specimen measured in every direction of"
  echo "its mode and saved with S is appended to NAME.DAT; evaluate it with"
  echo "  $iarmeval '$(shown "$demo")/NAME.DAT'"
fi
echo "($iarmeval --help lists the options.)"
exit "$status"
