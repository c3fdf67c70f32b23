#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing.
set -eu
pkgs=(cmake make g++ libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev tmux python3)
# iarmeval: linear algebra and the F distribution
pkgs+=(libeigen3-dev libboost-math-dev)
# The Debian package and its manual pages: dpkg-shlibdeps and dpkg-buildflags to
# build it, lintian, groff and man to check it.
pkgs+=(dpkg-dev lintian groff-base man-db)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
else
  echo "Missing packages. Run:"
  echo "  sudo apt-get install -y ${missing[*]}"
  exit 1
fi
