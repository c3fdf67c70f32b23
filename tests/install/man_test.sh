#!/usr/bin/env bash
# The manual pages as built: groff renders each without a warning (groff -ww),
# and so does man -l as lintian runs it; each has the sections a reader looks
# for; and every option that a program's --help lists is in its page, so that a
# new option comes with its documentation.
# Usage: man_test.sh BUILD_DIR
set -eu
build=$(cd "${1:-build}" && pwd)
pages=$build/man
status=0
fail() {
  echo "man_test: $*" >&2
  status=1
}
command -v groff >/dev/null || {
  echo "man_test: groff is missing (scripts/deps.sh installs it)" >&2
  exit 1
}
export LC_ALL=C.UTF-8 MANWIDTH=80
# The suite's version, as the programs give it.
version=$("$build/orvik/orvik" --version | sed -n 's/^orvik (VX-3 operator suite) \([0-9.]*\).*/\1/p')
[ -n "$version" ] || {
  echo "man_test: no version from $build/orvik/orvik --version" >&2
  exit 1
}

for page in orvik.1 vx3test.1 vx3servr.1 iarmeval.1 vx3sim.1 vx3.5; do
  file=$pages/$page
  if [ ! -f "$file" ]; then
    fail "$file is not built"
    continue
  fi
  warnings=$(groff -ww -z -mdoc "$file" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "groff -ww on $page: $warnings"
  if command -v man >/dev/null; then
    warnings=$(MANROFFSEQ='' man --warnings -E UTF-8 -l -Tutf8 -Z "$file" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man -l on $page: $warnings"
  fi
  text=$(groff -mdoc -Tutf8 -P-cbou "$file" 2>/dev/null)
  sections="NAME DESCRIPTION FILES EXAMPLES|SEE ALSO"
  case $page in
  *.1) sections="NAME|SYNOPSIS|DESCRIPTION|OPTIONS|FILES|EXIT STATUS|EXAMPLES|SEE ALSO" ;;
  *.5) sections="NAME|DESCRIPTION|FILES|EXAMPLES|SEE ALSO" ;;
  esac
  case $page in
  orvik.1 | vx3test.1 | vx3servr.1 | vx3sim.1) sections="$sections|KEYS" ;;
  esac
  IFS='|' read -ra wanted <<<"$sections"
  for section in "${wanted[@]}"; do
    grep -qx "$section" <<<"$text" || fail "$page has no section $section"
  done
  grep -qE "vx3suite $version +[A-Z][a-z]+ [0-9]+, [0-9]{4}" <<<"$text" ||
    fail "$page does not name vx3suite $version in its foot line"
  grep -q '@[A-Z0-9_]*@' "$file" && fail "$page has a placeholder left: $(grep -o '@[A-Z0-9_]*@' "$file" | head -1)"
  program=${page%.1}
  [ "$program" != "$page" ] || continue
  binary=$build/$program/$program
  [ "$program" = vx3sim ] && binary=$build/sim/vx3sim
  [ -x "$binary" ] || {
    fail "$binary is not built"
    continue
  }
  # Every --option of the help, and every short option, in the page.
  for option in $("$binary" --help | grep -oE '(^|[ ,[|])--?[a-z][a-z0-9-]*' | grep -oE -- '--?[a-z][a-z0-9-]*' | sort -u); do
    grep -qF -- "$option" <<<"$text" || fail "$program --help lists $option, the manual page $page does not"
  done
done
exit $status
