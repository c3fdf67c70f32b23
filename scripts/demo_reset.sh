#!/usr/bin/env bash
# Puts the demo's sample files back: the files that the programs keep in demo/
# from one run to the next (their settings, calibrations and an unfinished
# specimen) are moved into demo/before-reset-DATE/ and the sample PARVX3.CFG and
# PARVX3T.CFG are written. What the programs measured and logged (the data files,
# vx3test's LPT1, vx3servr's VX3.txt) stays where it is. Refused while the demo's
# simulator runs. Called by `make demo-reset` with the build directory.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/demo_paths.sh" "${1:-}"

if [ ! -d "$demo" ]; then
  echo "demo-reset: no $demo yet; make run writes the sample files"
  exit 0
fi
if [ -x "$build/sim/vx3sim" ] && "$build/sim/vx3sim" ctl --dir "$demo" status >/dev/null 2>&1; then
  echo "demo-reset: the demo is running; leave orvik (F10) first" >&2
  exit 1
fi

# What the programs keep: orvik's settings and its recovery table (with the
# copies of a damaged one), vx3test's settings.
kept=(PARVX3.CFG PARVX3T.CFG IARM6.TMP IARM6.BAD)
shopt -s nullglob
for file in "$demo"/IARM6.B[0-9][0-9]; do
  kept+=("${file##*/}")
done
shopt -u nullglob

aside=$demo/before-reset-$(date +%Y%m%d-%H%M%S)
moved=()
for name in "${kept[@]}"; do
  if [ -e "$demo/$name" ] || [ -L "$demo/$name" ]; then
    mkdir -p "$aside"
    mv -- "$demo/$name" "$aside/"
    moved+=("$name")
  fi
done
bash "$root/scripts/sample_cfg.sh" >"$demo/PARVX3.CFG.new"
mv -- "$demo/PARVX3.CFG.new" "$demo/PARVX3.CFG"
bash "$root/scripts/sample_test_cfg.sh" >"$demo/PARVX3T.CFG.new"
mv -- "$demo/PARVX3T.CFG.new" "$demo/PARVX3T.CFG"

if [ ${#moved[@]} -gt 0 ]; then
  echo "demo-reset: ${moved[*]} moved to ${aside#"$root"/}/"
fi
echo "demo-reset: the sample PARVX3.CFG and PARVX3T.CFG are back; the data files, LPT1"
echo "and VX3.txt stay in ${demo#"$root"/}/"
