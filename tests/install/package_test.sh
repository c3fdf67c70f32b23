#!/usr/bin/env bash
# The Debian package that package_build.sh made in OUT_DIR: its control fields
# (the name, the suite's version, run-time dependencies and nothing of the
# build, a description), the files where Debian wants them and owned by root,
# and, unpacked into a scratch root with dpkg-deb -x, every program answering
# --version from there with the package's version.
# Usage: package_test.sh OUT_DIR
set -eu
out=$(cd "$1" && pwd)
deb=$(ls "$out"/*.deb)
root=$(mktemp -d "${TMPDIR:-/tmp}/vx3deb.XXXXXX")
trap 'rm -rf "$root"' EXIT
status=0
fail() {
  echo "package_test: $*" >&2
  status=1
}
field() {
  dpkg-deb -f "$deb" "$1"
}

[ "$(field Package)" = vx3suite ] || fail "Package: $(field Package)"
version=$(field Version)
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "Version: $version"
depends=$(field Depends)
for lib in libc6 libncursesw6 libstdc++6; do
  [[ ",$depends" == *[\ ,]$lib[\ ,]* || ",$depends," == *[\ ,]$lib\ \(* ]] || fail "Depends has no $lib: $depends"
done
[[ $depends != *-dev* ]] || fail "Depends names a build package: $depends"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
description=$(field Description)
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "the Description has no long text: $description"

# Every file owned by root, nothing outside /usr.
owners=$(dpkg-deb -c "$deb" | awk '{print $2}' | sort -u)
[ "$owners" = root/root ] || fail "owners in the package: $owners"
outside=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/' | grep -v '^\./$' || true)
[ -z "$outside" ] || fail "outside /usr: $outside"

dpkg-deb -x "$deb" "$root"
for page in man1/orvik.1 man1/vx3test.1 man1/vx3servr.1 man1/iarmeval.1 man1/vx3sim.1 man5/vx3.5; do
  gzip -t "$root/usr/share/man/$page.gz" 2>/dev/null || fail "no /usr/share/man/$page.gz"
done
for sample in PARVX3.CFG PARVX3T.CFG magnetizer.design; do
  [ -s "$root/usr/share/vx3/$sample" ] || fail "no /usr/share/vx3/$sample"
done
doc=$root/usr/share/doc/vx3suite
[ -s "$doc/copyright" ] || fail "no copyright in /usr/share/doc/vx3suite"
zcat "$doc/changelog.gz" 2>/dev/null | head -1 | grep -q "^vx3suite ($version) " ||
  fail "the changelog does not begin with vx3suite ($version)"

for program in orvik vx3test vx3servr iarmeval vx3sim; do
  binary=$root/usr/bin/$program
  [ -x "$binary" ] || {
    fail "no /usr/bin/$program"
    continue
  }
  said=$("$binary" --version 2>&1) || fail "$program --version: status $?"
  case $said in
  "$program (VX-3 operator suite) $version" | "$program (VX-3 operator suite) $version, revision "*) ;;
  *) fail "$program --version from the package: \"$said\", the package is $version" ;;
  esac
done
[ $status = 0 ] && echo "package_test: $(basename "$deb") unpacked, every program answers --version $version"
exit $status
