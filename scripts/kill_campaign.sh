#!/usr/bin/env bash
# The kill campaign: SIGKILLs of orvik and vx3servr at random moments of whole
# specimens on vx3sim at time scale 0, each followed by a restart, with every
# file checked after each kill (see kill_campaign.py). Not part of make test:
# 1000 kills take about half an hour on a few cores.
#   bash scripts/kill_campaign.sh [BUILD_DIR] [--kills N] [--workers W] [--keep DIR] ...
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=build
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  build=$1
  shift
fi
for tool in tmux python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "kill_campaign: $tool is missing (bash scripts/deps.sh)" >&2
    exit 1
  fi
done
exec python3 "$here/kill_campaign.py" --build "$build" "$@"
