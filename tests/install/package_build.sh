#!/usr/bin/env bash
# Builds the Debian package of BUILD_DIR with CPack into OUT_DIR, as make package
# does (the fixture of the package tests): OUT_DIR then holds one .deb.
# Usage: package_build.sh BUILD_DIR OUT_DIR [CPACK]
set -eu
build=$(cd "$1" && pwd)
out=$2
cpack=${3:-cpack}
for tool in dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || {
    echo "package_build: $tool is missing (scripts/deps.sh installs dpkg-dev)" >&2
    exit 1
  }
done
rm -rf "$out"
mkdir -p "$out"
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
  echo "package_build: cpack failed:" >&2
  cat "$out/cpack.log" >&2
  exit 1
fi
debs=("$out"/*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || {
  echo "package_build: wanted one .deb in $out, found: ${debs[*]}" >&2
  exit 1
}
echo "package_build: ${debs[0]}"
