#!/usr/bin/env bash
# The installed suite: `cmake --install` into a scratch prefix, staged under a
# DESTDIR as a packager does, puts the five programs into bin/, their manual
# pages into share/man/, the sample files into share/vx3/ and the copyright and
# changelog into share/doc/vx3suite/; each installed program answers --version
# and --help, and orvik's page says which installed sample to copy;
# the installed orvik in an empty directory says that PARVX3.CFG is missing,
# and with the installed sample copied there it starts on the simulator.
# Usage: layout_test.sh BUILD_DIR [CMAKE]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../e2e/lib.sh"
e2e_init install_layout "${1:-build}"
build=$(cd "${1:-build}" && pwd)
cmake=${2:-cmake}

fail() {
  e2e_note "$*"
  exit 1
}

# Installed as configured, with the prefix given at install time, under DESTDIR.
prefix=/opt/vx3-layout-test
stage=$E2E_ROOT/stage
DESTDIR=$stage "$cmake" --install "$build" --prefix "$prefix" >"$E2E_ROOT/install.log" 2>&1 ||
  fail "cmake --install failed: $(cat "$E2E_ROOT/install.log")"
top=$stage$prefix
[ -d "$top" ] || fail "nothing under DESTDIR$prefix"

programs="orvik vx3test vx3servr iarmeval vx3sim"
samples="PARVX3.CFG PARVX3T.CFG magnetizer.design"
for p in $programs; do
  [ -x "$top/bin/$p" ] || fail "bin/$p is not installed"
done
for f in $samples; do
  cmp -s "$top/share/vx3/$f" "$here/../../samples/$f" || fail "share/vx3/$f is not the sample"
done
# Nothing beyond what is listed here, so that a new file is a decision.
want=$(
  for p in $programs; do echo "bin/$p"; done
  for f in $samples; do echo "share/vx3/$f"; done
  for p in $programs; do echo "share/man/man1/$p.1.gz"; done
  echo share/man/man5/vx3.5.gz
  echo share/doc/vx3suite/copyright
  echo share/doc/vx3suite/changelog.gz
)
found=$(cd "$top" && find . -type f -o -type l | sed 's|^\./||' | sort)
extra=$(comm -13 <(echo "$want" | sort) <(echo "$found"))
[ -z "$extra" ] || fail "installed and not expected: $extra"

# The page of orvik names the installed sample by the prefix the build was
# configured with, as it is copied.
configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
zcat "$top/share/man/man1/orvik.1.gz" | grep -qxF "cp $configured/share/vx3/PARVX3.CFG ." ||
  fail "orvik(1) does not say: cp $configured/share/vx3/PARVX3.CFG ."

# Every program from the prefix, as a user runs it: its version, the suite's.
version=
for p in $programs; do
  out=$("$top/bin/$p" --version 2>&1) || fail "$p --version: status $?: $out"
  case $out in
  "$p (VX-3 operator suite) "[0-9]*) ;;
  *) fail "$p --version: \"$out\"" ;;
  esac
  this=${out#"$p "}
  [ -z "$version" ] || [ "$this" = "$version" ] || fail "$p has version $this, not $version"
  version=$this
  "$top/bin/$p" --help >/dev/null 2>&1 || fail "$p --help: status $?"
done

# The installed orvik in an empty directory: the usual message and status 1.
ORVIK=$top/bin/orvik
empty=$(new_workdir empty)
start_orvik empty "$empty"
wait_for_text empty "--> Press any key to continue" || exit 1
send_keys empty Space
wait_for_text empty "### Parameter Configuration File  PARVX3.CFG is missing or damaged" || exit 1
wait_for_exit empty || exit 1
[ "$(exit_status empty)" = 1 ] || fail "orvik without PARVX3.CFG ended with $(exit_status empty)"

# With the installed sample copied in, it starts on the simulated instrument.
work=$(new_workdir sample)
cp "$top/share/vx3/PARVX3.CFG" "$work/"
start_sim "$work" || exit 1
start_orvik sample "$work"
wait_for_text sample "--> Press any key to continue" || exit 1
send_keys sample Space
wait_for_text sample "--> Enter Path of the Data file" || exit 1
send_keys sample "!" Enter
wait_for_text sample " *** VX-3A READY" || exit 1
wait_for_text sample " 1 MEAS  2 MMode" || exit 1
send_keys sample F10
wait_for_text sample "--> Sure to close [Y/N] ?" || exit 1
send_keys sample y
wait_for_exit sample || exit 1
[ "$(exit_status sample)" = 0 ] || fail "orvik on the sample ended with $(exit_status sample)"
echo "install_layout: $version installed and started from $prefix"
