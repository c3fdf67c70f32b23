#!/usr/bin/env bash
# vx3test on vx3sim (time scale 0) in an 80 x 25 tmux session: the CPU seconds,
# wall time and peak memory (VmHWM) of a series of 1000 measurements, and the CPU
# that vx3test takes while it waits: 10 s idle at the prompt, and 20 s of an
# unanswered "g" (whose time-out is 25.1 s). CPU is utime + stime of vx3test
# from /proc, in clock ticks of 1/CLK_TCK s.
# Usage: bench/vx3test_run.sh [BUILD_DIR]
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in
/*) ;;
*) build=$PWD/$build ;;
esac
if [ ! -x "$build/vx3test/vx3test" ] || [ ! -x "$build/sim/vx3sim" ]; then
  echo "vx3test bench: vx3test or vx3sim is not built in $build; no figures" >&2
  exit 0
fi
if ! command -v tmux >/dev/null || ! command -v python3 >/dev/null; then
  echo "vx3test bench: tmux or python3 is missing; no figures" >&2
  exit 0
fi

# shellcheck source=tests/e2e/lib.sh
source "$root/tests/e2e/lib.sh"
e2e_init vx3test-bench "$build"
ORVIK=$build/vx3test/vx3test
TICK=$(getconf CLK_TCK)

# utime + stime of PID in clock ticks.
cpu_ticks() {
  awk '{ print $14 + $15 }' "/proc/$1/stat"
}
seconds() {
  awk -v t="$1" -v k="$TICK" 'BEGIN { printf "%.2f", t / k }'
}
now_ms() {
  date +%s%3N
}

fail() {
  echo "vx3test bench: $*; no figures" >&2
  exit 0
}

d=$(new_workdir run)
s=bench
bash "$root/scripts/sample_test_cfg.sh" >"$d/PARVX3T.CFG"
start_sim "$d" --no-demo --noise 0.005 || fail "vx3sim did not start"
start_orvik "$s" "$d" || fail "vx3test did not start"
wait_for_text "$s" "--> Output Sensitivity Results to Printer (Y/N) ?" || fail "no printer question"
pane=$(e2e_tmux display-message -p -t "$s" '#{pane_pid}')
pid=
for _ in $(seq 1 200); do
  pid=$(ps -o pid= --ppid "$pane" | tr -d ' ' | head -1)
  [ -n "$pid" ] && break
  sleep 0.05
done
[ -n "$pid" ] || fail "vx3test has no process id"
send_keys "$s" n
wait_for_text "$s" "--> Enter command : " || fail "no prompt"

# Idle at the prompt.
c0=$(cpu_ticks "$pid")
sleep 10
idle=$(($(cpu_ticks "$pid") - c0))

# A series of 1000 without the printer.
send_keys "$s" '$'
wait_for_text "$s" "Number of measuring - max.1000   10 ? " || fail "no count entry"
c0=$(cpu_ticks "$pid")
t0=$(now_ms)
send_keys "$s" 1000 Enter
wait_for_text "$s" "N 1000 H-NT gn:" 600 || fail "the series did not end"
wait_for_text "$s" "   m: " || fail "the series shows no position line"
t1=$(now_ms)
series=$(($(cpu_ticks "$pid") - c0))
wait_for_text "$s" "--> Enter command : " || fail "no prompt after the series"

# An unanswered "g".
sim_ctl "$d" fault noreply g >/dev/null || fail "the fault was not set"
send_keys "$s" g
sleep 1
c0=$(cpu_ticks "$pid")
sleep 20
wait_g=$(($(cpu_ticks "$pid") - c0))
wait_for_text "$s" "No message received" 30 || fail "the unanswered g did not time out"
hwm=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status")

send_keys "$s" C-q
wait_for_exit "$s" || true

echo "vx3test on vx3sim at time scale 0 ($build/vx3test/vx3test, $(nproc 2>/dev/null || echo '?') CPUs)"
printf '  %-40s %s s\n' "series of 1000: wall time" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", (b - a) / 1000 }')"
printf '  %-40s %s s\n' "series of 1000: CPU (user + system)" "$(seconds "$series")"
printf '  %-40s %s kB\n' "peak memory (VmHWM)" "$hwm"
printf '  %-40s %s s   (limit 0.10 s)\n' "CPU in 10 s idle at the prompt" "$(seconds "$idle")"
printf '  %-40s %s s   (limit 0.20 s)\n' "CPU in 20 s of an unanswered \"g\"" "$(seconds "$wait_g")"
