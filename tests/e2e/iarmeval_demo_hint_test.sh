#!/usr/bin/env bash
# The end of `make run`: when orvik ends, scripts/demo.sh names the .DAT files of
# the demo directory with the iarmeval command lines that evaluate them, and the
# lines it prints run as they stand; an empty .DAT file (the data files were
# opened, no specimen finished) is not offered; without a .DAT line it says how
# one comes about; orvik's exit status is the script's. orvik is played by a stub that
# appends a measured specimen to a .DAT file (the real iarmeval evaluates it).
# Usage: iarmeval_demo_hint_test.sh BUILD_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$here/lib.sh"
e2e_init iarmeval_demo_hint "${1:-build}"
build=$(cd "${1:-build}" && pwd)
if [ ! -x "$build/iarmeval/iarmeval" ]; then
  e2e_note "$build/iarmeval/iarmeval is not built"
  exit 1
fi

# A build directory with the stub orvik and the real iarmeval, no simulator.
fake=$(new_workdir fakebuild)
mkdir -p "$fake/orvik" "$fake/iarmeval"
ln -s "$build/iarmeval/iarmeval" "$fake/iarmeval/iarmeval"
cat >"$fake/orvik/orvik" <<'STUB'
#!/usr/bin/env bash
# Appends one mode-D specimen to ROCK A.DAT when STUB_DAT is set, makes an empty
# EMPTY.DAT when STUB_EMPTY is set (a run that opened its data files and finished
# no specimen); ends with STUB_STATUS.
if [ -n "${STUB_EMPTY:-}" ]; then
  : >EMPTY.DAT
fi
if [ -n "${STUB_DAT:-}" ]; then
  printf 'RD-7, 500E-07, 100E-03, 27.50E-01, 12.50E-02, 50.00E-03, 12.50E-02, 25.00E-01,-10.00E-02, 50.00E-03,-10.00E-02, 22.50E-01\r\n' >>"ROCK A.DAT"
fi
exit "${STUB_STATUS:-0}"
STUB
chmod +x "$fake/orvik/orvik"

run_demo() {
  local demo=$1
  shift
  local status=0
  env "$@" VX3_DEMO_DIR="$demo" VX3_DEMO_QUIET=1 bash "$root/scripts/demo.sh" "$fake" \
    >"$demo.out" 2>"$demo.err" </dev/null || status=$?
  echo "$status"
}

# With a .DAT file: the hint, and its command lines run; the empty one beside it
# is not offered.
demo=$(new_workdir with_dat)/demo
status=$(run_demo "$demo" STUB_DAT=1 STUB_EMPTY=1 STUB_STATUS=0)
if [ "$status" != 0 ]; then
  e2e_note "demo.sh ended with $status: $(cat "$demo.err")"
  exit 1
fi
if ! grep -qF "To evaluate the IARM tensors of the measured specimens" "$demo.out"; then
  e2e_note "no evaluation hint after orvik:"
  cat "$demo.out" >&2
  exit 1
fi
commands=$(grep -E "^  .*/iarmeval/iarmeval " "$demo.out" || true)
if [ "$(wc -l <<<"$commands")" -ne 2 ]; then
  e2e_note "wanted two command lines (report; tables and plots), found:"
  cat "$demo.out" >&2
  exit 1
fi
if grep -qF "EMPTY.DAT" "$demo.out"; then
  e2e_note "the empty EMPTY.DAT was offered for evaluation:"
  cat "$demo.out" >&2
  exit 1
fi
while IFS= read -r line; do
  if ! (cd "$root" && bash -c "$line" >"$demo.run" 2>&1); then
    e2e_note "the printed line failed: $line"
    cat "$demo.run" >&2
    exit 1
  fi
  if ! grep -qF "1 specimen evaluated (1 AARM" "$demo.run"; then
    e2e_note "the printed line gave no evaluation: $line"
    cat "$demo.run" >&2
    exit 1
  fi
done <<<"$commands"
for made in iarm.csv magic/specimens.txt plots/RD-7.svg "plots/ROCK_A-net.svg" "plots/ROCK_A-pt.svg"; do
  if [ ! -s "$demo/$made" ]; then
    e2e_note "the printed table line made no $demo/$made"
    ls -R "$demo" >&2
    exit 1
  fi
done

# Without one: how a .DAT file comes about; orvik's status passed on.
demo=$(new_workdir without_dat)/demo
status=$(run_demo "$demo" STUB_STATUS=3)
if [ "$status" != 3 ]; then
  e2e_note "demo.sh ended with $status, orvik with 3"
  exit 1
fi
if ! grep -qF "No .DAT file in" "$demo.out" || ! grep -qF "/NAME.DAT'" "$demo.out"; then
  e2e_note "no word on the missing .DAT file:"
  cat "$demo.out" >&2
  exit 1
fi
# Only an empty .DAT file: nothing is offered to evaluate, the file is named.
demo=$(new_workdir only_empty)/demo
status=$(run_demo "$demo" STUB_EMPTY=1 STUB_STATUS=0)
if [ "$status" != 0 ]; then
  e2e_note "demo.sh ended with $status: $(cat "$demo.err")"
  exit 1
fi
if grep -qF "To evaluate the IARM tensors" "$demo.out" ||
  ! grep -qF "Nothing to evaluate yet: no specimen is finished in" "$demo.out" ||
  ! grep -qF "/EMPTY.DAT'" "$demo.out"; then
  e2e_note "an empty .DAT file, wanted no evaluation offered and the file named:"
  cat "$demo.out" >&2
  exit 1
fi

echo "iarmeval_demo_hint: ok"
