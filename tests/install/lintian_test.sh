#!/usr/bin/env bash
# lintian on the Debian package that package_build.sh made in OUT_DIR: no error.
# Warnings and notes are shown. Skipped (77) where lintian is not installed.
# Usage: lintian_test.sh OUT_DIR
set -eu
out=$(cd "$1" && pwd)
command -v lintian >/dev/null || {
  echo "lintian_test: lintian is not installed; skipped"
  exit 77
}
deb=$(ls "$out"/*.deb)
report=$(lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1) && status=0 || status=$?
[ -z "$report" ] || echo "$report"
if [ $status != 0 ]; then
  echo "lintian_test: lintian found errors in $(basename "$deb") (status $status)" >&2
  exit 1
fi
echo "lintian_test: no error in $(basename "$deb")"
