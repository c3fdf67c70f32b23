#!/usr/bin/env bash
# orvik over one whole mode-A specimen on vx3sim (time scale 0): twelve
# magnetizing steps on the automatic holder, each measured and saved, and the
# specimen written to .DAT. Prints orvik's CPU seconds, its share of the wall
# time of the run, and its peak memory, read from /proc just before F10 ends it.
# The run is the whole part of tests/e2e/measure_mode_a_test.sh, files checked
# as there.
# Usage: bench/specimen_run.sh [BUILD_DIR]
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
stats=$(mktemp)
trap 'rm -f "$stats"' EXIT
start=$SECONDS
if ! ORVIK_STATS=$stats bash "$root/tests/e2e/measure_mode_a_test.sh" "$build" whole >/dev/null; then
  echo "specimen run: the mode-A run failed; no figures" >&2
  exit 1
fi
value() { sed -n "s/^$1 //p" "$stats"; }
echo "mode-A specimen run (12 steps, automatic holder, vx3sim at time scale 0)"
printf '  %-28s %s s\n' "script wall time" "$((SECONDS - start))"
printf '  %-28s %s s\n' "orvik wall time" "$(value wall_s)"
printf '  %-28s %s s\n' "orvik CPU (user + system)" "$(value cpu_s)"
printf '  %-28s %s %%\n' "orvik CPU share of wall" "$(awk -v s="$(value cpu_share)" 'BEGIN { printf "%.2f", s * 100 }')"
printf '  %-28s %s kB\n' "orvik peak memory (VmHWM)" "$(value vmhwm_kb)"
