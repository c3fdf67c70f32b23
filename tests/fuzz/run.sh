#!/usr/bin/env bash
# Runs the fuzz targets of a fuzz build (make fuzz), one after the other, each for
# a set time on a number of processes, and prints per target the executions, the
# time, the corpus size and the findings.
#   bash tests/fuzz/run.sh BUILD_DIR SECONDS JOBS [TARGET...]
# Each target starts from its seeds in tests/fuzz/corpus/NAME and grows its own
# corpus in BUILD_DIR/fuzz/corpus/NAME, kept for the next run. Inputs that fail
# go to BUILD_DIR/fuzz/findings/NAME/ (those of an earlier run are moved to
# BUILD_DIR/fuzz/earlier-findings/NAME/ first, so that each run counts its own); the log of the run is BUILD_DIR/fuzz/NAME.log,
# and every failed check of the run is in BUILD_DIR/fuzz/NAME.checks.
# The exit status is 1 when anything was found.
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?build directory}
seconds=${2:-60}
jobs=${3:-$(nproc)}
shift 3 || shift $#
case $build in
/*) ;;
*) build=$root/$build ;;
esac

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for exe in "$build"/tests/fuzz/*_fuzz; do
    [ -x "$exe" ] || continue
    name=$(basename "$exe")
    targets+=("${name%_fuzz}")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets in $build/tests/fuzz" >&2
  exit 1
fi

out=$build/fuzz
mkdir -p "$out"
summary=$out/summary.txt
printf '%-20s %8s %14s %10s %8s %9s\n' target seconds executions exec/s corpus findings |
  tee "$summary"
found=0
for name in "${targets[@]}"; do
  exe=$build/tests/fuzz/${name}_fuzz
  if [ ! -x "$exe" ]; then
    echo "fuzz: $exe is not built" >&2
    exit 1
  fi
  corpus=$out/corpus/$name
  findings=$out/findings/$name
  log=$out/$name.log
  mkdir -p "$corpus" "$findings"
  earlier=$(find "$findings" -type f | wc -l)
  if [ "$earlier" -gt 0 ]; then
    mkdir -p "$out/earlier-findings/$name"
    find "$findings" -type f -exec mv -f {} "$out/earlier-findings/$name/" \;
    echo "($name: $earlier inputs found by an earlier run moved to $out/earlier-findings/$name/)" >&2
  fi
  args=(-fork="$jobs" -ignore_crashes=1 -max_total_time="$seconds" -timeout=10
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/")
  if [ -f "$root/tests/fuzz/$name.dict" ]; then
    args+=(-dict="$root/tests/fuzz/$name.dict")
  fi
  start=$(date +%s)
  rm -f "$out/$name.checks"
  FUZZ_CHECK_LOG=$out/$name.checks "$exe" "${args[@]}" "$corpus" "$root/tests/fuzz/corpus/$name" \
    >"$log" 2>&1 || true
  took=$(($(date +%s) - start))
  # The last status line of the fork mode: "#N: cov: .. corp: C exec/s: E ...".
  last=$(grep -E '^#[0-9]+:' "$log" | tail -n 1 || true)
  execs=$(sed -nE 's/^#([0-9]+):.*/\1/p' <<<"$last")
  rate=$((${execs:-0} / (took > 0 ? took : 1)))
  corp=$(find "$corpus" -type f | wc -l)
  crashes=$(find "$findings" -type f | wc -l)
  printf '%-20s %8s %14s %10s %8s %9s\n' "$name" "$took" "${execs:-?}" "${rate:-?}" "$corp" \
    "$crashes" | tee -a "$summary"
  if [ "$crashes" -gt 0 ]; then
    found=1
    # Each input once more, alone, to see what failed: the distinct reports.
    for input in $(find "$findings" -type f | sort | head -n 300); do
      report=$("$exe" "$input" 2>&1 | grep -m 1 -oE 'fuzz check failed: .*|ERROR: [A-Za-z]+Sanitizer: [a-z-]+|runtime error: .*|ERROR: libFuzzer: [a-z-]+' || true)
      echo "${report:-did not fail again when run alone} ($(basename "$input"))"
    done >"$out/$name.findings"
    sed -E 's/ \([^)]*\)$//' "$out/$name.findings" | sort | uniq -c | sort -rn |
      sed 's/^/    /' | tee -a "$summary"
  fi
done
if [ "$found" -ne 0 ]; then
  echo "Inputs that failed are in $out/findings/; one example of each report in $out/NAME.findings."
  exit 1
fi
