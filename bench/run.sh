#!/usr/bin/env bash
# Prints the performance figures of orvik, each beside its limit: CPU when idle
# and during an unanswered "g", key-to-screen and reply-to-screen latency, the
# bytes a status-field change costs against a full redraw, and the time from a
# reply to the next command. orvik runs on pseudo-terminals owned by
# bench/pty_bench.py, which also plays the instrument on COM1.
# Usage: bench/run.sh BUILD_DIR   (make bench)
set -u

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in
/*) ;;
*) build=$PWD/$build ;;
esac

# iarmeval on 100,000 generated specimens: CPU on one core and peak memory.
if command -v python3 >/dev/null; then
  python3 "$root/bench/iarmeval_bench.py" "$build" || echo "bench: iarmeval_bench.py failed (status $?)" >&2
  python3 "$root/bench/iarmeval_groups_bench.py" "$build" ||
    echo "bench: iarmeval_groups_bench.py failed (status $?)" >&2
fi

if [ ! -x "$build/orvik/orvik" ]; then
  echo "bench: $build/orvik/orvik is not built; no figures" >&2
  exit 0
fi
if ! command -v python3 >/dev/null; then
  echo "bench: python3 is missing; no figures" >&2
  exit 0
fi

echo "orvik performance ($build/orvik/orvik, $(nproc 2>/dev/null || echo '?') CPUs)"
python3 "$root/bench/pty_bench.py" "$build" || echo "bench: pty_bench.py failed (status $?)" >&2
bash "$root/bench/vx3test_run.sh" "$build" || echo "bench: vx3test_run.sh failed (status $?)" >&2
exit 0
