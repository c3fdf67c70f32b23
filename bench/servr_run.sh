#!/usr/bin/env bash
# vx3servr beside picocom, tio, socat and a small C relay on the same kind of
# pseudo-terminal line, each with its screen on a pseudo-terminal the script
# reads and logging to a file: CPU per MB of bulk input, CPU at 19200 baud
# byte-paced and line-paced, bytes lost, idle CPU, the latency of a byte to the
# log and of a stream's lines to the log and to the screen, screen bytes per
# received byte, and a stalled screen; three runs, one table (bench/README.md).
# The C relay also runs as two floors (no screen: woken per line, and reading
# every 1.5 ms into the log), the least a terminal costs here, set beside the
# goals on CPU.
# Installs picocom, tio and socat with apt-get when run as root; otherwise names
# the ones it skips.
# Usage: bench/servr_run.sh BUILD_DIR   (make bench-servr)
set -u

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in
/*) ;;
*) build=$PWD/$build ;;
esac

if [ ! -x "$build/vx3servr/vx3servr" ]; then
  echo "servr bench: $build/vx3servr/vx3servr is not built; no figures" >&2
  exit 0
fi
for tool in python3; do
  if ! command -v $tool >/dev/null; then
    echo "servr bench: $tool is missing; no figures" >&2
    exit 0
  fi
done

missing=()
for tool in picocom tio socat; do
  command -v $tool >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "servr bench: installing ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >/dev/null ||
      echo "servr bench: apt-get install ${missing[*]} failed" >&2
  else
    echo "servr bench: not root; run: sudo apt-get install ${missing[*]}" >&2
  fi
fi

relay=
if command -v cc >/dev/null; then
  relay=$(mktemp "${TMPDIR:-/tmp}/c_relay.XXXXXX")
  if ! cc -O2 -o "$relay" "$root/bench/c_relay.c"; then
    rm -f "$relay"
    relay=
  fi
fi

echo "vx3servr beside other serial terminals ($(nproc 2>/dev/null || echo '?') CPUs, load $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null)); about 15 minutes, progress on stderr"
python3 "$root/bench/servr_bench.py" "$build" "$relay" ||
  echo "servr bench: servr_bench.py failed (status $?)" >&2
[ -n "$relay" ] && rm -f "$relay"
exit 0
